// A server that stops answering (stopped by SIGSTOP) never freezes the window:
// it keeps processing events, shows that it waits, and "Отмена" ends the wait.
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_window_fixture.h"
#include "dbgui/db_call.h"

namespace ats::gui::test {
namespace {

class DbBusy : public DbWindowTest {
protected:
    // A server of the test's own, which it may stop; a database at `release`
    // behind it; the window started with its connect fields filled.
    void StartOverServer(int release) {
        server = std::make_unique<ats::test::PrivateServer>(dir->path() / "server");
        ASSERT_TRUE(server->started());
        MakeDatabase(release);
        const ats::test::LoopbackServer login = server->login();
        Start();
        FillConnect(QString::fromStdString(login.prefix + ":" + dbPath),
                    QString::fromStdString(login.user), QString::fromStdString(login.password));
    }

    std::unique_ptr<ats::test::PrivateServer> server;
};

// How a person ends the wait: the box's "Отмена", Esc, or the box's close
// button. The input arrives as real input does, through the box's window.
enum class Gesture { CancelButton, Escape, CloseButton };

QPoint CancelButtonIn(QProgressDialog* box) {
    auto* cancel = box->findChild<QPushButton*>();
    return cancel->mapTo(box, cancel->rect().center());
}

void GiveThroughTheWindow(QProgressDialog* box, Gesture gesture) {
    QWindow* window = box->windowHandle();
    switch (gesture) {
        case Gesture::CancelButton:
            QTest::mouseClick(window, Qt::LeftButton, {}, CancelButtonIn(box));
            break;
        case Gesture::Escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case Gesture::CloseButton:
            window->close();  // what the window manager's close button asks
            break;
    }
}

// Under a real X server: the pointer and the keyboard of the X server itself.
void GiveThroughTheXServer(QProgressDialog* box, Gesture gesture) {
    std::vector<std::string> args;
    if (gesture == Gesture::CancelButton) {
        const QPoint at = box->mapToGlobal(CancelButtonIn(box));
        args = {"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()),
                "click",     "1"};
    } else {
        args = {"key", "Escape"};
    }
    QProcess xdotool;
    QStringList qargs;
    for (const std::string& a : args) qargs << QString::fromStdString(a);
    xdotool.start(QStringLiteral("xdotool"), qargs);
    ASSERT_TRUE(xdotool.waitForFinished(5000)) << "xdotool did not run";
    EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

class DbBusyCancel : public DbBusy, public ::testing::WithParamInterface<Gesture> {
protected:
    // Stores while the server is frozen; `give` ends the wait once the box shows.
    void CancelTheStore(const std::function<void(QProgressDialog*)>& give) {
        ASSERT_NO_FATAL_FAILURE(StartOverServer(ats::test::kRequiredRelease));
        Click(panel().btDBConnect);
        ASSERT_TRUE(w->IsDbConnected()) << MessageTexts().join(QLatin1Char('\n')).toStdString();
        TypeId(QStringLiteral("office-1"));

        server->freeze();
        // While the store waits: the window's timers still fire, the box appears
        // after half a second, and the gesture ends the wait.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        bool sawBox = false;
        QString boxText;
        QTimer::singleShot(1200, [&] {
            auto* box = w->findChild<QProgressDialog*>(QStringLiteral("dbBusy"));
            sawBox = box != nullptr && box->isVisible();
            if (box == nullptr) return;
            boxText = box->labelText();
            give(box);
        });
        // A gesture that does nothing would leave the store waiting as long as
        // the server sleeps: wake it, so that the test fails instead of hanging.
        QTimer wake;
        wake.setSingleShot(true);
        QObject::connect(&wake, &QTimer::timeout, [this] { server->thaw(); });
        wake.start(15000);
        prompts.answer(Ok);  // the store's error
        const auto start = std::chrono::steady_clock::now();
        Click(panel().btSaveID);
        const auto waited = std::chrono::steady_clock::now() - start;
        server->thaw();

        EXPECT_TRUE(sawBox);
        EXPECT_EQ(boxText, DbBusyText());
        EXPECT_GE(ticks, 10) << "the window stopped processing events";
        // Cancelled at 1.2 s, abandoned 2 s later: a wait until the test's
        // own limit means the gesture did nothing.
        EXPECT_LT(waited, std::chrono::seconds(6));
        EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
        EXPECT_TRUE(LastMessage().text.startsWith(q("Ошибка при сохранении настроек")))
            << LastMessage().text.toStdString();
        // Whatever the server does later, the panel knows where it stands.
        EXPECT_EQ(panel().lDBInfo->text() == kConnected, w->IsDbConnected());
        EXPECT_EQ(prompts.unscripted, 0);
    }
};

TEST_P(DbBusyCancel, AFrozenServerShowsTheWaitAndAPersonEndsIt) {
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
        GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
    CancelTheStore([](QProgressDialog* box) { GiveThroughTheWindow(box, GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Gestures, DbBusyCancel,
                         ::testing::Values(Gesture::CancelButton, Gesture::Escape,
                                           Gesture::CloseButton));

// Run by ctest under Xvfb (DbBusyUnderX), skipped elsewhere.
using DbBusyUnderX = DbBusyCancel;

TEST_P(DbBusyUnderX, TheRealPointerAndKeyboardEndTheWait) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X server: scripts/xvfb-test.sh runs it";
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
        GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
    CancelTheStore([](QProgressDialog* box) { GiveThroughTheXServer(box, GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Gestures, DbBusyUnderX,
                         ::testing::Values(Gesture::CancelButton, Gesture::Escape));

TEST_F(DbBusy, AServerFrozenDuringTheUpdateIsWaitedOnBehindTheBoxAndGivenUp) {
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
        GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
    ASSERT_NO_FATAL_FAILURE(StartOverServer(2));
    // The server stops once the release has been read, as the update is offered.
    prompts.onAsk = [&](const ScriptedPrompts::Asked& a) {
        if (a.message.text.endsWith(q("Обновить?"))) server->freeze();
    };
    prompts.answer(Yes);  // update
    prompts.answer(Ok);   // the server did not answer
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    // The box belongs to the wizard running the statement; "Отмена" once.
    bool sawBox = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = w->findChild<QProgressDialog*>(QStringLiteral("dbBusy"));
        if (sawBox || box == nullptr || !box->isVisible()) return;
        sawBox = true;
        QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    watch.start(100);
    WizardDriver driver(w.get());
    const auto start = std::chrono::steady_clock::now();
    Click(panel().btDBConnect);
    const auto waited = std::chrono::steady_clock::now() - start;
    server->thaw();

    EXPECT_TRUE(sawBox);
    EXPECT_GE(ticks, 20) << "the window stopped processing events";
    EXPECT_LT(waited, std::chrono::seconds(15));
    ASSERT_TRUE(driver.seen.seen);
    EXPECT_EQ(driver.seen.result, q("Обновление БД прошло с ошибками."));
    EXPECT_EQ(driver.seen.releaseAtEnd, q("неизвестна"));
    EXPECT_FALSE(w->IsDbConnected());
    EXPECT_EQ(panel().lDBInfo->text(), kNotConnected);
    ASSERT_EQ(MessagesAsked(), 2);  // no question to go on past a server that is gone
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    EXPECT_TRUE(LastMessage().text.contains(q("Сервер БД не отвечает")))
        << LastMessage().text.toStdString();
    EXPECT_EQ(prompts.unscripted, 0);
}

// Input given to the window while a store waits on the server: held, never
// dropped, and given back once the store has ended; given up with the store
// when the person cancels it.
class DbBusyInput : public DbBusy, public ::testing::WithParamInterface<bool> {};

TEST_P(DbBusyInput, KeysTypedWhileAStoreWaitsComeBackAfterItUnlessItIsCancelled) {
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
        GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
    const bool cancel = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartOverServer(ats::test::kRequiredRelease));
    OpenText(MakeConfigText(2, 2, 2));
    Click(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected()) << MessageTexts().join(QLatin1Char('\n')).toStdString();
    TypeId(QStringLiteral("office-1"));
    auto* nodes = Control<QLineEdit>(in(), "edNodesIn");
    const QString before = nodes->text();

    server->freeze();
    // Before the box shows: a click on the field and keys, as a person gives them.
    QString shownWhileWaiting;
    QTimer::singleShot(200, [&] {
        QWindow* window = w->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {},
                          nodes->mapTo(w.get(), nodes->rect().center()));
        QTest::keyClick(window, Qt::Key_End);
        QTest::keyClick(window, '7');
        QTest::keyClick(window, '8');
        QApplication::processEvents();
        shownWhileWaiting = nodes->text();
    });
    // Then the person waits for the server, or gives up once the box shows.
    bool sawBox = false;
    QTimer::singleShot(1200, [&] {
        auto* box = w->findChild<QProgressDialog*>(QStringLiteral("dbBusy"));
        sawBox = box != nullptr && box->isVisible();
        if (!cancel)
            server->thaw();
        else if (box != nullptr)
            GiveThroughTheWindow(box, Gesture::CancelButton);
    });
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, [this] { server->thaw(); });
    wake.start(15000);
    prompts.answer(Ok);  // the store's message: done, or its error
    Click(panel().btSaveID);
    server->thaw();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    EXPECT_TRUE(sawBox);
    EXPECT_EQ(shownWhileWaiting, before);
    if (cancel) {
        EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
        EXPECT_EQ(nodes->text(), before);
    } else {
        EXPECT_EQ(LastMessage().icon, PromptIcon::Information) << LastMessage().text.toStdString();
        EXPECT_EQ(nodes->text(), before + QStringLiteral("78"));
        EXPECT_TRUE(w->Modified());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(WaitedOrCancelled, DbBusyInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Cancelled" : "Waited";
                         });

}  // namespace
}  // namespace ats::gui::test
