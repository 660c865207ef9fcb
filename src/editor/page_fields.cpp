#include "editor/page_fields.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <stdexcept>
#include <string>

#include "config/text_util.h"
#include "gui/control_factory.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

// The common entry: the control shows its field as it stands, commits the whole direction on exit
// and marks the configuration changed. Entries that differ in any of these are written out in
// full.
constexpr FieldControl field(const char* name, std::string_view key) {
    return {name, Shows::Field, key, OnExit::Direction, true};
}

// A control the page makes from its declaration (MakeDeclaredControls), for
// a key added to the format later: its place is after the page's own fields.
[[maybe_unused]] constexpr FieldControl declared(const char* name, std::string_view key,
                                                 const char* label) {
    return {name, Shows::Field, key, OnExit::Direction, true, label};
}

// In the order of the panel, top to bottom.
constexpr auto kIncoming = std::to_array<FieldControl>({
    {"edNameIn", Shows::ByPage, "Name", OnExit::Direction, true},
    field("edNodesIn", "Nodes"),
    field("edTimeoutIn", "IncomingTimeOut"),
    field("cbAuthorTypeIn", "Author_Type"),
    field("edAuthorParamIn", "Author_Param"),
    {"edMaskIn", Shows::Nothing, {}, OnExit::SelectedMask, true},
    {"lbMasksIn", Shows::ByPage, "Masks", OnExit::Direction, false},
    field("cbIgnoreMaskIn", "IgnoreMask"),
    field("cbUseBridge", "UseBridge"),
    field("edPrefixIn", "Prefix"),
    field("edSynBuzyIn", "Synthez_Buzy"),
    field("edSynCallIn", "Synthez_Call"),
    field("edSynDialIn", "Synthez_Dial"),
    field("edSynFree", "Synthez_Free"),
    field("edSynNoRootIn", "Synthez_NoRoot"),
});

// A part of the selected mask. It has no record field of its own, so the key stays empty, which
// BindControls insists on for Shows::Nothing.
constexpr FieldControl rewrite(const char* name) {
    return {name, Shows::Nothing, {}, OnExit::SelectedMask, true};
}

constexpr auto kOutgoing = std::to_array<FieldControl>({
    {"edNameOut", Shows::ByPage, "Name", OnExit::Direction, true},
    field("edNodesOut", "Nodes"),
    field("edAlertTO", "AlertTimeOut"),
    field("edDialDelay", "DialDelayTimeOut"),
    field("cbUniDelay", "UniDeleayTimeOut"),
    {"lbMasksOut", Shows::ByPage, "Masks", OnExit::Direction, false},
    // Its click stores the selected line at once.
    {"cbInEnabled", Shows::Nothing, {}, OnExit::Nothing, false},
    rewrite("edMaskOutNumberPref"),
    rewrite("edMaskOutNumberText"),
    rewrite("edMaskOutNumberSuff"),
    rewrite("cbMaskOutAONType"),
    rewrite("edMaskOutAONPref"),
    rewrite("edMaskOutAONText"),
    rewrite("edMaskOutAONSuff"),
});

// Every field of the record shown by exactly one control of its page, and
// every control's field one of the record's: a key added to the table
// without its control, or a control naming a key the table lacks, does not
// build.
template <class Rec, std::size_t N>
constexpr bool showsEveryFieldOnce(const std::array<FieldControl, N>& controls) {
    for (const FieldControl& c : controls) {
        if (c.shows == Shows::Nothing) {
            if (!c.field.empty() || c.label != nullptr) return false;
        } else if (FieldIndex<Rec>(c.field) < 0) {
            return false;
        }
        if (c.label != nullptr && c.shows != Shows::Field) return false;
    }
    for (const auto& f : FieldsOf<Rec>()) {
        int shownBy = 0;
        for (const FieldControl& c : controls)
            if (c.shows != Shows::Nothing && c.field == f.name) ++shownBy;
        if (shownBy != 1) return false;
    }
    return true;
}
static_assert(showsEveryFieldOnce<TIncomingRec>(kIncoming));
static_assert(showsEveryFieldOnce<TOutgoingRec>(kOutgoing));

// Never returns, so the code after a failed check in BindControls may use the pointer or the
// single match without a second test.
[[noreturn]] void refuse(const FieldControl& c, const std::string& why) {
    throw std::logic_error(std::string("field control ") + c.name + ": " + why);
}

// The address found is kept in BoundControl, so FieldsOf must give storage that outlives the bound
// list, not a temporary.
template <class Rec>
const DirectionField<Rec>* findField(std::string_view key) {
    for (const auto& f : FieldsOf<Rec>())
        if (f.name == key) return &f;
    return nullptr;
}

// Accepts just the pairs that ShowFields and ReadFields can convert: a number sits in a line edit
// as digits or in a combo box as the item's index, a flag in a check box. A Lines field fits no
// control here and has to be declared ByPage.
bool holds(const QWidget* w, FieldType type) {
    switch (type) {
        case FieldType::Text:
            return qobject_cast<const QLineEdit*>(w) != nullptr;
        case FieldType::Integer:
            return qobject_cast<const QLineEdit*>(w) != nullptr ||
                   qobject_cast<const QComboBox*>(w) != nullptr;
        case FieldType::Flag:
            return qobject_cast<const QCheckBox*>(w) != nullptr;
        case FieldType::Lines:
            return false;
    }
    return false;
}

}  // namespace

template <class Rec>
void MakeDeclaredControls(QWidget* panel, QBoxLayout* layout) {
    constexpr int kNumberWidth = 77;
    for (const FieldControl& c : ControlsOf<Rec>()) {
        if (c.label == nullptr) continue;
        const DirectionField<Rec>& f =
            FieldsOf<Rec>()[static_cast<std::size_t>(FieldIndex<Rec>(c.field))];
        const QString label = QString::fromUtf8(c.label);
        if (f.type == FieldType::Flag) {
            layout->addWidget(MakeCheckBox(panel, c.name, label, true));
            continue;
        }
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        row->addWidget(MakeLabel(panel, (std::string("l") + c.name).c_str(), label));
        QLineEdit* edit = MakeEdit(panel, c.name, 0);
        if (f.type == FieldType::Integer) {
            edit->setFixedWidth(kNumberWidth);
            row->addWidget(edit);
            row->addStretch();
        } else {
            row->addWidget(edit, 1);
        }
        layout->addLayout(row);
    }
}

std::span<const FieldControl> IncomingControls() {
    return kIncoming;
}
std::span<const FieldControl> OutgoingControls() {
    return kOutgoing;
}

// Gives one entry per declared control, in table order. The first bad entry throws, so a caller
// never gets a partly bound panel.
template <class Rec>
std::vector<BoundControl<Rec>> BindControls(const QWidget* panel,
                                            std::span<const FieldControl> controls) {
    std::vector<BoundControl<Rec>> bound;
    for (const FieldControl& c : controls) {
        // A name declared twice would find the same single widget and pass the search below, so it
        // needs a test of its own.
        for (const auto& b : bound)
            if (std::string_view(b.decl->name) == c.name) refuse(c, "declared twice");
        // The search goes through the whole subtree, so a control may sit inside a nested
        // container, and a namesake at any depth is refused.
        const auto found = panel->findChildren<QWidget*>(QString::fromLatin1(c.name));
        if (found.size() != 1)
            refuse(c, found.empty() ? "no such control" : "more than one control of that name");
        QWidget* w = found.front();
        const DirectionField<Rec>* f = nullptr;
        if (c.shows == Shows::Nothing) {
            if (!c.field.empty()) refuse(c, "a field named for a control that shows none");
        } else {
            f = findField<Rec>(c.field);
            if (f == nullptr) refuse(c, "no field " + std::string(c.field));
            // ByPage controls are spared the type test, because the page converts their values
            // itself.
            if (c.shows == Shows::Field && !holds(w, f->type))
                refuse(c, "the control cannot hold the field " + std::string(c.field));
        }
        if (c.marksChanged && qobject_cast<QLineEdit*>(w) == nullptr &&
            qobject_cast<QComboBox*>(w) == nullptr && qobject_cast<QCheckBox*>(w) == nullptr)
            refuse(c, "the control has no change to mark");
        // The address of the declaration is stored, not a copy, so the span must refer to lasting
        // storage such as the two static tables.
        bound.push_back({&c, w, f});
    }
    return bound;
}

template <class Rec>
bool DeclaredEditsModified(std::span<const BoundControl<Rec>> controls) {
    for (const auto& c : controls)
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget);
            edit != nullptr && c.decl->label != nullptr && edit->isModified())
            return true;
    return false;
}

template <class Rec>
void SetDeclaredEditsModified(std::span<const BoundControl<Rec>> controls, bool flag) {
    for (const auto& c : controls)
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget); edit != nullptr && c.decl->label)
            edit->setModified(flag);
}

template <class Rec>
void ClearDeclaredControls(std::span<const BoundControl<Rec>> controls) {
    for (const auto& c : controls) {
        if (c.decl->label == nullptr) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) edit->setText(QString());
        if (auto* check = qobject_cast<QCheckBox*>(c.widget)) check->setChecked(false);
    }
}

// The kind of widget picks the member pointer: binding let only flags onto check boxes and only
// numbers onto combo boxes. A line edit may hold either text or a number, so only that branch asks
// for the type.
template <class Rec>
void ShowFields(std::span<const BoundControl<Rec>> controls, const Rec& rec) {
    for (const auto& c : controls) {
        if (c.decl->shows != Shows::Field) continue;
        const DirectionField<Rec>& f = *c.field;
        if (auto* check = qobject_cast<QCheckBox*>(c.widget)) {
            check->setChecked(rec.*f.flag);
        } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
            // A number outside the items shows no item.
            const std::int32_t v = rec.*f.integer;
            // With 4 items, 3 selects the last one, while 4 and -2 both become -1.
            combo->setCurrentIndex(v >= 0 && v < combo->count() ? v : -1);
        } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            edit->setText(f.type == FieldType::Integer ? QString::number(rec.*f.integer)
                                                       : ToQt(rec.*f.text));
        }
    }
}

// Fields whose controls are skipped keep what the record held, so the page has to read its ByPage
// controls separately.
template <class Rec>
void ReadFields(std::span<const BoundControl<Rec>> controls, Rec& rec) {
    for (const auto& c : controls) {
        if (c.decl->shows != Shows::Field) continue;
        const DirectionField<Rec>& f = *c.field;
        if (auto* check = qobject_cast<QCheckBox*>(c.widget)) {
            rec.*f.flag = check->isChecked();
        } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
            rec.*f.integer = combo->currentIndex();
        } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            // A number field holding no number takes what the file's reader
            // takes for a value it cannot read.
            if (f.type == FieldType::Integer)
                rec.*f.integer = ParseInt32(ToCp(edit->text())).value_or(f.readDefault);
            else
                rec.*f.text = ToCp(edit->text());
        }
    }
}

template void MakeDeclaredControls<TIncomingRec>(QWidget*, QBoxLayout*);
template void MakeDeclaredControls<TOutgoingRec>(QWidget*, QBoxLayout*);
template bool DeclaredEditsModified(std::span<const BoundControl<TIncomingRec>>);
template bool DeclaredEditsModified(std::span<const BoundControl<TOutgoingRec>>);
template void SetDeclaredEditsModified(std::span<const BoundControl<TIncomingRec>>, bool);
template void SetDeclaredEditsModified(std::span<const BoundControl<TOutgoingRec>>, bool);
template void ClearDeclaredControls(std::span<const BoundControl<TIncomingRec>>);
template void ClearDeclaredControls(std::span<const BoundControl<TOutgoingRec>>);
template std::vector<BoundControl<TIncomingRec>> BindControls<TIncomingRec>(
    const QWidget*, std::span<const FieldControl>);
template std::vector<BoundControl<TOutgoingRec>> BindControls<TOutgoingRec>(
    const QWidget*, std::span<const FieldControl>);
template void ShowFields(std::span<const BoundControl<TIncomingRec>>, const TIncomingRec&);
template void ShowFields(std::span<const BoundControl<TOutgoingRec>>, const TOutgoingRec&);
template void ReadFields(std::span<const BoundControl<TIncomingRec>>, TIncomingRec&);
template void ReadFields(std::span<const BoundControl<TOutgoingRec>>, TOutgoingRec&);

}  // namespace ats::gui
