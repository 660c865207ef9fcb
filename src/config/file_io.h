#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/byte_buffer.h"

// File names are the operating system's own (bytes as the system gives
// them, UTF-8 on Linux), from where they enter to where a file is opened:
// they never pass through code page 1251. Messages of the exceptions raised
// here, as of every exception in this program, are UTF-8 and Russian.
namespace ats {

/// What a missing file is reported as, above its path (UTF-8).
inline constexpr std::string_view kFileNotFoundText = "Файл не найден!";

/// A failed file operation: the Russian message and the errno of the step
/// that failed.
class FileError : public std::runtime_error {
public:
    FileError(std::string message, int err) : std::runtime_error(std::move(message)), err_(err) {}
    int error() const { return err_; }

private:
    int err_;
};

/// A backup of an in-place save that was left behind (LeftoverSaveBackup).
struct SaveBackup {
    std::filesystem::path path;
    /// True when the backup's name records the file's stamp (its birth time
    /// or generation), so it was made of this very file. False when it was
    /// found by device and inode alone (a file system that keeps no stamp, or
    /// a backup of the earlier name form): a file made later in the place of
    /// a deleted one may have inherited it, so both texts should be compared
    /// before it is put back.
    bool stamped = true;
    bool operator==(const SaveBackup&) const = default;
};

/// A save refused because a backup left by an interrupted save of the same
/// file still exists: the file itself may hold a mix of old and new text,
/// and the backup may be the last whole copy. Neither is touched.
class LeftoverBackupError : public FileError {
public:
    LeftoverBackupError(const std::filesystem::path& file, SaveBackup backup);
    const SaveBackup& backup() const { return backup_; }

private:
    SaveBackup backup_;
};

/// True when a regular file (or a link to one) exists at the path.
bool FileExists(const std::filesystem::path& path);

/// The whole file. Throws std::runtime_error with the system's message.
std::string ReadWholeFile(const std::filesystem::path& path);

/// The whole file in a buffer of its own, sized once for the size the file
/// has when opened (growing while the file does). With `progress` the file is
/// read in pieces small enough to stay in the processor's cache, and
/// `progress` is called after each with the bytes so far (the buffer may move
/// between calls) and whether the end was reached, so a reader can go over
/// each piece while it is still there. Throws like readWholeFile.
ByteBuffer ReadFileBuffer(
    const std::filesystem::path& path,
    const std::function<void(const ByteBuffer& bytes, bool atEnd)>& progress = nullptr);

/// Saves `bytes` as the file's content the way a careful editor does, so that
/// no failure and no interruption leaves anything but the whole old or the
/// whole new content, and the file stays the one it was:
/// - a regular file with one link whose owner, group and mode can be kept, in
///   a folder that can be written (and a file that does not exist yet): a new
///   file is written beside it (unnamed until complete), given the old
///   owner, group and mode, flushed and renamed over it;
/// - otherwise (several links, an owner that cannot be given, a folder that
///   cannot be written) the file is written in place, with its old content in
///   a backup (SaveBackupPlaces) that puts it back on failure;
/// - a file nobody may write (no write permission, read-only mode even for
///   root, immutable), a directory, a FIFO, a device or a socket is refused
///   and left untouched.
/// A symbolic link is followed to its target; a dangling one creates it.
/// The in-place way keeps a whole, synced copy of the old content as its
/// backup before the first byte of the file changes; the backup's name
/// appears only once the copy is whole, never through a link or over an
/// existing file, and goes when the new content is whole and synced; what
/// is found at that name and is not this user's backup (a link, another
/// user's file) is left as it is, and the backup goes to the next place. A
/// backup left by an interrupted save (LeftoverSaveBackup) stops every later
/// save of the file with LeftoverBackupError, leaving both as they are.
/// Throws FileError with a Russian message naming the file and the reason.
void SaveFile(const std::filesystem::path& path, std::string_view bytes);

/// As SaveFile(path, bytes) with the content given as pieces written one
/// after another, so that a text need not be gathered into one buffer first.
void SaveFile(const std::filesystem::path& path, std::span<const std::string_view> bytes);

/// Hands the pieces of a content to `write`, in order, a batch at a time;
/// a batch need stay valid only during its call.
using ContentProducer =
    std::function<void(const std::function<void(std::span<const std::string_view> batch)>& write)>;

/// As SaveFile(path, bytes) with the content made while it is written, so
/// that neither the text nor the list of its pieces is ever held whole.
/// `produce` runs once; an exception from it fails the save as a failed
/// write does, leaving the previous file whole.
void SaveFile(const std::filesystem::path& path, const ContentProducer& produce);

/// Where an in-place save keeps the old content of a file, and where a
/// leftover backup is looked for. A backup is a file of the program's own,
/// and the only whole copy while the file itself may be half written, so it
/// is kept only where no other user can put or replace a file:
/// - beside the file, when its folder is owned by this user or by root and
///   neither its group nor others may write there (with an access control
///   list, the group bits are the mask of every named user and group, so a
///   folder shared through one counts as writable by others); a sticky
///   folder such as /tmp is writable by others and never holds a backup;
/// - otherwise in the user's private folder (SetPrivateBackupFolder), made
///   with mode 0700 when missing, and used only while it is a real folder
///   (not a link) owned by this user that neither group nor others may
///   write. When neither place can take the backup the save fails, naming
///   why, and the file is not touched.
/// The backup's name records whose it is and which file it copies:
/// "atspellar-save-UID-DEV-INODE-STAMP.bak" (with a leading dot beside the
/// file), STAMP being the file's birth time ("b" seconds "." nanoseconds,
/// from statx) or, where the file system keeps no birth time, its
/// generation ("g" number, FS_IOC_GETVERSION), or "none" where it keeps
/// neither. Device and inode are kept by an in-place save and shared by every
/// hard link, so a save through any name of the file finds the backup; the
/// stamp is not shared by a later file that is given the same inode.
/// The places in the order tried; empty when the file does not exist.
std::vector<std::filesystem::path> SaveBackupPlaces(const std::filesystem::path& path);

/// The folder an in-place save uses for its backup when the file's own folder
/// is not fit for one (SaveBackupPlaces), normally
/// <state home>/atspellar/SaveBackups, set by each program at its start. A
/// relative or empty path means none: such a save then fails, saying so.
void SetPrivateBackupFolder(std::filesystem::path folder);

/// The backup an interrupted in-place save of the file left behind, or
/// nothing. While it exists the file may be a mix of old and new text; the
/// backup is whole. Only a regular file owned by this user, in one of the
/// places of SaveBackupPlaces, under this file's name of it is found: one of
/// another user, one in a folder other users may write (/tmp among them),
/// and one with another file's stamp are not this file's backup. Where the
/// file system keeps no stamp, the backup of the inode is found (stamped
/// false). A backup of the earlier name form, ".atspellar-save-DEV-INODE.bak"
/// beside the file, is found as not stamped, unless it was made before the
/// file was born (then it copies an earlier file of that inode); one of that
/// form in /tmp is never looked at.
std::optional<SaveBackup> LeftoverSaveBackup(const std::filesystem::path& path);

/// True when `backup` is a regular file owned by the user this process runs
/// as, in a folder no other user may write (see SaveBackupPlaces): a copy a
/// save of this user made. Anything else at a backup's name was put there by
/// someone else and is never taken for the file's content.
bool IsOwnSaveBackup(const std::filesystem::path& backup);

/// Puts the content of the leftover backup back into the file, in place (its
/// links, owner, group and mode stay), synced, and then removes the backup.
/// Nothing happens when there is none. Throws FileError; the backup stays
/// whenever the file could not be written whole, or is not IsOwnSaveBackup.
void RestoreSaveBackup(const std::filesystem::path& path);

/// Up to `limit` bytes from the start of the regular file (a link is
/// followed): enough to show what a file holds. Throws FileError.
std::string ReadFileStart(const std::filesystem::path& path, std::size_t limit);

/// The file-system steps of saves as they happen ("write", "fsync",
/// "link", "rename", "fsync-folder", "unlink", each with the path it acts
/// on), for tests of their order; empty to stop. Not for concurrent saves.
using SaveStepTrace = std::function<void(std::string_view step, const std::filesystem::path& path)>;
void SetSaveStepTrace(SaveStepTrace trace);

/// Replaces the file with `bytes` by a new file renamed over it, keeping its
/// permissions but not its identity, whatever its mode: for files that are
/// the program's own (the registry store's values). On any failure the old
/// file is left whole. Throws FileError.
void ReplaceFileAtomically(std::filesystem::path path, std::string_view bytes);

/// The message for a failed file operation: `what` "path": the system's
/// reason in Russian, e.g. Не удалось записать файл "a.def": Отказано в доступе.
std::string FileErrorMessage(std::string_view what, const std::filesystem::path& path, int err);

}  // namespace ats
