#include "cli/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace ats::cli {
namespace {

// How long the tool may take to finish in order after its call was
// cancelled: the cancel handler closes a link the server leaves unanswered
// well within it, and a time limit is kept to within a second.
constexpr std::chrono::milliseconds kGrace{700};
std::atomic<long long> g_graceMilliseconds{kGrace.count()};
// How often the watcher looks at the clock between signals.
constexpr long kSliceNanoseconds = 20 * 1000 * 1000;

std::thread g_watcher;
std::atomic<bool> g_stop{false};
std::atomic<long long> g_deadline{0};  // steady-clock milliseconds; 0: none
std::atomic<long long> g_limit{0};
std::atomic<void (*)() noexcept> g_cancel{nullptr};
std::atomic<int> g_exitCode{0};
// Wakes a command that waits between database calls.
std::mutex g_pauseLock;
std::condition_variable g_pauseWake;

long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const std::string& text) {
    const std::string line = "ats-config: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void interrupt(int code, const std::string& why) {
    {
        std::lock_guard guard(g_pauseLock);
        g_exitCode = code;
    }
    g_pauseWake.notify_all();
    say(why);
    // The client may wait on a server that does not answer to take the
    // cancel, so it goes out from a thread of its own.
    if (auto cancel = g_cancel.load()) std::thread(cancel).detach();
    // The main thread now finishes in order, or the process ends here.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_graceMilliseconds.load());
    while (!g_stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!g_stop) ::_exit(code);
}

void watch(sigset_t signals) {
    while (!g_stop) {
        const timespec slice{0, kSliceNanoseconds};
        const int sig = ::sigtimedwait(&signals, nullptr, &slice);
        // The wake StopInterruptWatch sends, or a signal that came as the
        // tool was ending anyway.
        if (g_stop) return;
        if (sig == SIGINT) return interrupt(130, "прервано (SIGINT)");
        if (sig == SIGTERM) return interrupt(143, "прервано (SIGTERM)");
        const long long deadline = g_deadline;
        if (deadline != 0 && nowMilliseconds() >= deadline)
            return interrupt(1,
                             "превышено время ожидания (" + std::to_string(g_limit.load()) + " с)");
    }
}

}  // namespace

void StartInterruptWatch() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked here, before any other thread exists, so only the watcher takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    g_watcher = std::thread(watch, signals);
}

void StopInterruptWatch() {
    g_stop = true;
    if (!g_watcher.joinable()) return;
    // Woken at once rather than at the end of its slice: every command would
    // otherwise spend up to that slice ending.
    ::pthread_kill(g_watcher.native_handle(), SIGTERM);
    g_watcher.join();
}

void SetTimeLimit(std::chrono::seconds limit) {
    g_limit = limit.count();
    g_deadline =
        nowMilliseconds() + std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
}

void SetInterruptGrace(std::chrono::milliseconds grace) {
    g_graceMilliseconds = grace.count();
}

void SetCancelHandler(void (*cancel)() noexcept) {
    g_cancel = cancel;
}

bool PauseUnlessInterrupted(std::chrono::milliseconds duration) {
    std::unique_lock lock(g_pauseLock);
    return !g_pauseWake.wait_for(lock, duration, [] { return g_exitCode != 0; });
}

int InterruptExitCode() {
    return g_exitCode;
}

}  // namespace ats::cli
