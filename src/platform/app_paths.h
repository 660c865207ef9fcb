#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ats {

/// Where the program keeps its own files (the settings file and the logs).
enum class FilesLayout {
    /// Beside the executable: a build folder or a copied folder.
    BesideExecutable,
    /// The user's folders ($XDG_CONFIG_HOME/atspellar, $XDG_STATE_HOME/atspellar):
    /// an installed program, whose folder is not the place for a user's files.
    UserFolders,
};

/// Where the running program lies and the names derived from it. The log
/// needs these before anything else exists; the window reuses them.
struct AppPaths {
    /// Absolute path of the program file.
    std::filesystem::path executable;
    /// The folder that holds it.
    std::filesystem::path folder;
    /// The program file's name without folder, extension kept (the system's
    /// bytes). The module that holds the log is the executable, so this is
    /// also the module name.
    std::string moduleFileName;
    /// Which of the two places holds the program's own files.
    FilesLayout layout = FilesLayout::BesideExecutable;
    /// The settings file in use. Beside the executable: the executable's path
    /// with its extension replaced by ".ini" (a file without extension gains
    /// one: atspellar.ini). In the user's folders:
    /// <config home>/atspellar/<that file name>.
    std::filesystem::path settingsFile;
    /// The folder of the hourly log folders: <folder>/Logs beside the
    /// executable, <state home>/atspellar/Logs in the user's folders.
    std::filesystem::path logFolder;
};

/// What the choice of the layout reads from the system, gathered apart so
/// the choice itself can be tried on any combination.
struct PlacementFacts {
    /// The executable's folder is one of the system's program folders
    /// (IsSystemProgramFolder).
    bool systemFolder = false;
    /// This process may create files in the executable's folder.
    bool folderWritable = true;
    /// The user's home folder; empty when it cannot be found.
    std::filesystem::path home;
    /// $XDG_CONFIG_HOME and $XDG_STATE_HOME as set; empty when unset. A
    /// relative value is ignored, as the base-directory rules ask.
    std::filesystem::path configHome;
    std::filesystem::path stateHome;
};

/// The name of the folder the program's files take in the user's folders.
inline constexpr char kUserFolderName[] = "atspellar";

/// The paths for a given program file; a relative path is taken against the
/// current directory. The file need not exist. The program's own files stay
/// beside the executable unless its folder is a system program folder or is
/// not writable by this process; then they go to the user's folders, when a
/// home folder (or both XDG variables) can be found. Pure: nothing is
/// created.
AppPaths AppPathsFor(const std::filesystem::path& executable, const PlacementFacts& facts);

/// The same with the facts of this process and system (CurrentPlacementFacts).
/// In the user's folders the settings file's folder is created here, so the
/// first save finds it; a failure is left for that save to report.
AppPaths AppPathsFor(const std::filesystem::path& executable);

/// The facts for a program folder: access(W_OK) on it, IsSystemProgramFolder,
/// $HOME (else the password database), $XDG_CONFIG_HOME, $XDG_STATE_HOME.
PlacementFacts CurrentPlacementFacts(const std::filesystem::path& folder);

/// The user's own folder of the program's state, whatever the layout:
/// <state home>/atspellar ($XDG_STATE_HOME, else ~/.local/state); empty
/// when no home folder can be found.
std::filesystem::path UserStateFolder(const PlacementFacts& facts);

/// The user's private folder for the backups of in-place saves, used where a
/// file's own folder is open to other users: <UserStateFolder>/SaveBackups;
/// empty when there is no state folder.
std::filesystem::path UserSaveBackupFolder(const PlacementFacts& facts);

/// Hands UserSaveBackupFolder of this process down to the saves of files
/// (SetPrivateBackupFolder); each program calls it at its start.
void UsePrivateSaveBackupFolder();

/// True for the folders a package installs programs into: the bin folder
/// this build installs into, /usr/bin, /usr/local/bin and /bin (compared
/// after resolving links, so /bin matches /usr/bin where one links to the
/// other). Root may write there, yet the files of a user do not belong there.
bool IsSystemProgramFolder(const std::filesystem::path& folder);

/// The running program's file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path CurrentExecutable();

/// AppPathsFor(CurrentExecutable()). Throws std::runtime_error when the
/// running program's file cannot be found.
AppPaths CurrentAppPaths();

/// The settings file that belongs to a program file beside it: its path with
/// the extension replaced by ".ini".
std::filesystem::path SettingsFileNameFor(const std::filesystem::path& executable);

/// The program's version ("1.0.0"), the one the build names.
std::string_view ProgramVersion();

}  // namespace ats
