/*
 * Drives undo and redo mostly through the keyboard and judges the result by the direction tables
 * behind the window as well as by what its controls show. Tests open a small configuration, make a
 * change, then compare table snapshots or single fields after Ctrl+Z and Ctrl+Y. An edit typed
 * into a field becomes a step only once the focus leaves that field, so the tests move the focus
 * to a list before they count on the step. The modified mark is checked beside the tables, since
 * it has to follow the history in both directions.
 */
#include <QToolButton>

#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

// Compares by value: a snapshot from Tables() is a separate copy, so it stays as it was while the
// window's own tables go on changing.
class UndoTest : public WindowTest {
protected:
    /// Both tables as they stand, for comparing whole states.
    std::unique_ptr<TransitConfiguration> Tables() const {
        auto c = std::make_unique<TransitConfiguration>();
        // Directions are numbered from 1. The loop runs to kMaxDirections, not to the number in
        // use, so a leftover in an unused slot also counts as a difference.
        for (int k = 1; k <= kMaxDirections; ++k) {
            c->incoming[k] = w->incomingTable()[k];
            c->outgoing[k] = w->outgoingTable()[k];
        }
        return c;
    }
    static bool Same(const TransitConfiguration& a, const TransitConfiguration& b) {
        for (int k = 1; k <= kMaxDirections; ++k)
            if (!(a.incoming[k] == b.incoming[k]) || !(a.outgoing[k] == b.outgoing[k]))
                return false;
        return true;
    }
    // Sent as a key, not by triggering miUndo, because a focused field with typing of its own
    // takes Ctrl+Z first.
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
};

// Three incoming directions; out1 and out2 each hold a line of their own for in2.
std::string Config() {
    std::string text = MakeConfigText(3, 2, 0);
    // Each replacement takes the first "MasksCount=0" still in the text. This one turns out1's
    // count into 3, so the same search below finds out2's. The 12 is the length of the text
    // searched for.
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=[1](1-)\r\nMasks_2=[1]7(1-)\r\nMasks_3=DISABLED\r\nMasksCount=3");
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=DISABLED\r\nMasks_2=[1](1-);[!](5)\r\nMasks_3=[1](1-)\r\nMasksCount=3");
    return text;
}

// Deleting in2 moves in3 from slot 2 of 3 into its place and takes the second line out of both
// mask lists: out1 goes from "[1](1-)", "[1]7(1-)", "DISABLED" to "[1](1-)", "DISABLED". One undo
// has to bring back the direction and both lines together.
TEST_F(UndoTest, UndoDeleteOfIncomingRestoresItsLineInEveryOutgoingTable) {
    OpenText(Config());
    const auto opened = Tables();
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    Key(Qt::Key_Delete);
    ASSERT_EQ(w->incomingTable()[2].Name, "in3");
    ASSERT_EQ(w->outgoingTable()[1].Masks, "[1](1-)\r\nDISABLED\r\n");
    EXPECT_TRUE(Action("miUndo")->isEnabled());
    Undo();
    EXPECT_TRUE(Same(*Tables(), *opened));
    EXPECT_FALSE(w->Modified());  // back at what was opened
    EXPECT_EQ(Rows(Control<QListWidget>(in(), "lbNamesIn")),
              (std::vector<QString>{QStringLiteral("in1"), QStringLiteral("in2"),
                                    QStringLiteral("in3")}));
    // Undo also returns the selection to the restored direction, and the fields show it again.
    EXPECT_EQ(SelectedRow(Control<QListWidget>(in(), "lbNamesIn")), 1);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in2"));
    Redo();
    EXPECT_EQ(w->incomingTable()[2].Name, "in3");
    EXPECT_EQ(w->outgoingTable()[2].Masks, "DISABLED\r\n[1](1-)\r\n");
    EXPECT_TRUE(w->Modified());
}

// Each kind of committed change, undone and redone over the file's state.
class UndoStepTest;
// One row of the suite: the name becomes the test's suffix, and the change must leave exactly one
// step behind, as a single undo has to reach the opened state.
struct StepCase {
    const char* name;
    std::function<void(UndoStepTest&)> change;
};

// The step lambdas are not members of the fixture, so these public forwarders open its protected
// helpers to them. WithParamInterface is mixed in because UndoTest already brings the
// testing::Test base.
class UndoStepTest : public UndoTest, public testing::WithParamInterface<StepCase> {
public:
    QWidget* In() const { return in(); }
    QWidget* Out() const { return out(); }
    void FocusOn(QWidget* x) { Focus(x); }
    void TypeInto(QWidget* x, const QString& t) { Type(x, t); }
    void Press(Qt::Key k, Qt::KeyboardModifiers m = {}) { Key(k, m); }
    void Page(int i) { pc()->setCurrentIndex(i); }
    void Row(QListWidget* l, int r) { ClickRow(l, r); }
};

TEST_P(UndoStepTest, UndoGivesBackTheStateAndRedoTheChange) {
    OpenText(Config());
    const auto opened = Tables();
    GetParam().change(*this);
    const auto changed = Tables();
    // Without this check, a step that did nothing would pass the comparison after the undo.
    ASSERT_FALSE(Same(*changed, *opened));
    ASSERT_TRUE(w->Modified());
    Undo();
    EXPECT_TRUE(Same(*Tables(), *opened));
    EXPECT_FALSE(w->Modified());
    Redo();
    EXPECT_TRUE(Same(*Tables(), *changed));
    EXPECT_TRUE(w->Modified());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UndoStepTest,
    testing::Values(StepCase{"FieldStoredOnExit",
                             [](UndoStepTest& u) {
                                 u.TypeInto(Control<QLineEdit>(u.In(), "edNodesIn"),
                                            QStringLiteral("5"));
                                 // Leaving the field stores the typed text; until then the tables
                                 // are unchanged.
                                 u.FocusOn(Control<QListWidget>(u.In(), "lbNamesIn"));
                             }},
                    StepCase{"AddIncoming",
                             [](UndoStepTest& u) {
                                 u.FocusOn(Control<QListWidget>(u.In(), "lbNamesIn"));
                                 u.Press(Qt::Key_Insert);
                                 // Puts the focus on the list whatever Insert did with it, so the
                                 // Ctrl+Z that follows is not pressed in an edit field.
                                 u.FocusOn(Control<QListWidget>(u.In(), "lbNamesIn"));
                             }},
                    StepCase{"AddOutgoing",
                             [](UndoStepTest& u) {
                                 u.Page(1);
                                 u.FocusOn(Control<QListWidget>(u.Out(), "lbNamesOut"));
                                 u.Press(Qt::Key_Insert);
                                 u.FocusOn(Control<QListWidget>(u.Out(), "lbNamesOut"));
                             }},
                    StepCase{"DeleteOutgoing",
                             [](UndoStepTest& u) {
                                 u.Page(1);
                                 u.FocusOn(Control<QListWidget>(u.Out(), "lbNamesOut"));
                                 u.Press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
                             }},
                    StepCase{"ToggleLine",
                             [](UndoStepTest& u) {
                                 u.Page(1);
                                 u.Row(Control<QListWidget>(u.Out(), "lbMasksOut"), 1);
                                 u.Press(Qt::Key_Delete);
                             }},
                    StepCase{"DisableAllFromTheNameField",
                             [](UndoStepTest& u) {
                                 u.Page(1);
                                 // Nothing is typed here, so the field has no undo of its own to
                                 // put before the window's.
                                 u.FocusOn(Control<QLineEdit>(u.Out(), "edNameOut"));
                                 u.Press(Qt::Key_Delete, Qt::ControlModifier);
                             }},
                    StepCase{"RewriteStoredOnExit",
                             [](UndoStepTest& u) {
                                 u.Page(1);
                                 u.TypeInto(Control<QLineEdit>(u.Out(), "edMaskOutNumberPref"),
                                            QStringLiteral("9"));
                                 u.FocusOn(Control<QListWidget>(u.Out(), "lbMasksOut"));
                             }}),
    [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// Nodes goes from "1" to "15" and is stored; the "7" typed into the timeout is not. The first
// Ctrl+Z takes back only that typing, the second the stored step, and the table's timeout is 0
// throughout.
TEST_F(UndoTest, CtrlZStaysTheFieldsWhileItHasTypingToUndo) {
    OpenText(Config());
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));  // stored: one step
    ASSERT_EQ(w->incomingTable()[1].Nodes, "15");
    Type(Control<QLineEdit>(in(), "edTimeoutIn"), QStringLiteral("7"));
    Undo();  // the field's own
    EXPECT_EQ(Control<QLineEdit>(in(), "edTimeoutIn")->text(), QStringLiteral("0"));
    EXPECT_EQ(w->incomingTable()[1].Nodes, "15");
    Undo();  // nothing left in the field: the stored step
    EXPECT_EQ(w->incomingTable()[1].Nodes, "1");
    EXPECT_EQ(Control<QLineEdit>(in(), "edNodesIn")->text(), QStringLiteral("1"));
    EXPECT_EQ(w->incomingTable()[1].IncomingTimeOut, 0);
}

// Saving keeps the history and moves the unmodified point to the saved state. With "15" saved,
// undoing the next edit clears the mark, and undoing past the save to "1" sets it again.
TEST_F(UndoTest, UndoingBackToTheSaveClearsModified) {
    OpenText(Config());
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    // Queued before the action, because the save asks its question while trigger() is still
    // running.
    prompts.answer(Ok);
    Action("miSave")->trigger();
    ASSERT_FALSE(w->Modified());
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("6"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    ASSERT_TRUE(w->Modified());
    Undo();
    EXPECT_EQ(w->incomingTable()[1].Nodes, "15");
    EXPECT_FALSE(w->Modified());
    Undo();  // before the save: modified again
    EXPECT_EQ(w->incomingTable()[1].Nodes, "1");
    EXPECT_TRUE(w->Modified());
}

TEST_F(UndoTest, OpenAndNewForgetTheSteps) {
    OpenText(Config());
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    Key(Qt::Key_Delete);
    ASSERT_TRUE(Action("miUndo")->isEnabled());
    prompts.answer(No);
    Action("miCreateNew")->trigger();
    EXPECT_FALSE(Action("miUndo")->isEnabled());

    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    Key(Qt::Key_Insert);
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    // Leaves a step to redo and an unmodified configuration, so opening the next file has to drop
    // the redo side too and no answer is scripted for it.
    Undo();
    ASSERT_TRUE(Action("miRedo")->isEnabled());
    ASSERT_FALSE(w->Modified());
    OpenText(Config(), "d.def");
    EXPECT_FALSE(Action("miUndo")->isEnabled());
    EXPECT_FALSE(Action("miRedo")->isEnabled());
}

TEST_F(UndoTest, EditMenuItems) {
    Start();
    auto* edit = Menu("miEdit");
    EXPECT_EQ(edit->title(), q("&Правка"));  // Alt+П
    EXPECT_EQ(Action("miUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Order matters in this comparison: QAction takes the first shortcut as the primary one, here
    // Ctrl+Y.
    EXPECT_EQ(Action("miRedo")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Y),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}));
    EXPECT_FALSE(Action("miUndo")->isEnabled());
    EXPECT_FALSE(Action("miRedo")->isEnabled());
}

}  // namespace
}  // namespace ats::gui::test
