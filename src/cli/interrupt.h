#pragma once

#include <chrono>

// Ending the tool on demand: SIGINT and SIGTERM, and a time limit, end it
// promptly even while a database server does not answer. The running
// database call is cancelled first so the tool can finish in order; if it
// has not finished shortly after, the process ends anyway.
namespace ats::cli {

/// Starts watching; call once, before any other thread exists.
void StartInterruptWatch();

/// Stops watching (the tool is ending normally).
void StopInterruptWatch();

/// Bounds the rest of the run: when it has not ended after `limit`, it is
/// ended with exit code 1 and a message.
void SetTimeLimit(std::chrono::seconds limit);

/// How long the tool may take to finish in order after an interruption
/// before the process is ended anyway (700 ms unless set). A command that
/// must still put something back after a signal sets a longer one, bounded
/// by its own calls' bounds.
void SetInterruptGrace(std::chrono::milliseconds grace);

/// What cancels the running database call (called from the watcher's
/// thread); null for none.
void SetCancelHandler(void (*cancel)() noexcept);

/// Waits `duration`, or less when an interruption comes meanwhile; true when
/// the whole time passed without one. For commands that wait between calls
/// (no database call is running then for the cancel to end).
bool PauseUnlessInterrupted(std::chrono::milliseconds duration);

/// The exit code an interruption decided (130 for SIGINT, 143 for SIGTERM,
/// 1 for the time limit), or 0 when there was none.
int InterruptExitCode();

}  // namespace ats::cli
