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

}  // namespace

std::string FileErrorMessage(std::string_view what, const std::filesystem::path& path, int err) {
    return std::string(what) + " \"" + path.string() + "\": " + ErrnoText(err);
}

bool fileExists(const std::filesystem::path& path) {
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

std::string readWholeFile(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("Не удалось открыть файл", path, errno);
    std::string bytes(sizeOfOpenFile(fd.get(), path) + 1, '\0');
    std::size_t used = 0;
    readToEnd(fd.get(), path, bytes, used, bytes.size(), [](std::size_t) {});
    return bytes;
}

ByteBuffer readFileBuffer(const std::filesystem::path& path,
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

bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, Pieces(&bytes, 1));
}

void syncFolder(const std::filesystem::path& folder) {
    // A folder that cannot be synced (some network file systems) still holds
    // the whole new file.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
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
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return folder / ("." + path.filename().string() + kind);
}

// A new file of our own in the target's folder holding `bytes` with the old
// file's owner, group and mode, renamed over the target. Returns false, with
// nothing changed, when this way is not open (the folder cannot be written,
// the owner cannot be kept); throws when the write itself fails.
bool replaceByRename(const std::filesystem::path& path, Pieces bytes, const struct stat* old) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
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
    if (!writeAll(fd.get(), bytes)) fail(errno);
    if (::fsync(fd.get()) != 0) fail(errno);
    if (!named) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            fail(errno);
        named = true;
    }
    if (::close(fd.release()) != 0) fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
    syncFolder(folder);
    return true;
}

// Writes into the file itself, keeping its identity (links, owner, group,
// mode), with the old content kept in a backup until the new one is whole: a
// failure puts the old content back, so no failure leaves a shortened file.
void writeInPlace(const std::filesystem::path& path, Pieces bytes) {
    const std::string old = readWholeFile(path);
    // The backup goes beside the file when the folder takes it, else into
    // the temporary folder.
    std::filesystem::path backup = sideFile(path, ".save-bak");
    Fd saved(::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (saved.get() < 0) {
        char tmpl[] = "/tmp/atspellar-save-XXXXXX";
        saved = Fd(::mkostemp(tmpl, O_CLOEXEC));
        if (saved.get() < 0) throwFileError("Не удалось записать файл", path, errno);
        backup = tmpl;
    }
    if (!writeAll(saved.get(), old) || ::fsync(saved.get()) != 0) {
        const int err = errno;
        ::unlink(backup.c_str());
        throwFileError("Не удалось записать файл", path, err);
    }
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        ::unlink(backup.c_str());
        throwFileError("Не удалось записать файл", path, err);
    }
    const auto put = [&](Pieces content) {
        return ::lseek(fd.get(), 0, SEEK_SET) == 0 && writeAll(fd.get(), content) &&
               ::ftruncate(fd.get(), static_cast<off_t>(sizeOf(content))) == 0 &&
               ::fsync(fd.get()) == 0;
    };
    if (!put(bytes)) {
        const int err = errno;
        // The old content is no longer than what was there, so it fits again;
        // the backup stays if even that fails.
        const std::string_view oldContent = old;
        if (put(Pieces(&oldContent, 1))) ::unlink(backup.c_str());
        throwFileError("Не удалось записать файл", path, err);
    }
    ::unlink(backup.c_str());
}

}  // namespace

void saveFile(const std::filesystem::path& given, std::string_view bytes) {
    saveFile(given, Pieces(&bytes, 1));
}

void saveFile(const std::filesystem::path& given, std::span<const std::string_view> bytes) {
    const std::filesystem::path path = saveTarget(given);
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

void replaceFileAtomically(std::filesystem::path path, std::string_view bytes) {
    // The registry store's value files are the store's own: like a registry
    // value, one is replaced whatever its mode.
    path = saveTarget(path);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!replaceByRename(path, Pieces(&bytes, 1), exists ? &st : nullptr))
        throwFileError("Не удалось записать файл", path, EACCES);
}

}  // namespace ats
