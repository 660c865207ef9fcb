#pragma once

#include <QDockWidget>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration_diff.h"
#include "gui/config_checks.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace ats::gui {

/// The differences between two configurations beside the pages (object
/// name `dockCompare`, its list `lbDifferences`, its heading
/// `lCompareHeading`), in the words of the pages. It stays open while the
/// user walks the lines (Up, Down) and goes from one to its direction (a
/// double click, Enter, or "Перейти к направлению" of its context menu);
/// the lines lead to the directions of B, the configuration in the window.
class ComparePanel : public QDockWidget {
public:
    explicit ComparePanel(QWidget* parent);
    /// Waits for a comparison still running beside the window.
    ~ComparePanel() override;

    /// Shows the panel with the differences from configuration `a` to `b`
    /// at once, under the caption and "titleA → titleB". A comparison of
    /// texts shown before is not followed any more.
    void ShowComparison(const QString& caption, const QString& titleA, const ConfigurationSide& a,
                        const QString& titleB, const ConfigurationSide& b);

    /// Makes B's text.
    using TextMaker = std::function<std::string()>;
    /// Shows the panel and compares text `a` (each side read as the editor
    /// opens a configuration) with the text that `b` makes, beside the
    /// window; the lines show once it ends. CompareAgain follows B later.
    void CompareTexts(const QString& caption, const QString& titleA,
                      std::shared_ptr<const std::string> a, const QString& titleB, TextMaker b);
    /// The comparison of texts shown, with B's text made anew by `b`; one
    /// asked for while one runs follows it. Nothing when none is shown.
    void CompareAgain(TextMaker b);
    /// True while the panel shows a comparison of texts that CompareAgain follows.
    bool followsTexts() const { return a_ != nullptr; }

    /// Shows the panel only while it has a comparison to show: a window
    /// started again puts it back where it was left, empty, else.
    void setVisible(bool visible) override;

    /// Called with the page and slot of the line the user chose.
    std::function<void(int page, int slot)> goTo;

    const std::vector<TargetLine>& lines() const { return lines_; }
    /// "titleA → titleB" of the comparison shown.
    QString heading() const;
    /// True from a comparison's start beside the window until its lines show.
    bool running() const { return running_; }

private:
    void Show(std::vector<TargetLine> lines);
    void Run(TextMaker b);
    void Activate(const QListWidgetItem* item);
    void SetHeading(const QString& text);

    QLabel* heading_ = nullptr;
    QListWidget* list_ = nullptr;
    std::vector<TargetLine> lines_;
    QString titles_;
    std::shared_ptr<const std::string> a_;
    std::future<void> run_;
    /// Counts the comparisons started: only the newest one's lines are shown.
    int generation_ = 0;
    TextMaker pending_;
    bool running_ = false;
};

}  // namespace ats::gui
