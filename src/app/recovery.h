#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The copy of a configuration with unsaved changes that the window keeps
// while it works, so that a crash, a kill or a lost session loses no work.
// One copy per running window, named after its process; a copy whose process
// is gone was left by a crash.
namespace ats::gui {

struct RecoveryCopy {
    /// What Save would go to: a file path or an office identifier, as the
    /// window names it (the system's bytes); empty for a new configuration.
    std::string name;
    bool fromDatabase = false;
    /// The configuration's text (CP1251).
    std::string text;
};

/// The per-user folder of the copies: <state home>/atspellar/Recovery
/// ($XDG_STATE_HOME, else ~/.local/state), or beside the program when there
/// is no home at all.
std::filesystem::path RecoveryFolder(const std::filesystem::path& programFolder);

/// This process's copy in `folder`.
std::filesystem::path OwnRecoveryFile(const std::filesystem::path& folder);

/// Writes the copy whole or not at all (a new file renamed into place),
/// creating the folder (mode 0700: it holds configurations) as needed.
void WriteRecoveryCopy(const std::filesystem::path& file, const RecoveryCopy& copy);

/// Reads a copy; nothing when the file is not one.
std::optional<RecoveryCopy> ReadRecoveryCopy(const std::filesystem::path& file);

/// The copies in `folder` whose windows are gone (crashed or killed), oldest first.
std::vector<std::filesystem::path> LeftRecoveryCopies(const std::filesystem::path& folder);

}  // namespace ats::gui
