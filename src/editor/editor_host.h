#pragma once

#include <functional>

class QWidget;

namespace ats::gui {

class Prompts;

/// What the editing pages need of the main window. The window owns the
/// configuration state (`Modified`) and the pages; the pages call back here.
class EditorHost {
public:
    /// Sets the unsaved-changes state (and what follows it in the window).
    virtual void SetModified(bool flag) = 0;
    /// Stores the field being edited and the direction shown on the visible page.
    virtual void CommitCurrentEdit() = 0;
    /// Empties the fields of both pages, and the name lists unless keepLists.
    virtual void ClearPages(bool keepLists) = 0;
    /// The tag-group operations over the window's edit fields.
    virtual bool EditsModified(int group) const = 0;
    virtual void SetEditsModified(int group, bool flag) = 0;
    /// The window's control with the keyboard focus, or null.
    virtual QWidget* FocusedControl() const = 0;
    /// The message boxes and dialogs of the window.
    virtual Prompts& prompts() = 0;
    /// Runs an event handler under the general error report.
    virtual void Guarded(const std::function<void()>& handler) = 0;

protected:
    ~EditorHost() = default;
};

}  // namespace ats::gui
