/*
 * Keeps a group number as a dynamic property on objects and applies queries and changes to the
 * line edits under a widget that share it. The edits are searched for anew on each call, so fields
 * added later take part.
 */
#include "gui/tag_groups.h"

#include <QLineEdit>
#include <QVariant>

namespace ats::gui {
namespace {

constexpr const char* kTagProperty = "tag";

// Group 0 would also match untagged edits, since Tag returns 0 for them.
template <class F>
void forGroup(const QWidget* root, int group, F&& f) {
    // Editable combo boxes own line edits too; those carry no tag of their own.
    for (QLineEdit* e : root->findChildren<QLineEdit*>())
        if (Tag(e) == group) f(e);
}

}  // namespace

void SetTag(QObject* object, int tag) {
    object->setProperty(kTagProperty, tag);
}

int Tag(const QObject* object) {
    const QVariant v = object->property(kTagProperty);
    return v.isValid() ? v.toInt() : 0;
}

bool EditsModified(const QWidget* root, int group) {
    bool any = false;
    forGroup(root, group, [&](QLineEdit* e) { any = any || e->isModified(); });
    return any;
}

void SetEditsModified(QWidget* root, int group, bool flag) {
    forGroup(root, group, [&](QLineEdit* e) { e->setModified(flag); });
}

void ClearEdits(QWidget* root, int group) {
    // setText also resets the modified mark, so EditsModified turns false for the group.
    forGroup(root, group, [](QLineEdit* e) { e->setText(QString()); });
}

}  // namespace ats::gui
