#pragma once

#include <QWidget>
#include <functional>
#include <span>
#include <vector>

#include "config/opened_configuration.h"
#include "config/transit_model.h"
#include "editor/page_fields.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace ats::gui {

class DisabledLines;
class EditHistory;
class EditorHost;
class FilterEdit;

/// The page "Входящие": the list of incoming directions and the fields of the
/// selected one, committed into the incoming table when a field is left.
class IncomingPage : public QWidget {
public:
    /// Committed changes are recorded in `history`.
    IncomingPage(EditorHost& host, EditHistory& history, OpenedConfiguration& config,
                 DisabledLines& disabled, QWidget* parent);
    ~IncomingPage() override;

    /// Shows the selected direction in the fields; with none selected, the
    /// fields are emptied and disabled.
    void lbNamesInClick();
    /// Commits what was changed in the fields into the direction they show
    /// (when it is still the one selected).
    void edNameInExit();
    /// Adds a direction "БезИмени" after the last one; refused with a message
    /// when the table is full.
    void btAddINClick();
    /// Deletes the selected direction and its mask line in every outgoing direction.
    void btDelINClick();
    void lbMasksInClick();
    /// Stores the mask edit into the selected mask unless it is blank.
    void edMaskInExit();
    void btMaskAddINClick();
    void btMaskDelINClick();
    /// The parameter field shows only for a method above "АОН (по умолчанию)".
    void UpdateAuthorParamVisibility();
    /// The fields' part of ClearPages; the name list too unless keepList.
    void ClearFields(bool keepList);
    /// Ctrl+F: the filter over the name list takes the focus.
    void FocusFilter();
    /// Empties the filter: another configuration is shown.
    void ClearFilter();

    /// The list of direction names (its rows are the slots from 1).
    QListWidget* NameList() const { return lbNamesIn_; }
    /// The list of the shown direction's masks.
    const QListWidget* MaskList() const { return lbMasksIn_; }
    /// Nothing may be typed into the fields.
    void DisableFields();
    /// The controls of the field panel as declared in IncomingControls().
    std::span<const BoundControl<TIncomingRec>> Controls() const { return controls_; }

    /// Runs after adding or deleting a direction changed the outgoing mask tables.
    std::function<void()> onOutgoingChanged;

private:
    EditorHost& host_;
    EditHistory& history_;
    FilterEdit* edFilterIn_;
    OpenedConfiguration& config_;
    DisabledLines& disabled_;
    QToolButton* btAddIN_;
    QToolButton* btDelIN_;
    QListWidget* lbNamesIn_;
    QWidget* pIn_;
    QLineEdit* edNameIn_;
    QComboBox* cbAuthorTypeIn_;
    QLabel* lAuthorParamIn_;
    QLineEdit* edAuthorParamIn_;
    QLineEdit* edMaskIn_;
    QListWidget* lbMasksIn_;
    QToolButton* btMaskAddIN_;
    QToolButton* btMaskDelIN_;
    QCheckBox* cbIgnoreMaskIn_;
    std::vector<BoundControl<TIncomingRec>> controls_;
    /// The slot the fields show (0: none) and what it held when shown or last committed.
    int shownSlot_ = 0;
    TIncomingRec shown_;
};

/// Shown when an add finds its table holding the most directions it can.
void ReportTableFull(EditorHost& host);

}  // namespace ats::gui
