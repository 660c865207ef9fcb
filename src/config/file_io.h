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

/// A save refused because a backup left by an interrupted save of the same
/// file still exists: the file itself may hold a mix of old and new text,
/// and the backup may be the last whole copy. Neither is touched.
class LeftoverBackupError : public FileError {
public:
    LeftoverBackupError(const std::filesystem::path& file, std::filesystem::path backup);
    const std::filesystem::path& backup() const { return backup_; }

private:
    std::filesystem::path backup_;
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
///   a backup (beside it or in /tmp) that puts it back on failure;
/// - a file nobody may write (no write permission, read-only mode even for
///   root, immutable), a directory, a FIFO, a device or a socket is refused
///   and left untouched.
/// A symbolic link is followed to its target; a dangling one creates it.
/// The in-place way keeps a whole, synced copy of the old content as its
/// backup before the first byte of the file changes; the backup's name
/// appears only once the copy is whole, never through a link or over an
/// existing file, and goes when the new content is whole and synced. A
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

/// Where an in-place save of the existing file keeps its backup, in the order
/// tried: ".atspellar-save-DEV-INODE.bak" beside it, and
/// "/tmp/atspellar-save-DEV-INODE.bak" when its folder cannot be written.
/// Empty when the file does not exist.
std::vector<std::filesystem::path> SaveBackupPlaces(const std::filesystem::path& path);

/// The backup an interrupted in-place save of the file left behind (beside
/// it, or in /tmp when its folder could not be written), or nothing. While it
/// exists the file may be a mix of old and new text; the backup is whole.
std::optional<std::filesystem::path> LeftoverSaveBackup(const std::filesystem::path& path);

/// True when `backup` is a regular file owned by the user this process runs
/// as: a copy a save of this user made. Anything else at a backup's name was
/// put there by someone else and is never taken for the file's content.
bool IsOwnSaveBackup(const std::filesystem::path& backup);

/// Puts the content of the leftover backup back into the file, in place (its
/// links, owner, group and mode stay), synced, and then removes the backup.
/// Nothing happens when there is none. Throws FileError; the backup stays
/// whenever the file could not be written whole, or is not IsOwnSaveBackup.
void RestoreSaveBackup(const std::filesystem::path& path);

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
