#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "config/direction_fields.h"

class QBoxLayout;
class QWidget;

// The controls of the pages' field panels by object name: which field of the
// direction record each shows, what leaving it commits, and whether its
// change marks the configuration changed. The editor wires the exit and
// change handlers from these tables, and the pages show and read the plain
// fields through them, so a control and its field are named in one place.
namespace ats::gui {

/// What leaving a control commits.
enum class OnExit {
    Nothing,       ///< it commits at once when clicked, or holds nothing to commit
    Direction,     ///< the direction's fields (edNameInExit, edNameOutExit)
    SelectedMask,  ///< the editor of the selected mask (edMaskInExit, edMaskOutNumberPrefExit)
};

/// How a control shows the field of the record.
enum class Shows {
    Nothing,  ///< no field of its own: the selected mask or a part of it
    Field,    ///< the field as it stands, through ShowFields and ReadFields
    ByPage,   ///< the page's own code shows and reads it (a blank name, a list of masks)
};

struct FieldControl {
    const char* name;  ///< the control's object name
    Shows shows;
    std::string_view field;  ///< the record's field (its key) unless shows is Nothing
    OnExit onExit;
    bool marksChanged;  ///< a change (typing, a choice, a toggle) of the focused control raises
                        ///< Modified
    /// Set: MakeDeclaredControls makes the control, with this label (UTF-8),
    /// an edit for text and numbers, a check box for a flag. Null: the
    /// page's own layout holds it.
    const char* label = nullptr;
};

/// Every editable control of the field panels pIn and pOut (the filters aside).
std::span<const FieldControl> IncomingControls();
std::span<const FieldControl> OutgoingControls();

template <class Rec>
std::span<const FieldControl> ControlsOf();
template <>
inline std::span<const FieldControl> ControlsOf<TIncomingRec>() {
    return IncomingControls();
}
template <>
inline std::span<const FieldControl> ControlsOf<TOutgoingRec>() {
    return OutgoingControls();
}

/// Makes the declared controls that carry a label (FieldControl::label) on
/// `panel`, one row each appended to `layout`, in their order.
template <class Rec>
void MakeDeclaredControls(QWidget* panel, QBoxLayout* layout);

/// A declared control found among the panel's children.
template <class Rec>
struct BoundControl {
    const FieldControl* decl;
    QWidget* widget;
    const DirectionField<Rec>* field;  ///< null when it shows none
};

/// Finds each declared control under `panel` by its object name. Throws
/// std::logic_error when a name is missing or held twice, a field is unknown,
/// a Field control is of a kind that cannot hold its field's type, or a
/// change is marked on a control that has no change to give.
template <class Rec>
std::vector<BoundControl<Rec>> BindControls(const QWidget* panel,
                                            std::span<const FieldControl> controls);

/// The controls made from their declarations carry no tag: the tag groups
/// hold the fields the format was first described with. They take part in
/// what a page does with its group through these: whether one was typed
/// into, clearing those marks, emptying them.
template <class Rec>
bool DeclaredEditsModified(std::span<const BoundControl<Rec>> controls);
template <class Rec>
void SetDeclaredEditsModified(std::span<const BoundControl<Rec>> controls, bool flag);
template <class Rec>
void ClearDeclaredControls(std::span<const BoundControl<Rec>> controls);

/// Shows (reads) the fields of the Field controls; the other controls are left alone.
template <class Rec>
void ShowFields(std::span<const BoundControl<Rec>> controls, const Rec& rec);
template <class Rec>
void ReadFields(std::span<const BoundControl<Rec>> controls, Rec& rec);

}  // namespace ats::gui
