// Input given while a file is read or written beside the window: held, and
// given back whole once the command has ended; the file is whole.
#include "gui/beside_window.h"

#include <QAction>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>
#include <functional>
#include <string>

#include "config/file_io.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

class BesideWindowTest : public WindowTest {
protected:
    void TearDown() override {
        SetBesideWindowProbe({});
        WindowTest::TearDown();
    }
    /// `act` runs once, while the window's status bar says `stage` (the
    /// work of that stage running beside the window); what the pages and
    /// the tables showed right after it is kept.
    void During(const char* stage, std::function<void()> act) {
        SetBesideWindowProbe([this, stage = q(stage), act = std::move(act)] {
            if (acted || !w->statusBar()->currentMessage().startsWith(stage)) return;
            acted = true;
            ranBeside = BesideWindowRunning();
            act();
            nodesShownDuring = Control<QLineEdit>(in(), "edNodesIn")->text();
            addedDuring = w->incomingTable().usedCount();
            visibleDuring = w->isVisible();
        });
    }
    /// Lets the input given back reach the window.
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    bool acted = false;
    bool ranBeside = false;
    QString nodesShownDuring;
    int addedDuring = -1;
    bool visibleDuring = false;
};

TEST_F(BesideWindowTest, KeysTypedWhileASaveRunsReachTheFieldAfterIt) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    auto* nodes = Control<QLineEdit>(in(), "edNodesIn");
    Focus(nodes);
    UserType("5");
    During("Сохранение файла", [this] { UserType("79"); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    // Held while the file was written: the field still showed what was saved.
    EXPECT_EQ(nodesShownDuring, QStringLiteral("15"));
    // The file is whole and holds what was typed before the save.
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "15");
    EXPECT_EQ(ats::test::readFileBytes(path), w->GetConfigText());
    // What was typed meanwhile is in the field, and a save stores it.
    EXPECT_EQ(nodes->text(), QStringLiteral("1579"));
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "1579");
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(BesideWindowTest, AClickWhileASaveRunsActsAfterItAndIsNotSaved) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    During("Сохранение файла", [this] { UserClick(Control<QToolButton>(in(), "btAddIN")); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_EQ(addedDuring, 2);
    const auto saved = ReadBack(path);
    EXPECT_EQ(saved->incoming.usedCount(), 2);
    EXPECT_EQ(saved->incoming[1].Nodes, "15");
    // The click added its direction once the save had ended: unsaved now.
    EXPECT_EQ(w->incomingTable().usedCount(), 3);
    EXPECT_TRUE(w->Modified());
}

TEST_F(BesideWindowTest, AClickAndKeysWhileAFileOpensActOnTheOpenedConfiguration) {
    OpenText(MakeConfigText(2, 2, 2));
    const auto other = dir->path() / "other.def";
    std::string text = MakeConfigText(3, 1, 1);
    ats::test::writeFileBytes(other, text);
    auto* nodes = Control<QLineEdit>(in(), "edNodesIn");
    // The open leaves no field focused: a click on one comes first.
    During("Открытие файла", [this, nodes] {
        UserClick(nodes);
        UserKey(Qt::Key_End);
        UserType("4");
    });
    prompts.answerDialog(QString::fromStdString(other.string()));
    UserKey(Qt::Key_O, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    EXPECT_EQ(nodesShownDuring, QStringLiteral("1"));
    EXPECT_EQ(w->currentFile().CurrentName, other.string());
    EXPECT_EQ(w->incomingTable().usedCount(), 3);
    EXPECT_EQ(nodes->text(), QStringLiteral("14"));
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(BesideWindowTest, AWindowClosedWhileASaveRunsClosesOnceTheFileIsWhole) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    During("Сохранение файла", [this] { w->close(); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(acted);
    EXPECT_TRUE(visibleDuring);
    Settle();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "15");
    // Saved, so closing asked nothing.
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_EQ(MessagesAsked(), 1);
}

}  // namespace
}  // namespace ats::gui::test
