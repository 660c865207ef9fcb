// The copy of unsaved work: kept while there are changes, gone once they are
// saved or dropped, and offered back by the next start after a window was
// killed with them, exactly as they were.

#include "app/recovery.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/config_checks.h"
#include "gui_fixture.h"

// POSIX leaves the declaration of environ to the program; the parent test copies it for its child.
extern char** environ;

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

// Set only for the child process. Its presence tells the two tests below which side they are
// running on.
constexpr char kChildDirVariable[] = "ATS_RECOVERY_CHILD_DIR";

// The configuration as the window would write it now.
std::string WindowText(const TfrmATSPellar& window) {
    // Puts the window's two tables into its document before producing the text, so a comparison
    // covers the document and both tables together.
    return DocumentWithTables(window.ConfigDocument(), window.incomingTable(),
                              window.outgoingTable())
        .produce();
}

// Polls the condition until it holds or ms milliseconds have passed. Events are processed between
// tries so that the window's own timers can fire, and the short sleep keeps the loop from taking a
// whole processor. The condition is checked before the time, so one that already holds succeeds
// even with a limit of 0.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

class RecoveryTest : public WindowTest {
protected:
    fs::path Folder() const { return dir->path() / "recovery"; }
    void StartQuick() {
        StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
        // A short delay lets the copy appear soon after a change, well within the limits the tests
        // wait for.
        options.recoveryDelay = std::chrono::milliseconds(50);
        options.recoveryFolder = Folder();
        StartWith(std::move(options));
    }
    fs::path Own() const { return OwnRecoveryFile(Folder()); }
};

TEST_F(RecoveryTest, TheCopyFollowsTheChangesAndGoesWithThem) {
    StartQuick();
    OpenText(MakeConfigText(2, 1, 2));
    // 120 ms is more than twice the delay of 50 ms, so a copy wrongly planned on opening would be
    // due when the events are processed.
    QThread::msleep(120);
    QApplication::processEvents();
    EXPECT_FALSE(fs::exists(Own())) << "no changes, no copy";
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    // Leaving the field stores what was typed, and that makes the unsaved change.
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Own()); }, 5000));
    // The file existing does not mean it holds the latest state, so the test goes on reading until
    // the copy can be read and its text equals the window's.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto copy = ReadRecoveryCopy(Own());
            return copy && copy->text == WindowText(*w);
        },
        5000));
    // Saved: gone.
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    // Checked without waiting: the copy must be gone by the time the save returns.
    EXPECT_FALSE(fs::exists(Own()));
    // Changed again and dropped on purpose: gone too.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("6"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Own()); }, 5000));
    // No declines to save, so the changes are dropped and their copy with them.
    prompts.answer(No);
    Action("miCreateNew")->trigger();
    EXPECT_FALSE(fs::exists(Own()));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Run only as the child of the next test: makes changes, waits until its
// copy holds them, says so and waits to be killed.
TEST_F(RecoveryTest, ChildMakesChangesAndWaitsToBeKilled) {
    const char* into = std::getenv(kChildDirVariable);
    if (into == nullptr) GTEST_SKIP() << "the child of AWindowKilledWithChangesIsOfferedThemBack";
    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.recoveryDelay = std::chrono::milliseconds(50);
    // The files go into the parent's folder, where the parent can find them after the child is
    // killed.
    options.recoveryFolder = fs::path(into) / "recovery";
    StartWith(std::move(options));
    const fs::path file = fs::path(into) / "station.def";
    ats::test::writeFileBytes(file, MakeConfigText(3, 2, 3) + "[Billing]\r\nRate=5\r\n");
    prompts.answerDialog(QString::fromStdString(file.string()));
    Action("miOpen")->trigger();
    // Typed, added and disabled: several kinds of change at once.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("77"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    Key(Qt::Key_Delete);
    Focus(Control<QListWidget>(out(), "lbNamesOut"));
    // Taken after the last change of focus, so the text holds every edit made above.
    const std::string expected = WindowText(*w);
    const fs::path own = OwnRecoveryFile(fs::path(into) / "recovery");
    // The parent may kill this process as soon as it is told to, so the copy must hold the final
    // state first.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto copy = ReadRecoveryCopy(own);
            return copy && copy->text == expected;
        },
        10000));
    // Written before "ready", since the appearance of "ready" is what the parent waits for.
    ats::test::writeFileBytes(fs::path(into) / "expected", expected);
    ats::test::writeFileBytes(fs::path(into) / "ready", w->currentFile().CurrentName);
    // The condition never holds, so this keeps the window alive until the kill. The limit of 60
    // seconds ends the child if no kill comes.
    WaitFor([] { return false; }, 60000);
}

TEST_F(RecoveryTest, AWindowKilledWithChangesIsOfferedThemBack) {
    if (std::getenv(kChildDirVariable) != nullptr) GTEST_SKIP() << "in the child";
    const fs::path out = dir->path();
    // The child is this test program running the test above.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=RecoveryTest.ChildMakesChangesAndWaitsToBeKilled";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildDirVariable) + "=" + out.string());
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    // The pointers refer to the strings in env, so they are collected only when env is complete:
    // adding another string could move the others and leave the pointers dangling. The null
    // pointer after them marks the end of the list.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = self;
    std::string arg1 = filter;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The result is kept and checked only after the child has been killed and waited for, so a
    // failure here leaves no process behind. The limit covers the child's start and its own wait
    // of up to 10 seconds.
    const bool ready = WaitFor([&] { return fs::exists(out / "ready"); }, 90000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(ready) << "the child never had its changes copied";
    // The child must have died by a signal. If it had exited by itself, its normal shutdown would
    // have run and this would be no test of a killed window.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string name = ats::test::readFileBytes(out / "ready");
    const std::string expected = ats::test::readFileBytes(out / "expected");

    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.recoveryFolder = out / "recovery";
    // The offer comes up during the start, so the answer has to be queued before StartWith.
    prompts.answer(Yes);
    StartWith(std::move(options));
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(prompts.asked[0].message.text.startsWith(
        q("Восстановить несохранённые изменения «%1»?").arg(QString::fromStdString(name))))
        << prompts.asked[0].message.text.toStdString();
    EXPECT_EQ(w->currentFile().CurrentName, name);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(WindowText(*w), expected);
    // Three directions came from the file and one was added in the child, 3 + 1 = 4.
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 4);
    // Offered once: the next start finds only this window's own copy.
    w.reset();
    // Clearing the record makes the count below cover the second start alone. No answer is queued
    // for it, so another offer would also show up as an unscripted prompt.
    prompts.asked.clear();
    StartOptions again{QString::fromStdString(ProgramPath().string()), {}};
    again.recoveryFolder = out / "recovery";
    StartWith(std::move(again));
    EXPECT_EQ(MessagesAsked(), 0);
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
