#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// A window's crash, as its recovery copy shows it: the copy bears the number
// of a process that is gone.
namespace ats::gui::test {

/// A process number that no process has now: a child that ended and was
/// reaped.
inline pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

/// Where a copy left by a window that is gone lies in `folder`.
inline std::filesystem::path GoneWindowsCopy(const std::filesystem::path& folder) {
    return folder / ("atspellar-" + std::to_string(GonePid()) + ".recovery");
}

/// Makes the window's own copy `own` one that a killed window left.
inline std::filesystem::path LeaveAsCrashed(const std::filesystem::path& own) {
    const std::filesystem::path left = GoneWindowsCopy(own.parent_path());
    std::filesystem::rename(own, left);
    return left;
}

}  // namespace ats::gui::test
