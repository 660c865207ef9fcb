// A configuration loaded from the settings database, edited, and lost with
// its window: restored by the next start, its first store asks when another
// administrator stored a text under the identifier after the crash, and
// stores without a question when nobody did.

#include <QElapsedTimer>
#include <QThread>
#include <chrono>

#include "app/recovery.h"
#include "db_window_fixture.h"
#include "gui/config_checks.h"
#include "recovery_fixture.h"

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

const std::string kLoaded = MakeConfigText(2, 1, 2);

struct AfterTheCrash {
    const char* name;
    bool storedMeanwhile;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it the struct would show as raw bytes.
void PrintTo(const AfterTheCrash& c, std::ostream* os) {
    *os << c.name;
}

class RestoredFromDb : public DbWindowTest, public ::testing::WithParamInterface<AfterTheCrash> {
protected:
    fs::path Folder() const { return dir->path() / "recovery"; }
    // The short delay gets the changes copied soon after an edit. The folder lies under the test's
    // own directory and is the same on each call, so the second start finds what the first window
    // left.
    void StartQuick() {
        StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
        options.recoveryDelay = std::chrono::milliseconds(50);
        options.recoveryFolder = Folder();
        StartWith(std::move(options));
    }
    // Takes the document together with both tables as they stand now, so an edit counts before any
    // store.
    std::string WindowText() const {
        return DocumentWithTables(w->ConfigDocument(), w->incomingTable(), w->outgoingTable())
            .produce();
    }
};

TEST_P(RestoredFromDb, TheFirstStoreAsksWhenTheStoredTextChangedAfterTheCrash) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("office", kLoaded);
    StartQuick();
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    Click(panel().btLoadID);
    ASSERT_EQ(w->currentFile().CurrentName, "office");
    // End puts the cursor after the loaded digit, so typing 5 turns 1 into 15. The click on the
    // list then takes the focus out of the field before the text is read.
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserKey(Qt::Key_End);
    UserType("5");
    UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    ASSERT_TRUE(w->Modified());
    const std::string ours = WindowText();
    const fs::path own = OwnRecoveryFile(Folder());
    QElapsedTimer waited;
    waited.start();
    // The copy is written on a delay, so the loop runs the event loop until the copy equals the
    // whole text; a copy of an earlier state does not end the wait.
    for (;;) {
        const auto copy = ReadRecoveryCopy(own);
        if (copy && copy->text == ours) break;
        ASSERT_LT(waited.elapsed(), 5000) << "the window never copied its changes";
        QApplication::processEvents();
        QThread::msleep(10);
    }
    LeaveAsCrashed(own);
    w.reset();
    // Differs from both the loaded and the edited text, so the check of what is stored can tell an
    // overwrite from a store that never happened.
    const std::string theirs = MakeConfigText(3, 1, 3);
    if (GetParam().storedMeanwhile) Store("office", theirs);

    prompts.asked.clear();
    // Queued before the start, because the question about restoring comes up while the window
    // starts.
    prompts.answer(Yes);
    StartQuick();
    ASSERT_EQ(MessagesAsked(), 1);
    ASSERT_TRUE(prompts.asked[0].message.text.startsWith(
        q("Восстановить несохранённые изменения «office»?")));
    ASSERT_TRUE(w->Modified());
    EXPECT_EQ(WindowText(), ours);
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    // Forgets the question of the start, so the count below covers the store alone.
    prompts.asked.clear();
    if (GetParam().storedMeanwhile) {
        prompts.answer(No);
        Click(panel().btSaveID);
        ASSERT_EQ(MessagesAsked(), 1);
        EXPECT_EQ(LastMessage().text,
                  q("Настройки «office» в БД изменены после загрузки. Перезаписать?"));
        EXPECT_EQ(Stored("office"), theirs) << "overwritten";
        EXPECT_TRUE(w->Modified());
    } else {
        prompts.answer(Ok);
        Click(panel().btSaveID);
        ASSERT_EQ(MessagesAsked(), 1);
        EXPECT_EQ(LastMessage().text,
                  q("Настройки с идентификатором \"office\" сохранены успешно."));
        EXPECT_EQ(Stored("office"), w->GetConfigText());
        // The restored edit itself reached the database: the loaded 1 with the typed 5 after it.
        EXPECT_NE(Stored("office").find("Nodes=15\r\n"), std::string::npos);
        EXPECT_FALSE(w->Modified());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoredFromDb,
                         ::testing::Values(AfterTheCrash{"StoredMeanwhile", true},
                                           AfterTheCrash{"NobodyStored", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ats::gui::test
