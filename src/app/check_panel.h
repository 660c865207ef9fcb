#pragma once

#include <QDockWidget>
#include <QListWidget>
#include <QString>
#include <functional>
#include <vector>

#include "gui/config_checks.h"

class QLabel;
class QListWidgetItem;

namespace ats::gui {

/// The list of a panel beside the pages (the check's, the comparison's). It
/// opens a few lines high, so that in a small window the pages keep the room
/// they need; it is made taller by its splitter, and scrolls.
class PanelList : public QListWidget {
public:
    using QListWidget::QListWidget;
    QSize sizeHint() const override { return {QListWidget::sizeHint().width(), Lines(3)}; }
    QSize minimumSizeHint() const override {
        return {QListWidget::minimumSizeHint().width(), Lines(2)};
    }

private:
    int Lines(int n) const { return n * (fontMetrics().height() + 4) + 2 * frameWidth(); }
};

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

    const std::vector<TargetLine>& lines() const { return lines_; }
    /// True from ShowRunning until the next result.
    bool running() const { return running_; }

private:
    void Activate(const QListWidgetItem* item);

    QLabel* summary_ = nullptr;
    QListWidget* list_ = nullptr;
    std::vector<TargetLine> lines_;
    QString lastSummary_;
    bool running_ = false;
};

}  // namespace ats::gui
