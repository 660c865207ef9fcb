/*
 * Drives the page of outgoing directions through its controls and checks both what it shows and
 * what reaches the window's outgoing table. The window tests load a small configuration or start
 * blank, switch to the page with ShowOutgoing, act by mouse or keys and often compare the Masks
 * string, which holds one CRLF-ended line per incoming direction once it is filled up. Showing a
 * direction is what fills up a short table, so the order of steps matters. The drawing tests paint
 * mask rows into images and compare pixels.
 */
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "gui/control_factory.h"
#include "gui/row_delegates.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using OutgoingPageTest = WindowTest;

// Three incoming directions and no outgoing ones; tests append their own [Outgoing_n] sections. It
// is built during static initialisation, before a test has called App().
const std::string kThreeIn = MakeConfigText(3, 0, 0);

// Selecting tab 1 is more than a change of view: it fills up the mask table of the selected
// direction and can so mark the configuration modified. Checks on an untouched table belong before
// this call.
void ShowOutgoing(OutgoingPageTest& t, TfrmATSPellar& w) {
    (void)t;
    w.findChild<QTabWidget*>(QStringLiteral("pc"))->setCurrentIndex(1);
}

TEST_F(OutgoingPageTest, AddWithThreeIncoming) {
    OpenText(kThreeIn);
    ShowOutgoing(*this, *w);
    QTest::mouseClick(Control<QToolButton>(out(), "btAddOUT"), Qt::LeftButton);
    ASSERT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 1);
    // A new direction gets one default line for each of the three incoming directions, and the
    // first is selected. The fields below show that line taken apart: "[1](1-)" has nothing before
    // the parentheses, "1-" inside them and nothing after.
    EXPECT_EQ(Rows(Control<QListWidget>(out(), "lbMasksOut")),
              (std::vector<QString>{"[1](1-)", "[1](1-)", "[1](1-)"}));
    EXPECT_EQ(SelectedRow(Control<QListWidget>(out(), "lbMasksOut")), 0);
    // The box is checked for a disabled line, so an enabled line leaves it unchecked.
    EXPECT_FALSE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberPref")->text(), QString());
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberText")->text(), QStringLiteral("1-"));
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberSuff")->text(), QString());
    EXPECT_EQ(Control<QComboBox>(out(), "cbMaskOutAONType")->currentIndex(), 0);
    // isHidden looks at the widget's own state, so a hidden parent would not make this pass.
    EXPECT_TRUE(Control<QLineEdit>(out(), "edMaskOutAONText")->isHidden());
    EXPECT_TRUE(Control<QLabel>(out(), "lqq")->isHidden());
    // A direction added to an opened configuration starts with -1; on a blank start the same field
    // shows 0, as the next test checks.
    EXPECT_EQ(Control<QLineEdit>(out(), "edAlertTO")->text(), QStringLiteral("-1"));
    EXPECT_EQ(Control<QLineEdit>(out(), "edDialDelay")->text(), QStringLiteral("0"));
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(out(), "edNameOut"));
    // The placeholder name is focused and selected, so the first key typed replaces it.
    EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->selectedText(), q("БезИмени"));
}

TEST_F(OutgoingPageTest, AddOnBlankStartKeepsBlankTimeout) {
    Start();
    ShowOutgoing(*this, *w);
    QTest::mouseClick(Control<QToolButton>(out(), "btAddOUT"), Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>(out(), "edAlertTO")->text(), QStringLiteral("0"));
    // A blank start has no incoming directions, so the new direction gets no mask lines.
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->count(), 0);
}

TEST_F(OutgoingPageTest, OnlyTheDirectionShownOnItsPageGetsTheLinesItLacks) {
    // With three incoming directions, the first table lacks two lines and the second all three.
    std::string text = kThreeIn +
                       "[Outgoing_1]\r\nName=a\r\nMasks_1=DISABLED\r\nMasksCount=1\r\n"
                       "[Outgoing_2]\r\nName=b\r\nMasksCount=0\r\n";
    OpenText(text);
    // Opening shows the incoming page: the short tables stay as the file has them.
    EXPECT_EQ(w->outgoingTable()[1].Masks, "DISABLED\r\n");
    EXPECT_EQ(w->outgoingTable()[2].Masks, "");
    EXPECT_FALSE(w->Modified());
    // Shown, a table gets the lines it lacks: a change the next save writes.
    ShowOutgoing(*this, *w);
    // The line from the file stays and two default lines follow it, 1 + 2 = 3. Direction 2 is not
    // selected, so its table is still empty.
    EXPECT_EQ(w->outgoingTable()[1].Masks, "DISABLED\r\n[1](1-)\r\n[1](1-)\r\n");
    EXPECT_EQ(w->outgoingTable()[2].Masks, "");
    EXPECT_TRUE(w->Modified());
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    // Selecting direction 2 fills its table from nothing, 0 + 3 lines.
    EXPECT_EQ(w->outgoingTable()[2].Masks, "[1](1-)\r\n[1](1-)\r\n[1](1-)\r\n");
}

TEST_F(OutgoingPageTest, NoIncomingDirections) {
    OpenText("[Outgoing_1]\r\nName=a\r\n");
    ShowOutgoing(*this, *w);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->count(), 0);
    // With no mask line to show, the selector has no current item, which Qt reports as -1.
    EXPECT_EQ(Control<QComboBox>(out(), "cbMaskOutAONType")->currentIndex(), -1);
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberText")->text(), QString());
    // Both controls act on mask lines. With none there, the clicks must neither write into Masks
    // nor mark the configuration changed.
    QTest::mouseClick(Control<QCheckBox>(out(), "cbInEnabled"), Qt::LeftButton);
    QTest::mouseClick(Control<QToolButton>(out(), "btMaskOUTDisableAll"), Qt::LeftButton);
    EXPECT_EQ(w->outgoingTable()[1].Masks, "");
    EXPECT_FALSE(w->Modified());
}

TEST_F(OutgoingPageTest, DisableAndEnableLine) {
    // The 7 before the parentheses appears in the prefix field. A rewrite that differs from the
    // default line lets the test tell a restored line from a fresh one.
    OpenText(kThreeIn + "[Outgoing_1]\r\nName=a\r\nMasks_1=[1]7(1-)55\r\nMasksCount=1\r\n");
    ShowOutgoing(*this, *w);
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberPref")->text(), QStringLiteral("7"));
    QTest::mouseClick(Control<QCheckBox>(out(), "cbInEnabled"), Qt::LeftButton);
    EXPECT_TRUE(Control<QGroupBox>(out(), "gbDialChange")->isHidden());
    // DISABLED replaces the whole line, so the 7 and the 55 are no longer in the table and the
    // window has to remember them for the next click. The two other lines were added when the page
    // was shown.
    EXPECT_EQ(w->outgoingTable()[1].Masks, "DISABLED\r\n[1](1-)\r\n[1](1-)\r\n");
    // Enabled again, the line gets back the rewrite it had.
    QTest::mouseClick(Control<QCheckBox>(out(), "cbInEnabled"), Qt::LeftButton);
    EXPECT_FALSE(Control<QGroupBox>(out(), "gbDialChange")->isHidden());
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(0)->text(),
              QStringLiteral("[1]7(1-)55"));
    EXPECT_EQ(Control<QLineEdit>(out(), "edMaskOutNumberPref")->text(), QStringLiteral("7"));
    EXPECT_EQ(w->outgoingTable()[1].Masks, "[1]7(1-)55\r\n[1](1-)\r\n[1](1-)\r\n");
    // A line that never had another gets the default line.
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    QTest::mouseClick(Control<QCheckBox>(out(), "cbInEnabled"), Qt::LeftButton);
    QTest::mouseClick(Control<QCheckBox>(out(), "cbInEnabled"), Qt::LeftButton);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(1)->text(),
              QStringLiteral("[1](1-)"));
    EXPECT_TRUE(w->Modified());
}

TEST_F(OutgoingPageTest, DisableAllTouchesOnlyShownDirection) {
    OpenText(kThreeIn + "[Outgoing_1]\r\nName=a\r\n[Outgoing_2]\r\nName=b\r\n");
    ShowOutgoing(*this, *w);
    QTest::mouseClick(Control<QToolButton>(out(), "btMaskOUTDisableAll"), Qt::LeftButton);
    EXPECT_EQ(w->outgoingTable()[1].Masks, "DISABLED\r\nDISABLED\r\nDISABLED\r\n");
    // Direction 2 was never shown, so its table has been neither filled up nor disabled.
    EXPECT_EQ(w->outgoingTable()[2].Masks, "");
    // The fields follow the change: the current line is now a disabled one, so the box is checked.
    EXPECT_TRUE(Control<QCheckBox>(out(), "cbInEnabled")->isChecked());
}

TEST_F(OutgoingPageTest, TransferTypeRewritesLineOnLeavingSelector) {
    OpenText(kThreeIn + "[Outgoing_1]\r\nName=a\r\n");
    ShowOutgoing(*this, *w);
    Choose(Control<QComboBox>(out(), "cbMaskOutAONType"), 2);
    EXPECT_FALSE(Control<QLineEdit>(out(), "edMaskOutAONText")->isHidden());
    Type(Control<QLineEdit>(out(), "edMaskOutAONText"), QStringLiteral("1-"));
    // Moving the focus to the selector leaves the text field, and by then the line is rewritten.
    // Type 2 with the text "1-" adds ";[2](1-)" to "[1](1-)".
    Focus(Control<QComboBox>(out(), "cbMaskOutAONType"));
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->item(0)->text(),
              QStringLiteral("[1](1-);[2](1-)"));
    Choose(Control<QComboBox>(out(), "cbMaskOutAONType"), 0);
    EXPECT_TRUE(Control<QLineEdit>(out(), "edMaskOutAONText")->isHidden());
    // Type 0 has no second part. Once the focus has left the selector, the line is back to
    // "[1](1-)".
    Focus(Control<QListWidget>(out(), "lbMasksOut"));
    EXPECT_EQ(w->outgoingTable()[1].Masks, "[1](1-)\r\n[1](1-)\r\n[1](1-)\r\n");
}

// One entry typed into a time field: the field, the text, the number to be stored and the text
// shown when the direction is selected again.
struct TimeCase {
    const char* name;
    const char* field;
    const char* typed;
    std::int32_t expect;
    const char* shown;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it, a failure would show the raw bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class OutgoingTimeTest : public WindowTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(OutgoingTimeTest, NonNumbersStoreDefaults) {
    const auto& c = GetParam();
    // The stored values start at 5 and 6, which no case expects, so a default that was stored can
    // be told from an old value left in place.
    OpenText(
        "[Outgoing_1]\r\nName=a\r\nAlertTimeOut=5\r\nDialDelayTimeOut=6\r\n"
        "[Outgoing_2]\r\nName=b\r\n");
    ShowOutgoing(*this, *w);
    auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(c.field));
    Focus(edit);
    // Selecting the text makes the typed characters replace it; otherwise they would be mixed with
    // the 5 or 6 already there.
    edit->selectAll();
    KeyText(edit, q(c.typed));
    // Choosing the other direction takes the focus from the field, and the entry must by then be
    // stored in direction 1, the one being left.
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    const auto& d = w->outgoingTable()[1];
    // The conversion to std::string compares the text of the names; two const char pointers would
    // compare addresses.
    EXPECT_EQ(std::string(c.field) == "edAlertTO" ? d.AlertTimeOut : d.DialDelayTimeOut, c.expect);
    // Coming back fills the field from the table, so it shows the stored number and not the text
    // typed: "$1F" returns as "31".
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 0);
    EXPECT_EQ(edit->text(), q(c.shown));
}

// Letters give the default of their field, -1 for the alert and 0 for the delay. A leading $ marks
// a hexadecimal number: $1F is 1 * 16 + 15 = 31.
INSTANTIATE_TEST_SUITE_P(Cases, OutgoingTimeTest,
                         ::testing::Values(TimeCase{"AlertLetters", "edAlertTO", "abc", -1, "-1"},
                                           TimeCase{"AlertHex", "edAlertTO", "$1F", 31, "31"},
                                           TimeCase{"DelayLetters", "edDialDelay", "x", 0, "0"},
                                           TimeCase{"DelayNumber", "edDialDelay", "250", 250,
                                                    "250"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(OutgoingPageTest, DeleteLastDirectionEmptiesPage) {
    OpenText(kThreeIn + "[Outgoing_1]\r\nName=a\r\n");
    ShowOutgoing(*this, *w);
    // The click gives the name list the focus, so the key below goes there.
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 0);
    Key(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 0);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->count(), 0);
    EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->text(), QString());
    // The freed slot has the name of an empty one again, and the incoming directions are
    // untouched.
    EXPECT_EQ(w->outgoingTable()[1].Name, "_noname_");
    EXPECT_EQ(w->incomingTable()[3].Name, "in3");
}

// The mask table's rows, drawn into an image.
TEST_F(OutgoingPageTest, MaskRowDrawing) {
    OpenText(MakeConfigText(2, 0, 0) +
             "[Outgoing_1]\r\nName=a\r\nMasks_1=DISABLED\r\nMasksCount=1\r\n");
    ShowOutgoing(*this, *w);
    // A third line has no incoming direction: its name is ten question marks.
    Control<QListWidget>(out(), "lbMasksOut")->addItem(QStringLiteral("[1](1-)"));
    auto* delegate = Control<QListWidget>(out(), "lbMasksOut")->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(Control<QListWidget>(out(), "lbMasksOut"));
    option.font = Control<QListWidget>(out(), "lbMasksOut")->font();
    const QFontMetrics fm(option.font);
    const QSize size =
        delegate->sizeHint(option, Control<QListWidget>(out(), "lbMasksOut")->model()->index(0, 0));
    // The height is two text lines plus 8 pixels: a font 15 pixels high gives 38.
    EXPECT_EQ(size.height(), 2 * fm.height() + 8);

    // Paints one row into an image filled with blue first, so a pixel the delegate leaves out
    // stays blue and fails the checks for white.
    auto draw = [&](int row, QStyle::State state) {
        QImage image(200, size.height(), QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter painter(&image);
        // Each call works on a copy of the option, so the state of one drawing does not carry over
        // to the next.
        QStyleOptionViewItem o = option;
        o.rect = QRect(0, 0, 200, size.height());
        o.state = state;
        delegate->paint(&painter, o,
                        Control<QListWidget>(out(), "lbMasksOut")->model()->index(row, 0));
        return image;
    };
    const QImage plain = draw(0, QStyle::State_Enabled);
    const QImage selected = draw(0, QStyle::State_Enabled | QStyle::State_Selected);
    // Pixels run from 0 to 199 across and from 0 to bottom down. The points below find black 2
    // pixels in from each edge of a selected row, for example 199 - 2 = 197 on the right, and
    // white outside it at 1 and 198. The plain row is white at the top point too.
    const int bottom = size.height() - 1;
    EXPECT_EQ(plain.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(plain.pixelColor(199, bottom), QColor(Qt::white));
    EXPECT_EQ(plain.pixelColor(100, 2), QColor(Qt::white));
    EXPECT_EQ(selected.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(selected.pixelColor(100, 2), QColor(Qt::black));
    EXPECT_EQ(selected.pixelColor(2, bottom / 2), QColor(Qt::black));
    EXPECT_EQ(selected.pixelColor(197, bottom / 2), QColor(Qt::black));
    EXPECT_EQ(selected.pixelColor(100, bottom - 2), QColor(Qt::black));
    EXPECT_EQ(selected.pixelColor(198, bottom / 2), QColor(Qt::white));
    // Drawing the same row twice must give the same image, so painting may not depend on what was
    // drawn before.
    EXPECT_EQ(draw(2, QStyle::State_Enabled), draw(2, QStyle::State_Enabled));

    // Text rows: the mask line above, the name beneath.
    auto inkRows = [](const QImage& img, int top, int bottomRow) {
        int ink = 0;
        for (int y = top; y < bottomRow; ++y)
            for (int x = 4; x < 150; ++x) ink += img.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        return ink;
    };
    // The two bands do not overlap: the upper ends before row 1 + fm.height() and the lower starts
    // two rows further down. Ink in both means both texts were drawn.
    EXPECT_GT(inkRows(plain, 1, 1 + fm.height()), 0);
    EXPECT_GT(inkRows(plain, 3 + fm.height(), bottom - 2), 0);
    EXPECT_NE(draw(0, QStyle::State_Enabled), draw(1, QStyle::State_Enabled));
}

// Each mask line carries the name of the incoming direction in its row, ten
// question marks when there is none, and follows the incoming list as it
// changes while the mask table stays as it is.
TEST_F(OutgoingPageTest, MaskLinesCarryTheIncomingNames) {
    OpenText(MakeConfigText(2, 0, 0) +
             "[Outgoing_1]\r\nName=a\r\nMasks_1=DISABLED\r\nMasksCount=1\r\n");
    ShowOutgoing(*this, *w);
    // A third line has no incoming direction.
    Control<QListWidget>(out(), "lbMasksOut")->addItem(QStringLiteral("[1](1-)"));
    // Reads the names afresh from the items at each call, so the same lambda shows the state
    // before and after a change.
    auto names = [this] {
        std::vector<QString> shown;
        for (int r = 0; r < Control<QListWidget>(out(), "lbMasksOut")->count(); ++r)
            shown.push_back(Control<QListWidget>(out(), "lbMasksOut")
                                ->item(r)
                                ->data(kIncomingNameRole)
                                .toString());
        return shown;
    };
    // addItem set only the text of the third row, yet the row already carries the question marks
    // as its name.
    EXPECT_EQ(names(), (std::vector<QString>{"in1", "in2", "??????????"}));

    pc()->setCurrentIndex(0);
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    Focus(Control<QLineEdit>(in(), "edNameIn"));
    Control<QLineEdit>(in(), "edNameIn")->selectAll();
    KeyText(Control<QLineEdit>(in(), "edNameIn"), q("Юг"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));  // stored
    EXPECT_EQ(names(), (std::vector<QString>{"in1", q("Юг"), "??????????"}));
    // The third incoming direction now exists, so the row that showed question marks takes its
    // name, while the outgoing page is not even shown.
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    EXPECT_EQ(names(), (std::vector<QString>{"in1", q("Юг"), q("БезИмени")}));
    ShowOutgoing(*this, *w);
    EXPECT_EQ(names(), (std::vector<QString>{"in1", q("Юг"), q("БезИмени")}));
}

// The delegate draws a row from that row's data alone: the same mask line and
// name look the same in any row of any list, and a row without a name shows
// ten question marks.
TEST(MaskLineDelegate, PaintsFromTheRowsOwnData) {
    App();
    QListWidget list;
    list.setFont(MonoFont());
    auto* delegate = new MaskLineDelegate(SansFont(), &list);
    list.setItemDelegate(delegate);
    // Rows 0 and 1 differ in the name alone, rows 0 and 4 are alike, and row 3 spells out the
    // question marks that row 2 has to get from the delegate.
    const struct {
        const char* mask;
        const char* name;  // nullptr: none
    } rows[] = {{"DISABLED", "Юг"},
                {"DISABLED", "Север"},
                {"[1](1-)", nullptr},
                {"[1](1-)", "??????????"},
                {"DISABLED", "Юг"}};
    for (const auto& row : rows) {
        auto* item = new QListWidgetItem(q(row.mask), &list);
        // A row without a name gets no data for the role at all, not an empty string.
        if (row.name != nullptr) item->setData(kIncomingNameRole, q(row.name));
    }
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    // One height serves all rows, since images of different sizes would compare unequal whatever
    // was drawn.
    const int height = delegate->sizeHint(option, list.model()->index(0, 0)).height();
    auto draw = [&](int row) {
        QImage image(200, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter painter(&image);
        QStyleOptionViewItem o = option;
        o.rect = QRect(0, 0, 200, height);
        o.state = QStyle::State_Enabled;
        delegate->paint(&painter, o, list.model()->index(row, 0));
        return image;
    };
    EXPECT_NE(draw(0), draw(1));  // only the names differ
    // The same data at the first and the last row: a delegate that used the row number to look up
    // a name would draw them differently.
    EXPECT_EQ(draw(0), draw(4));
    EXPECT_EQ(draw(2), draw(3));
}

}  // namespace
}  // namespace ats::gui::test
