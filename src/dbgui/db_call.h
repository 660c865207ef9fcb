#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QWidget;

namespace ats::db {
class DbSession;
}

namespace ats::gui {

/// How long a database call may run before the window shows that it waits.
inline constexpr int kDbBusyDelayMs = 500;
/// How long a cancelled call is given to end before the window stops waiting.
inline constexpr int kDbCancelGraceMs = 2000;

/// The text of the box shown while the window waits on the server.
QString DbBusyText();

/// The window stopped waiting for a call the server did not end even when it
/// was cancelled (a server that does not answer at all). The call's session
/// is left to that call: the caller must not use it again.
class DbCallAbandoned : public std::runtime_error {
public:
    DbCallAbandoned();
};

/// True once a call was abandoned in this process. Its worker may still be
/// inside the client library at exit, where the library's own shutdown
/// walks the connection it uses and crashes: a program ending then skips
/// the exit handlers (EndSkippingEngineShutdown).
bool AnyDbCallAbandoned();
/// Ends the process with `code` after flushing the standard streams,
/// without the exit handlers, when a call was abandoned; returns otherwise.
void EndSkippingEngineShutdown(int code);

/// Runs `call` off the GUI thread while the window stays responsive: events
/// go on being processed (painting, timers), input to the application's
/// windows is held, as for work beside the window (InputHold), so nothing
/// else can start meanwhile: it is given back once the command has ended, and
/// dropped when the person cancels the call (then also when it is
/// abandoned). After
/// kDbBusyDelayMs a modal "Ожидание сервера БД…" box with a busy indicator and
/// "Отмена" appears. "Отмена" cancels the call through the session; a call
/// that still has not ended kDbCancelGraceMs later is abandoned
/// (DbCallAbandoned). What the call returns or throws comes back on the GUI
/// thread. `call` is kept until it ends, even when abandoned, so it must own
/// what it uses (capture by value). Calls do not nest: one started while
/// another runs is run at once, on the calling thread.
void RunDbCallVoid(QWidget* window, db::DbSession& session, std::function<void()> call);

template <class F>
auto RunDbCall(QWidget* window, db::DbSession& session, F call) -> decltype(call()) {
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        RunDbCallVoid(window, session, std::move(call));
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        RunDbCallVoid(window, session,
                      [result, call = std::move(call)]() mutable { result->emplace(call()); });
        return std::move(**result);
    }
}

/// True while a database call of the window runs (then the window's own
/// timers leave the session alone).
bool DbCallRunning();

/// Runs `work` on the GUI thread and waits for it when called from the
/// thread of a database call (for handlers the session calls from inside a
/// call, such as the one for a lost link); runs it at once otherwise.
void OnGuiThread(QWidget* window, const std::function<void()>& work);

}  // namespace ats::gui
