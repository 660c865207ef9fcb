/*
 * Runs a database update inside a modal dialog and shows its progress. Showing the dialog starts a
 * timer, whose handler makes one call to RunDbUpdate with the dialog as observer; the run calls
 * back to move the bars, execute steps and ask about failures. Steps go through RunDbCall, and the
 * first one abandoned sets a flag that bars all further use of the session. When the run returns,
 * the release is read back, the result is shown and the window may be closed. RunDbUpdateWizard
 * wraps this and turns an abandoned session into an exception.
 */
#include "dbgui/db_update_wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "dbgui/db_call.h"
#include "gui/control_factory.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

constexpr int kMargin = 8;
constexpr int kBarLeft = 56;
// The same margin on both sides of the bars: 393 - 2 * 56 = 281. The release labels sit in these
// margins, each 56 - 8 - 4 = 44 wide.
constexpr int kBarWidth = TfrmDBUpdateWizard::kClientWidth - 2 * kBarLeft;
constexpr char16_t kEmDash = u'\u2014';

QLabel* boldLabel(QWidget* parent, const char* name, Qt::Alignment alignment) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(alignment | Qt::AlignVCenter);
    return l;
}

QProgressBar* smoothBar(QWidget* parent, const char* name) {
    auto* b = new QProgressBar(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setTextVisible(false);
    return b;
}

// The memo shows lines the way the widget keeps them; a CR of a CR LF pair
// would otherwise start an empty paragraph of its own.
QString memoLines(const QString& text) {
    QString out = text;
    // The pairs must go first. "a\r\nb" becomes "a\nb"; with the lone CR replaced first it would
    // become "a\n\nb", with an empty line between.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

}  // namespace

// Holds references to the session and the prompts, so both must outlive the dialog. No database
// call is made here.
TfrmDBUpdateWizard::TfrmDBUpdateWizard(db::DbSession& session, Prompts& prompts, int from, int to,
                                       QWidget* parent)
    : QDialog(parent), session_(session), prompts_(prompts), from_(from), to_(to) {
    setObjectName(QStringLiteral("frmDBUpdateWizard"));
    setWindowTitle(QString::fromUtf8("Обновление БД"));
    // A dialog border with a title but no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(SansFont());

    pTop = new QFrame(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    lVerCur = boldLabel(pTop, "lVerCur", Qt::AlignHCenter);
    lVerFrom = boldLabel(pTop, "lVerFrom", Qt::AlignRight);
    lVerTo = boldLabel(pTop, "lVerTo", Qt::AlignLeft);
    pbVer = smoothBar(pTop, "pbVer");
    pbSQL = smoothBar(pTop, "pbSQL");
    pSep1 = new QFrame(pTop);
    pSep1->setObjectName(QStringLiteral("pSep1"));
    pSep1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    pButtons = new QFrame(this);
    pButtons->setObjectName(QStringLiteral("pButtons"));
    lResult = new QLabel(pButtons);
    lResult->setObjectName(QStringLiteral("lResult"));
    btOK = new QPushButton(QStringLiteral("OK"), pButtons);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setAutoDefault(false);
    btOK->hide();

    pLog = new QFrame(this);
    pLog->setObjectName(QStringLiteral("pLog"));
    mLog = new QPlainTextEdit(pLog);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLog->setFont(MonoFont());
    auto* logLayout = new QVBoxLayout(pLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(mLog);

    const int w = kClientWidth;
    pTop->setGeometry(0, 0, w, kTopHeight);
    lVerCur->setGeometry(kBarLeft, 10, kBarWidth, 18);
    lVerFrom->setGeometry(kMargin, 32, kBarLeft - kMargin - 4, 18);
    pbVer->setGeometry(kBarLeft, 32, kBarWidth, 18);
    lVerTo->setGeometry(kBarLeft + kBarWidth + 4, 32, kBarLeft - kMargin - 4, 18);
    pbSQL->setGeometry(kBarLeft, 56, kBarWidth, 14);
    pSep1->setGeometry(0, kTopHeight - 2, w, 2);
    pButtons->setGeometry(0, kTopHeight, w, kButtonsHeight);
    btOK->setGeometry(w - kMargin - 75, 5, 75, 24);
    lResult->setGeometry(kMargin, 5, w - 3 * kMargin - 75, 24);

    tmrStart = new QTimer(this);
    tmrStart->setObjectName(QStringLiteral("tmrStart"));
    tmrStart->setInterval(kStartDelayMs);
    // The timer repeats until tmrStartTimer stops it, which that method does before anything else.
    tmrStart->setSingleShot(false);
    connect(tmrStart, &QTimer::timeout, this, [this] { tmrStartTimer(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });

    // The log stays below the visible client area until the first failure.
    setFixedSize(w, kTopHeight + kButtonsHeight);
    if (QWidget* active = QApplication::activeWindow()) {
        // Centred on the active window, its own height below that window's top. For a window at x
        // 100, 1000 wide, x is 100 + (1000 - 393) / 2 = 403. The size must be fixed before this.
        move(active->x() + (active->width() - width()) / 2, active->y() + height());
    }

    // The limits are set before the value, because QProgressBar ignores a value outside its range.
    SetVerFrom(from);
    SetVerTo(to);
    SetVerCur(from);
    SetSqlPos(0);
}

void TfrmDBUpdateWizard::SetVerFrom(int n) {
    lVerFrom->setText(QString::number(n));
    pbVer->setMinimum(n);
}

void TfrmDBUpdateWizard::SetVerTo(int n) {
    lVerTo->setText(QString::number(n));
    pbVer->setMaximum(n);
}

void TfrmDBUpdateWizard::SetVerCur(int n) {
    lVerCur->setText(QString::number(n));
    lResult->setText(QString::fromUtf8("Обновление до версии %1 ...").arg(n));
    pbVer->setValue(n);
}

// With a count of 0 both limits are 0, which QProgressBar draws as a busy indicator.
void TfrmDBUpdateWizard::SetSqlCount(int n) {
    pbSQL->setMinimum(0);
    pbSQL->setMaximum(n);
}

void TfrmDBUpdateWizard::SetSqlPos(int n) {
    pbSQL->setValue(n);
    // The constructor also comes through here, before there is a window to paint.
    if (isVisible()) repaint();
}

void TfrmDBUpdateWizard::ShowLog() {
    // Grows the window from 118 to 368 pixels; resizeEvent then gives the log the added 250.
    // Nothing shrinks it again: clearFailure empties the text but leaves the log open.
    setFixedSize(kClientWidth, kTopHeight + kButtonsHeight + kLogHeight);
}

void TfrmDBUpdateWizard::clearFailure() {
    mLog->clear();
}

void TfrmDBUpdateWizard::showFailure(const std::string& error, const std::string& statement) {
    const QString errorText = FromUtf8(error);
    // The rule between error and statement has one dash for each character of the error, so a
    // 20-character message gets 20. The two texts are decoded differently: the error is UTF-8, the
    // statement goes through ToQt.
    const QString text = errorText + QStringLiteral("\r\n") +
                         QString(errorText.size(), QChar(kEmDash)) + QStringLiteral("\r\n") +
                         ToQt(statement);
    mLog->setPlainText(memoLines(text));
    ShowLog();
}

bool TfrmDBUpdateWizard::continueAfterFailure(const std::string& error) {
    // A server that never answered takes no further statement.
    if (abandoned_) return false;
    MessageRequest request{
        windowTitle(),
        QString::fromUtf8(
            "Ошибка обновления!\r\n\r\n%1\r\n\r\nПродолжить обновление игнорируя эту ошибку?")
            .arg(FromUtf8(error)),
        PromptIcon::Error, Yes | No | Cancel, No};
    request.owner = this;
    // No and Cancel both stop the run; No is the default.
    return prompts_.message(request) == Yes;
}

void TfrmDBUpdateWizard::runStep(const std::function<void()>& step) {
    // Thrown before the session is touched. The flag is never reset, so a single abandoned step
    // rules out the later ones for the life of the dialog.
    if (abandoned_) throw DbCallAbandoned();
    try {
        RunDbCall(this, session_, step);
    } catch (const DbCallAbandoned&) {
        abandoned_ = true;
        // Passed on after the flag is set, so that the run learns of it too.
        throw;
    }
}

void TfrmDBUpdateWizard::tmrStartTimer() {
    tmrStart->stop();
    // A show during the run's own message boxes must not start it again.
    if (started_) return;
    started_ = true;
    // Returns when the whole run is over; until then the run reports through the observer methods
    // of this object.
    const db::UpdateOutcome outcome = db::RunDbUpdate(session_, from_, to_, *this);
    success_ = outcome.success;
    // The release the database holds now, not the one the run reached: after
    // a failure or a lost link they differ.
    std::optional<int> release;
    // An abandoned session is not asked. Other exceptions of this read are swallowed and leave the
    // release empty, which shows as «неизвестна» and does not alter the run's result.
    if (!abandoned_) {
        try {
            release = RunDbCall(this, session_, [session = &session_] {
                return db::ReadDbReleaseChecked(*session);
            });
        } catch (const DbCallAbandoned&) {
            abandoned_ = true;
        } catch (...) {
        }
    }
    lVerCur->setText(release ? QString::number(*release) : QString::fromUtf8("неизвестна"));
    // Until this is set, closeEvent and reject keep the window open.
    finished_ = true;
    lResult->setText(success_ ? QString::fromUtf8("Обновление БД прошло успешно.")
                              : QString::fromUtf8("Обновление БД прошло с ошибками."));
    btOK->show();
}

void TfrmDBUpdateWizard::btOKClick() {
    done(success_ ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmDBUpdateWizard::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        event->ignore();
        return;
    }
    // QDialog's handler calls reject(), which ends in btOKClick, so closing the window gives the
    // same result as the button.
    QDialog::closeEvent(event);
}

void TfrmDBUpdateWizard::reject() {
    // Escape and the window manager's close end the window only with the
    // run's own result, and only after the run.
    if (finished_) btOKClick();
}

void TfrmDBUpdateWizard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A later show, once the run has begun, does not arm the timer again.
    if (!started_) tmrStart->start();
}

void TfrmDBUpdateWizard::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int top = kTopHeight + kButtonsHeight;
    // At the starting height of 118 the log gets height 0; at 368 it gets 250. The maximum keeps
    // the height from going negative.
    pLog->setGeometry(0, top, width(), std::max(0, height() - top));
}

bool RunDbUpdateWizard(db::DbSession& session, Prompts& prompts, int from, int to,
                       QWidget* parent) {
    TfrmDBUpdateWizard wizard(session, prompts, from, to, parent);
    const bool accepted = wizard.exec() == QDialog::Accepted;
    // Checked after exec has returned, and ahead of the result, so that the caller cannot take an
    // abandoned run for an ordinary rejection.
    if (wizard.Abandoned()) throw DbCallAbandoned();
    return accepted;
}

}  // namespace ats::gui
