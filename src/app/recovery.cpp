#include "app/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/config_checks.h"
#include "platform/app_paths.h"

namespace ats::gui {
namespace {

// The first format held the kind, the name and the text; the second adds
// the base of the save guards, and gives every field its length so that a
// copy cut short is not taken for a whole one.
constexpr std::string_view kMagic1 = "ATSPELLAR-RECOVERY 1\n";
constexpr std::string_view kMagic2 = "ATSPELLAR-RECOVERY 2\n";
constexpr std::string_view kPrefix = "atspellar-";
constexpr std::string_view kSuffix = ".recovery";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The process a copy's name belongs to; nothing for a name of another kind.
std::optional<pid_t> ownerOf(std::string_view name) {
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Whether the process of that number still runs. One that has ended but
// whose parent has not yet collected it (a zombie, 'Z', or 'X' on its way
// out of the table) has left its copy as surely as one that is gone: a
// window killed and started again at once finds it so. Without /proc to
// tell, a process that answers counts as running.
bool processRunning(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const Descriptor in(::open(stat.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return errno != ENOENT;  // gone between the two looks
    char buffer[512];
    ssize_t got = 0;
    do {
        got = ::read(in.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return true;
    // "PID (NAME) STATE ...": the name may hold blanks and parentheses, so
    // the state follows the last ')'.
    const std::string_view line(buffer, static_cast<std::size_t>(got));
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

// The first line of a small file of /proc; empty when it cannot be read.
std::string procLine(const std::string& path) {
    const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return {};
    char buffer[1024];
    ssize_t got = 0;
    do {
        got = ::read(in.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return {};
    std::string line(buffer, static_cast<std::size_t>(got));
    if (const std::size_t eol = line.find('\n'); eol != std::string::npos) line.resize(eol);
    return line;
}

std::string octal(mode_t mode) {
    char text[8];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, mode & 07777u, 8);
    (void)ec;
    return "0" + std::string(text, end);
}

// Why the folder open at `fd` may not hold copies; nothing when it may.
std::optional<std::string> problemOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "её не удаётся проверить (ошибка " + std::to_string(errno) + ")";
    if (!S_ISDIR(st.st_mode)) return "это не папка";
    if (st.st_uid != ::geteuid())
        return "она принадлежит другому пользователю (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "в неё могут писать другие пользователи (права " + octal(st.st_mode) + ")";
    return std::nullopt;
}

struct OpenedFolder {
    Descriptor fd;                       ///< empty when the folder is missing or refused
    std::optional<std::string> problem;  ///< why it was refused
};

// Opens the folder itself, never what a link at its name points to.
OpenedFolder openFolder(const std::filesystem::path& folder) {
    OpenedFolder opened;
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        if (err == ENOENT) return opened;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            opened.problem = "это ссылка, а не папка";
        else if (err == ENOTDIR)
            opened.problem = "это не папка";
        else
            opened.problem = "её не удаётся открыть (ошибка " + std::to_string(err) + ")";
        return opened;
    }
    opened.problem = problemOf(fd.get());
    if (!opened.problem) opened.fd = std::move(fd);
    return opened;
}

UntrustedRecoveryFolder untrusted(const std::filesystem::path& folder, const std::string& why) {
    return UntrustedRecoveryFolder("Папка копий для восстановления «" + folder.string() +
                                   "» не используется: " + why + ".");
}

std::runtime_error failed(const char* what, const std::filesystem::path& file, int err) {
    return std::runtime_error(std::string(what) + " «" + file.string() + "» (ошибка " +
                              std::to_string(err) + ")");
}

// The folder the copy `file` lives in, made when missing.
Descriptor folderForWriting(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!folder.parent_path().empty())
        std::filesystem::create_directories(folder.parent_path(), ec);
    const bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) throw failed("Не создана папка", folder, errno);
    OpenedFolder opened = openFolder(folder);
    if (opened.problem) throw untrusted(folder, *opened.problem);
    if (!opened.fd) throw failed("Не открыта папка", folder, ENOENT);
    // The umask may have taken our own write permission; the folder just
    // made, and checked to be ours, gets exactly its mode.
    if (made) ::fchmod(opened.fd.get(), 0700);
    return std::move(opened.fd);
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) throw failed("Не записана копия", file, errno);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

// --- the format ---------------------------------------------------------

void putField(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += ' ';
    out += std::to_string(value.size());
    out += '\n';
    out.append(value);
    out += '\n';
}

template <class Number>
bool parseNumber(std::string_view text, Number& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<QByteArray> parseHash(std::string_view hex) {
    if (hex.size() != 32 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    return QByteArray::fromHex(QByteArray(hex.data(), static_cast<qsizetype>(hex.size())));
}

std::string stampText(const std::optional<FileStamp>& stamp) {
    if (!stamp) return "-";
    return std::to_string(stamp->device) + ' ' + std::to_string(stamp->inode) + ' ' +
           std::to_string(stamp->size) + ' ' + std::to_string(stamp->modified.tv_sec) + ' ' +
           std::to_string(stamp->modified.tv_nsec) + ' ' + stamp->hash.toHex().toStdString();
}

// Nothing (outer) when the text is no stamp; nothing (inner) for "gone".
std::optional<std::optional<FileStamp>> parseStamp(std::string_view text) {
    if (text == "-") return std::optional<FileStamp>();
    std::vector<std::string_view> parts;
    for (std::size_t blank; (blank = text.find(' ')) != std::string_view::npos;) {
        parts.push_back(text.substr(0, blank));
        text.remove_prefix(blank + 1);
    }
    parts.push_back(text);
    if (parts.size() != 6) return std::nullopt;
    FileStamp stamp;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long seconds = 0;
    long nanoseconds = 0;
    if (!parseNumber(parts[0], device) || !parseNumber(parts[1], inode) ||
        !parseNumber(parts[2], size) || !parseNumber(parts[3], seconds) ||
        !parseNumber(parts[4], nanoseconds))
        return std::nullopt;
    const std::optional<QByteArray> hash = parseHash(parts[5]);
    if (!hash) return std::nullopt;
    stamp.device = static_cast<dev_t>(device);
    stamp.inode = static_cast<ino_t>(inode);
    stamp.size = static_cast<off_t>(size);
    stamp.modified.tv_sec = static_cast<time_t>(seconds);
    stamp.modified.tv_nsec = nanoseconds;
    stamp.hash = *hash;
    return std::optional<FileStamp>(std::move(stamp));
}

struct Field {
    std::string_view key;
    std::string_view value;
};

// One "KEY LENGTH\n" header, its value and the line end after it.
std::optional<Field> takeField(std::string_view& rest) {
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, eol);
    const std::size_t blank = header.rfind(' ');
    if (blank == std::string_view::npos || blank == 0) return std::nullopt;
    std::size_t length = 0;
    if (!parseNumber(header.substr(blank + 1), length)) return std::nullopt;
    rest.remove_prefix(eol + 1);
    if (rest.size() < length || rest.size() - length < 1 || rest[length] != '\n')
        return std::nullopt;
    Field field{header.substr(0, blank), rest.substr(0, length)};
    rest.remove_prefix(length + 1);
    return field;
}

std::optional<RecoveryCopy> parseFirstFormat(std::string_view rest) {
    RecoveryCopy copy;
    if (rest.starts_with("db\n")) {
        copy.fromDatabase = true;
        rest.remove_prefix(3);
    } else if (rest.starts_with("file\n")) {
        rest.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const std::size_t eol = rest.find('\n');
    std::size_t length = 0;
    if (eol == std::string_view::npos || !parseNumber(rest.substr(0, eol), length))
        return std::nullopt;
    rest.remove_prefix(eol + 1);
    if (rest.size() < length + 1 || rest[length] != '\n') return std::nullopt;
    copy.name = std::string(rest.substr(0, length));
    rest.remove_prefix(length + 1);
    copy.text = std::string(rest);
    return copy;
}

std::optional<RecoveryCopy> parseSecondFormat(std::string_view rest) {
    RecoveryCopy copy;
    GuardBase base;
    bool kind = false;
    bool named = false;
    std::optional<std::string> storedDatabase;
    std::optional<std::string> storedIdentifier;
    std::optional<std::string> filePath;
    for (;;) {
        const std::optional<Field> field = takeField(rest);
        if (!field) return std::nullopt;
        const auto [key, value] = *field;
        if (key == "kind") {
            if (value != "file" && value != "db") return std::nullopt;
            copy.fromDatabase = value == "db";
            kind = true;
        } else if (key == "name") {
            copy.name = std::string(value);
            named = true;
        } else if (key == "database") {
            copy.database = std::string(value);
        } else if (key == "base-file") {
            if (filePath || base.file) return std::nullopt;
            filePath = std::string(value);
        } else if (key == "base-stamp") {
            if (!filePath) return std::nullopt;
            auto stamp = parseStamp(value);
            if (!stamp) return std::nullopt;
            base.file = GuardBase::File{std::move(*filePath), std::move(*stamp)};
            filePath.reset();
        } else if (key == "stored-database") {
            if (storedDatabase) return std::nullopt;
            storedDatabase = std::string(value);
        } else if (key == "stored-identifier") {
            if (!storedDatabase || storedIdentifier) return std::nullopt;
            storedIdentifier = std::string(value);
        } else if (key == "stored-hash") {
            if (!storedIdentifier) return std::nullopt;
            const std::optional<QByteArray> hash = parseHash(value);
            if (!hash) return std::nullopt;
            base.stored[{std::move(*storedDatabase), std::move(*storedIdentifier)}] = *hash;
            storedDatabase.reset();
            storedIdentifier.reset();
        } else if (key == "process") {
            copy.process = std::string(value);
        } else if (key == "text") {
            // The text comes last, and the copy ends with it.
            if (!rest.empty() || !kind || !named || filePath || storedDatabase) return std::nullopt;
            copy.text = std::string(value);
            copy.base = std::move(base);
            return copy;
        }
        // A field of a later version is passed over.
    }
}

}  // namespace

std::string ProduceRecoveryCopy(const RecoveryCopy& copy) {
    std::string out(kMagic2);
    out.reserve(out.size() + copy.text.size() + copy.name.size() + 512);
    putField(out, "kind", copy.fromDatabase ? "db" : "file");
    putField(out, "name", copy.name);
    putField(out, "database", copy.database);
    if (copy.base) {
        if (copy.base->file) {
            putField(out, "base-file", copy.base->file->path);
            putField(out, "base-stamp", stampText(copy.base->file->stamp));
        }
        for (const auto& [where, hash] : copy.base->stored) {
            putField(out, "stored-database", where.first);
            putField(out, "stored-identifier", where.second);
            putField(out, "stored-hash", hash.toHex().toStdString());
        }
    }
    if (!copy.process.empty()) putField(out, "process", copy.process);
    putField(out, "text", copy.text);
    return out;
}

std::optional<RecoveryCopy> ParseRecoveryCopy(std::string_view bytes) {
    if (bytes.starts_with(kMagic1)) return parseFirstFormat(bytes.substr(kMagic1.size()));
    if (bytes.starts_with(kMagic2)) return parseSecondFormat(bytes.substr(kMagic2.size()));
    return std::nullopt;
}

RecoveryCopy RecoveryCopyOf(const OpenedConfiguration& config, std::optional<GuardBase> base) {
    return {config.currentFile().CurrentName,
            config.IsIdentifier(),
            config.Database(),
            DocumentWithTables(config).produce(),
            std::move(base),
            ProcessStart(::getpid()).value_or(std::string())};
}

std::optional<std::string> ProcessStart(pid_t pid) {
    static const std::string boot = procLine("/proc/sys/kernel/random/boot_id");
    if (boot.empty()) return std::nullopt;
    const std::string stat = procLine("/proc/" + std::to_string(pid) + "/stat");
    // "PID (NAME) STATE PPID ...": the start is the 22nd field, the 20th
    // after the name, which may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(stat).substr(close + 1);
    for (int field = 3;; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(begin);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (field == 22) return boot + ' ' + std::string(rest.substr(0, end));
        rest.remove_prefix(end);
    }
}

std::filesystem::path RecoveryFolder(const std::filesystem::path& programFolder) {
    const std::filesystem::path state = UserStateFolder(CurrentPlacementFacts(programFolder));
    return (state.empty() ? programFolder : state) / "Recovery";
}

std::filesystem::path OwnRecoveryFile(const std::filesystem::path& folder) {
    return folder / (std::string(kPrefix) + std::to_string(::getpid()) + std::string(kSuffix));
}

std::optional<std::string> RecoveryFolderProblem(const std::filesystem::path& folder) {
    return openFolder(folder).problem;
}

void WriteRecoveryCopy(const std::filesystem::path& file, const RecoveryCopy& copy) {
    const Descriptor folder = folderForWriting(file.parent_path());
    const std::string name = file.filename().string();
    // Named after the copy, so that one left by a write cut short is
    // replaced by the next, and hidden from LeftRecoveryCopies.
    const std::string temporary = "." + name + ".tmp";
    const std::string bytes = ProduceRecoveryCopy(copy);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Descriptor out(::openat(folder.get(), temporary.c_str(), kFlags, 0600));
    if (!out && errno == EEXIST) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        out = Descriptor(::openat(folder.get(), temporary.c_str(), kFlags, 0600));
    }
    if (!out) throw failed("Не создана копия", file, errno);
    try {
        if (::fchmod(out.get(), 0600) != 0) throw failed("Не записана копия", file, errno);
        writeAll(out.get(), bytes, file);
        if (::fsync(out.get()) != 0) throw failed("Не записана копия", file, errno);
        // Whatever had the name (a planted file, a link) is replaced by this
        // file; nothing it pointed to is touched.
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
            throw failed("Не записана копия", file, errno);
    } catch (...) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        throw;
    }
    ::fsync(folder.get());
}

std::optional<RecoveryCopy> ReadRecoveryCopy(const std::filesystem::path& file) {
    const OpenedFolder folder = openFolder(file.parent_path());
    if (!folder.fd) return std::nullopt;
    const std::string name = file.filename().string();
    // Not blocking: a FIFO at the name must not hold the window's start.
    const Descriptor in(
        ::openat(folder.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) return std::nullopt;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    std::string all;
    all.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        all.append(buffer, static_cast<std::size_t>(got));
    }
    return ParseRecoveryCopy(all);
}

void RemoveRecoveryCopy(const std::filesystem::path& file) {
    const OpenedFolder folder = openFolder(file.parent_path());
    if (!folder.fd) return;
    ::unlinkat(folder.fd.get(), file.filename().c_str(), 0);
}

std::vector<std::filesystem::path> LeftRecoveryCopies(const std::filesystem::path& folder) {
    const OpenedFolder opened = openFolder(folder);
    if (!opened.fd) return {};
    const int listing = ::dup(opened.fd.get());
    if (listing < 0) return {};
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return {};
    }
    std::vector<std::pair<std::pair<time_t, long>, std::string>> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const std::optional<pid_t> pid = ownerOf(name);
        if (!pid) continue;
        struct stat st {};
        if (::fstatat(opened.fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A window still running keeps its own copy; only the gone ones are left.
        if (*pid == ::getpid()) continue;
        if (processRunning(*pid)) {
            // The number may have been given to another process since (after
            // a restart, say): the copy tells its window's start.
            const std::optional<std::string> start = ProcessStart(*pid);
            if (!start) continue;
            const std::optional<RecoveryCopy> copy = ReadRecoveryCopy(folder / entry->d_name);
            if (!copy || copy->process.empty() || copy->process == *start) continue;
        }
        found.emplace_back(std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), std::string(name));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> copies;
    for (auto& f : found) copies.push_back(folder / f.second);
    return copies;
}

}  // namespace ats::gui
