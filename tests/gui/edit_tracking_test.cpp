/*
 * Drives the main window with simulated typing, clicks and keys, and checks when a change made in
 * a field reaches the direction tables, the lists and the saved file. Typing raises the modified
 * mark at once, while the text itself is stored later: when the focus leaves the field, when the
 * page changes or when Ctrl+S runs. A test opens a configuration text first, acts on controls
 * found by object name, then compares what they show with incomingTable() and outgoingTable().
 * Answers to prompts are queued before the key that raises them. A table of cases at the end
 * covers Insert and Delete by focus, page and modifiers.
 */
#include <QAction>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include "gui/prompts.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using EditTrackingTest = WindowTest;

// Two incoming and two outgoing directions, with one mask line in each outgoing direction per
// incoming one. Nodes of the first incoming direction is "1" and typed text goes after it, so
// typing "9" gives "19" once the field is stored.
const std::string kConfig = MakeConfigText(2, 2, 2);

TEST_F(EditTrackingTest, TypingModifiesAtOnce) {
    OpenText(kConfig);
    EXPECT_FALSE(Action("miSave")->isEnabled());
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    EXPECT_TRUE(w->Modified());
    EXPECT_TRUE(Action("miSave")->isEnabled());
    EXPECT_EQ(w->incomingTable()[1].Nodes, "1");  // not committed yet
}

TEST_F(EditTrackingTest, ShowingAnotherDirectionDoesNotModify) {
    OpenText(kConfig);
    // Selecting a row fills the edits from the table. That must not count as typing, or merely
    // looking through a file would raise the modified mark.
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in2"));
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->text(), QStringLiteral("out2"));
    EXPECT_FALSE(w->Modified());
}

// Table entries are numbered from 1 and list rows from 0, so the first outgoing direction is
// outgoingTable()[1] but item(0). The page change has to store the name in the table and refresh
// the list as well.
TEST_F(EditTrackingTest, CtrlTabCommitsOutgoingName) {
    OpenText(kConfig);
    pc()->setCurrentIndex(1);
    Type(Control<QLineEdit>(out(), "edNameOut"), QStringLiteral("X"));
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pc()->currentIndex(), 2);  // the routes page follows the outgoing one
    EXPECT_EQ(w->outgoingTable()[1].Name, "out1X");
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->item(0)->text(), QStringLiteral("out1X"));
}

// The mask table has a line for each incoming direction. The third one is added while the outgoing
// page is hidden, so that page must show 3 lines instead of 2 when it is switched to.
TEST_F(EditTrackingTest, PageChangeShowsIncomingAddedOnOtherPage) {
    OpenText(kConfig);
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(pc()->currentIndex(), 1);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->count(), 3);
}

TEST_F(EditTrackingTest, MessageBoxOpeningCommitsNothing) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("9"));
    QtPrompts real(w.get());
    bool shown = false;
    // message() blocks in the event loop of the box, so the click that closes it has to be
    // scheduled beforehand; the timer then fires inside that loop. If some other widget is modal,
    // or none, shown stays false.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        shown = box != nullptr;
        if (box != nullptr) box->button(QMessageBox::Ok)->click();
    });
    real.message({QStringLiteral("t"), QStringLiteral("x"), PromptIcon::Information, Ok, Ok});
    EXPECT_TRUE(shown);
    // The focus widget is only meaningful while the window is active, so the test reactivates it
    // and waits before asking where the focus went.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(in(), "edNodesIn"));
    EXPECT_EQ(w->incomingTable()[1].Nodes, "1");
    // The edit's own modified flag must outlive the box, since the text is still pending: the
    // table keeps "1" until the focus moves to the list, and only then gets "19".
    EXPECT_TRUE(Control<QLineEdit>(in(), "edNodesIn")->isModified());
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    EXPECT_EQ(w->incomingTable()[1].Nodes, "19");
}

TEST_F(EditTrackingTest, CommitWithTypedMarkRaisesModified) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("9"));
    // Clears the mark while the typed text is still pending. Storing that text must raise the mark
    // again, or the change would sit in the table with nothing to show that it needs saving.
    w->SetModified(false);
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    EXPECT_TRUE(w->Modified());
}

TEST_F(EditTrackingTest, SaveKeepsDisabledLineWithFocusInDelay) {
    const auto path = OpenText(kConfig);
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 0);
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    Key(Qt::Key_Delete);  // disables line 2
    ASSERT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(1)->text(),
              QStringLiteral("DISABLED"));
    Type(Control<QLineEdit>(out(), "edDialDelay"), QStringLiteral("5"));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->outgoingTable()[1].Masks, "[1](1-)\r\nDISABLED\r\n");
    EXPECT_EQ(w->outgoingTable()[1].DialDelayTimeOut, 5);
    const std::string saved = ats::test::readFileBytes(path);
    EXPECT_NE(saved.find("DialDelayTimeOut=5\r\nUniDeleayTimeOut=0\r\nMasks_1=[1](1-)\r\n"
                         "Masks_2=DISABLED\r\n"),
              std::string::npos);
}

TEST_F(EditTrackingTest, CtrlSWithFocusInRewriteEditWritesLine) {
    const auto path = OpenText(kConfig);
    pc()->setCurrentIndex(1);
    Type(Control<QLineEdit>(out(), "edMaskOutNumberPref"), QStringLiteral("8"));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(out(), "edMaskOutNumberPref"));
    EXPECT_NE(ats::test::readFileBytes(path).find("Masks_1=[1]8(1-)\r\n"), std::string::npos);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.caption, q("Сохранение файла"));
}

TEST_F(EditTrackingTest, CtrlSDoesNothingWithoutChanges) {
    OpenText(kConfig);
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(EditTrackingTest, DeleteTwiceOnMaskTableGivesBackTheLine) {
    OpenText(MakeConfigText(2, 0, 0) +
             "[Outgoing_1]\r\nName=a\r\nMasks_1=[1]7(1-)\r\nMasksCount=1\r\n");
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 0);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(0)->text(),
              QStringLiteral("DISABLED"));
    EXPECT_TRUE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
    // The second Delete must bring back the line as it was, with its 7, not the plain [1](1-).
    Key(Qt::Key_Delete);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(0)->text(),
              QStringLiteral("[1]7(1-)"));
    EXPECT_EQ(w->outgoingTable()[1].Masks, "[1]7(1-)\r\n[1](1-)\r\n");
}

// With no incoming directions there is no mask line to disable, so the key flips the box but must
// leave the masks empty and the configuration unmodified.
TEST_F(EditTrackingTest, DeleteOnEmptyMaskTableTogglesBoxOnly) {
    OpenText("[Outgoing_1]\r\nName=a\r\n");
    pc()->setCurrentIndex(1);
    Focus(Control<QListWidget>(out(), "lbMasksOut"));
    Key(Qt::Key_Delete);
    EXPECT_TRUE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
    EXPECT_EQ(w->outgoingTable()[1].Masks, "");
    EXPECT_FALSE(w->Modified());
}

// The key table, one row per case: where the focus is, which page shows,
// the key, and what changed.
struct KeyCase {
    const char* name;
    // 1 switches to the outgoing page; with 0 the page stays as it is after opening.
    int page;
    const char* focus;  // object name
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int incoming;  // directions afterwards
    int outgoing;
    // Read from entry 1 after the key, whichever direction holds that place once one has been
    // deleted.
    const char* outMasks;  // of outgoing 1 afterwards
    int incomingMasks;     // masks of incoming 1 afterwards
};

// GoogleTest finds this overload by the argument's namespace and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTableTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, KeyActsByFocusAndPage) {
    const auto& c = GetParam();
    OpenText(MakeConfigText(2, 2, 2));
    if (c.page == 1) pc()->setCurrentIndex(1);
    auto* focus = w->findChild<QWidget*>(QString::fromLatin1(c.focus));
    ASSERT_NE(focus, nullptr);
    // A list with rows gets a click on its first row, so the key has a selected line to act on; an
    // edit or an empty list just takes the focus.
    if (auto* list = qobject_cast<QListWidget*>(focus); list != nullptr && list->count() > 0)
        ClickRow(list, 0);
    else
        Focus(focus);
    Key(c.key, c.mods);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), c.incoming);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), c.outgoing);
    EXPECT_EQ(w->outgoingTable()[1].Masks, c.outMasks);
    EXPECT_EQ(static_cast<int>(CountLines(w->incomingTable()[1].Masks)), c.incomingMasks);
}

const char* const kTwo = "[1](1-)\r\n[1](1-)\r\n";
const char* const kOffOn = "DISABLED\r\n[1](1-)\r\n";
const char* const kOff = "DISABLED\r\nDISABLED\r\n";
const char* const kThree = "[1](1-)\r\n[1](1-)\r\n[1](1-)\r\n";

// Modifiers have to match exactly: in an outgoing edit Ctrl+Delete disables both masks, while
// Ctrl+Alt+Delete changes nothing. Adding or deleting an incoming direction also adds or removes a
// mask line in the outgoing ones, hence kThree after Insert and a single line after Delete. The
// names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTableTest,
    ::testing::Values(
        KeyCase{"InsertOnIncomingNames", 0, "lbNamesIn", Qt::Key_Insert, {}, 3, 2, kThree, 1},
        KeyCase{"InsertOnOutgoingNames", 1, "lbNamesOut", Qt::Key_Insert, {}, 2, 3, kTwo, 1},
        KeyCase{"InsertOnIncomingMasks", 0, "lbMasksIn", Qt::Key_Insert, {}, 2, 2, kTwo, 2},
        KeyCase{"InsertInEdit", 0, "edNameIn", Qt::Key_Insert, {}, 2, 2, kTwo, 1},
        KeyCase{"InsertOnMaskTable", 1, "lbMasksOut", Qt::Key_Insert, {}, 2, 2, kTwo, 1},
        KeyCase{"DeleteInEdit", 0, "edNodesIn", Qt::Key_Delete, {}, 2, 2, kTwo, 1},
        KeyCase{
            "DeleteOnIncomingNames", 0, "lbNamesIn", Qt::Key_Delete, {}, 1, 2, "[1](1-)\r\n", 1},
        KeyCase{"CtrlDeleteOnIncomingNames", 0, "lbNamesIn", Qt::Key_Delete, Qt::ControlModifier, 1,
                2, "[1](1-)\r\n", 1},
        KeyCase{"DeleteOnOutgoingNames", 1, "lbNamesOut", Qt::Key_Delete, {}, 2, 1, kTwo, 1},
        KeyCase{"CtrlDeleteOnOutgoingNamesDisablesAll", 1, "lbNamesOut", Qt::Key_Delete,
                Qt::ControlModifier, 2, 2, kOff, 1},
        KeyCase{"CtrlShiftDeleteOnOutgoingNames", 1, "lbNamesOut", Qt::Key_Delete,
                Qt::ControlModifier | Qt::ShiftModifier, 2, 1, kTwo, 1},
        KeyCase{"CtrlDeleteInOutgoingEdit", 1, "edNodesOut", Qt::Key_Delete, Qt::ControlModifier, 2,
                2, kOff, 1},
        KeyCase{"CtrlAltDeleteInOutgoingEdit", 1, "edNodesOut", Qt::Key_Delete,
                Qt::ControlModifier | Qt::AltModifier, 2, 2, kTwo, 1},
        KeyCase{"DeleteOnIncomingMasks", 0, "lbMasksIn", Qt::Key_Delete, {}, 2, 2, kTwo, 0},
        KeyCase{"DeleteOnMaskTable", 1, "lbMasksOut", Qt::Key_Delete, {}, 2, 2, kOffOn, 1},
        KeyCase{"CtrlDeleteInIncomingEdit", 0, "edNodesIn", Qt::Key_Delete, Qt::ControlModifier, 2,
                2, kTwo, 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ats::gui::test
