/*
 * Works out where the program's settings file and logs live. CurrentAppPaths finds the running
 * executable and hands it to the one-argument AppPathsFor, which gathers PlacementFacts from the
 * system and passes them to the two-argument overload. That overload makes the choice from the
 * facts alone and falls back to the executable's folder when no user folder is known. The state
 * folder, and the save-backup folder under it, come from the same facts but do not depend on the
 * layout chosen.
 */
#include "platform/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/file_io.h"
#include "platform/build_info.h"

namespace ats {

namespace {

std::filesystem::path environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

// An unset and an empty HOME both come back as an empty path, so either one leads to the password
// database.
std::filesystem::path homeFolder() {
    std::filesystem::path home = environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero result with a null `found` means the user has no entry, so both are tested. pw_dir
    // points into `buffer`; the returned path copies it before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default under the home folder; empty when neither is known.
std::filesystem::path baseFolder(const std::filesystem::path& variable,
                                 const std::filesystem::path& home,
                                 const std::filesystem::path& defaultUnderHome) {
    if (variable.is_absolute()) return variable;
    if (home.is_absolute()) return home / defaultUnderHome;
    return {};
}

// Links resolved as far as the path exists, no trailing separator.
std::filesystem::path comparable(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(folder, ec);
    if (ec) p = folder.lexically_normal();
    // A trailing separator leaves an empty file name, so "/opt/app/" becomes "/opt/app" and
    // compares equal to it; the root keeps its slash.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

}  // namespace

std::filesystem::path SettingsFileNameFor(const std::filesystem::path& executable) {
    std::filesystem::path settings = executable;
    settings.replace_extension(".ini");
    return settings;
}

bool IsSystemProgramFolder(const std::filesystem::path& folder) {
    const std::filesystem::path candidate = comparable(folder);
    for (const char* system : {kInstallBinFolder, "/usr/bin", "/usr/local/bin", "/bin"})
        if (candidate == comparable(system)) return true;
    return false;
}

PlacementFacts CurrentPlacementFacts(const std::filesystem::path& folder) {
    PlacementFacts facts;
    facts.systemFolder = IsSystemProgramFolder(folder);
    // A folder that does not exist also counts as not writable, which sends the files to the
    // user's folders.
    facts.folderWritable = ::access(folder.c_str(), W_OK) == 0;
    facts.home = homeFolder();
    facts.configHome = environment("XDG_CONFIG_HOME");
    facts.stateHome = environment("XDG_STATE_HOME");
    return facts;
}

AppPaths AppPathsFor(const std::filesystem::path& executable, const PlacementFacts& facts) {
    AppPaths paths;
    std::error_code ec;
    paths.executable = std::filesystem::absolute(executable, ec);
    if (ec) paths.executable = executable;
    // Normalised before the folder is taken, so "/opt/x/../app/prog" gives "/opt/app". Links are
    // not resolved here.
    paths.executable = paths.executable.lexically_normal();
    paths.folder = paths.executable.parent_path();
    paths.moduleFileName = paths.executable.filename().string();
    paths.settingsFile = SettingsFileNameFor(paths.executable);
    paths.logFolder = paths.folder / "Logs";

    // The paths beside the executable are already complete here, so both early returns hand back a
    // usable result.
    if (!facts.systemFolder && facts.folderWritable) return paths;
    const std::filesystem::path config = baseFolder(facts.configHome, facts.home, ".config");
    const std::filesystem::path state = UserStateFolder(facts);
    // Without a home there is no better place than beside the program.
    if (config.empty() || state.empty()) return paths;
    paths.layout = FilesLayout::UserFolders;
    // For /usr/bin/atspellar with home /home/u and no XDG variables:
    // /home/u/.config/atspellar/atspellar.ini, and logs in /home/u/.local/state/atspellar/Logs.
    paths.settingsFile = config / kUserFolderName / paths.settingsFile.filename();
    paths.logFolder = state / "Logs";
    return paths;
}

std::filesystem::path UserStateFolder(const PlacementFacts& facts) {
    const std::filesystem::path state = baseFolder(facts.stateHome, facts.home, ".local/state");
    // Appending to an empty path would give the relative "atspellar", so empty is passed on for
    // callers to test.
    return state.empty() ? state : state / kUserFolderName;
}

std::filesystem::path UserSaveBackupFolder(const PlacementFacts& facts) {
    const std::filesystem::path state = UserStateFolder(facts);
    return state.empty() ? state : state / "SaveBackups";
}

void UsePrivateSaveBackupFolder() {
    // Only the home and state facts matter for this folder, so an executable that cannot be read
    // does not change the result.
    SetPrivateBackupFolder(
        UserSaveBackupFolder(CurrentPlacementFacts(CurrentExecutable().parent_path())));
}

AppPaths AppPathsFor(const std::filesystem::path& executable) {
    std::error_code ec;
    // Repeats the other overload's steps, so the facts describe the same folder that it will put
    // in `paths.folder`.
    std::filesystem::path absolute = std::filesystem::absolute(executable, ec);
    if (ec) absolute = executable;
    AppPaths paths =
        AppPathsFor(executable, CurrentPlacementFacts(absolute.lexically_normal().parent_path()));
    if (paths.layout == FilesLayout::UserFolders)
        std::filesystem::create_directories(paths.settingsFile.parent_path(), ec);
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

std::string_view ProgramVersion() {
    return kProgramVersion;
}

}  // namespace ats
