#include "editor/page_fields.h"

#include <algorithm>
#include <set>

#include "editor/name_filter.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using PageFieldsTest = WindowTest;

// The window's lists name a field by the word of the field table; the page
// shows the field under its label (a check box under its own text). The two
// say the same: the table's word holds the page's, whatever the letter case.
template <class Rec>
void ExpectCaptionsHoldThePageWords(const QWidget* panel) {
    for (const FieldControl& c : ControlsOf<Rec>()) {
        if (c.shows == Shows::Nothing) continue;
        SCOPED_TRACE(c.name);
        const std::string_view caption = FieldCaption<Rec>(c.field);
        ASSERT_FALSE(caption.empty());
        QString shown;
        if (const auto* box = panel->findChild<QCheckBox*>(QString::fromLatin1(c.name))) {
            shown = box->text();
        } else {
            // The label's name is the control's with its kind prefix made "l";
            // the masks list sits under the mask edit's label.
            QString label = QStringLiteral("l") + QString::fromLatin1(c.name).mid(2);
            if (label == QStringLiteral("lMasksIn")) label = QStringLiteral("lMaskIn");
            if (label == QStringLiteral("lMasksOut")) continue;  // a table of routes, not a field
            const auto* l = panel->findChild<QLabel*>(label);
            ASSERT_NE(l, nullptr) << label.toStdString();
            shown = l->text();
        }
        shown = shown.trimmed();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(caption.data(), qsizetype(caption.size()))
                        .contains(shown, Qt::CaseInsensitive))
            << std::string(caption) << " / " << shown.toStdString();
    }
}

TEST_F(PageFieldsTest, TheFieldTableNamesFieldsAsThePagesDo) {
    Start();
    ExpectCaptionsHoldThePageWords<TIncomingRec>(Control<QWidget>("pIn"));
    ExpectCaptionsHoldThePageWords<TOutgoingRec>(Control<QWidget>("pOut"));
}

// Pairs a panel's object name with the function that returns its declarations.
struct PanelCase {
    const char* panel;
    std::span<const FieldControl> (*controls)();
};

// A control the user edits that no declaration names is neither stored when
// the focus leaves it nor marks the configuration changed.
TEST_F(PageFieldsTest, EveryEditableControlOfAFieldPanelIsDeclared) {
    Start();
    for (const PanelCase& c :
         {PanelCase{"pIn", &IncomingControls}, PanelCase{"pOut", &OutgoingControls}}) {
        SCOPED_TRACE(c.panel);
        const auto* panel = Control<QWidget>(c.panel);
        // A multiset keeps duplicates, so a name used by two controls or declared twice shows up
        // as a difference that a set would hide.
        std::multiset<std::string> shown;
        for (QWidget* x : panel->findChildren<QWidget*>()) {
            // Filter edits are line edits too, but they narrow a list and hold no field of a
            // record, so they are left out.
            const bool editable = (qobject_cast<QLineEdit*>(x) != nullptr &&
                                   dynamic_cast<FilterEdit*>(x) == nullptr) ||
                                  qobject_cast<QComboBox*>(x) != nullptr ||
                                  qobject_cast<QCheckBox*>(x) != nullptr ||
                                  qobject_cast<QListWidget*>(x) != nullptr;
            if (editable) shown.insert(x->objectName().toStdString());
        }
        std::multiset<std::string> declared;
        for (const FieldControl& d : c.controls()) declared.insert(d.name);
        // Equality works both ways: it catches an editable control nobody declared and a
        // declaration without a control.
        EXPECT_EQ(shown, declared);
    }
}

// One list of declarations that BindControls must reject, with the control its message has to
// mention.
struct RefusedCase {
    const char* name;
    std::vector<FieldControl> controls;
    const char* named;  // the control the refusal names
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class BindRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(BindRefusedTest, ADeclarationThatDoesNotFitThePanelIsRefused) {
    App();
    // The panel has one line edit, one check box, one list and two edits that share a name, so a
    // case can point at a control that fits, is of the wrong kind, is ambiguous or does not exist.
    // The panel owns them and deletes them when it goes out of scope.
    QWidget panel;
    auto* edA = new QLineEdit(&panel);
    edA->setObjectName(QStringLiteral("edA"));
    new QCheckBox(&panel);
    panel.findChild<QCheckBox*>()->setObjectName(QStringLiteral("cbB"));
    auto* lbC = new QListWidget(&panel);
    lbC->setObjectName(QStringLiteral("lbC"));
    for (int k = 0; k < 2; ++k) (new QLineEdit(&panel))->setObjectName(QStringLiteral("edTwice"));
    try {
        BindControls<TIncomingRec>(&panel, GetParam().controls);
        // Reached only when nothing was thrown, which means the bad declaration was accepted.
        ADD_FAILURE() << "bound";
    } catch (const std::logic_error& e) {
        // The type of the exception is not enough: the message must name the control at fault, so
        // that a refusal for another reason does not pass.
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

// A declaration that fits the panel. Placed first in a case, it shows that one good entry does not
// let the bad one after it through. In DeclaredTwice it is the first of two claims on edA.
constexpr FieldControl kFine{"edA", Shows::Field, "Nodes", OnExit::Direction, true};

// The cases include a field name that does not exist ("Nodez"), a flag put in a line edit, a text
// put in a check box and a control that shows nothing but still names a field.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindRefusedTest,
    testing::Values(
        RefusedCase{"Missing",
                    {kFine, {"edGone", Shows::Field, "Prefix", OnExit::Direction, true}},
                    "edGone"},
        RefusedCase{"NameHeldTwice",
                    {{"edTwice", Shows::Field, "Prefix", OnExit::Direction, true}},
                    "edTwice"},
        RefusedCase{"DeclaredTwice",
                    {kFine, {"edA", Shows::Nothing, {}, OnExit::SelectedMask, true}},
                    "edA"},
        RefusedCase{
            "UnknownField", {{"edA", Shows::Field, "Nodez", OnExit::Direction, true}}, "edA"},
        RefusedCase{"FlagInALineEdit",
                    {{"edA", Shows::Field, "IgnoreMask", OnExit::Direction, true}},
                    "edA"},
        RefusedCase{"TextInACheckBox",
                    {kFine, {"cbB", Shows::Field, "Prefix", OnExit::Direction, true}},
                    "cbB"},
        RefusedCase{"LinesAsAPlainField",
                    {{"lbC", Shows::Field, "Masks", OnExit::Direction, false}},
                    "lbC"},
        RefusedCase{"FieldOfAControlThatShowsNone",
                    {{"edA", Shows::Nothing, "Nodes", OnExit::SelectedMask, true}},
                    "edA"},
        RefusedCase{
            "ChangeOfAList", {{"lbC", Shows::ByPage, "Masks", OnExit::Direction, true}}, "lbC"}),
    [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// What a declaration says is what the window does: each declared control
// that commits on exit stores the user's change into its direction when the
// focus moves to the name list.
template <class Rec>
void ChangeEachAndLeave(const QWidget* page, const Rec& stored, QWidget* names,
                        const std::function<void(QWidget*)>& change) {
    for (const FieldControl& d : ControlsOf<Rec>()) {
        if (d.onExit == OnExit::Nothing) continue;
        auto* control = test::Control<QWidget>(page, d.name);
        if (qobject_cast<QListWidget*>(control) != nullptr) continue;  // changed by its buttons
        SCOPED_TRACE(d.name);
        // stored refers to the live record in the window's table, while before is a copy.
        // Comparing them after the focus has moved shows what leaving the control wrote.
        const Rec before = stored;
        change(control);
        names->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        // If the focus had not moved, nothing would have been committed, and the check below would
        // blame the declaration for it.
        ASSERT_EQ(QApplication::focusWidget(), names);
        // A control of the selected mask edits part of a line in the mask list, so its change is
        // looked for in Masks and not in a field of its own.
        const std::string_view field = d.onExit == OnExit::SelectedMask ? "Masks" : d.field;
        for (const auto& f : FieldsOf<Rec>()) {
            if (f.name == field) {
                EXPECT_FALSE(SameField(stored, before, f)) << f.name;
            }
        }
    }
}

class LeavingTest : public WindowTest {
protected:
    // A change as the user makes it: Space on a check box, the next item of
    // a list box, "7" typed at the end of a field.
    std::function<void(QWidget*)> Change() {
        return [this](QWidget* control) {
            control->setFocus(Qt::MouseFocusReason);
            QApplication::processEvents();
            // A hidden or disabled control cannot take the focus, and the keys below would then go
            // to some other widget.
            ASSERT_EQ(QApplication::focusWidget(), control);
            if (qobject_cast<QCheckBox*>(control) != nullptr) {
                UserKey(Qt::Key_Space);
                return;
            }
            if (qobject_cast<QComboBox*>(control) != nullptr) {
                UserKey(Qt::Key_Down);
                return;
            }
            // End puts the cursor behind the text and drops any selection, so 5 becomes 57. A
            // digit suits number fields as well as text fields.
            UserKey(Qt::Key_End);
            UserType("7");
        };
    }
    void Open() {
        std::string text = MakeConfigText(1, 1, 2);
        // The parameter field shows only for a method above the first.
        text.replace(text.find("Author_Type=0"), 13, "Author_Type=1");
        OpenText(text);
    }
};

TEST_F(LeavingTest, EachDeclaredIncomingControlIsStoredWhenLeft) {
    Open();
    // The controls of the selected mask store into the line chosen here, so a line must be
    // selected before they are changed.
    UserClickRow(Control<QListWidget>(in(), "lbMasksIn"), 0);  // the mask edit shows it
    ChangeEachAndLeave(in(), w->incomingTable()[1], Control<QListWidget>(in(), "lbNamesIn"),
                       Change());
    EXPECT_TRUE(w->Modified());
}

TEST_F(LeavingTest, EachDeclaredOutgoingControlIsStoredWhenLeft) {
    Open();
    // The page has to be open first, since controls on a hidden tab cannot take the focus.
    UserClickTab(1);
    ChangeEachAndLeave(out(), w->outgoingTable()[1], Control<QListWidget>(out(), "lbNamesOut"),
                       Change());
    EXPECT_TRUE(w->Modified());
}

}  // namespace
}  // namespace ats::gui::test
