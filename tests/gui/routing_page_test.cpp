/*
 * Checks the grid of incoming rows against outgoing columns, where a cell stands for one mask line
 * of an outgoing direction. The window tests open a generated configuration, switch to the grid,
 * act by mouse and keyboard, then compare the model's cells and header counts with the mask text
 * in the window's outgoing table. Some also look at the same line on the outgoing page or in the
 * saved file. The last test builds the model straight over hand-made tables, without a window.
 * Grid indexes start at 0 but the outgoing table is read from 1, so column 0 is
 * outgoingTable()[1], while row r is entry r of MaskLines.
 */
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "config/configuration_io.h"
#include "config/ini_document.h"
#include "editor/routing_model.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

// Three incoming and two outgoing directions; every third line is DISABLED.
const std::string kConfig = MakeConfigText(3, 2, 3);

class RoutesTest : public WindowTest {
protected:
    // Call this after OpenText and before the other helpers: they dereference tv and model, which
    // stay null until it has run.
    void ShowRoutes() {
        pc()->setCurrentIndex(2);
        tv = Control<QTableView>("tvRoutes");
        model = tv->model();
    }
    QModelIndex At(int row, int column) const { return model->index(row, column); }
    // visualRect() answers in viewport coordinates, so the event goes to the viewport and not to
    // the view itself. The cell must be shown, as a hidden one has no rectangle to aim at.
    void Click(int row, int column, Qt::KeyboardModifiers mods = {}) {
        Focus(tv);
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, mods,
                          tv->visualRect(At(row, column)).center());
    }
    // The state travels through QVariant as an int. A cell with no value for the role would read
    // as 0, not as an error.
    RoutingModel::Cell State(int row, int column) const {
        return static_cast<RoutingModel::Cell>(
            At(row, column).data(RoutingModel::kCellRole).toInt());
    }
    // Horizontal counts the allowed rows of a column, Vertical the allowed columns of a row.
    int Allowed(Qt::Orientation o, int section) const {
        return model->headerData(section, o, RoutingModel::kAllowedRole).toInt();
    }

    QTableView* tv = nullptr;
    QAbstractItemModel* model = nullptr;
};

TEST_F(RoutesTest, ThirdPageAfterTheTwoWithNamesAsHeaders) {
    OpenText(kConfig);
    ASSERT_EQ(pc()->count(), 3);
    EXPECT_EQ(pc()->tabText(0), q("Входящие"));
    EXPECT_EQ(pc()->tabText(1), q("Исходящие"));
    EXPECT_EQ(pc()->tabText(2), q("Маршруты"));
    ShowRoutes();
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(2, Qt::Vertical, RoutingModel::kNameRole).toString(),
              QStringLiteral("in3"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, RoutingModel::kNameRole).toString(),
              QStringLiteral("out2"));
    // The number role counts from 1, so section 1 carries 2.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, RoutingModel::kNumberRole).toInt(), 2);
    EXPECT_EQ(State(0, 0), RoutingModel::Cell::Allowed);
    EXPECT_EQ(State(2, 1), RoutingModel::Cell::Disabled);
    EXPECT_EQ(At(2, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("DISABLED"));
    EXPECT_EQ(At(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("[1](1-)"));
    EXPECT_EQ(Allowed(Qt::Horizontal, 0), 2);
    EXPECT_EQ(Allowed(Qt::Vertical, 2), 0);
    EXPECT_EQ(Allowed(Qt::Vertical, 0), 2);
}

// Ctrl+Tab goes round all three pages.
TEST_F(RoutesTest, CtrlTabCyclesThreePages) {
    OpenText(kConfig);
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pc()->currentIndex(), 1);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pc()->currentIndex(), 2);
    // This press comes while the routes page is up, so the shortcut has to work from there and
    // wrap to the first page.
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pc()->currentIndex(), 0);
}

TEST_F(RoutesTest, SpaceTogglesAsOtklAndPageAndFileAgree) {
    const auto path = OpenText(kConfig);
    ShowRoutes();
    Click(0, 1);
    Key(Qt::Key_Space);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks)[0], "DISABLED");
    EXPECT_EQ(State(0, 1), RoutingModel::Cell::Disabled);
    EXPECT_EQ(Allowed(Qt::Horizontal, 1), 1);
    EXPECT_EQ(Allowed(Qt::Vertical, 0), 1);
    // A disabled line comes back as the default line, whatever it was.
    Click(2, 0);
    Key(Qt::Key_Space);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[2], "[1](1-)");

    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(0)->text(),
              QStringLiteral("DISABLED"));
    // Checked goes with a DISABLED line here, whatever the control's name suggests.
    EXPECT_TRUE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
    // The answer has to be in place first, because trigger() runs the save before it returns.
    prompts.answer(Ok);
    Action("miSave")->trigger();
    EXPECT_FALSE(w->Modified());
    const auto saved = ReadBack(path);
    EXPECT_EQ(saved->outgoing[1].Masks, w->outgoingTable()[1].Masks);
    EXPECT_EQ(saved->outgoing[2].Masks, w->outgoingTable()[2].Masks);
    EXPECT_EQ(MaskLines(saved->outgoing[2].Masks)[0], "DISABLED");
    EXPECT_EQ(MaskLines(saved->outgoing[1].Masks)[2], "[1](1-)");
}

TEST_F(RoutesTest, DoubleClickToggles) {
    OpenText(kConfig);
    ShowRoutes();
    Click(1, 0);
    QTest::mouseDClick(tv->viewport(), Qt::LeftButton, {}, tv->visualRect(At(1, 0)).center());
    // This line starts out allowed, so DISABLED means an odd number of toggles; a second one would
    // have restored it.
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[1], "DISABLED");
}

TEST_F(RoutesTest, BlockTakesTheOppositeOfTheCurrentCellThenAllowKeepsRewrites) {
    // With 0 as the last argument both outgoing directions carry MasksCount=0, which is the
    // 12-character text replaced below.
    std::string text = MakeConfigText(3, 2, 0);
    // out1 holds a rewrite on line 1, out2 a disabled line 2.
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=[1]8(1-)\r\nMasks_2=[1](1-)\r\nMasks_3=[1](1-)\r\nMasksCount=3");
    // The first replacement left MasksCount=3 behind, so the same search now lands on the second
    // direction.
    text.replace(text.find("MasksCount=0"), 12,
                 "Masks_1=[1](1-)\r\nMasks_2=DISABLED\r\nMasks_3=[1](1-)\r\nMasksCount=3");
    OpenText(text);
    ShowRoutes();
    Click(0, 0);
    // Shift extends the selection to a 2 x 2 block and makes (1, 1) current. Had (0, 0) stayed
    // current, Space would have disabled the block.
    Click(1, 1, Qt::ShiftModifier);
    Key(Qt::Key_Space);  // the current cell (1, 1) is disabled: the block is allowed
    // Only (1, 1) needed a change: the rewrite [1]8(1-) was already allowed and must not be reset
    // to the default line.
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks),
              (std::vector<std::string>{"[1]8(1-)", "[1](1-)", "[1](1-)"}));
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks),
              (std::vector<std::string>{"[1](1-)", "[1](1-)", "[1](1-)"}));
    Control<QPushButton>("btRoutesDisable")->click();
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks),
              (std::vector<std::string>{"DISABLED", "DISABLED", "[1](1-)"}));
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks),
              (std::vector<std::string>{"DISABLED", "DISABLED", "[1](1-)"}));
    EXPECT_EQ(Allowed(Qt::Vertical, 0), 0);
    EXPECT_EQ(Allowed(Qt::Vertical, 2), 2);
    EXPECT_EQ(Allowed(Qt::Horizontal, 1), 1);
}

TEST_F(RoutesTest, EnterOpensTheLineOnTheOutgoingPage) {
    OpenText(kConfig);
    ShowRoutes();
    Click(2, 1);
    Key(Qt::Key_Return);
    EXPECT_EQ(pc()->currentIndex(), 1);
    // The column picks the direction (1 is out2) and the row picks its mask line (2 is the third,
    // DISABLED in this configuration).
    EXPECT_EQ(SelectedRow(Control<QListWidget>(out(), "lbNamesOut")), 1);
    EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->text(), QStringLiteral("out2"));
    EXPECT_EQ(SelectedRow(Control<QListWidget>(out(), "lbMasksOut")), 2);
    EXPECT_TRUE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), Control<QListWidget>(out(), "lbMasksOut"));
}

TEST_F(RoutesTest, FollowsTheOtherPages) {
    OpenText(kConfig);
    pc()->setCurrentIndex(1);
    Focus(Control<QListWidget>(out(), "lbMasksOut"));
    Key(Qt::Key_Delete);  // line 1 of out1 disabled
    pc()->setCurrentIndex(0);
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"),
                      Qt::LeftButton);  // a fourth incoming direction
    ShowRoutes();
    // This cell is allowed in the opened text, so Disabled can only come from the edit on the
    // outgoing page.
    EXPECT_EQ(State(0, 0), RoutingModel::Cell::Disabled);
    ASSERT_EQ(model->rowCount(), 4);
    // The new row reads Allowed and not Missing: adding an incoming direction gives the outgoing
    // ones a line for it.
    EXPECT_EQ(State(3, 1), RoutingModel::Cell::Allowed);
    EXPECT_EQ(model->headerData(3, Qt::Vertical, RoutingModel::kNameRole).toString(),
              q("БезИмени"));
}

TEST_F(RoutesTest, FiltersHideRowsAndColumnsAndBlocksSkipThem) {
    std::string text = MakeConfigText(12, 3, 12);
    OpenText(text);
    ShowRoutes();
    auto* rowsFilter = Control<QLineEdit>("edRoutesInFilter");
    auto* columnsFilter = Control<QLineEdit>("edRoutesOutFilter");
    Type(rowsFilter, QStringLiteral("IN1"));  // case ignored: in1, in10, in11, in12
    std::vector<int> shown;
    for (int r = 0; r < model->rowCount(); ++r)
        if (!tv->isRowHidden(r)) shown.push_back(r);
    EXPECT_EQ(shown, (std::vector<int>{0, 9, 10, 11}));
    // Of the three outgoing names only out2 contains a 2, which leaves column 1 in sight.
    Type(columnsFilter, QStringLiteral("2"));
    EXPECT_TRUE(tv->isColumnHidden(0));
    EXPECT_FALSE(tv->isColumnHidden(1));
    EXPECT_TRUE(tv->isColumnHidden(2));
    Focus(tv);
    tv->selectAll();
    Control<QPushButton>("btRoutesDisable")->click();
    const auto lines2 = MaskLines(w->outgoingTable()[2].Masks);
    for (int r = 0; r < 12; ++r) {
        const bool shownRow = r == 0 || r >= 9;
        // A line ends up DISABLED if its row was shown or if it was a third line from the start.
        // Rows 0, 2, 5, 8, 9, 10 and 11 qualify; rows 1, 3, 4, 6 and 7 must keep their text
        // despite selectAll().
        EXPECT_EQ(lines2[static_cast<std::size_t>(r)] == "DISABLED", shownRow || (r + 1) % 3 == 0)
            << r;
    }
    EXPECT_EQ(w->outgoingTable()[1].Masks, w->outgoingTable()[3].Masks);  // both untouched
    Focus(rowsFilter);
    Key(Qt::Key_Escape);
    EXPECT_EQ(rowsFilter->text(), QString());
    EXPECT_FALSE(tv->isRowHidden(4));
}

TEST_F(RoutesTest, UndoARouteToggleShowsTheLineAgainEverywhere) {
    OpenText(kConfig);
    ShowRoutes();
    // A copy, since the toggle changes the table's own string.
    const std::string before = w->outgoingTable()[1].Masks;
    Click(0, 0);
    Key(Qt::Key_Space);
    // Without a real change here the undo check below would pass for nothing.
    ASSERT_NE(w->outgoingTable()[1].Masks, before);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->outgoingTable()[1].Masks, before);
    EXPECT_EQ(State(0, 0), RoutingModel::Cell::Allowed);
    // Undoing the sole edit returns to the opened state, so the modified mark goes as well; redo
    // brings it back.
    EXPECT_FALSE(w->Modified());
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(State(0, 0), RoutingModel::Cell::Disabled);
    EXPECT_TRUE(w->Modified());
    pc()->setCurrentIndex(1);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(0)->text(),
              QStringLiteral("DISABLED"));
}

// The model alone over tables, for the cases the window's padding hides: a
// table shorter than the incoming list, and each transfer type.
TEST(RoutingModelTest, CellsReadFromTheTables) {
    App();
    auto c = std::make_unique<OpenedConfiguration>();
    ResetConfiguration(c->incoming(), c->outgoing());
    for (int k = 1; k <= 3; ++k) {
        TIncomingRec r;
        r.Name = "in" + std::to_string(k);
        // add() takes the position before the new record: the one added at 1 further down is later
        // reached as outgoing()[2].
        c->incoming().add(k - 1, r);
    }
    TOutgoingRec a = TOutgoingRec::resetState();
    a.Name = "a";
    a.Masks = "[2](1-);[1]()\r\nDISABLED\n[1](1-);[!](1-)\r";  // mixed line ends
    c->outgoing().add(0, a);
    TOutgoingRec b = TOutgoingRec::resetState();
    b.Name = "b";
    // One line for three incoming directions, so rows 1 and 2 of this column are Missing.
    b.Masks = "[1](1-);[2](1-)\r\n";
    c->outgoing().add(1, b);
    // The model keeps working on *c, as the later edit shows, so c must outlive it; being declared
    // first, it is destroyed last.
    RoutingModel m(*c, nullptr);
    m.reload();
    struct Case {
        int row, column;
        RoutingModel::Cell state;
        const char* text;
        std::string_view line;
    } cases[] = {
        {0, 0, RoutingModel::Cell::Allowed, "✓ пв", "[2](1-);[1]()"},
        {1, 0, RoutingModel::Cell::Disabled, "✗", "DISABLED"},
        {2, 0, RoutingModel::Cell::Allowed, "✓ вн", "[1](1-);[!](1-)"},
        {0, 1, RoutingModel::Cell::Allowed, "✓ пс", "[1](1-);[2](1-)"},
        {1, 1, RoutingModel::Cell::Missing, "·", ""},
        {2, 1, RoutingModel::Cell::Missing, "·", ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.row << "," << t.column);
        EXPECT_EQ(m.state(t.row, t.column), t.state);
        EXPECT_EQ(m.line(t.row, t.column), t.line);
        EXPECT_EQ(m.index(t.row, t.column).data().toString(), q(t.text));
    }
    // Three states, three distinct colours.
    const auto back = [&](int r, int col) {
        return m.index(r, col).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    EXPECT_NE(back(0, 0), back(1, 0));
    EXPECT_NE(back(0, 0), back(1, 1));
    EXPECT_NE(back(1, 0), back(1, 1));
    // Missing counts as not allowed, just like Disabled: column 1 has 1, and row 1, Disabled
    // beside Missing, has 0.
    EXPECT_EQ(m.allowedInColumn(0), 2);
    EXPECT_EQ(m.allowedInColumn(1), 1);
    EXPECT_EQ(m.allowedInRow(0), 2);
    EXPECT_EQ(m.allowedInRow(1), 0);
    // A column changed and told: only its counts move.
    c->outgoing()[2].Masks = "DISABLED\r\n[1](1-)\r\n[1](1-)\r\n";
    // Takes grid columns from 0, so outgoing()[2] is column 1. The row counts must follow too: row
    // 0 goes from 2 to 1, row 1 from 0 to 1 and row 2 from 1 to 2.
    m.columnsChanged({1});
    EXPECT_EQ(m.allowedInColumn(1), 2);
    EXPECT_EQ(m.allowedInRow(0), 1);
    EXPECT_EQ(m.allowedInRow(1), 1);
    EXPECT_EQ(m.allowedInRow(2), 2);
}

}  // namespace
}  // namespace ats::gui::test
