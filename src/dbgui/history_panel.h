#pragma once

#include <QDockWidget>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/office_history.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ats::gui {

/// The versions the settings database keeps of one office's text, beside
/// the pages (object name `dockHistory`): a dock rather than a dialog, so
/// that the list stays in sight while the administrator edits, compares and
/// stores, and follows each store. Its list `tvVersions` is newest first;
/// its commands act on the office the list was read for, which the heading
/// `lHistoryHeading` names. The comment field `edStoreComment` goes with
/// the window's next store into the database.
class HistoryPanel : public QDockWidget {
public:
    explicit HistoryPanel(QWidget* parent);

    /// Lists the versions of the identifier (CP1251), newest first.
    void ShowVersions(const std::string& identifier,
                      const std::vector<db::OfficeVersion>& versions);
    /// Empties the list and says why there is none.
    void ShowNote(const QString& note);

    /// The office the list was read for (CP1251); empty while none is listed.
    const std::string& identifier() const { return identifier_; }
    /// The newest version listed; nothing when none is.
    std::optional<int> latest() const { return latest_; }
    /// The numbers of the selected versions that hold a text, oldest first.
    std::vector<int> selectedVersions() const;

    /// The comment for the next store as typed (only CP1251 characters get in).
    QString comment() const;
    void clearComment();

    std::function<void()> onCompare;
    std::function<void()> onOpen;
    std::function<void()> onRestore;
    std::function<void()> onRefresh;

private:
    void UpdateButtons();

    QLabel* heading_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLineEdit* comment_ = nullptr;
    std::string identifier_;
    std::optional<int> latest_;
};

}  // namespace ats::gui
