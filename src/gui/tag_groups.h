#pragma once

class QObject;
class QWidget;

// Tags of controls: a number each control carries (the "tag" property) that
// groups the edit fields of a page and marks the database panel's controls.
namespace ats::gui {

inline constexpr int kTagIncoming = 73;  ///< edit fields of the incoming page
inline constexpr int kTagOutgoing = 79;  ///< edit fields of the outgoing page

void SetTag(QObject* object, int tag);
/// The tag of an object; 0 when it carries none.
int Tag(const QObject* object);

/// True when any single-line edit field under root with that tag carries its
/// typed-in mark (QLineEdit::isModified). Combo boxes, check boxes and lists
/// with the same tag take no part.
bool EditsModified(const QWidget* root, int group);
/// Sets the typed-in mark of all of them.
void SetEditsModified(QWidget* root, int group, bool flag);
/// Empties the text of all of them.
void ClearEdits(QWidget* root, int group);

}  // namespace ats::gui
