#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/save_guards.h"
#include "config/opened_configuration.h"

// The copy of a configuration with unsaved changes that the window keeps
// while it works, so that a crash, a kill or a lost session loses no work.
// One copy per running window, named after its process; a copy whose process
// is gone was left by a crash.
//
// A copy is restored as the configuration it was, so it is trusted only from
// a folder nobody else can write into, and only when it is the user's own
// regular file; every step goes through a descriptor of that folder and
// never follows a link at a copy's name.
namespace ats::gui {

struct RecoveryCopy {
    /// What Save would go to: a file path or an office identifier, as the
    /// window names it (the system's bytes); empty for a new configuration.
    std::string name;
    bool fromDatabase = false;
    /// The connect string of the database the configuration came from or
    /// was stored into last; empty for a file's or a new one.
    std::string database;
    /// The configuration's text (CP1251).
    std::string text;
    /// What the lost window's saves compared with: the file and the stored
    /// texts as they were when it read or wrote them. Nothing for a copy of
    /// the first format, which did not record it.
    std::optional<GuardBase> base;
    /// When the window's process started (ProcessStart): a running process
    /// of the copy's number that started at another time is another
    /// process, and the copy was left. Empty when not recorded.
    std::string process;
};

/// When the process of that number started, as "BOOT-ID TICKS" (the boot it
/// runs in and its start in clock ticks since then), which no other process
/// shares; nothing when /proc does not tell.
std::optional<std::string> ProcessStart(pid_t pid);

/// The copy of the configuration as it is: what Save would go to, where it
/// came from, its tables written into its open document, `base`, and the
/// start of this process.
RecoveryCopy RecoveryCopyOf(const OpenedConfiguration& config, std::optional<GuardBase> base);

/// The folder cannot hold copies: the message says which and why (Russian).
class UntrustedRecoveryFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The per-user folder of the copies: <state home>/atspellar/Recovery
/// ($XDG_STATE_HOME, else ~/.local/state), or beside the program when there
/// is no home at all.
std::filesystem::path RecoveryFolder(const std::filesystem::path& programFolder);

/// This process's copy in `folder`.
std::filesystem::path OwnRecoveryFile(const std::filesystem::path& folder);

/// Why copies cannot be kept in or taken from `folder` (a Russian sentence
/// naming it), or nothing when they can: the folder is missing (it is made
/// when the first copy is written) or is a real folder, not a link, owned
/// by this user and not writable by group or others. Changes nothing.
std::optional<std::string> RecoveryFolderProblem(const std::filesystem::path& folder);

/// Writes the copy whole or not at all: a new 0600 file of this user's,
/// renamed over whatever has the name (a link there is replaced, never
/// followed). Makes the folder (mode 0700) when it is missing; a folder that
/// RecoveryFolderProblem refuses raises UntrustedRecoveryFolder and is left
/// as it is. Other failures raise std::runtime_error.
void WriteRecoveryCopy(const std::filesystem::path& file, const RecoveryCopy& copy);

/// Reads a copy; nothing when the file is not one, is not this user's own
/// regular file (a link is not followed), or lies in a folder that
/// RecoveryFolderProblem refuses.
std::optional<RecoveryCopy> ReadRecoveryCopy(const std::filesystem::path& file);

/// Removes a copy from its folder (the name itself, whatever it is), when
/// the folder is one RecoveryFolderProblem accepts.
void RemoveRecoveryCopy(const std::filesystem::path& file);

/// The copies in `folder` whose windows are gone (crashed or killed), oldest
/// first: this user's own regular files only. A window is gone when no
/// process has its number, when that process has ended (a zombie), or when
/// the copy records a start other than that process's. Nothing when the folder is
/// missing or refused by RecoveryFolderProblem.
std::vector<std::filesystem::path> LeftRecoveryCopies(const std::filesystem::path& folder);

/// A copy's bytes, and back (nothing when the bytes are not a copy). Both
/// formats are read; the second, written here, records the base.
std::string ProduceRecoveryCopy(const RecoveryCopy& copy);
std::optional<RecoveryCopy> ParseRecoveryCopy(std::string_view bytes);

}  // namespace ats::gui
