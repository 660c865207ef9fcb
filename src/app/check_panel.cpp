/*
 * Shows the result of a check as a summary over a list and hands the user's choice of a line to
 * goTo. ShowFindings replaces lines_ and the list's items together, and each item carries its
 * index in lines_; Activate follows that index back to the line's page and slot. Activation in the
 * list and the context menu's action both end in Activate.
 */
#include "app/check_panel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/control_factory.h"
#include "gui/row_delegates.h"

namespace ats::gui {

namespace {

constexpr int kLineRole = Qt::UserRole + 1;

}  // namespace

CheckPanel::CheckPanel(QWidget* parent) : QDockWidget(QString::fromUtf8("Проверка"), parent) {
    setObjectName(QStringLiteral("dockCheck"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 4);
    summary_ = new QLabel(body);
    summary_->setObjectName(QStringLiteral("lCheckSummary"));
    summary_->setWordWrap(true);
    // Shown literally, so a message holding markup characters is not taken for rich text.
    summary_->setTextFormat(Qt::PlainText);
    list_ = new PanelList(body);
    list_->setObjectName(QStringLiteral("lbFindings"));
    // A finding is read whole where it stands: lines wrap instead of
    // scrolling sideways.
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    // Wrapped rows differ in height; uniform sizes would lay all of them out from one row's.
    list_->setUniformItemSizes(false);
    list_->setItemDelegate(new ShortTextDelegate(list_));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    setWidget(body);

    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Activate(item); });
    auto* goToAction = new QAction(QString::fromUtf8("Перейти к направлению"), this);
    goToAction->setObjectName(QStringLiteral("miFindingGoTo"));
    // Listed as the summary names it; the list's own Enter acts.
    SetMenuKey(goToAction, QKeySequence(Qt::Key_Return));
    goToAction->setShortcutContext(Qt::WidgetShortcut);
    connect(goToAction, &QAction::triggered, this, [this] { Activate(list_->currentItem()); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this, goToAction](QPoint at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (item == nullptr) return;
        // The action works on the current item, so the row under the pointer must become current
        // before the menu runs.
        list_->setCurrentItem(item);
        const int index = item->data(kLineRole).toInt();
        // A line with a negative page has no place to go to; its action is shown disabled.
        goToAction->setEnabled(index >= 0 && std::size_t(index) < lines_.size() &&
                               lines_[std::size_t(index)].page >= 0);
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("pmFindings"));
        menu.addAction(goToAction);
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
}

void CheckPanel::ShowRunning() {
    running_ = true;
    // Built from the kept summary, not from the label, so a second call before a result does not
    // add the suffix twice.
    summary_->setText(lastSummary_.isEmpty() ? QString::fromUtf8("Проверка…")
                                             : lastSummary_ + QString::fromUtf8(" Проверка…"));
}

void CheckPanel::ShowFindings(const QString& summary, std::vector<TargetLine> lines) {
    running_ = false;
    lastSummary_ = summary;
    summary_->setText(summary);
    // The row the user stood on stays chosen when it is still there.
    const int row = list_->currentRow();
    lines_ = std::move(lines);
    list_->setUpdatesEnabled(false);
    list_->clear();
    const QIcon error = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const TargetLine& line = lines_[i];
        QString text = line.text;
        if (!line.detail.isEmpty()) text += QStringLiteral("\n") + line.detail;
        // The list given as parent takes the item in and owns it, and the next clear deletes it.
        auto* item = new QListWidgetItem(line.error ? error : warning, text, list_);
        item->setToolTip(text);
        item->setData(kLineRole, int(i));
    }
    // Chosen again by number, not by content: row 7 is not restored when only 5 rows come back.
    if (row >= 0 && row < list_->count()) list_->setCurrentRow(row);
    list_->setUpdatesEnabled(true);
}

void CheckPanel::ShowFailure(const QString& message) {
    running_ = false;
    // An old summary kept here would show up again at the next ShowRunning.
    lastSummary_.clear();
    summary_->setText(message);
    lines_.clear();
    list_->clear();
}

void CheckPanel::Activate(const QListWidgetItem* item) {
    // The menu action passes a null item when no row is current, and goTo may be unset; either way
    // nothing happens.
    if (item == nullptr || !goTo) return;
    const int index = item->data(kLineRole).toInt();
    if (index < 0 || std::size_t(index) >= lines_.size()) return;
    const TargetLine& line = lines_[std::size_t(index)];
    if (line.page >= 0) goTo(line.page, line.slot);
}

}  // namespace ats::gui
