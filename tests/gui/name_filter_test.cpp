/*
 * Typing in a name filter hides rows of a list without removing them, so row numbers keep matching
 * the slots of the window's tables. The tests read the visible rows through Shown, then click,
 * insert or delete and check that the action reached the slot chosen and not the position on
 * screen. The parameterised test at the end checks which filter Ctrl+F focuses, given the page and
 * the control that had the focus, and that Esc empties it.
 */
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using NameFilterTest = WindowTest;

// Gives the numbers of the rows not hidden, in ascending order. Rows count from 0 and table slots
// from 1, so row 9 stands for slot 10.
std::vector<int> Shown(const QListWidget* list) {
    std::vector<int> rows;
    for (int r = 0; r < list->count(); ++r)
        if (!list->isRowHidden(r)) rows.push_back(r);
    return rows;
}

TEST_F(NameFilterTest, NarrowsTheIncomingListThenDeleteActsOnTheSlotChosen) {
    OpenText(MakeConfigText(12, 2, 12));
    auto* filter = Control<QLineEdit>("edFilterIn");
    // The filter matches part of a name in either case: "IN1" finds in1, in10, in11 and in12.
    Type(filter, QStringLiteral("IN1"));
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")),
              (std::vector<int>{0, 9, 10, 11}));  // 1, 10, 11, 12
    EXPECT_FALSE(w->Modified());                  // a filter is no edit
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 10);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in11"));
    // Index 9 is the mask line of incoming direction 10, just before the one to be deleted. It is
    // kept to show that the neighbour does not change.
    const std::string line10 = MaskLines(w->outgoingTable()[1].Masks)[9];
    Key(Qt::Key_Delete);
    // Deleting slot 11 moves in12 down from slot 12, leaves slot 10 alone and returns slot 12 to
    // the name of an empty slot.
    EXPECT_EQ(w->incomingTable()[11].Name, "in12");
    EXPECT_EQ(w->incomingTable()[10].Name, "in10");
    EXPECT_EQ(w->incomingTable()[12].Name, "_noname_");
    for (int k = 1; k <= 2; ++k) {
        const auto lines = MaskLines(w->outgoingTable()[k].Masks);
        // Both outgoing directions lose the mask line of the deleted incoming one, 12 - 1 = 11, so
        // lines and directions still match by number.
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[9], line10);
        EXPECT_EQ(lines[10], "DISABLED");  // line 12's
    }
    // The direction that took the place is selected, and shown though the
    // filter is on.
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in12"));
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<int>{0, 9, 10}));
}

TEST_F(NameFilterTest, AddingWithAFilterAddsAfterTheLastDirectionAndShowsIt) {
    OpenText(MakeConfigText(5, 1, 5));
    Type(Control<QLineEdit>("edFilterIn"), QStringLiteral("in2"));
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<int>{1}));
    Key(Qt::Key_Insert);
    // The new direction takes slot 6, which is row 5. Its name does not contain "in2", yet its row
    // stays visible because it is selected.
    EXPECT_EQ(w->incomingTable()[6].Name, cp("БезИмени"));
    EXPECT_EQ(SelectedRow(Control<QListWidget>(in(), "lbNamesIn")), 5);
    EXPECT_FALSE(Control<QListWidget>(in(), "lbNamesIn")->isRowHidden(5));
}

TEST_F(NameFilterTest, CyrillicNamesMatchWithoutRegardToCase) {
    std::string text = MakeConfigText(3, 1, 3);
    // "Name=in2" is 8 characters long, so exactly that text is replaced.
    text.replace(text.find("Name=in2"), 8, cp("Name=Москва-Центр"));
    OpenText(text);
    Type(Control<QLineEdit>("edFilterIn"), q("москва"));
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")),
              (std::vector<int>{0, 1}));  // row 0 is the current one
    // Once row 1 is current, row 0 loses its exemption from the filter and is hidden too.
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<int>{1}));
}

TEST_F(NameFilterTest, MaskTableNarrowsByIncomingName) {
    OpenText(MakeConfigText(12, 2, 12));
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 9);
    Type(Control<QLineEdit>("edFilterMasksOut"), QStringLiteral("n1"));
    EXPECT_EQ(Shown(Control<QListWidget>(out(), "lbMasksOut")), (std::vector<int>{0, 9, 10, 11}));
    // Showing another direction keeps the filter.
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    EXPECT_EQ(Shown(Control<QListWidget>(out(), "lbMasksOut")), (std::vector<int>{0, 9, 10, 11}));
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 11);
    Key(Qt::Key_Delete);  // toggles the line chosen, not another
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks)[11], "[1](1-)");
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks)[0], "[1](1-)");
}

// One case: the page to open, the control to focus first and the filter Ctrl+F must reach from
// there.
struct CtrlFCase {
    const char* name;
    int page;
    const char* focusFirst;  // nullptr: the page's name list
    const char* expected;
};

class CtrlFTest : public WindowTest, public testing::WithParamInterface<CtrlFCase> {};

TEST_P(CtrlFTest, FocusesTheFilterOfThePageAndEscEmptiesIt) {
    const CtrlFCase& c = GetParam();
    OpenText(MakeConfigText(3, 2, 3));
    pc()->setCurrentIndex(c.page);
    if (c.focusFirst != nullptr) Focus(Control<QWidget>(c.focusFirst));
    Key(Qt::Key_F, Qt::ControlModifier);
    auto* expected = Control<QLineEdit>(c.expected);
    // The Esc below goes to whatever has the focus, so the test stops if that is not the expected
    // filter.
    ASSERT_EQ(QApplication::focusWidget(), expected);
    KeyText(expected, QStringLiteral("zz"));
    EXPECT_EQ(expected->text(), QStringLiteral("zz"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(expected->text(), QString());
    EXPECT_FALSE(w->Modified());
}

// Where a page has two filters, the focus decides: on page 1 the name field leads to edFilterOut
// and the mask list to edFilterMasksOut. On page 2 a second Ctrl+F, from the row filter, moves on
// to the column filter.
INSTANTIATE_TEST_SUITE_P(
    Pages, CtrlFTest,
    testing::Values(CtrlFCase{"Incoming", 0, "edNodesIn", "edFilterIn"},
                    CtrlFCase{"Outgoing", 1, "edNameOut", "edFilterOut"},
                    CtrlFCase{"MaskTable", 1, "lbMasksOut", "edFilterMasksOut"},
                    CtrlFCase{"RoutesRows", 2, "tvRoutes", "edRoutesInFilter"},
                    CtrlFCase{"RoutesColumns", 2, "edRoutesInFilter", "edRoutesOutFilter"}),
    [](const testing::TestParamInfo<CtrlFCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ats::gui::test
