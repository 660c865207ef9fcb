#pragma once

#include <QListWidget>
#include <QString>
#include <functional>
#include <vector>

#include "gui/config_checks.h"

class QAction;
class QListWidgetItem;

namespace ats::gui {

/// The list of a panel beside the pages (the check's, the comparison's): lines
/// that lead to directions, read whole where they stand (they wrap instead of
/// scrolling sideways), a double click, Enter or "Перейти к направлению" of
/// its context menu going to the line's direction. It opens a few lines
/// high, so that in a small window the pages keep the room they need; it is
/// made taller by its splitter, and scrolls.
class TargetList : public QListWidget {
public:
    /// `menuName` and `goToName` name the context menu and its action.
    TargetList(QWidget* parent, const QString& menuName, const QString& goToName);

    QSize sizeHint() const override { return {QListWidget::sizeHint().width(), Lines(3)}; }
    QSize minimumSizeHint() const override {
        return {QListWidget::minimumSizeHint().width(), Lines(2)};
    }

    /// Makes a line's item look as its panel shows it (text, icon, font);
    /// the item already holds the line's text and tool tip.
    using Decorate = std::function<void(QListWidgetItem& item, const TargetLine& line)>;
    /// Lists `lines`. The row the user stood on stays chosen when it is still
    /// there; else the first row when `chooseFirst`.
    void SetLines(std::vector<TargetLine> lines, const Decorate& decorate, bool chooseFirst);
    void ClearLines();
    const std::vector<TargetLine>& lines() const { return lines_; }

    /// Called with the line the user chose, when it leads to a direction.
    std::function<void(const TargetLine& line)> chosen;

private:
    int Lines(int n) const { return n * (fontMetrics().height() + 4) + 2 * frameWidth(); }
    const TargetLine* LineOf(const QListWidgetItem* item) const;
    void Choose(const QListWidgetItem* item);

    std::vector<TargetLine> lines_;
};

}  // namespace ats::gui
