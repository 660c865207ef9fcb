#pragma once

#include <QDockWidget>
#include <QString>
#include <functional>
#include <vector>

#include "gui/config_checks.h"

class QLabel;

namespace ats::gui {

class TargetList;

/// The findings of the configuration beside the pages (object name
/// `dockCheck`, its list `lbFindings`, its summary `lCheckSummary`). It stays
/// open while the user goes from finding to finding and edits; a double
/// click, Enter or "Перейти к направлению" of its context menu goes.
class CheckPanel : public QDockWidget {
public:
    explicit CheckPanel(QWidget* parent);

    /// A check is running; the lines shown stay until it ends.
    void ShowRunning();
    /// The check's result: its summary and lines.
    void ShowFindings(const QString& summary, std::vector<TargetLine> lines);
    /// A check failed: its message instead of lines.
    void ShowFailure(const QString& message);

    /// Called with the page and slot of the line the user chose.
    std::function<void(int page, int slot)> goTo;

    const std::vector<TargetLine>& lines() const;
    /// True from ShowRunning until the next result.
    bool running() const { return running_; }

private:
    QLabel* summary_ = nullptr;
    TargetList* list_ = nullptr;
    QString lastSummary_;
    bool running_ = false;
};

}  // namespace ats::gui
