#include "app/compare_panel.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <system_error>

#include "app/check_panel.h"
#include "gui/control_factory.h"
#include "gui/error_report.h"
#include "gui/row_delegates.h"

namespace ats::gui {

namespace {

constexpr int kLineRole = Qt::UserRole + 1;

// One line, cut in the middle to its width (a file's path may be long), the
// whole text in its tool tip: in a small window the pages keep their room.
class HeadingLabel : public QLabel {
public:
    explicit HeadingLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void SetFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        Fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Fit();
    }

private:
    void Fit() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width())); }

    QString full_;
};

}  // namespace

ComparePanel::ComparePanel(QWidget* parent) : QDockWidget(QString::fromUtf8("Сравнение"), parent) {
    setObjectName(QStringLiteral("dockCompare"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 4);
    heading_ = new HeadingLabel(body);
    heading_->setObjectName(QStringLiteral("lCompareHeading"));
    list_ = new PanelList(body);
    list_->setObjectName(QStringLiteral("lbDifferences"));
    // A difference is read whole where it stands: lines wrap instead of
    // scrolling sideways.
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->setItemDelegate(new ShortTextDelegate(list_));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(heading_);
    layout->addWidget(list_, 1);
    setWidget(body);

    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Activate(item); });
    auto* goToAction = new QAction(QString::fromUtf8("Перейти к направлению"), this);
    goToAction->setObjectName(QStringLiteral("miDifferenceGoTo"));
    // Listed as the heading names it; the list's own Enter acts.
    SetMenuKey(goToAction, QKeySequence(Qt::Key_Return));
    goToAction->setShortcutContext(Qt::WidgetShortcut);
    connect(goToAction, &QAction::triggered, this, [this] { Activate(list_->currentItem()); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this, goToAction](QPoint at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (item == nullptr) return;
        list_->setCurrentItem(item);
        const int index = item->data(kLineRole).toInt();
        goToAction->setEnabled(index >= 0 && std::size_t(index) < lines_.size() &&
                               lines_[std::size_t(index)].page >= 0);
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("pmDifferences"));
        menu.addAction(goToAction);
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
}

ComparePanel::~ComparePanel() {
    if (run_.valid()) run_.wait();
}

void ComparePanel::SetHeading(const QString& text) {
    static_cast<HeadingLabel*>(heading_)->SetFullText(text);
}

void ComparePanel::setVisible(bool visible) {
    QDockWidget::setVisible(visible && !titles_.isEmpty());
}

QString ComparePanel::heading() const {
    return titles_;
}

void ComparePanel::ShowComparison(const QString& caption, const QString& titleA,
                                  const ConfigurationSide& a, const QString& titleB,
                                  const ConfigurationSide& b) {
    // A comparison of texts still running shows nothing any more.
    ++generation_;
    pending_ = nullptr;
    a_.reset();
    setWindowTitle(caption);
    titles_ = titleA + QString::fromUtf8(" → ") + titleB;
    running_ = false;
    Show(DifferenceTargetLines(DiffConfigurations(a, b)));
    show();
    raise();
}

void ComparePanel::CompareTexts(const QString& caption, const QString& titleA,
                                std::shared_ptr<const std::string> a, const QString& titleB,
                                TextMaker b) {
    setWindowTitle(caption);
    titles_ = titleA + QString::fromUtf8(" → ") + titleB;
    a_ = std::move(a);
    // Whatever was shown belongs to another comparison.
    lines_.clear();
    list_->clear();
    Run(std::move(b));
    show();
    raise();
}

void ComparePanel::CompareAgain(TextMaker b) {
    if (a_ != nullptr) Run(std::move(b));
}

void ComparePanel::Run(TextMaker b) {
    running_ = true;
    SetHeading(titles_ + QString::fromUtf8(" — сравнение…"));
    if (run_.valid() && run_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // One comparison at a time: the newest one asked for follows it.
        pending_ = std::move(b);
        return;
    }
    const int generation = ++generation_;
    auto compare = [this, a = a_, b = std::move(b), generation] {
        std::vector<TargetLine> lines;
        QString failure;
        try {
            lines = DifferenceTargetLines(DiffConfigurationTexts(*a, b()));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8("Сравнение не удалось: %1").arg(ExceptionText(e));
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, lines = std::move(lines), failure = std::move(failure)]() mutable {
                if (pending_) {
                    // Posted from the comparison's last statement: it has all
                    // but ended.
                    run_.wait();
                    TextMaker next = std::move(pending_);
                    pending_ = nullptr;
                    Run(std::move(next));
                    return;
                }
                if (generation != generation_) return;
                running_ = false;
                if (failure.isEmpty()) {
                    Show(std::move(lines));
                } else {
                    SetHeading(titles_ + QString::fromUtf8(" — ") + failure);
                    lines_.clear();
                    list_->clear();
                }
            },
            Qt::QueuedConnection);
    };
    try {
        run_ = std::async(std::launch::async, std::move(compare));
    } catch (const std::system_error&) {
        // No thread to be had: the comparison runs here, its lines posted all the same.
        compare();
    }
}

void ComparePanel::Show(std::vector<TargetLine> lines) {
    // Enter and the double click are named by the menu of the lines.
    SetHeading(titles_);
    // The row the user stood on stays chosen when it is still there: a
    // difference put right gives its place to the next one.
    const int row = list_->currentRow();
    lines_ = std::move(lines);
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto* item = new QListWidgetItem(lines_[i].text, list_);
        item->setToolTip(lines_[i].text);
        item->setData(kLineRole, int(i));
        // The headings of the groups stand out from the lines under them.
        if (lines_[i].page < 0 && lines_[i].text.endsWith(QLatin1Char(':'))) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    if (row >= 0 && row < list_->count())
        list_->setCurrentRow(row);
    else if (list_->count() > 0)
        list_->setCurrentRow(0);
    list_->setUpdatesEnabled(true);
}

void ComparePanel::Activate(const QListWidgetItem* item) {
    if (item == nullptr || !goTo) return;
    const int index = item->data(kLineRole).toInt();
    if (index < 0 || std::size_t(index) >= lines_.size()) return;
    const TargetLine& line = lines_[std::size_t(index)];
    if (line.page < 0) return;
    goTo(line.page, line.slot);
    // The walk through the differences goes on from the panel: the page
    // shows the direction, the keys stay with the list.
    list_->setFocus();
}

}  // namespace ats::gui
