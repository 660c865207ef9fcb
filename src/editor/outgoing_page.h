#pragma once

#include <QWidget>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "config/opened_configuration.h"
#include "config/transit_model.h"
#include "editor/page_fields.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace ats::gui {

class DisabledLines;
class EditHistory;
class EditorHost;
class FilterEdit;

/// The page "Исходящие": the list of outgoing directions, the fields of the
/// selected one and its mask table, one line per incoming direction.
class OutgoingPage : public QWidget {
public:
    /// `incomingNames` is the incoming page's name list: its rows give the
    /// number of mask lines and the names drawn under them (each mask line
    /// carries its name as kIncomingNameRole).
    /// Committed changes are recorded in `history`.
    OutgoingPage(EditorHost& host, EditHistory& history, OpenedConfiguration& config,
                 DisabledLines& disabled, const QListWidget* incomingNames, QWidget* parent);
    ~OutgoingPage() override;

    /// Shows the selected direction; while this page is the one shown, its
    /// mask table is padded to the incoming directions first. With none
    /// selected, the fields are emptied and disabled.
    void lbNamesOutClick();
    /// Another view changed the tables: the fields show the selected
    /// direction afresh, on the same mask line, without padding anything.
    void Refresh();
    /// Empties the fields and the mask table; nothing is shown.
    void ClearFields();
    /// Commits what was changed in the fields and the mask table into the
    /// direction they show (when it is still the one selected). The undo
    /// history gets `before` as what the direction held and
    /// `rememberedBefore` as what was remembered of its disabled lines, when
    /// given.
    void edNameOutExit(const TOutgoingRec* before = nullptr,
                       const std::vector<std::string>* rememberedBefore = nullptr);
    /// Shows the selected mask line in "Откл." and the rewrite group.
    void lbMasksOutClick();
    /// Writes the selected mask line from the group, then commits the direction.
    void edMaskOutNumberPrefExit();
    /// The user toggled "Откл.": the line becomes "DISABLED", or again what it
    /// was before it was disabled ("[1](1-)" where it never was another).
    void cbInEnabledClick();
    void btMaskOUTDisableAllClick();
    /// Adds a direction "БезИмени"; refused with a message when the table is full.
    void btAddOUTClick();
    void btDelOUTClick();
    /// The ANI row shows only for a transfer type above "Индекс АОН".
    void UpdateAONVisibility();
    /// Ctrl+F: the filter over the mask table when the table or its filter
    /// has the focus, else the one over the name list.
    void FocusFilter();
    /// Empties both filters: another configuration is shown.
    void ClearFilters();
    /// Selects and shows mask line `row` (from 0) of the shown direction.
    void ShowMaskLine(int row);

    /// The list of direction names (its rows are the slots from 1).
    QListWidget* NameList() const { return lbNamesOut_; }
    /// The mask table of the shown direction.
    QListWidget* MaskList() const { return lbMasksOut_; }
    /// Nothing may be typed into the fields.
    void DisableFields();
    /// Delete on the mask table: "Откл." turns over as a click turns it.
    void ToggleLineEnabled();
    /// The controls of the field panel as declared in OutgoingControls().
    std::span<const BoundControl<TOutgoingRec>> Controls() const { return controls_; }

    /// True while this page is the one the page control shows.
    std::function<bool()> isShownPage;

private:
    void ShowDirection(bool pad, int maskRow);
    void WatchIncomingNames();
    /// Gives mask lines first..last (as far as they exist) the names of the
    /// incoming directions in their rows.
    void ShowIncomingNames(int first, int last);

    EditorHost& host_;
    EditHistory& history_;
    OpenedConfiguration& config_;
    DisabledLines& disabled_;
    FilterEdit* edFilterOut_;
    FilterEdit* edFilterMasksOut_;
    QLabel* lFilterMasksOutNote_;
    const QListWidget* incomingNames_;
    QToolButton* btAddOUT_;
    QToolButton* btDelOUT_;
    QListWidget* lbNamesOut_;
    QWidget* pOut_;
    QLineEdit* edNameOut_;
    QToolButton* btMaskOUTDisableAll_;
    QListWidget* lbMasksOut_;
    QCheckBox* cbInEnabled_;
    QGroupBox* gbDialChange_;
    QLineEdit* edMaskOutNumberPref_;
    QLineEdit* edMaskOutNumberText_;
    QLineEdit* edMaskOutNumberSuff_;
    QComboBox* cbMaskOutAONType_;
    QLabel* lqq_;
    QLineEdit* edMaskOutAONPref_;
    QLineEdit* edMaskOutAONText_;
    QLineEdit* edMaskOutAONSuff_;
    std::vector<BoundControl<TOutgoingRec>> controls_;
    /// The slot the fields show (0: none) and what it held when shown or last committed.
    int shownSlot_ = 0;
    TOutgoingRec shown_;
};

}  // namespace ats::gui
