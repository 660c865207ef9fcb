// The pages as views of one configuration, driven as a person drives them
// (mouse and keys through the window): what one view changes survives every
// other view's commit, the fields never stand for a direction no list row
// stands for, short mask tables stay short until the user acts, and a
// disabled rewrite comes back when its pairing is enabled again.

#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/check_panel.h"
#include "app/compare_panel.h"
#include "config/configuration_io.h"
#include "config/ini_document.h"
#include "editor/list_rows.h"
#include "editor/routing_model.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

class ViewsTest : public WindowTest {
protected:
    QTableView* Routes() { return Control<QTableView>("tvRoutes"); }
    // Scrolls first, because the rectangle of a cell out of view lies outside the viewport and the
    // click would miss it. Rows and columns count from 0, so in1 x out1 is (0, 0).
    void UserClickCell(int row, int column, bool twice = false) {
        QTableView* tv = Routes();
        tv->scrollTo(tv->model()->index(row, column));
        const QPoint at = tv->visualRect(tv->model()->index(row, column)).center();
        if (twice)
            UserDoubleClick(tv->viewport(), at);
        else
            UserClick(tv->viewport(), at);
    }
    // The caption as the user sees it: ✗ for a disabled line, · for a line the table does not
    // have.
    std::string CellText(int row, int column) {
        return Routes()->model()->index(row, column).data().toString().toStdString();
    }
};

// Where the focus is when the commit point comes: a selector that carries
// the outgoing page's tag although it sits on the incoming page, or a field.
enum class FocusIn { AuthorTypeSelector, ChannelsField };

// One act that makes a page write its fields back, and where the focus is at that moment. The test
// compares name as text to choose the act, so a new name needs a branch there; it also becomes
// part of the test's name.
struct CommitPoint {
    const char* name;
    FocusIn focus;
};

class RouteSurvivesCommit : public ViewsTest, public ::testing::WithParamInterface<CommitPoint> {};

TEST_P(RouteSurvivesCommit, ARouteToggledOnTheRoutesPageIsNotWrittenBackByAnotherPage) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    UserClickTab(2);
    UserClickCell(0, 0, true);  // in1 x out1: allowed -> disabled
    ASSERT_EQ(CellText(0, 0), "✗");
    UserClickTab(0);
    if (GetParam().focus == FocusIn::AuthorTypeSelector) {
        // Opening and closing the list gives the selector the focus without changing its value.
        UserClick(Control<QComboBox>(in(), "cbAuthorTypeIn"));  // its list drops down
        UserKey(Qt::Key_Escape);                                // and closes again
        ASSERT_EQ(QApplication::focusWidget(), Control<QComboBox>(in(), "cbAuthorTypeIn"));
    } else {
        UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    }
    const std::string point = GetParam().name;
    if (point == "save") {
        prompts.answer(Ok);
        UserKey(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(MaskLines(ReadBack(path)->outgoing[1].Masks)[0], "DISABLED");
    } else if (point == "close") {
        // The answers are queued in the order of the prompts: whether to save, then the prompt of
        // the save itself.
        prompts.answer(Yes);  // save the changes
        prompts.answer(Ok);
        w->close();
        EXPECT_EQ(MaskLines(ReadBack(path)->outgoing[1].Masks)[0], "DISABLED");
        // The window has been closed, so the file is the thing to check here and the checks of the
        // tables below are left out.
        return;
    } else if (point == "add") {
        UserClick(Control<QToolButton>(in(), "btAddIN"));
    } else if (point == "check") {
        UserKey(Qt::Key_F7);
    } else if (point == "ctrl+tab") {
        UserKey(Qt::Key_Tab, Qt::ControlModifier);
    }
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[0], "DISABLED") << point;
    // out2 was not touched. Only its first line, seven characters long, is compared, because
    // adding a direction can lengthen the text.
    EXPECT_EQ(w->outgoingTable()[2].Masks.substr(0, 7), "[1](1-)") << point;
}

INSTANTIATE_TEST_SUITE_P(Points, RouteSurvivesCommit,
                         ::testing::Values(CommitPoint{"save", FocusIn::AuthorTypeSelector},
                                           CommitPoint{"save", FocusIn::ChannelsField},
                                           CommitPoint{"close", FocusIn::AuthorTypeSelector},
                                           CommitPoint{"add", FocusIn::AuthorTypeSelector},
                                           CommitPoint{"check", FocusIn::AuthorTypeSelector},
                                           CommitPoint{"ctrl+tab", FocusIn::AuthorTypeSelector}),
                         [](const auto& point) {
                             // GoogleTest allows only letters, digits and underscores in a test's
                             // name, so the plus of ctrl+tab is replaced. The suffix keeps the two
                             // save cases apart, as names must be unique.
                             std::string n = point.param.name;
                             std::replace(n.begin(), n.end(), '+', '_');
                             return n + (point.param.focus == FocusIn::AuthorTypeSelector
                                             ? "_selector"
                                             : "_field");
                         });

TEST_F(ViewsTest, TheOutgoingPageShowsWhatTheRoutesPageChanged) {
    OpenText(MakeConfigText(2, 1, 2));
    // The outgoing page is visited before the toggle, so it has already shown the old line and has
    // to refresh when it comes back.
    UserClickTab(1);
    UserClickTab(2);
    UserClickCell(1, 0, true);
    UserClickTab(1);
    UserClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    EXPECT_TRUE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(1)->text(),
              QStringLiteral("DISABLED"));
}

TEST_F(ViewsTest, CtrlClickKeepsTheSelectionSoWhatIsTypedIsSaved) {
    // Both pages have to pass. Each round opens a file of its own, so that reading back cannot
    // pick up the other round's result.
    for (const bool outgoing : {false, true}) {
        SCOPED_TRACE(outgoing ? "outgoing" : "incoming");
        const auto path = OpenText(MakeConfigText(2, 2, 2), outgoing ? "o.def" : "i.def");
        UserClickTab(outgoing ? 1 : 0);
        QListWidget* names = outgoing ? Control<QListWidget>(out(), "lbNamesOut")
                                      : Control<QListWidget>(in(), "lbNamesIn");
        QLineEdit* nodes = outgoing ? Control<QLineEdit>(out(), "edNodesOut")
                                    : Control<QLineEdit>(in(), "edNodesIn");
        UserClickRow(names, 1);
        // Ctrl+click and Ctrl+Space normally take a selected row out of a Qt selection. Here the
        // row must stay selected, or what is typed next would belong to no direction.
        UserClickRow(names, 1, Qt::ControlModifier);
        EXPECT_EQ(SelectedRow(names), 1);
        UserKey(Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(SelectedRow(names), 1);
        // Below the last row.
        UserClick(names->viewport(), QPoint(5, names->viewport()->height() - 3));
        EXPECT_EQ(SelectedRow(names), 1);
        UserClick(nodes);
        // Puts the cursor behind the existing text, so that the digits are appended.
        UserKey(Qt::Key_End);
        UserType("99");
        prompts.answer(Ok);
        UserKey(Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(w->Modified());
        const auto saved = ReadBack(path);
        // The second direction starts with Nodes 2, and 99 typed at its end gives 299. The other
        // direction's value would show that the wrong record was written.
        EXPECT_EQ(outgoing ? saved->outgoing[2].Nodes : saved->incoming[2].Nodes, "299");
    }
}

// Each page loses its only direction. With no row selected there is no record the fields could
// stand for, so they must be empty and refuse input instead of keeping the deleted one's values.
TEST_F(ViewsTest, WithoutADirectionTheFieldsAreEmptyAndTakeNoInput) {
    OpenText(MakeConfigText(1, 1, 1));
    UserClickTab(1);
    UserClickRow(Control<QListWidget>(out(), "lbNamesOut"), 0);
    UserKey(Qt::Key_Delete);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 0);
    EXPECT_FALSE(Control<QLineEdit>(out(), "edNodesOut")->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->text(), QString());
    UserClickTab(0);
    UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    UserKey(Qt::Key_Delete);
    EXPECT_FALSE(Control<QLineEdit>(in(), "edNodesIn")->isEnabled());
    // Adding gives the fields a direction again.
    UserClick(Control<QToolButton>(in(), "btAddIN"));
    EXPECT_TRUE(Control<QLineEdit>(in(), "edNodesIn")->isEnabled());
}

TEST_F(ViewsTest, ATabClickTakesTheFocusSoDeleteAndInsertActOnNothing) {
    OpenText(MakeConfigText(2, 2, 2));
    // Each round first clicks into a field of one page and then on the tab of the other, so the
    // focus really has to leave a field. That is why page 1 comes first.
    for (const int page : {1, 0}) {
        UserClick(page == 1 ? static_cast<QWidget*>(Control<QLineEdit>(in(), "edNameIn"))
                            : Control<QLineEdit>(out(), "edNameOut"));
        UserClickTab(page);
        EXPECT_EQ(QApplication::focusWidget(), pc()->tabBar());
        UserKey(Qt::Key_Delete);
        UserKey(Qt::Key_Insert);
        // Ctrl+Delete disables the outgoing page's lines whatever has the
        // focus; on the incoming page it deletes only from a focused list.
        if (page == 0) UserKey(Qt::Key_Delete, Qt::ControlModifier);
        // Had a name list taken the focus, Delete would have removed a direction and Insert added
        // one, so both counts are checked after every round.
        EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);
        EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 2);
    }
    // Still two allowed lines: neither Delete nor Ctrl+Delete on the incoming page may reach the
    // outgoing masks.
    EXPECT_EQ(w->outgoingTable()[1].Masks, "[1](1-)\r\n[1](1-)\r\n");
    EXPECT_FALSE(w->Modified());
}

// out1 holds one line, out2 none, for three incoming directions.
const std::string kShortTables = MakeConfigText(3, 0, 0) +
                                 "[Outgoing_1]\r\nName=out1\r\nMasks_1=DISABLED\r\nMasksCount=1\r\n"
                                 "[Outgoing_2]\r\nName=out2\r\nMasksCount=0\r\n";

TEST_F(ViewsTest, ShortTablesShowAsMissingAndAreReportedNotFilled) {
    const auto path = OpenText(kShortTables);
    UserClickTab(2);
    EXPECT_EQ(CellText(0, 0), "✗");
    EXPECT_EQ(CellText(1, 0), "·");
    EXPECT_EQ(CellText(0, 1), "·");
    // The check names both tables, as the tool does.
    UserKey(Qt::Key_F7);
    auto* panel = w->findChild<CheckPanel*>(QStringLiteral("dockCheck"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([panel] { return !panel->running(); }, 10000));
    int shortTables = 0;
    for (const TargetLine& line : panel->lines())
        shortTables += line.detail.contains(QStringLiteral("Outgoing_")) ? 1 : 0;
    EXPECT_EQ(shortTables, 2);
    // Nothing differs from the file.
    prompts.answerDialog(QString::fromStdString(path.string()));
    Action("miCompareFile")->trigger();
    auto* compared = w->findChild<ComparePanel*>(QStringLiteral("dockCompare"));
    ASSERT_NE(compared, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([compared] { return !compared->running(); }, 10000));
    ASSERT_EQ(compared->lines().size(), 1u);
    EXPECT_EQ(compared->lines()[0].text, q("Различий нет"));
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->outgoingTable()[2].Masks, "");
}

TEST_F(ViewsTest, ASaveAsksBeforeWritingLinesTheFileNeverHadAsAllowed) {
    const auto path = OpenText(kShortTables);
    UserClickTab(1);  // out1 is shown: it gets its two missing lines
    UserClickTab(0);
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserType("7");
    // Cancel has to stop the save altogether: the window stays modified and the file keeps its old
    // Nodes value of 1.
    prompts.answer(Cancel);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(prompts.asked.empty());
    const QString question = prompts.asked.back().message.text;
    // The file has a line for in1 in out1, so only the routes from in2 and in3 are new. The
    // question has to name them, since saving would turn lines the file never had into allowed
    // routes.
    EXPECT_TRUE(question.contains(q("маршрут «in2» → «out1»"))) << question.toStdString();
    EXPECT_TRUE(question.contains(q("маршрут «in3» → «out1»"))) << question.toStdString();
    EXPECT_FALSE(question.contains(q("out2"))) << "never shown, never filled";
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "1");
}

TEST_F(ViewsTest, EnablingAgainGivesBackTheRewrite) {
    std::string text = MakeConfigText(3, 1, 0);
    // Three lines that differ from each other, the first with two rules, so that a line restored
    // from the wrong place or from the default would be noticed.
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=[2](8-)11;[1]495(1-)\r\nMasks_2=[1]8(1-)\r\nMasks_3=[1](1-)\r\n"
                 "MasksCount=3");
    OpenText(text);
    const std::string first = "[2](8-)11;[1]495(1-)";
    // Space twice on the routes page.
    UserClickTab(2);
    UserClickCell(0, 0);
    UserKey(Qt::Key_Space);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[0], "DISABLED");
    // The cell is still the current one, so a second Space acts on the same line. The default line
    // [1](1-) would lose both rules of the rewrite.
    UserKey(Qt::Key_Space);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[0], first);
    // A block disabled, then allowed.
    UserClickCell(0, 0);
    UserClick(Routes()->viewport(), Routes()->visualRect(Routes()->model()->index(2, 0)).center(),
              Qt::ShiftModifier);
    UserClick(Control<QPushButton>("btRoutesDisable"));
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks),
              (std::vector<std::string>{"DISABLED", "DISABLED", "DISABLED"}));
    UserClick(Control<QPushButton>("btRoutesAllow"));
    // Every line gets back its own text, not one common default for the block.
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks),
              (std::vector<std::string>{first, "[1]8(1-)", "[1](1-)"}));
    // "Откл." twice on the outgoing page, after disabling all there.
    UserClickTab(1);
    UserClick(Control<QToolButton>(out(), "btMaskOUTDisableAll"));
    UserClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    UserClick(Control<QCheckBox>(out(), "cbInEnabled"));
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(1)->text(),
              QStringLiteral("[1]8(1-)"));
    // The rewrite is back in the edit fields as well: the 8 of [1]8(1-) is the prefix.
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberPref")->text(), QStringLiteral("8"));
}

// What is remembered of a disabled line stays with its line when an incoming
// direction before it goes, with its direction when an outgoing one before
// it goes and when that is undone, and ends with the configuration.
TEST_F(ViewsTest, TheRewriteGivenBackFollowsItsLineAndEndsWithTheConfiguration) {
    std::string text = MakeConfigText(3, 2, 0);
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=[1]7(1-)\r\nMasks_2=[1]8(1-)\r\nMasks_3=[1](1-)\r\nMasksCount=3");
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=[1]5(1-)\r\nMasks_2=[1](1-)\r\nMasks_3=[1]6(1-)\r\nMasksCount=3");
    const auto path = OpenText(text);
    UserClickTab(2);
    UserClickCell(1, 0);  // in2 x out1
    UserKey(Qt::Key_Space);
    UserClickCell(2, 1);  // in3 x out2
    UserKey(Qt::Key_Space);
    ASSERT_EQ(MaskLines(w->outgoingTable()[1].Masks)[1], "DISABLED");
    ASSERT_EQ(MaskLines(w->outgoingTable()[2].Masks)[2], "DISABLED");

    UserClickTab(0);
    UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    UserKey(Qt::Key_Delete);  // in1: every table loses its first line
    UserClickTab(1);
    UserClickRow(Control<QListWidget>(out(), "lbNamesOut"), 0);
    UserKey(Qt::Key_Delete);  // out1: out2 moves to the first slot
    ASSERT_EQ(w->outgoingTable()[1].Name, "out2");
    ASSERT_EQ(MaskLines(w->outgoingTable()[1].Masks),
              (std::vector<std::string>{"[1](1-)", "DISABLED"}));
    UserClickTab(2);
    UserClickCell(1, 0);  // in3 x out2
    UserKey(Qt::Key_Space);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[1], "[1]6(1-)");

    UserKey(Qt::Key_Z, Qt::ControlModifier);  // the toggle
    UserKey(Qt::Key_Z, Qt::ControlModifier);  // the deletion of out1
    ASSERT_EQ(w->outgoingTable()[1].Name, "out1");
    ASSERT_EQ(MaskLines(w->outgoingTable()[1].Masks),
              (std::vector<std::string>{"DISABLED", "[1](1-)"}));
    UserClickCell(0, 0);  // in2 x out1
    UserKey(Qt::Key_Space);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[0], "[1]8(1-)");

    // Disabled again and saved: the file opened next has a disabled line
    // where this one remembers a rewrite, and gives back none.
    UserKey(Qt::Key_Space);
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MaskLines(ReadBack(path)->outgoing[1].Masks)[0], "DISABLED");
    std::ifstream saved(path, std::ios::binary);
    OpenText(std::string(std::istreambuf_iterator<char>(saved), {}), "d.def");
    UserClickTab(2);
    UserClickCell(0, 0);
    UserKey(Qt::Key_Space);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[0], "[1](1-)");
}

TEST_F(ViewsTest, OpenLooksForTheFileBeforeAskingAboutTheChanges) {
    OpenText(MakeConfigText(1, 1, 1));
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserType("5");
    // Only the name is made up here; no such file is written.
    const auto missing = dir->path() / "gone.def";
    prompts.answerDialog(QString::fromStdString(missing.string()));
    prompts.answer(Ok);  // the error
    // The dialog's answer and the Ok for the error are used up in this order. If the question
    // about the changes came first, it would take the Ok, and the count of one message below would
    // show it.
    UserKey(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(prompts.asked.back().message.text.startsWith(q("Файл не найден!")))
        << prompts.asked.back().message.text.toStdString();
    EXPECT_TRUE(w->Modified());
    // The typed 5 follows the original 1, and the failed open must leave it in the table.
    EXPECT_EQ(w->incomingTable()[1].Nodes, "15");
    // A file that is there but not opened keeps the changes unsaved, too.
    ats::test::writeFileBytes(dir->path() / "x.bin", std::string("\0\1\2", 3));
    prompts.answerDialog(QString::fromStdString((dir->path() / "x.bin").string()));
    // Declining to save does not yet drop the changes. As the second answer declines the new file
    // as well, the window keeps its configuration and still counts as modified.
    prompts.answer(No);  // do not save the changes
    prompts.answer(No);  // do not open it as an empty configuration
    UserKey(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
