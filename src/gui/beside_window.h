#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

namespace ats::gui {

/// Runs `work` off the GUI thread and waits for it while the window stays
/// responsive: painting and timers go on, the status bar of `busyOver`'s
/// window says `what`, and `busyOver` (the pages) shows a busy cursor.
/// Input to the application's windows is held meanwhile, never dropped:
/// keys, clicks and a close reach the window afterwards, in the order they
/// came, once the command that started the work has ended (WindowCommand),
/// so a save or an open always ends before anything typed meanwhile acts.
/// There is no cancel: the work (a file's write and sync) always finishes.
/// What `work` returns or throws comes back on the GUI thread. It may use
/// what the caller holds: nothing on the GUI thread changes it meanwhile.
/// Work started while other work runs is run at once, on the calling thread.
void RunBesideWindowVoid(QWidget* busyOver, const QString& what, const std::function<void()>& work);

template <class F>
auto RunBesideWindow(QWidget* busyOver, const QString& what, F&& work) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        RunBesideWindowVoid(busyOver, what, std::forward<F>(work));
    } else {
        std::optional<Result> result;
        RunBesideWindowVoid(busyOver, what, [&result, &work] { result.emplace(work()); });
        return std::move(*result);
    }
}

/// As RunBesideWindow when `large`; otherwise `work` runs at once, on the
/// calling thread: a thread, a status text and a busy cursor for work of a
/// few milliseconds would only flicker.
template <class F>
auto RunBesideWindowIf(bool large, QWidget* busyOver, const QString& what, F&& work)
    -> decltype(work()) {
    if (!large) return work();
    return RunBesideWindow(busyOver, what, std::forward<F>(work));
}

/// Frees what `garbage` holds on a thread kept for that, so that freeing a
/// large object (a replaced document, the tables an undo step held) is no
/// stall of the window. Nothing else may refer into it. Freed at once, on
/// the calling thread, when no thread is to be had.
void FreeBesideWindowHeld(std::shared_ptr<void> garbage);

template <class T>
void FreeBesideWindow(T&& garbage) {
    static_assert(!std::is_lvalue_reference_v<T>, "FreeBesideWindow takes what it frees");
    FreeBesideWindowHeld(std::make_shared<std::decay_t<T>>(std::move(garbage)));
}

/// True while work of the window runs beside it: the window's own timers
/// (the recovery copy, the checks, the database's refresh) wait for it.
bool BesideWindowRunning();

/// A command of the window (an event handler) runs while one lives: input
/// held for work beside the window is given back when the outermost ends.
class WindowCommand {
public:
    WindowCommand();
    ~WindowCommand();
    WindowCommand(const WindowCommand&) = delete;
    WindowCommand& operator=(const WindowCommand&) = delete;
};

/// Holds the input to the application's windows while it lives, as
/// RunBesideWindow does: keys, clicks, the wheel and a close are kept, never
/// dropped, and given back in the order they came once the outermost
/// WindowCommand has ended (at once when none runs). Input to `allowed` (a
/// busy box) and its children passes. Input given back while a modal box is
/// open, to a window behind it, is dropped, as the box drops input given now.
class InputHold {
public:
    explicit InputHold(const QWidget* allowed = nullptr);
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    void allow(const QWidget* allowed);
    /// Forgets the input held so far, by this hold and any around it (the
    /// person gave up waiting: what they gave meanwhile was for a wait that
    /// did not end).
    static void Drop();

private:
    struct Keep;
    std::unique_ptr<Keep> keep_;
};

/// Tests only: called on the GUI thread while work runs beside the window,
/// with the input hold in place (the moment a person's input is held).
void SetBesideWindowProbe(std::function<void()> probe);

}  // namespace ats::gui
