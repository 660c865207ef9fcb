#include "config/file_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "config/system_text.h"

namespace ats {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

[[noreturn]] void throwFileError(std::string_view what, const std::filesystem::path& path,
                                 int err) {
    throw FileError(FileErrorMessage(what, path, err), err);
}

SaveStepTrace& stepTrace() {
    static SaveStepTrace trace;
    return trace;
}

// Every step whose order makes a save durable goes through here, so a test
// sees the steps that really ran.
void traceStep(std::string_view step, const std::filesystem::path& path) {
    if (stepTrace()) stepTrace()(step, path);
}

}  // namespace

void SetSaveStepTrace(SaveStepTrace trace) {
    stepTrace() = std::move(trace);
}

LeftoverBackupError::LeftoverBackupError(const std::filesystem::path& file,
                                         std::filesystem::path backup)
    : FileError("Файл \"" + file.string() + "\" не сохранён: осталась резервная копия \"" +
                    backup.string() +
                    "\" от прерванного сохранения, и файл может быть испорчен. Сравните их, "
                    "восстановите файл из копии или удалите копию, затем сохраните снова",
                EEXIST),
      backup_(std::move(backup)) {}

std::string FileErrorMessage(std::string_view what, const std::filesystem::path& path, int err) {
    return std::string(what) + " \"" + path.string() + "\": " + ErrnoText(err);
}

bool FileExists(const std::filesystem::path& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::size_t sizeOfOpenFile(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throwFileError("Не удалось прочитать файл", path, errno);
    return st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Reads to the end of the file into `bytes` (a std::string or a ByteBuffer),
// which has room for the size the file had when opened and one byte more: a
// file that did not change is read by one call, and the second finds its end.
// `piece` caps what one call reads; `progress` follows each call.
template <class Bytes, class Progress>
void readToEnd(int fd, const std::filesystem::path& path, Bytes& bytes, std::size_t& used,
               std::size_t piece, Progress&& progress) {
    for (;;) {
        if (used == bytes.size()) bytes.resize(used + (used > (1u << 20) ? used / 2 : (1u << 16)));
        const std::size_t room = bytes.size() - used;
        const ssize_t got = ::read(fd, bytes.data() + used, room < piece ? room : piece);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("Не удалось прочитать файл", path, errno);
        }
        used += static_cast<std::size_t>(got);
        progress(used);
    }
    bytes.resize(used);
}

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("Не удалось открыть файл", path, errno);
    std::string bytes(sizeOfOpenFile(fd.get(), path) + 1, '\0');
    std::size_t used = 0;
    readToEnd(fd.get(), path, bytes, used, bytes.size(), [](std::size_t) {});
    return bytes;
}

ByteBuffer ReadFileBuffer(const std::filesystem::path& path,
                          const std::function<void(const ByteBuffer&, bool)>& progress) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("Не удалось открыть файл", path, errno);
    ByteBuffer bytes;
    // Sized without being written first: the read fills it.
    bytes.resize(sizeOfOpenFile(fd.get(), path) + 1);
    std::size_t used = 0;
    if (!progress) {
        readToEnd(fd.get(), path, bytes, used, bytes.size(), [](std::size_t) {});
        return bytes;
    }
    // The bytes past `used` are not yet read: the callback sees only those read.
    std::size_t room = 0;
    readToEnd(fd.get(), path, bytes, used, std::size_t{256} << 10, [&](std::size_t n) {
        room = bytes.size();
        bytes.resize(n);
        progress(bytes, false);
        bytes.resize(room);
    });
    progress(bytes, true);
    return bytes;
}

namespace {

using Pieces = std::span<const std::string_view>;

std::size_t sizeOf(Pieces content) {
    std::size_t size = 0;
    for (std::string_view p : content) size += p.size();
    return size;
}

// Writes the pieces one after another, as many as one call takes at a time.
bool writeAll(int fd, Pieces content) {
    constexpr int kBatch = 1024;  // IOV_MAX on Linux
    iovec iov[kBatch];
    std::size_t i = 0;     // the piece being written
    std::size_t done = 0;  // bytes of it already written
    for (;;) {
        int n = 0;
        for (std::size_t j = i; j < content.size() && n < kBatch; ++j) {
            const std::size_t from = j == i ? done : 0;
            if (content[j].size() == from) continue;
            iov[n].iov_base = const_cast<char*>(content[j].data() + from);
            iov[n].iov_len = content[j].size() - from;
            ++n;
        }
        if (n == 0) return true;
        const ssize_t put = ::writev(fd, iov, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (auto left = static_cast<std::size_t>(put); i < content.size(); ++i, done = 0) {
            if (left < content[i].size() - done) {
                done += left;
                break;
            }
            left -= content[i].size() - done;
        }
    }
}

ContentProducer producerOf(Pieces content) {
    return [content](const auto& write) { write(content); };
}

// Writes what `produce` makes; `written` gets the number of bytes.
bool writeStep(int fd, const std::filesystem::path& path, const ContentProducer& produce,
               std::size_t& written) {
    traceStep("write", path);
    written = 0;
    int failed = 0;
    produce([&](Pieces batch) {
        if (failed != 0) return;
        if (!writeAll(fd, batch)) {
            failed = errno != 0 ? errno : EIO;
            return;
        }
        written += sizeOf(batch);
    });
    if (failed == 0) return true;
    errno = failed;
    return false;
}

bool syncStep(int fd, const std::filesystem::path& path) {
    traceStep("fsync", path);
    return ::fsync(fd) == 0;
}

// Gives the open file `fd` the name `name`; fails with EEXIST whatever is
// there already (a file, a symbolic link, a dangling one), never following it.
bool linkStep(int fd, const std::filesystem::path& name) {
    traceStep("link", name);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool renameStep(const std::filesystem::path& from, const std::filesystem::path& to) {
    traceStep("rename", to);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void unlinkStep(const std::filesystem::path& path) {
    traceStep("unlink", path);
    ::unlink(path.c_str());
}

void syncFolder(const std::filesystem::path& folder) {
    traceStep("fsync-folder", folder);
    // A folder that cannot be synced (some network file systems) still holds
    // the whole new file.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The file a save writes: what a link points at, not the link itself; a
// dangling link names the file to create.
std::filesystem::path saveTarget(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

// Names of the save's own files beside the target: fixed, so that one left
// by a save that was killed is found and removed by the next.
std::filesystem::path sideFile(const std::filesystem::path& path, const char* kind) {
    return folderOf(path) / ("." + path.filename().string() + kind);
}

// Where an in-place save keeps the old content: beside the file, or, when
// its folder cannot be written, in /tmp. The name is fixed by the file's
// device and inode, which an in-place save keeps, so that a backup left by
// a save through any of the file's names in that folder is found again.
std::vector<std::filesystem::path> backupPlaces(const std::filesystem::path& target,
                                                const struct stat& st) {
    const std::string name =
        "atspellar-save-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".bak";
    return {folderOf(target) / ("." + name), std::filesystem::path("/tmp") / name};
}

std::optional<std::filesystem::path> leftoverBackupOf(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return std::nullopt;
    for (const std::filesystem::path& place : backupPlaces(target, st)) {
        struct stat any {};
        if (::lstat(place.c_str(), &any) == 0) return place;
    }
    return std::nullopt;
}

bool folderRefused(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

// A whole, synced copy of `old` under the backup's name, and that name synced
// into its folder, before the caller changes a byte of the file. The name
// appears only when the copy is complete (an unnamed file, or a temporary
// name, linked to it), so a kill never leaves a partial backup to be taken
// for the good copy, and the link never goes through anything planted there.
std::filesystem::path makeBackup(const std::filesystem::path& target, const struct stat& st,
                                 std::string_view old) {
    for (const std::filesystem::path& name : backupPlaces(target, st)) {
        const std::filesystem::path folder = folderOf(name);
        Fd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        std::string temp;
        if (fd.get() < 0) {
            if (folderRefused(errno)) continue;
            // A file system without unnamed files: an exclusive name of our own.
            temp = name.string() + "-XXXXXX";
            fd = Fd(::mkostemp(temp.data(), O_CLOEXEC | O_NOFOLLOW));
            if (fd.get() < 0) {
                if (folderRefused(errno)) continue;
                throwFileError("Не удалось записать файл", target, errno);
            }
        }
        const auto fail = [&](int err) {
            if (!temp.empty()) ::unlink(temp.c_str());
            if (err == EEXIST) throw LeftoverBackupError(target, name);
            throwFileError("Не удалось записать файл", target, err);
        };
        std::size_t written = 0;
        if (!writeStep(fd.get(), name, producerOf(Pieces(&old, 1)), written) ||
            !syncStep(fd.get(), name))
            fail(errno);
        if (!linkStep(fd.get(), name)) fail(errno);
        if (!temp.empty()) ::unlink(temp.c_str());
        syncFolder(folder);
        return name;
    }
    throwFileError("Не удалось записать файл", target, EACCES);
}

// A new file of our own in the target's folder holding `bytes` with the old
// file's owner, group and mode, renamed over the target. Returns false, with
// nothing changed, when this way is not open (the folder cannot be written,
// the owner cannot be kept); throws when the write itself fails.
bool replaceByRename(const std::filesystem::path& path, const ContentProducer& bytes,
                     const struct stat* old) {
    const auto folder = folderOf(path);
    const std::filesystem::path temp = sideFile(path, ".save-tmp");
    ::unlink(temp.c_str());  // left by a save that was killed after naming it

    // An unnamed file, made visible only once it is complete: a save killed
    // before that leaves nothing behind.
    Fd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    bool named = false;
    if (fd.get() < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
        // A file system without unnamed files: a named one instead.
        Fd namedFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (namedFd.get() < 0) {
            if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
            throwFileError("Не удалось записать файл", path, errno);
        }
        named = true;
        fd = Fd(namedFd.release());
    }
    const auto fail = [&](int err) {
        if (named) ::unlink(temp.c_str());
        throwFileError("Не удалось записать файл", path, err);
    };
    mode_t mode;
    if (old != nullptr) {
        // Another owner or group that cannot be given is no reason to fail:
        // the file is then written in place, keeping them.
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
            ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            if (named) ::unlink(temp.c_str());
            return false;
        }
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) fail(errno);
    std::size_t written = 0;
    try {
        if (!writeStep(fd.get(), temp, bytes, written)) fail(errno);
    } catch (const FileError&) {
        throw;
    } catch (...) {
        // The content could not be made: the half-written file goes.
        if (named) ::unlink(temp.c_str());
        throw;
    }
    if (!syncStep(fd.get(), temp)) fail(errno);
    if (!named) {
        if (!linkStep(fd.get(), temp)) fail(errno);
        named = true;
    }
    if (::close(fd.release()) != 0) fail(errno);
    if (!renameStep(temp, path)) fail(errno);
    syncFolder(folder);
    return true;
}

// Writes `content` over the open file from its start, cutting what is
// left over, and syncs it.
bool overwrite(int fd, const std::filesystem::path& path, const ContentProducer& content) {
    std::size_t written = 0;
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeStep(fd, path, content, written) &&
           ::ftruncate(fd, static_cast<off_t>(written)) == 0 && syncStep(fd, path);
}

void dropBackup(const std::filesystem::path& backup) {
    unlinkStep(backup);
    syncFolder(folderOf(backup));
}

// Writes into the file itself, keeping its identity (links, owner, group,
// mode). Until the new content is whole and synced, the old one is kept in a
// backup that is itself whole and synced before the file is opened for
// writing: a failure puts the old content back, and a kill leaves the backup
// for the next save to find.
void writeInPlace(const std::filesystem::path& path, const struct stat& st,
                  const ContentProducer& bytes) {
    const std::string old = ReadWholeFile(path);
    const std::filesystem::path backup = makeBackup(path, st, old);
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        dropBackup(backup);
        throwFileError("Не удалось записать файл", path, err);
    }
    bool done = false;
    int err = 0;
    try {
        done = overwrite(fd.get(), path, bytes);
        err = errno;
    } catch (...) {
        // The content could not be made: the old one goes back as after a
        // failed write, and the backup stays if even that fails.
        const std::string_view oldContent = old;
        if (overwrite(fd.get(), path, producerOf(Pieces(&oldContent, 1)))) dropBackup(backup);
        throw;
    }
    if (!done) {
        // The old content is no longer than what was there, so it fits again;
        // the backup stays if even that fails.
        const std::string_view oldContent = old;
        if (!overwrite(fd.get(), path, producerOf(Pieces(&oldContent, 1))))
            throw FileError(FileErrorMessage("Не удалось записать файл", path, err) +
                                "; прежний текст сохранён в \"" + backup.string() + "\"",
                            err);
        dropBackup(backup);
        throwFileError("Не удалось записать файл", path, err);
    }
    dropBackup(backup);
}

}  // namespace

void SaveFile(const std::filesystem::path& given, std::string_view bytes) {
    SaveFile(given, Pieces(&bytes, 1));
}

void SaveFile(const std::filesystem::path& given, std::span<const std::string_view> bytes) {
    SaveFile(given, producerOf(bytes));
}

void SaveFile(const std::filesystem::path& given, const ContentProducer& bytes) {
    const std::filesystem::path path = saveTarget(given);
    // Whatever way this save would take, the file may be the mixed text of
    // an interrupted one, and the backup its only whole copy.
    if (const auto leftover = leftoverBackupOf(path)) throw LeftoverBackupError(path, *leftover);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) throwFileError("Не удалось записать файл", path, errno);
        if (!replaceByRename(path, bytes, nullptr))
            throwFileError("Не удалось записать файл", path, EACCES);
        return;
    }
    if (S_ISDIR(st.st_mode)) throwFileError("Не удалось записать файл", path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError("Не удалось записать файл \"" + path.string() +
                            "\": это не обычный файл (канал, устройство или сокет)",
                        EINVAL);
    // A file nobody may write, or one the system keeps from change, is left
    // as it is, even for an administrator who could replace it.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
        throw FileError(
            "Не удалось записать файл \"" + path.string() + "\": файл доступен только для чтения",
            EACCES);
    {
        Fd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        int flags = 0;
        if (probe.get() >= 0 && ::ioctl(probe.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
            throw FileError(
                "Не удалось записать файл \"" + path.string() + "\": файл защищён от изменения",
                EPERM);
    }
    if (st.st_nlink == 1 && replaceByRename(path, bytes, &st)) return;
    writeInPlace(path, st, bytes);
}

std::vector<std::filesystem::path> SaveBackupPlaces(const std::filesystem::path& path) {
    const std::filesystem::path target = saveTarget(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return {};
    return backupPlaces(target, st);
}

std::optional<std::filesystem::path> LeftoverSaveBackup(const std::filesystem::path& path) {
    return leftoverBackupOf(saveTarget(path));
}

bool IsOwnSaveBackup(const std::filesystem::path& backup) {
    struct stat st {};
    return ::lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void RestoreSaveBackup(const std::filesystem::path& given) {
    const std::filesystem::path path = saveTarget(given);
    const auto backup = leftoverBackupOf(path);
    if (!backup) return;
    // Only a regular file is a backup of ours: never read through a link.
    Fd in(::open(backup->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw FileError("Не удалось прочитать файл \"" + backup->string() +
                            "\": это не резервная копия (не обычный файл)",
                        EINVAL);
    // In a shared folder, or in /tmp, another user may have put a file there.
    if (st.st_uid != ::geteuid())
        throw FileError("Файл \"" + backup->string() +
                            "\" не восстановлен в файл: это не резервная копия (его владелец — "
                            "другой пользователь)",
                        EPERM);
    std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    readToEnd(in.get(), *backup, content, used, content.size(), [](std::size_t) {});
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) throwFileError("Не удалось записать файл", path, errno);
    const std::string_view whole = content;
    if (!overwrite(fd.get(), path, producerOf(Pieces(&whole, 1))))
        throwFileError("Не удалось записать файл", path, errno);
    dropBackup(*backup);
}

void ReplaceFileAtomically(std::filesystem::path path, std::string_view bytes) {
    // The registry store's value files are the store's own: like a registry
    // value, one is replaced whatever its mode.
    path = saveTarget(path);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!replaceByRename(path, producerOf(Pieces(&bytes, 1)), exists ? &st : nullptr))
        throwFileError("Не удалось записать файл", path, EACCES);
}

}  // namespace ats
