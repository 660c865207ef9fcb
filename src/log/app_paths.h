#pragma once

#include <filesystem>
#include <string>

namespace ats {

/// Where the running program lies and the names derived from it. The log
/// needs these before anything else exists; the window reuses them.
struct AppPaths {
    /// Absolute path of the program file.
    std::filesystem::path executable;
    /// The folder that holds it.
    std::filesystem::path folder;
    /// The program file's name without folder, extension kept (the system's
    /// bytes). The
    /// module that holds the log is the executable, so this is also the
    /// module name.
    std::string moduleFileName;
    /// The settings file: the executable's path with its extension replaced
    /// by ".ini" (a file without extension gains one: atspellar.ini).
    std::filesystem::path settingsFile;
};

/// The paths for a given program file; a relative path is taken against the
/// current directory. The file need not exist.
AppPaths AppPathsFor(const std::filesystem::path& executable);

/// The running program's file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path CurrentExecutable();

/// AppPathsFor(CurrentExecutable()). Throws std::runtime_error when the
/// running program's file cannot be found.
AppPaths CurrentAppPaths();

/// The settings file that belongs to a program file: its path with the
/// extension replaced by ".ini".
std::filesystem::path SettingsFileNameFor(const std::filesystem::path& executable);

}  // namespace ats
