#pragma once

#include <QFrame>
#include <QLineEdit>

#include "gui/drop_down_combo.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace ats::gui {

/// The connect string's field: while it is not being edited, a text too long
/// for it is shown with its middle cut, so that both the server and the file
/// stay in sight; the tool tip holds the hint and the whole text.
class MiddleCutEdit : public QLineEdit {
public:
    MiddleCutEdit(QWidget* parent, QString hint);
    /// The text as the field shows it now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRoom() const;
    QString hint_;
};

/// The database panel `pDB` across the top of the window: connect string,
/// office identifier, credentials, status and the database buttons. Its
/// controls carry the tags that decide when they are enabled (0 only while
/// disconnected, 1 only while connected, 2 always).
class DbPanel : public QFrame {
public:
    explicit DbPanel(QWidget* parent);

    static constexpr int kHeight = 71;
    static constexpr int kRightWidth = 395;

    /// Width of both combo boxes: the panel's width less the right sub-panel
    /// less twice the label "БД".
    void ApplyComboWidths();
    /// Drop-down lists of the combo boxes at least 600 pixels wide.
    void SetDropDownWidths();
    /// Enables the controls for the connection state (by their tags) and sets
    /// the status label.
    void ShowConnectionState(bool connected);

    QFrame* pSep;
    QLabel* pDBCap;
    QLabel* lDBConnectString;
    QComboBox* cbDBConnectString;
    QLabel* Label16;
    DropDownCombo* cbDBIDs;  ///< tells before its list opens (cbDBIDsDropDown)
    QWidget* pDBRight;
    QLabel* lDBUser;
    QLineEdit* edDBUser;
    QLabel* lDBPass;
    QLineEdit* edDBPass;
    QPushButton* btDBConnect;
    QToolButton* btDBDisconnect;
    QToolButton* btCreateDB;
    QLabel* lDBInfo;
    /// The state of the identifier shown: "ожидает применения" or "применено".
    QLabel* lDBIDState;
    QPushButton* btLoadID;
    QPushButton* btSaveID;
    /// "История…": the versions kept of the office in the identifier box.
    QToolButton* btHistoryID;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceChildren();
};

}  // namespace ats::gui
