/*
 * Tests the filters over the direction lists, the mask table and the routes grid by typing into
 * them in a real window and checking which rows or columns are hidden. A filter hides rows without
 * renumbering them, so list row r still stands for slot r + 1 of the window's tables. In the
 * lists, the selected row stays in sight even when it does not match, set in italics and explained
 * by a note. Parameterized tests repeat the checks for the ways of replacing a configuration and
 * for the places Ctrl+F is pressed from.
 */
#include <QTableView>

#include "editor/list_rows.h"
#include "gui/row_delegates.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using NameFilterTest = WindowTest;

// Gives rows by their number in the whole list, from 0. A row that is merely scrolled out of view
// counts as shown.
std::vector<int> Shown(const QListWidget* list) {
    std::vector<int> rows;
    for (int r = 0; r < list->count(); ++r)
        if (!list->isRowHidden(r)) rows.push_back(r);
    return rows;
}

TEST_F(NameFilterTest, NarrowsTheIncomingListThenDeleteActsOnTheSlotChosen) {
    OpenText(MakeConfigText(12, 2, 12));
    auto* filter = Control<QLineEdit>("edFilterIn");
    // The capitals check that case is ignored. "IN1" is found in in1, in10, in11 and in12, which
    // are rows 0, 9, 10 and 11.
    Type(filter, QStringLiteral("IN1"));
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")),
              (std::vector<int>{0, 9, 10, 11}));  // 1, 10, 11, 12
    EXPECT_FALSE(w->Modified());                  // a filter is no edit
    // Row 10 is in11, counted over all rows and not over the four that are shown. The click also
    // moves the focus from the filter to the list, so the Delete below reaches the direction and
    // not the filter's text.
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 10);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in11"));
    const std::string line10 = MaskLines(w->outgoingTable()[1].Masks)[9];
    Key(Qt::Key_Delete);
    // Slot 11 is deleted: in12 moves from slot 12 into it, in10 stays in slot 10, and slot 12
    // falls back to an unnamed entry.
    EXPECT_EQ(w->incomingTable()[11].Name, "in12");
    EXPECT_EQ(w->incomingTable()[10].Name, "in10");
    EXPECT_EQ(w->incomingTable()[12].Name, "_noname_");
    for (int k = 1; k <= 2; ++k) {
        const auto lines = MaskLines(w->outgoingTable()[k].Masks);
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[9], line10);
        EXPECT_EQ(lines[10], "DISABLED");  // line 12's
    }
    // The direction that took the place is selected, and shown though the
    // filter is on.
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in12"));
    // Of the 11 directions left, in1, in10 and in12 match, now at rows 0, 9 and 10.
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<int>{0, 9, 10}));
}

// With five directions and row 1 selected, Insert fills slot 6, which is row 5, and not the place
// after the selection. The new name does not contain "in2", yet its row is shown because it is the
// selected one.
TEST_F(NameFilterTest, AddingWithAFilterAddsAfterTheLastDirectionAndShowsIt) {
    OpenText(MakeConfigText(5, 1, 5));
    Type(Control<QLineEdit>("edFilterIn"), QStringLiteral("in2"));
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<int>{1}));
    Key(Qt::Key_Insert);
    EXPECT_EQ(w->incomingTable()[6].Name, cp("БезИмени"));
    EXPECT_EQ(SelectedRow(Control<QListWidget>(in(), "lbNamesIn")), 5);
    EXPECT_FALSE(Control<QListWidget>(in(), "lbNamesIn")->isRowHidden(5));
}

TEST_F(NameFilterTest, CyrillicNamesMatchWithoutRegardToCase) {
    std::string text = MakeConfigText(3, 1, 3);
    // "Name=in2" is 8 characters long, so exactly that is replaced. The new name goes in as
    // CP1251, the encoding of the file, while the filter below is typed as Unicode.
    text.replace(text.find("Name=in2"), 8, cp("Name=Москва-Центр"));
    OpenText(text);
    Type(Control<QLineEdit>("edFilterIn"), q("москва"));
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")),
              (std::vector<int>{0, 1}));  // row 0 is the current one
    // Moving the selection to the matching row ends the reason to keep row 0, so only row 1 is
    // left.
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    EXPECT_EQ(Shown(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<int>{1}));
}

TEST_F(NameFilterTest, MaskTableNarrowsByIncomingName) {
    OpenText(MakeConfigText(12, 2, 12));
    pc()->setCurrentIndex(1);
    // Row 9 belongs to in10, which matches the filter typed next. The selection therefore adds no
    // extra row to the ones expected.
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

// The filters, each with the page it stands on and the note beside it.
struct FilterPlace {
    // Index of the tab, which must be current before the filter can be clicked.
    int page;
    const char* filter;
    const char* note;
};
// The two routes filters share one note, so its name stands in both entries.
constexpr FilterPlace kFilters[] = {{0, "edFilterIn", "lFilterInNote"},
                                    {1, "edFilterOut", "lFilterOutNote"},
                                    {1, "edFilterMasksOut", "lFilterMasksOutNote"},
                                    {2, "edRoutesInFilter", "lRoutesFilterNote"},
                                    {2, "edRoutesOutFilter", "lRoutesFilterNote"}};

// Whether a row is drawn as shown against the filter.
bool MarkedAgainstFilter(const QListWidget* list, int row) {
    // Both signs are required: the italic font and the word about the filter in the tool tip. A
    // row with no font of its own gives an invalid value and counts as unmarked.
    const QVariant font = list->item(row)->data(Qt::FontRole);
    return font.isValid() && qvariant_cast<QFont>(font).italic() &&
           list->item(row)->data(Qt::ToolTipRole).toString().contains(q("фильтру"));
}

class FilterReplacedTest : public WindowTest, public testing::WithParamInterface<const char*> {
protected:
    // Goes to each page first, since UserClick needs a visible target. The check after typing
    // makes sure the text arrived; without it, a filter that was empty all along would pass the
    // test for nothing.
    void TypeIntoEveryFilter(const char* text) {
        for (const FilterPlace& f : kFilters) {
            UserClickTab(f.page);
            UserClick(Control<QLineEdit>(f.filter));
            UserType(text);
            ASSERT_EQ(Control<QLineEdit>(f.filter)->text(), QString::fromLatin1(text));
        }
    }
};

// Another configuration in place of the open one starts with every filter
// empty: one typed for the configuration before would hide the new one's
// directions. The window is left on the routes page, where the rows were
// gone with only the headers shown.
TEST_P(FilterReplacedTest, EveryFilterEmptiesAndEveryDirectionShows) {
    const std::string how = GetParam();
    OpenText(MakeConfigText(3, 2, 3), "a.def");
    TypeIntoEveryFilter("999");
    auto* grid = Control<QTableView>("tvRoutes");
    // No name contains 999, so the first row must be gone. This proves the filter was at work
    // before the configuration is replaced.
    ASSERT_TRUE(grid->isRowHidden(0));
    if (how == "open") {
        // One more direction of each kind than before, so the checks below also cover rows and
        // columns the old configuration did not have.
        OpenText(MakeConfigText(4, 3, 4), "b.def");
    } else if (how == "new") {
        UserKey(Qt::Key_N, Qt::ControlModifier);
    } else {  // the same file again
        // Writes the same text to the same path, so only the opening itself can empty the filters.
        OpenText(MakeConfigText(3, 2, 3), "a.def");
    }
    for (const FilterPlace& f : kFilters) {
        SCOPED_TRACE(f.filter);
        EXPECT_EQ(Control<QLineEdit>(f.filter)->text(), QString());
        EXPECT_FALSE(Control<QLabel>(f.note)->isVisibleTo(w.get()));
    }
    for (const char* name : {"lbNamesIn", "lbNamesOut", "lbMasksOut"}) {
        SCOPED_TRACE(name);
        const auto* list = Control<QListWidget>(name);
        for (int r = 0; r < list->count(); ++r) {
            EXPECT_FALSE(list->isRowHidden(r)) << r;
            EXPECT_FALSE(MarkedAgainstFilter(list, r)) << r;
        }
    }
    for (int r = 0; r < grid->model()->rowCount(); ++r) EXPECT_FALSE(grid->isRowHidden(r)) << r;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        EXPECT_FALSE(grid->isColumnHidden(c)) << c;
    // With no rows the loops above would check nothing, so an opened file must give some. A new
    // configuration is not held to that.
    if (how != "new") {
        EXPECT_GT(grid->model()->rowCount(), 0);
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(Replacements, FilterReplacedTest, testing::Values("open", "new", "reopen"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             // The parameter becomes part of the test's name, where gtest accepts
                             // only letters, digits and underscores.
                             return std::string(i.param);
                         });

// A filter that hides every row says so beside it; the selected row, kept in
// sight against the filter, is drawn apart and said to be.
TEST_F(NameFilterTest, AFilterThatHidesEveryRowSaysSoAndTheKeptRowIsMarked) {
    OpenText(MakeConfigText(3, 3, 3));
    // Each case goes through the same steps: nothing matches, another row matches, that row is
    // chosen, the filter is emptied. Only the controls and the wording differ, because the mask
    // table speaks of lines and the name lists of directions.
    const struct {
        int page;
        const char* list;
        const char* filter;
        const char* note;
        const char* none;  // 999: nothing matches; the selected row is kept
        const char* kept;  // "2": row 1 matches; the selected row 0 is kept
    } cases[] = {
        {0, "lbNamesIn", "edFilterIn", "lFilterInNote",
         "Фильтру «999» не соответствует ни одно направление; выбранное показано курсивом, пока "
         "оно выбрано.",
         "Выбранное направление не соответствует фильтру «2»: оно показано курсивом, пока "
         "выбрано."},
        {1, "lbNamesOut", "edFilterOut", "lFilterOutNote",
         "Фильтру «999» не соответствует ни одно направление; выбранное показано курсивом, пока "
         "оно выбрано.",
         "Выбранное направление не соответствует фильтру «2»: оно показано курсивом, пока "
         "выбрано."},
        {1, "lbMasksOut", "edFilterMasksOut", "lFilterMasksOutNote",
         "Фильтру «999» не соответствует ни одно входящее направление; выбранная строка "
         "показана курсивом, пока она выбрана.",
         "Строка выбранного входящего направления не соответствует фильтру «2»: она показана "
         "курсивом, пока выбрана."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        UserClickTab(c.page);
        auto* list = Control<QListWidget>(c.list);
        auto* filter = Control<QLineEdit>(c.filter);
        auto* note = Control<QLabel>(c.note);
        // Row 0 is in1 or out1, which matches neither "999" nor "2", so it is the row kept against
        // both filters.
        UserClickRow(list, 0);
        // On failure the output tells the number of rows, where row 0 lies, which widget has the
        // focus and which one is under the point clicked.
        EXPECT_EQ(list->currentRow(), 0)
            << list->count() << " " << list->visualItemRect(list->item(0)).y() << " "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none")
            << " "
            << (QApplication::widgetAt(
                    list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center()))
                    ? QApplication::widgetAt(list->viewport()->mapToGlobal(
                                                 list->visualItemRect(list->item(0)).center()))
                          ->objectName()
                          .toStdString()
                    : "nothing");
        EXPECT_FALSE(note->isVisible());
        UserClick(filter);
        UserType("999");
        ASSERT_EQ(filter->text(), QStringLiteral("999"))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none")
            << " " << list->currentRow() << " " << w->width() << "x" << w->height() << " list "
            << list->geometry().height() << " filter " << filter->geometry().height()
            << filter->isVisible();
        EXPECT_EQ(Shown(list), (std::vector<int>{0}));
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), q(c.none));
        EXPECT_TRUE(MarkedAgainstFilter(list, 0));

        // Selects the old text so that "2" replaces it; otherwise the filter would become "9992"
        // and match nothing.
        UserKey(Qt::Key_A, Qt::ControlModifier);
        UserType("2");
        // Row 1 is here because it matches, row 0 because it is selected. Only row 0 may carry the
        // mark.
        EXPECT_EQ(Shown(list), (std::vector<int>{0, 1}));
        EXPECT_EQ(note->text(), q(c.kept));
        EXPECT_TRUE(MarkedAgainstFilter(list, 0));
        EXPECT_FALSE(MarkedAgainstFilter(list, 1));

        // Choosing the row that matches: the other goes, and nothing is left to say.
        UserClickRow(list, 1);
        EXPECT_EQ(Shown(list), (std::vector<int>{1}));
        EXPECT_FALSE(note->isVisible());
        EXPECT_FALSE(MarkedAgainstFilter(list, 0));
        EXPECT_FALSE(MarkedAgainstFilter(list, 1));

        // Choosing the row took the focus to the list, so the filter is clicked again before Esc,
        // which empties it and brings all three rows back.
        UserClick(filter);
        UserKey(Qt::Key_Escape);
        EXPECT_EQ(Shown(list), (std::vector<int>{0, 1, 2}));
        EXPECT_FALSE(note->isVisible());
    }
    // The mask table's own drawing tells the kept row apart in its tool tip too.
    auto* masks = Control<QListWidget>("lbMasksOut");
    // The last case left the window on page 1, where this filter can be clicked.
    UserClick(Control<QLineEdit>("edFilterMasksOut"));
    UserType("999");
    // The delegate is asked for its text directly, with no mouse hovering over the row. The
    // current row is the one kept, as "999" matches none.
    const QModelIndex kept = masks->model()->index(masks->currentRow(), 0);
    EXPECT_TRUE(MaskLineDelegate::ToolTipText(kept).contains(q("Не соответствует фильтру «999»")));
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

// Deleting the one direction that matched leaves the filter matching none,
// and the note says so at once.
TEST_F(NameFilterTest, DeletingTheLastMatchSaysTheFilterNowMatchesNone) {
    OpenText(MakeConfigText(3, 1, 3));
    auto* names = Control<QListWidget>("lbNamesIn");
    // Selecting in2 before filtering by its name means the selected row matches, so no note is
    // expected yet.
    UserClickRow(names, 1);
    UserClick(Control<QLineEdit>("edFilterIn"));
    UserType("in2");
    auto* note = Control<QLabel>("lFilterInNote");
    EXPECT_FALSE(note->isVisible());
    // The focus is still in the filter after typing. Without this click, Delete would act on the
    // filter's text and not on the direction.
    UserClickRow(names, 1);
    UserKey(Qt::Key_Delete);
    ASSERT_EQ(names->count(), 2);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), q("Фильтру «in2» не соответствует ни одно направление; выбранное "
                              "показано курсивом, пока оно выбрано."));
    // Asks the list which row became selected after the deletion. Whichever it is, it does not
    // match "in2" and must be marked.
    EXPECT_TRUE(MarkedAgainstFilter(names, SelectedRow(names)));
}

// On the routes grid, a filter that hides every row or every column leaves
// only headers; the note under the filters names which.
TEST_F(NameFilterTest, RouteFiltersThatHideEverythingSaySo) {
    OpenText(MakeConfigText(3, 2, 3));
    UserClickTab(2);
    auto* note = Control<QLabel>("lRoutesFilterNote");
    // Rows of the grid are incoming directions and columns are outgoing ones, so each filter has
    // its own sentence.
    const QString rows = q("Фильтру «999» не соответствует ни одно входящее направление.");
    const QString columns = q("Фильтру «x» не соответствует ни одно исходящее направление.");
    UserClick(Control<QLineEdit>("edRoutesInFilter"));
    UserType("999");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), rows);
    UserClick(Control<QLineEdit>("edRoutesOutFilter"));
    UserType("x");
    // With both filters matching nothing, the note has two lines, the one about rows first.
    EXPECT_EQ(note->text(), rows + u'\n' + columns);
    UserClick(Control<QLineEdit>("edRoutesInFilter"));
    UserKey(Qt::Key_Escape);
    EXPECT_EQ(note->text(), columns);
    UserClick(Control<QLineEdit>("edRoutesOutFilter"));
    // Removes the "x", so the next text is "out1" and not "xout1". That matches column 0 alone,
    // and out2 in column 1 is hidden.
    UserKey(Qt::Key_Backspace);
    UserType("out1");
    EXPECT_FALSE(note->isVisible());
    auto* grid = Control<QTableView>("tvRoutes");
    EXPECT_FALSE(grid->isColumnHidden(0));
    EXPECT_TRUE(grid->isColumnHidden(1));
}

// The selected row stays shown against the filter; a click on a matching row
// below it selects that row, though the row left is hidden as it goes.
TEST_F(NameFilterTest, AClickOnAMatchingRowBelowTheKeptOneSelectsIt) {
    OpenText(MakeConfigText(3, 3, 3));
    for (int page : {0, 1}) {
        UserClickTab(page);
        auto* list = Control<QListWidget>(page == 0 ? "lbNamesIn" : "lbNamesOut");
        UserClickRow(list, 0);
        UserClick(Control<QLineEdit>(page == 0 ? "edFilterIn" : "edFilterOut"));
        UserType("2");
        // The point to click is worked out while row 0 still takes up space above. If that row
        // vanished in the middle of the click, the rows would move up and the point would no
        // longer lie on row 1.
        UserClickRow(list, 1);
        EXPECT_EQ(SelectedRow(list), 1) << page;
        // The row left behind may be hidden some time after the click, so the test waits up to two
        // seconds. The selection is checked before and after, because hiding a row must not move
        // it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->isRowHidden(0); }, 2000)) << page;
        EXPECT_EQ(SelectedRow(list), 1) << page;
        EXPECT_EQ(Control<QLineEdit>(page == 0 ? "edNameIn" : "edNameOut")->text(),
                  QString::fromLatin1(page == 0 ? "in2" : "out2"));
    }
}

// One place to press Ctrl+F from: the tab, the control that has the focus there, and the filter
// expected to get it.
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
    // The focus decides between two filters on the same page. On page 1, edNameOut leads to the
    // filter of names and lbMasksOut to that of masks.
    if (c.focusFirst != nullptr) Focus(Control<QWidget>(c.focusFirst));
    Key(Qt::Key_F, Qt::ControlModifier);
    auto* expected = Control<QLineEdit>(c.expected);
    ASSERT_EQ(QApplication::focusWidget(), expected);
    // KeyText leaves the focus alone, where Type would set it. The text and the Esc after it thus
    // rely on the focus that Ctrl+F gave.
    KeyText(expected, QStringLiteral("zz"));
    EXPECT_EQ(expected->text(), QStringLiteral("zz"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(expected->text(), QString());
    EXPECT_FALSE(w->Modified());
}

// The last case starts from the rows filter itself: Ctrl+F pressed there goes on to the columns
// filter.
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
