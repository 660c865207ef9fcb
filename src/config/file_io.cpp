#include "config/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "config/cp1251.h"

namespace ats {
namespace {

// Error texts are UTF-8 like every message that travels in an exception.
std::string systemError(const char* what, std::string_view name, int err) {
    return std::string(what) + " \"" + cp1251::toUtf8(name) + "\": " + std::strerror(err);
}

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

}  // namespace

std::filesystem::path osPath(std::string_view cp1251Name) {
    return std::filesystem::path(cp1251::toUtf8(cp1251Name));
}

std::string fromOsPath(const std::filesystem::path& path) { return cp1251::fromUtf8(path.string()); }

bool fileExists(std::string_view cp1251Name) {
    if (cp1251Name.empty()) return false;
    struct stat st {};
    return ::stat(osPath(cp1251Name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readWholeFile(std::string_view cp1251Name) {
    const auto path = osPath(cp1251Name);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw std::runtime_error(systemError("Не удалось открыть файл", cp1251Name, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw std::runtime_error(systemError("Не удалось прочитать файл", cp1251Name, errno));
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(systemError("Не удалось прочитать файл", cp1251Name, errno));
        }
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    return bytes;
}

void writeFileAtomically(std::string_view cp1251Name, std::string_view bytes) {
    replaceFileAtomically(osPath(cp1251Name), bytes);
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
        throw std::system_error(err, std::generic_category(),
                                "Не удалось записать файл \"" + path.string() + "\"");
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
