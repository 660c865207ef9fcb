#include "config/file_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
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

LeftoverBackupError::LeftoverBackupError(const std::filesystem::path& file, SaveBackup backup)
    : FileError("Файл \"" + file.string() + "\" не сохранён: осталась резервная копия \"" +
                    backup.path.string() +
                    "\" от прерванного сохранения, и файл может быть испорчен. " +
                    (backup.stamped ? ""
                                    : "Копия найдена только по номеру файла на диске и может быть "
                                      "копией другого, уже удалённого файла. ") +
                    "Сравните их, восстановите файл из копии или удалите копию, затем сохраните "
                    "снова",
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

// Gives the open file `fd` the name `name` in the folder `dir`; fails with
// EEXIST whatever is there already (a file, a symbolic link, a dangling one),
// never following it. `traced` is the name's whole path.
bool linkStep(int fd, int dir, const std::string& name, const std::filesystem::path& traced) {
    traceStep("link", traced);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool linkStep(int fd, const std::filesystem::path& name) {
    return linkStep(fd, AT_FDCWD, name.string(), name);
}

bool renameStep(const std::filesystem::path& from, const std::filesystem::path& to) {
    traceStep("rename", to);
    return ::rename(from.c_str(), to.c_str()) == 0;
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

// What ties a backup to one file: device and inode, which an in-place save
// keeps and every hard link shares, and a stamp that a file given the inode
// of a deleted one does not share.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    // The birth time, else the generation; empty where neither is kept.
    std::string stamp;
    std::optional<statx_timestamp> birth;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& target) {
    struct statx sx {};
    if (::statx(AT_FDCWD, target.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &sx) != 0)
        return std::nullopt;
    FileIdentity id;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        id.birth = sx.stx_btime;
        const std::string ns = std::to_string(sx.stx_btime.tv_nsec);
        id.stamp = "b" + std::to_string(sx.stx_btime.tv_sec) + "." +
                   std::string(ns.size() < 9 ? 9 - ns.size() : 0, '0') + ns;
    } else if (S_ISREG(sx.stx_mode)) {
        Fd fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        int generation = 0;  // the kernel writes an int, whatever the request's size says
        if (fd.get() >= 0 && ::ioctl(fd.get(), FS_IOC_GETVERSION, &generation) == 0)
            id.stamp = "g" + std::to_string(static_cast<unsigned>(generation));
    }
    return id;
}

constexpr std::string_view kBackupPrefix = "atspellar-save-";

// The owner is in the name, so that two users' backups of one file never
// meet; a leading dot keeps one beside the file out of listings.
std::string backupName(const FileIdentity& id, bool beside) {
    return std::string(beside ? "." : "") + std::string(kBackupPrefix) +
           std::to_string(::geteuid()) + "-" + std::to_string(id.dev) + "-" +
           std::to_string(id.ino) + "-" + (id.stamp.empty() ? "none" : id.stamp) + ".bak";
}

// The name backups had before they recorded owner and stamp.
std::string earlierBackupName(const FileIdentity& id) {
    return "." + std::string(kBackupPrefix) + std::to_string(id.dev) + "-" +
           std::to_string(id.ino) + ".bak";
}

std::filesystem::path& privateBackupFolder() {
    static std::filesystem::path folder;
    return folder;
}

// A folder that may hold backups, kept open so that every step acts in the
// folder that was checked, whatever is renamed meanwhile.
struct Place {
    Fd dir;
    std::filesystem::path path;
    bool beside = false;
};

// No user but this one (and root, when `rootToo`) may create, rename or
// remove files there. The group bits are also the mask of an access control
// list, so any named user or group that may write shows there.
bool closedToOthers(const struct stat& st, bool rootToo) {
    return S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || (rootToo && st.st_uid == 0)) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<Place> refuse(std::string* why, std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return std::nullopt;
}

std::optional<Place> besidePlace(const std::filesystem::path& target, std::string* why) {
    const std::filesystem::path folder = folderOf(target);
    Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0)
        return refuse(why, "папка файла \"" + folder.string() + "\": " + ErrnoText(errno));
    if (!closedToOthers(st, true))
        return refuse(why,
                      "в папку файла \"" + folder.string() + "\" могут писать другие пользователи");
    return Place{std::move(dir), folder, true};
}

std::optional<Place> privatePlace(bool create, std::string* why) {
    const std::filesystem::path& folder = privateBackupFolder();
    if (folder.empty()) return refuse(why, "личная папка для резервных копий не задана");
    if (create) {
        // Each missing folder on the way is made 0700, as the base-directory
        // rules ask of the state home; whatever exists is left as it is. Made
        // here, the mode is ours to set whatever the umask.
        std::filesystem::path made;
        for (const std::filesystem::path& part : folder) {
            made /= part;
            if (::mkdir(made.c_str(), 0700) != 0) continue;
            // Through the folder itself: a link put at its name meanwhile
            // never passes the mode on to something else.
            Fd dir(::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (dir.get() >= 0) ::fchmod(dir.get(), 0700);
        }
    }
    const std::string unfit = "личная папка для резервных копий \"" + folder.string() + "\" ";
    Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return refuse(why, unfit + "не используется: это не папка, а ссылка или файл");
        return refuse(why, unfit + "недоступна: " + ErrnoText(errno));
    }
    if (!closedToOthers(st, false))
        return refuse(why, unfit +
                               "не используется: её владелец — другой пользователь, или в неё "
                               "могут писать другие");
    return Place{std::move(dir), folder, false};
}

// A regular file of this user at `name`: a backup of ours. A link, a folder
// or another user's file is never taken for one.
bool ownBackupAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// True when the file at `name` came into being before the file of `id`, so
// that it cannot be a copy of it: it belongs to an earlier file of that inode.
bool bornBefore(int dir, const std::string& name, const FileIdentity& id) {
    struct statx sx {};
    if (!id.birth ||
        ::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) !=
            0 ||
        (sx.stx_mask & STATX_BTIME) == 0)
        return false;
    return sx.stx_btime.tv_sec < id.birth->tv_sec ||
           (sx.stx_btime.tv_sec == id.birth->tv_sec && sx.stx_btime.tv_nsec < id.birth->tv_nsec);
}

// A backup where it lies: its folder held open, and its name there.
struct Backup {
    Place place;
    std::string name;
    SaveBackup found;
};

std::optional<Backup> leftoverBackupOf(const std::filesystem::path& target) {
    const std::optional<FileIdentity> id = identityOf(target);
    if (!id) return std::nullopt;
    std::optional<Place> beside = besidePlace(target, nullptr);
    std::optional<Place> own = privatePlace(false, nullptr);
    for (std::optional<Place>* place : {&beside, &own}) {
        if (!*place) continue;
        const std::string name = backupName(*id, (*place)->beside);
        if (!ownBackupAt((*place)->dir.get(), name)) continue;
        const std::filesystem::path path = (*place)->path / name;
        return Backup{std::move(**place), name, {path, !id->stamp.empty()}};
    }
    if (beside) {
        const std::string name = earlierBackupName(*id);
        if (ownBackupAt(beside->dir.get(), name) && !bornBefore(beside->dir.get(), name, *id)) {
            const std::filesystem::path path = beside->path / name;
            return Backup{std::move(*beside), name, {path, false}};
        }
    }
    return std::nullopt;
}

bool folderRefused(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

void syncFolder(const Place& place) {
    traceStep("fsync-folder", place.path);
    Fd dir(::openat(place.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// A whole, synced copy of `old` under the backup's name, and that name synced
// into its folder, before the caller changes a byte of the file. The name
// appears only when the copy is complete (an unnamed file, or a temporary
// name, linked to it), so a kill never leaves a partial backup to be taken
// for the good copy, and the link never goes through anything planted there.
Backup makeBackup(const std::filesystem::path& target, const FileIdentity& id,
                  std::string_view old) {
    std::string reasons;
    const auto note = [&reasons](const std::string& reason) {
        reasons += (reasons.empty() ? "" : "; ") + reason;
    };
    for (const bool beside : {true, false}) {
        std::string why;
        std::optional<Place> place = beside ? besidePlace(target, &why) : privatePlace(true, &why);
        if (!place) {
            note(why);
            continue;
        }
        const std::string name = backupName(id, beside);
        const std::filesystem::path path = place->path / name;
        const std::string closed =
            (beside ? "папка файла \"" : "личная папка для резервных копий \"") +
            place->path.string() + "\" недоступна для записи";
        Fd fd(::openat(place->dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        std::string temp;
        if (fd.get() < 0) {
            if (folderRefused(errno)) {
                note(closed);
                continue;
            }
            // A file system without unnamed files: an exclusive name of our own.
            temp = path.string() + "-XXXXXX";
            fd = Fd(::mkostemp(temp.data(), O_CLOEXEC | O_NOFOLLOW));
            if (fd.get() < 0) {
                if (folderRefused(errno)) {
                    note(closed);
                    continue;
                }
                throwFileError("Не удалось записать файл", target, errno);
            }
        }
        const auto discard = [&temp] {
            if (!temp.empty()) ::unlink(temp.c_str());
        };
        std::size_t written = 0;
        if (!writeStep(fd.get(), path, producerOf(Pieces(&old, 1)), written) ||
            !syncStep(fd.get(), path)) {
            const int err = errno;
            discard();
            throwFileError("Не удалось записать файл", target, err);
        }
        if (!linkStep(fd.get(), place->dir.get(), name, path)) {
            const int err = errno;
            discard();
            if (err != EEXIST) throwFileError("Не удалось записать файл", target, err);
            // A copy of ours, from a save of this file cut short meanwhile.
            if (ownBackupAt(place->dir.get(), name))
                throw LeftoverBackupError(target, {path, !id.stamp.empty()});
            // Not ours: neither followed nor replaced; the next place serves.
            note("на месте резервной копии \"" + path.string() +
                 "\" находится чужой файл или ссылка");
            continue;
        }
        discard();
        syncFolder(*place);
        return Backup{std::move(*place), name, {path, !id.stamp.empty()}};
    }
    throw FileError("Не удалось записать файл \"" + target.string() +
                        "\": прежнему тексту нет надёжного места на время записи (" + reasons + ")",
                    EACCES);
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

void dropBackup(const Backup& backup) {
    traceStep("unlink", backup.found.path);
    ::unlinkat(backup.place.dir.get(), backup.name.c_str(), 0);
    syncFolder(backup.place);
}

// Writes into the file itself, keeping its identity (links, owner, group,
// mode). Until the new content is whole and synced, the old one is kept in a
// backup that is itself whole and synced before the file is opened for
// writing: a failure puts the old content back, and a kill leaves the backup
// for the next save to find.
void writeInPlace(const std::filesystem::path& path, const ContentProducer& bytes) {
    const std::optional<FileIdentity> id = identityOf(path);
    if (!id) throwFileError("Не удалось записать файл", path, errno);
    const std::string old = ReadWholeFile(path);
    const Backup backup = makeBackup(path, *id, old);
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
                                "; прежний текст сохранён в \"" + backup.found.path.string() + "\"",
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
    if (const auto leftover = leftoverBackupOf(path))
        throw LeftoverBackupError(path, leftover->found);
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
    writeInPlace(path, bytes);
}

std::vector<std::filesystem::path> SaveBackupPlaces(const std::filesystem::path& path) {
    const std::filesystem::path target = saveTarget(path);
    const std::optional<FileIdentity> id = identityOf(target);
    if (!id) return {};
    std::vector<std::filesystem::path> places;
    if (const auto beside = besidePlace(target, nullptr))
        places.push_back(beside->path / backupName(*id, true));
    if (!privateBackupFolder().empty())
        places.push_back(privateBackupFolder() / backupName(*id, false));
    return places;
}

void SetPrivateBackupFolder(std::filesystem::path folder) {
    privateBackupFolder() = folder.is_absolute() ? std::move(folder) : std::filesystem::path();
}

std::optional<SaveBackup> LeftoverSaveBackup(const std::filesystem::path& path) {
    std::optional<Backup> backup = leftoverBackupOf(saveTarget(path));
    if (!backup) return std::nullopt;
    return backup->found;
}

bool IsOwnSaveBackup(const std::filesystem::path& backup) {
    struct stat st {};
    struct stat folder {};
    return ::lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           ::stat(folderOf(backup).c_str(), &folder) == 0 && closedToOthers(folder, true);
}

void RestoreSaveBackup(const std::filesystem::path& given) {
    const std::filesystem::path path = saveTarget(given);
    const std::optional<Backup> backup = leftoverBackupOf(path);
    if (!backup) return;
    const std::filesystem::path& named = backup->found.path;
    // Only a regular file is a backup of ours: never read through a link.
    Fd in(::openat(backup->place.dir.get(), backup->name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw FileError("Не удалось прочитать файл \"" + named.string() +
                            "\": это не резервная копия (не обычный файл)",
                        EINVAL);
    // Checked again on the open file: the name may have changed hands.
    if (st.st_uid != ::geteuid())
        throw FileError("Файл \"" + named.string() +
                            "\" не восстановлен в файл: это не резервная копия (его владелец — "
                            "другой пользователь)",
                        EPERM);
    std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    readToEnd(in.get(), named, content, used, content.size(), [](std::size_t) {});
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) throwFileError("Не удалось записать файл", path, errno);
    const std::string_view whole = content;
    if (!overwrite(fd.get(), path, producerOf(Pieces(&whole, 1))))
        throwFileError("Не удалось записать файл", path, errno);
    dropBackup(*backup);
}

std::string ReadFileStart(const std::filesystem::path& path, std::size_t limit) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("Не удалось открыть файл", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwFileError("Не удалось прочитать файл", path, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError("Не удалось прочитать файл \"" + path.string() +
                            "\": это не обычный файл (канал, устройство или сокет)",
                        EINVAL);
    std::string bytes(limit, '\0');
    std::size_t used = 0;
    while (used < limit) {
        const ssize_t got = ::read(fd.get(), bytes.data() + used, limit - used);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("Не удалось прочитать файл", path, errno);
        }
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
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
