/*
 * Tests the page of incoming directions through the real window: adding and deleting directions,
 * storing edited fields, the mask list and the author method. A typical test opens generated text
 * with OpenText, acts on the controls, and compares both the controls and the window's tables.
 * List rows count from 0 and table entries from 1, so row 0 is incomingTable()[1]. Edits reach the
 * table when the focus leaves a field or a command such as Add runs, which is why many tests move
 * the focus before they check. Outgoing masks are checked too, since each of their lines belongs
 * to the incoming direction of the same number.
 */
#include <QLabel>
#include <QToolButton>

#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using IncomingPageTest = WindowTest;

TEST_F(IncomingPageTest, AddToEmptyConfiguration) {
    OpenText(MakeConfigText(0, 2, 0));
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    ASSERT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 1);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->item(0)->text(), q("БезИмени"));
    EXPECT_TRUE(Control<QListWidget>(in(), "lbNamesIn")->item(0)->isSelected());
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(in(), "edNameIn"));
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->selectedText(), q("БезИмени"));
    EXPECT_EQ(Control<QLineEdit>(in(), "edSynNoRootIn")->text(), QStringLiteral("$0001"));
    EXPECT_TRUE(Control<QCheckBox>(in(), "cbIgnoreMaskIn")->isChecked());
    EXPECT_EQ(Control<QComboBox>(in(), "cbAuthorTypeIn")->currentIndex(), 0);
    EXPECT_TRUE(Control<QLineEdit>(in(), "edAuthorParamIn")->isHidden());
    EXPECT_TRUE(w->Modified());
    // The file gave both outgoing directions no masks; adding the one incoming direction gives
    // each of them one line for it.
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(w->outgoingTable()[k].Masks, "[1](1-)\r\n");
    // Entry 2 lies just past the new direction and still holds the placeholder name of an unused
    // entry.
    EXPECT_EQ(w->incomingTable()[2].Name, "_noname_");
}

// Row 1 is entry 2, whose channels are "2"; typing "77" makes "277". No focus change is made
// between typing and Add, so the command itself has to store the pending text into the old
// direction before the fields turn to the new one.
TEST_F(IncomingPageTest, AddStoresUncommittedChannelsIntoPreviousDirection) {
    OpenText(MakeConfigText(2, 0, 0));
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("77"));
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    EXPECT_EQ(w->incomingTable()[2].Nodes, "277");
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 3);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNodesIn")->text(), QString());
}

TEST_F(IncomingPageTest, InsertOnFullTableIsRefused) {
    // A thousand directions fill the table. The outgoing direction has a thousand masks to match,
    // so a line wrongly added or lost would change the size checked at the end.
    OpenText(MakeConfigText(1000, 1, 1000));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    Key(Qt::Key_Insert);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 1000);
    EXPECT_FALSE(w->Modified());
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Warning);
    EXPECT_EQ(prompts.asked[0].message.caption, q("Управление Транзитной АТС ВАНТО"));
    EXPECT_EQ(w->outgoingTable()[1].Masks.size(),
              std::string("[1](1-)\r\n").size() * 667 + std::string("DISABLED\r\n").size() * 333);
}

// One deletion: how many directions there are, which row is selected, and what must remain. Rows
// count from 0, and -1 stands for no selection both before and after.
struct DeleteCase {
    const char* name;
    int directions;
    int selected;  // -1: none
    int expectSelected;
    std::vector<std::string> expectNames;
    std::string expectMasks;  // of the outgoing direction
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

// WindowTest is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class IncomingDeleteTest : public WindowTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(IncomingDeleteTest, DeleteSelectsNeighbour) {
    const auto& c = GetParam();
    // Outgoing line k is "[k](1-)", so the removed line is visible.
    std::string text = MakeConfigText(c.directions, 0, 0) + "[Outgoing_1]\r\nName=o\r\n";
    // Line k reads "p" plus k plus "(1-)", so it is plain which one went: deleting row 1 of three
    // must leave p1 and p3.
    for (int k = 1; k <= c.directions; ++k)
        text += "Masks_" + std::to_string(k) + "=p" + std::to_string(k) + "(1-)\r\n";
    text += "MasksCount=" + std::to_string(c.directions) + "\r\n";
    OpenText(text);
    SelectRow(Control<QListWidget>(in(), "lbNamesIn"), c.selected);
    // Row -1 has no item to click, so that case relies on SelectRow alone.
    if (c.selected >= 0) ClickRow(Control<QListWidget>(in(), "lbNamesIn"), c.selected);
    QTest::mouseClick(Control<QToolButton>(in(), "btDelIN"), Qt::LeftButton);
    EXPECT_EQ(SelectedRow(Control<QListWidget>(in(), "lbNamesIn")), c.expectSelected);
    std::vector<std::string> names;
    for (const QString& s : Rows(Control<QListWidget>(in(), "lbNamesIn")))
        names.push_back(s.toStdString());
    EXPECT_EQ(names, c.expectNames);
    EXPECT_EQ(w->outgoingTable()[1].Masks, c.expectMasks);
    // With nothing selected the command must not mark the configuration as changed.
    EXPECT_EQ(w->Modified(), c.selected >= 0);
    // The name field must follow the new selection. The check for a negative row keeps -1 from
    // being used as an index.
    const QString shown =
        c.expectSelected < 0 ? QString() : QString::fromStdString(c.expectNames[c.expectSelected]);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), shown);
}

// Deleting in the middle keeps the row number, so row 1 now shows in3; deleting the last row moves
// the selection up from 2 to 1; deleting the only row leaves none. The case names become part of
// the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingDeleteTest,
    ::testing::Values(DeleteCase{"Middle", 3, 1, 1, {"in1", "in3"}, "p1(1-)\r\np3(1-)\r\n"},
                      DeleteCase{"Last", 3, 2, 1, {"in1", "in2"}, "p1(1-)\r\np2(1-)\r\n"},
                      DeleteCase{"Only", 1, 0, -1, {}, ""},
                      DeleteCase{
                          "NoneSelected", 2, -1, -1, {"in1", "in2"}, "p1(1-)\r\np2(1-)\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Start without a file gives an empty list, where Delete has to be harmless and leave the
// configuration unmodified.
TEST_F(IncomingPageTest, DeleteOnEmptyListOnlyEmptiesFields) {
    Start();
    QTest::mouseClick(Control<QToolButton>(in(), "btDelIN"), Qt::LeftButton);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);
}

struct CommitCase {
    const char* name;
    const char* field;  // object name
    const char* typed;  // replaces the text
    const char* expectListed;
    // Exactly one of the two member pointers is set in each case, and it tells which field of the
    // record to compare. The test looks at this one first and uses number when it is null.
    std::string TIncomingRec::*text;
    std::int32_t TIncomingRec::*number;
    const char* expectStored;
};

void PrintTo(const CommitCase& c, std::ostream* os) {
    *os << c.name;
}

class IncomingCommitTest : public WindowTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(IncomingCommitTest, LeavingFieldStoresConverted) {
    const auto& c = GetParam();
    OpenText(MakeConfigText(2, 0, 0));
    auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(c.field));
    ASSERT_NE(edit, nullptr);
    Focus(edit);
    edit->selectAll();
    // Empties the field first, so that the typed text replaces the loaded value instead of joining
    // it.
    QTest::keyClick(edit, Qt::Key_Delete);
    KeyText(edit, q(c.typed));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));  // leaving the field commits it
    const auto& d = w->incomingTable()[1];
    const std::string stored = c.text != nullptr ? d.*c.text : std::to_string(d.*c.number);
    // The table holds text as CP1251 bytes, so the expected UTF-8 is converted before comparing.
    // Numbers are compared as decimal digits, which need no conversion.
    EXPECT_EQ(stored, c.text != nullptr ? cp(c.expectStored) : std::string(c.expectStored));
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->item(0)->text(), q(c.expectListed));
    EXPECT_TRUE(w->Modified());
    // Going to the other row and back reloads the field from the table, so it must now show the
    // stored value and not what was typed: after "12x" it shows "0".
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    EXPECT_EQ(edit->text(), q(c.expectStored));
}

// A blank name turns into the default one, but spaces around other text are kept. CP1251 has the
// euro sign but neither the check mark nor the emoji, so "a€✓b😀?" becomes "a€b?"; the typed
// question mark shows that lost characters are dropped, not replaced by one. For fields other than
// the name, the list must go on showing in1.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingCommitTest,
    ::testing::Values(
        CommitCase{"BlankName", "edNameIn", "   ", "БезИмени", &TIncomingRec::Name, nullptr,
                   "БезИмени"},
        CommitCase{"SpacedName", "edNameIn", " A ", " A ", &TIncomingRec::Name, nullptr, " A "},
        CommitCase{"CyrillicName", "edNameIn", "Юг", "Юг", &TIncomingRec::Name, nullptr, "Юг"},
        CommitCase{"UnmappableIsRefusedAsTyped", "edNameIn", "a€✓b😀?", "a€b?", &TIncomingRec::Name,
                   nullptr, "a€b?"},
        CommitCase{"TimeoutNotNumber", "edTimeoutIn", "12x", "in1", nullptr,
                   &TIncomingRec::IncomingTimeOut, "0"},
        CommitCase{"TimeoutNumber", "edTimeoutIn", "-15", "in1", nullptr,
                   &TIncomingRec::IncomingTimeOut, "-15"},
        CommitCase{"Prefix", "edPrefixIn", " 9 ", "in1", &TIncomingRec::Prefix, nullptr, " 9 "},
        CommitCase{"NoRoute", "edSynNoRootIn", "$0002", "in1", &TIncomingRec::Synthez_NoRoot,
                   nullptr, "$0002"}),
    [](const auto& p) { return std::string(p.param.name); });

// Direction 1 has the single mask "81". Two spaces typed in its place must not be stored, so both
// the list and the table keep the old mask.
TEST_F(IncomingPageTest, BlankMaskTextKeepsOldMask) {
    OpenText(MakeConfigText(1, 0, 0));
    ClickRow(Control<QListWidget>(in(), "lbMasksIn"), 0);
    EXPECT_EQ(Control<QLineEdit>(in(), "edMaskIn")->text(), QStringLiteral("81"));
    Focus(Control<QLineEdit>(in(), "edMaskIn"));
    Control<QLineEdit>(in(), "edMaskIn")->selectAll();
    QTest::keyClick(Control<QLineEdit>(in(), "edMaskIn"), Qt::Key_Delete);
    KeyText(Control<QLineEdit>(in(), "edMaskIn"), QStringLiteral("  "));
    Focus(Control<QLineEdit>(in(), "edNameIn"));
    EXPECT_EQ(Control<QListWidget>(in(), "lbMasksIn")->item(0)->text(), QStringLiteral("81"));
    EXPECT_EQ(w->incomingTable()[1].Masks, "81\r\n");
}

TEST_F(IncomingPageTest, MaskEditStoresIntoSelectedMask) {
    OpenText(MakeConfigText(1, 0, 0));
    ClickRow(Control<QListWidget>(in(), "lbMasksIn"), 0);
    // The text joins the loaded "81", giving "815 "; the trailing space must survive storing.
    Type(Control<QLineEdit>(in(), "edMaskIn"), QStringLiteral("5 "));
    Focus(Control<QLineEdit>(in(), "edNameIn"));
    EXPECT_EQ(w->incomingTable()[1].Masks, "815 \r\n");
}

TEST_F(IncomingPageTest, MaskAddChecksIgnoreAndMaskDeleteSelectsAbove) {
    OpenText(MakeConfigText(1, 0, 0));
    ClickRow(Control<QListWidget>(in(), "lbMasksIn"), 0);
    Focus(Control<QCheckBox>(in(), "cbIgnoreMaskIn"));
    // The file sets IgnoreMask=1, so the box is cleared first; otherwise the check after Insert
    // would pass without Insert doing anything.
    QTest::keyClick(Control<QCheckBox>(in(), "cbIgnoreMaskIn"), Qt::Key_Space);  // uncheck
    ASSERT_FALSE(Control<QCheckBox>(in(), "cbIgnoreMaskIn")->isChecked());
    Focus(Control<QListWidget>(in(), "lbMasksIn"));
    Key(Qt::Key_Insert);
    EXPECT_TRUE(Control<QCheckBox>(in(), "cbIgnoreMaskIn")->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(in(), "edMaskIn"));
    EXPECT_EQ(Control<QLineEdit>(in(), "edMaskIn")->selectedText(), QStringLiteral("x"));
    // The new mask's text "x" is selected, so "7" replaces it. The table still has "x" until the
    // focus leaves the field.
    KeyText(Control<QLineEdit>(in(), "edMaskIn"), QStringLiteral("7"));
    EXPECT_EQ(w->incomingTable()[1].Masks, "81\r\nx\r\n");
    EXPECT_TRUE(w->incomingTable()[1].IgnoreMask);
    // Delete with the focus on the list: the pending edit goes first.
    Focus(Control<QListWidget>(in(), "lbMasksIn"));
    EXPECT_EQ(w->incomingTable()[1].Masks, "81\r\n7\r\n");
    // Removes the second mask, "7", and the selection moves up to row 0. The next Delete takes the
    // last mask, after which no row is selected and the field is empty.
    Key(Qt::Key_Delete);
    EXPECT_EQ(w->incomingTable()[1].Masks, "81\r\n");
    EXPECT_EQ(SelectedRow(Control<QListWidget>(in(), "lbMasksIn")), 0);
    EXPECT_EQ(Control<QLineEdit>(in(), "edMaskIn")->text(), QStringLiteral("81"));
    Key(Qt::Key_Delete);
    EXPECT_EQ(w->incomingTable()[1].Masks, "");
    EXPECT_EQ(Control<QLineEdit>(in(), "edMaskIn")->text(), QString());
    EXPECT_EQ(SelectedRow(Control<QListWidget>(in(), "lbMasksIn")), -1);
}

TEST_F(IncomingPageTest, AuthorParamFollowsMethod) {
    OpenText(MakeConfigText(1, 0, 0));
    // isHidden tells whether the field itself was hidden, whereas isVisible would also be false
    // when its page is not on show.
    EXPECT_TRUE(Control<QLineEdit>(in(), "edAuthorParamIn")->isHidden());
    Choose(Control<QComboBox>(in(), "cbAuthorTypeIn"), 1);
    EXPECT_FALSE(Control<QLineEdit>(in(), "edAuthorParamIn")->isHidden());
    EXPECT_FALSE(Control<QLabel>(in(), "lAuthorParamIn")->isHidden());
    Type(Control<QLineEdit>(in(), "edAuthorParamIn"), QStringLiteral("123"));
    Choose(Control<QComboBox>(in(), "cbAuthorTypeIn"), 0);
    EXPECT_TRUE(Control<QLineEdit>(in(), "edAuthorParamIn")->isHidden());
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    // The parameter typed under method 1 must be stored even though method 0 hides its field
    // again.
    EXPECT_EQ(w->incomingTable()[1].Author_Param, "123");
    EXPECT_EQ(w->incomingTable()[1].Author_Type, 0);
}

TEST_F(IncomingPageTest, MethodOutsideRangeShowsNoneAndStoresMinusOne) {
    std::string text = MakeConfigText(1, 0, 0);
    // Swaps the 13 characters of "Author_Type=0" for as many with a method the list does not have.
    // find stops at the first match, which belongs to the only incoming direction.
    text.replace(text.find("Author_Type=0"), 13, "Author_Type=7");
    OpenText(text);
    EXPECT_EQ(Control<QComboBox>(in(), "cbAuthorTypeIn")->currentIndex(), -1);
    // Nothing is typed here: the focus merely passes through the field, and afterwards the 7 from
    // the file must have given way to the list's index, -1.
    Focus(Control<QLineEdit>(in(), "edNodesIn"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    EXPECT_EQ(w->incomingTable()[1].Author_Type, -1);
}

}  // namespace
}  // namespace ats::gui::test
