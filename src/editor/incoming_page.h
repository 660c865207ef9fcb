#pragma once

#include <QWidget>
#include <functional>

#include "config/transit_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace ats::gui {

class EditHistory;
class EditorHost;
class FilterEdit;

/// The page "Входящие": the list of incoming directions and the fields of the
/// selected one, committed into the incoming table when a field is left.
class IncomingPage : public QWidget {
public:
    /// Committed changes are recorded in `history`.
    IncomingPage(EditorHost& host, EditHistory& history, IncomingTable& incoming,
                 OutgoingTable& outgoing, QWidget* parent);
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

    QToolButton* btAddIN;
    QToolButton* btDelIN;
    QListWidget* lbNamesIn;
    QWidget* pIn;
    QLineEdit* edNameIn;
    QLineEdit* edNodesIn;
    QLineEdit* edTimeoutIn;
    QComboBox* cbAuthorTypeIn;
    QLabel* lAuthorParamIn;
    QLineEdit* edAuthorParamIn;
    QLineEdit* edMaskIn;
    QListWidget* lbMasksIn;
    QToolButton* btMaskAddIN;
    QToolButton* btMaskDelIN;
    QCheckBox* cbIgnoreMaskIn;
    QCheckBox* cbUseBridge;
    QLineEdit* edPrefixIn;
    QLineEdit* edSynBuzyIn;
    QLineEdit* edSynCallIn;
    QLineEdit* edSynDialIn;
    QLineEdit* edSynFree;
    QLineEdit* edSynNoRootIn;

    /// Runs after adding or deleting a direction changed the outgoing mask tables.
    std::function<void()> onOutgoingChanged;

private:
    EditorHost& host_;
    EditHistory& history_;
    FilterEdit* edFilterIn_;
    IncomingTable& incoming_;
    OutgoingTable& outgoing_;
    /// The slot the fields show (0: none) and what it held when shown or last committed.
    int shownSlot_ = 0;
    TIncomingRec shown_;
};

/// Shown when an add finds its table holding the most directions it can.
void ReportTableFull(EditorHost& host);

}  // namespace ats::gui
