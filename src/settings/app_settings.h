#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The program's own settings file beside the executable. There is no cache:
// every operation reads the file anew and every write replaces it whole
// (atomically), so two running copies never leave a torn file; the last
// writer's view wins. The file's text is CP1251, but what it keeps are names
// of the system (file paths, connect strings, the user name): they come and
// go here as the system's text (UTF-8), and one that CP1251 cannot hold is
// left out of the file, never written with a substituted character.
namespace ats::settings {

/// The connection history of the database panel. The password is never part of it.
struct DbHistory {
    std::string user;               ///< `DBUser`
    std::string text;               ///< `DB0`: the connection-string box's text
    std::vector<std::string> list;  ///< `DB1`, `DB2`, ...: most recently used first
};

/// Reads `DBHistory`: numbered keys from DB1 up to the first missing number,
/// empty values skipped. A missing file or section gives an empty history.
DbHistory LoadDbHistory(const std::filesystem::path& settingsFile);

/// Rewrites `DBHistory` (DBUser, DB0, DB1...) and saves the file; entries
/// CP1251 cannot hold are left out (renumbered without gaps). Throws
/// std::runtime_error with the system's message when it cannot be written.
void SaveDbHistory(const std::filesystem::path& settingsFile, const DbHistory& history);

/// The recent files for the submenu: non-empty values of File0, File1, ...
/// up to the first missing number, newest (highest number) first.
std::vector<std::string> LoadRecentFiles(const std::filesystem::path& settingsFile);

/// Most entries the list keeps after an addition.
inline constexpr std::size_t kMaxRecentFiles = 20;

/// Adds `name` as the newest recent file: with 20 or more values the oldest
/// is dropped, an equal value in any letter case (Latin and Cyrillic) is
/// removed, and the values are rewritten as File0, File1, ... without gaps.
/// A path CP1251 cannot hold is not added and the file is left untouched:
/// returns false. Throws std::runtime_error when the file cannot be written.
bool AddRecentFile(const std::filesystem::path& settingsFile, std::string_view path);

/// Removes the `RecentFiles` section. Throws when the file cannot be written.
void ClearRecentFiles(const std::filesystem::path& settingsFile);

/// Where the window was left, kept in `Window`, a section of its own that
/// nothing else of the file reads: the window's frame and docks as Qt
/// saves them (Base64), the page shown, the folder of the file last
/// chosen in a file dialog (the system's text), and the screen the frame
/// was made on (its name and geometry as the window describes it).
struct WindowPlaces {
    std::string geometry;  ///< `Geometry`
    std::string state;     ///< `State`
    int page = -1;         ///< `Page`; -1 when not kept
    std::string folder;    ///< `Folder`
    std::string screen;    ///< `Screen`; empty when not kept
};

/// Reads `Window`; what is missing or unreadable stays empty (-1).
WindowPlaces LoadWindowPlaces(const std::filesystem::path& settingsFile);

/// Rewrites `Window`, leaving every other section as it is; a folder or a
/// screen CP1251 cannot hold is left out. Throws std::runtime_error when the file cannot
/// be written.
void SaveWindowPlaces(const std::filesystem::path& settingsFile, const WindowPlaces& places);

/// `ATSFile` of `Initialization`, read with the private-profile rules;
/// empty when the file or key is missing.
std::string ReadStartupFile(const std::filesystem::path& settingsFile);

/// How many seconds a connect waits for a server when nothing else is said:
/// the window's when `ConnectTimeout` of `Database` gives no positive
/// number, the command-line tool's without --timeout.
inline constexpr int kDefaultConnectTimeout = 15;
/// `ConnectTimeout` of `Database`, or kDefaultConnectTimeout.
int ReadConnectTimeout(const std::filesystem::path& settingsFile);

/// How many seconds the command-line tool lets one call to the database
/// server go without an answer when no --timeout is given; a call that takes
/// longer is cancelled and the command fails. Every call of a long update
/// or of a large store returns long before this, so only a server that has
/// stopped answering meets it.
inline constexpr int kDefaultCallTimeout = 60;
/// `CallTimeout` of `Database`, or kDefaultCallTimeout when it gives no
/// positive number.
int ReadCallTimeout(const std::filesystem::path& settingsFile);

/// The log server's initialisation string: the value of the key named after
/// the module (the system's file name) in `Debug`; empty when absent, and
/// for a module name CP1251 cannot hold (it can have no key there).
std::string ReadLogServerSetting(const std::filesystem::path& settingsFile,
                                 std::string_view moduleFileName);

/// A key of a section the registry stores name their roots in, as written
/// (CP1251), with the private-profile rules; empty when absent.
std::string ReadRegistrySetting(const std::filesystem::path& settingsFile,
                                const std::string& section, const std::string& key);

}  // namespace ats::settings
