/*
 * Lists lines that lead to pages and hands the chosen one to `chosen`. Each item carries its index
 * in lines_, which LineOf turns back into the line. Activation and the menu action both end in
 * Choose. SetLines and ClearLines replace items and lines_ together, so the indexes stay true.
 */
#include "app/target_list.h"

#include <QAction>
#include <QMenu>

#include "gui/control_factory.h"
#include "gui/row_delegates.h"

namespace ats::gui {

namespace {

constexpr int kLineRole = Qt::UserRole + 1;

}  // namespace

TargetList::TargetList(QWidget* parent, const QString& menuName, const QString& goToName)
    : QListWidget(parent) {
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Wrapped lines differ in height, so each row is measured by itself.
    setUniformItemSizes(false);
    setItemDelegate(new ShortTextDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Choose(item); });
    auto* goToAction = new QAction(QString::fromUtf8("Перейти к направлению"), this);
    goToAction->setObjectName(goToName);
    // Listed as the panel's heading names it; the list's own Enter acts.
    SetMenuKey(goToAction, QKeySequence(Qt::Key_Return));
    goToAction->setShortcutContext(Qt::WidgetShortcut);
    connect(goToAction, &QAction::triggered, this, [this] { Choose(currentItem()); });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this, goToAction, menuName](QPoint at) {
                QListWidgetItem* item = itemAt(at);
                if (item == nullptr) return;
                // The action works on currentItem(), so the row under the pointer has to become
                // current first.
                setCurrentItem(item);
                const TargetLine* line = LineOf(item);
                // A line with a negative page leads nowhere: its menu opens with the action
                // disabled.
                goToAction->setEnabled(line != nullptr && line->page >= 0);
                QMenu menu(this);
                menu.setObjectName(menuName);
                menu.addAction(goToAction);
                menu.exec(viewport()->mapToGlobal(at));
            });
}

void TargetList::SetLines(std::vector<TargetLine> lines, const Decorate& decorate,
                          bool chooseFirst) {
    // Read before clear(), which drops the current row. With row 4 current and three new lines, 4
    // is out of range, so row 0 is taken if chooseFirst is set, else none.
    const int row = currentRow();
    lines_ = std::move(lines);
    setUpdatesEnabled(false);
    clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto* item = new QListWidgetItem(lines_[i].text, this);
        item->setToolTip(lines_[i].text);
        item->setData(kLineRole, int(i));
        if (decorate) decorate(*item, lines_[i]);
    }
    if (row >= 0 && row < count())
        setCurrentRow(row);
    else if (chooseFirst && count() > 0)
        setCurrentRow(0);
    setUpdatesEnabled(true);
}

void TargetList::ClearLines() {
    lines_.clear();
    clear();
}

// The pointer goes into lines_ and is good only until the lines are next replaced or cleared.
const TargetLine* TargetList::LineOf(const QListWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    const int index = item->data(kLineRole).toInt();
    if (index < 0 || std::size_t(index) >= lines_.size()) return nullptr;
    return &lines_[std::size_t(index)];
}

void TargetList::Choose(const QListWidgetItem* item) {
    const TargetLine* line = LineOf(item);
    // Activation does not pass through the menu's disabled action, so the page is checked here
    // too; calling an empty `chosen` would throw.
    if (line == nullptr || line->page < 0 || !chosen) return;
    chosen(*line);
}

}  // namespace ats::gui
