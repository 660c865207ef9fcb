#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "config/opened_configuration.h"
#include "config/transit_model.h"

class QLabel;
class QPushButton;

namespace ats::gui {

class DisabledLines;
class EditHistory;
class EditorHost;
class FilterEdit;
class RoutingModel;
class RoutingView;

/// The page "Маршруты": incoming directions down, outgoing directions
/// across, each cell the state of that pairing's mask line. A cell toggles
/// as "Откл." does on the outgoing page; a selected block is allowed or
/// disabled at once. Changes go straight into the tables, as one undo step
/// each.
class RoutingPage : public QWidget {
public:
    RoutingPage(EditorHost& host, EditHistory& history, OpenedConfiguration& config,
                DisabledLines& disabled, QWidget* parent);

    /// Shows the tables afresh, keeping the filters, the current cell and
    /// the scroll position.
    void Reload();
    /// Ctrl+F: the incoming filter, or the outgoing one when the incoming
    /// filter has the focus already.
    void FocusFilter();
    /// Empties both filters: another configuration is shown.
    void ClearFilters();
    /// Space, double click: a single cell toggles; a block of several cells
    /// takes the opposite of the current cell's state.
    void ToggleSelection();
    /// Allows (disabled lines become again what they were before they were
    /// disabled, or the default line; allowed ones stay) or disables every
    /// selected cell that is shown. A missing line is made, and the lines
    /// before it that are missing too, as showing the direction makes them.
    void SetSelection(bool allow);

    /// Runs after the page changed the mask tables.
    std::function<void()> onTablesChanged;
    /// Enter on a cell: incoming row and outgoing row (from 0).
    std::function<void(int incomingRow, int outgoingRow)> onOpenLine;

private:
    /// Widens each column to its name, up to a bound, unless the user sized it.
    void FitColumns();
    void ApplyRowFilter();
    void ApplyColumnFilter();
    /// The note under the filters: which of them matches nothing.
    void ShowFilterNotes();

    EditorHost& host_;
    EditHistory& history_;
    OpenedConfiguration& config_;
    DisabledLines& disabled_;
    RoutingModel* model_;
    RoutingView* tvRoutes_;
    FilterEdit* edRoutesInFilter_;
    FilterEdit* edRoutesOutFilter_;
    QLabel* lRoutesFilterNote_;
    /// Whether each filter matched a direction when last applied.
    bool rowsMatch_ = true;
    bool columnsMatch_ = true;
    QPushButton* btRoutesAllow_;
    QPushButton* btRoutesDisable_;
    /// The names the columns were last fitted to.
    std::vector<std::string> fittedNames_;
};

}  // namespace ats::gui
