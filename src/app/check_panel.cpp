#include "app/check_panel.h"

#include <QLabel>
#include <QListWidgetItem>
#include <QStyle>
#include <QVBoxLayout>

#include "app/target_list.h"

namespace ats::gui {

CheckPanel::CheckPanel(QWidget* parent) : QDockWidget(QString::fromUtf8("Проверка"), parent) {
    setObjectName(QStringLiteral("dockCheck"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 4);
    summary_ = new QLabel(body);
    summary_->setObjectName(QStringLiteral("lCheckSummary"));
    summary_->setWordWrap(true);
    summary_->setTextFormat(Qt::PlainText);
    list_ = new TargetList(body, QStringLiteral("pmFindings"), QStringLiteral("miFindingGoTo"));
    list_->setObjectName(QStringLiteral("lbFindings"));
    list_->chosen = [this](const TargetLine& line) {
        if (goTo) goTo(line.page, line.slot);
    };
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    setWidget(body);
}

void CheckPanel::ShowRunning() {
    running_ = true;
    summary_->setText(lastSummary_.isEmpty() ? QString::fromUtf8("Проверка…")
                                             : lastSummary_ + QString::fromUtf8(" Проверка…"));
}

void CheckPanel::ShowFindings(const QString& summary, std::vector<TargetLine> lines) {
    running_ = false;
    lastSummary_ = summary;
    summary_->setText(summary);
    const QIcon error = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    list_->SetLines(
        std::move(lines),
        [&](QListWidgetItem& item, const TargetLine& line) {
            QString text = line.text;
            if (!line.detail.isEmpty()) text += QStringLiteral("\n") + line.detail;
            item.setText(text);
            item.setToolTip(text);
            item.setIcon(line.error ? error : warning);
        },
        false);
}

void CheckPanel::ShowFailure(const QString& message) {
    running_ = false;
    lastSummary_.clear();
    summary_->setText(message);
    list_->ClearLines();
}

const std::vector<TargetLine>& CheckPanel::lines() const {
    return list_->lines();
}

}  // namespace ats::gui
