#include "config/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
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

std::string readWholeFile(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("Не удалось открыть файл", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwFileError("Не удалось прочитать файл", path, errno);
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("Не удалось прочитать файл", path, errno);
        }
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    return bytes;
}

void replaceFileAtomically(std::filesystem::path path, std::string_view bytes) {
    // Replace what a link points at, not the link itself.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto target = std::filesystem::weakly_canonical(path, ec);
        if (!ec) path = target;
    }
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string tmpl = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    auto fail = [&](int err, bool tempExists) {
        if (tempExists) ::unlink(tmpl.c_str());
        throw FileError(FileErrorMessage("Не удалось записать файл", path, err), err);
    };
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) fail(errno, false);

    // The replacement keeps the old file's permissions; a new file gets the
    // usual ones under the umask instead of mkstemp's private 0600.
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) fail(errno, true);

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd.get(), p, left);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno, true);
        }
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    if (::fsync(fd.get()) != 0) fail(errno, true);
    if (::close(fd.release()) != 0) fail(errno, true);
    if (::rename(tmpl.c_str(), path.c_str()) != 0) fail(errno, true);

    // Make the rename itself durable; a folder that cannot be synced (some
    // network file systems) still holds the whole new file.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace ats
