#include "app/compare_panel.h"

#include <QLabel>
#include <QListWidgetItem>
#include <QVBoxLayout>
#include <system_error>

#include "app/target_list.h"
#include "gui/error_report.h"

namespace ats::gui {

namespace {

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
    list_ =
        new TargetList(body, QStringLiteral("pmDifferences"), QStringLiteral("miDifferenceGoTo"));
    list_->setObjectName(QStringLiteral("lbDifferences"));
    list_->chosen = [this](const TargetLine& line) {
        if (!goTo) return;
        goTo(line.page, line.slot);
        // The walk through the differences goes on from the panel: the page
        // shows the direction, the keys stay with the list.
        list_->setFocus();
    };
    layout->addWidget(heading_);
    layout->addWidget(list_, 1);
    setWidget(body);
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
    list_->ClearLines();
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
                    list_->ClearLines();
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
    list_->SetLines(
        std::move(lines),
        [](QListWidgetItem& item, const TargetLine& line) {
            // The headings of the groups stand out from the lines under them.
            if (line.page < 0 && line.text.endsWith(QLatin1Char(':'))) {
                QFont bold = item.font();
                bold.setBold(true);
                item.setFont(bold);
            }
        },
        true);
}

const std::vector<TargetLine>& ComparePanel::lines() const {
    return list_->lines();
}

}  // namespace ats::gui
