/*
 * Locates the running program's file and derives its folder, name and settings file from that one
 * path. A failed lookup travels as an empty path until CurrentAppPaths turns it into an exception.
 */
#include "log/app_paths.h"

#include <stdexcept>
#include <system_error>

namespace ats {

std::filesystem::path SettingsFileNameFor(const std::filesystem::path& executable) {
    std::filesystem::path settings = executable;
    settings.replace_extension(".ini");
    return settings;
}

AppPaths AppPathsFor(const std::filesystem::path& executable) {
    AppPaths paths;
    std::error_code ec;
    paths.executable = std::filesystem::absolute(executable, ec);
    // When no absolute path can be formed, the path is used as given instead of failing.
    if (ec) paths.executable = executable;
    // Works on the text alone, so the file need not exist: "/opt/a/../b/prog" becomes
    // "/opt/b/prog". It comes before the other fields because they are all cut from this path.
    paths.executable = paths.executable.lexically_normal();
    paths.folder = paths.executable.parent_path();
    paths.moduleFileName = paths.executable.filename().string();
    paths.settingsFile = SettingsFileNameFor(paths.executable);
    return paths;
}

std::filesystem::path CurrentExecutable() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe;
}

AppPaths CurrentAppPaths() {
    const std::filesystem::path exe = CurrentExecutable();
    if (exe.empty()) throw std::runtime_error("the running program's file cannot be found");
    return AppPathsFor(exe);
}

}  // namespace ats
