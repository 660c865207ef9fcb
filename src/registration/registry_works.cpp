#include "registration/registry_works.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "config/cp1251.h"
#include "registration/win_error.h"

namespace ats::registration {

namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    /// Closes now and reports the close's own errno (0 when fine): on network
    /// file systems a failed flush may surface only here.
    int close() {
        int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

class DirHandle {
public:
    explicit DirHandle(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~DirHandle() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// A name that cannot leave the folder it is put in.
bool isSafeName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool splitSubKey(const std::string& subKey, std::vector<std::string>& levels) {
    std::size_t start = 0;
    while (start <= subKey.size()) {
        std::size_t end = subKey.find('\\', start);
        if (end == std::string::npos) end = subKey.size();
        std::string level = subKey.substr(start, end - start);
        if (!level.empty()) {
            if (!isSafeName(level)) return false;
            levels.push_back(std::move(level));
        }
        start = end + 1;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` that registry rules take for `name` (CP1251): the
// exact one when present, else the first whose name differs only in letter
// case, else `name` itself. The result is the system's (UTF-8) spelling.
std::string childName(const std::string& folder, const std::string& name) {
    std::string exact = cp1251::toUtf8(name);
    struct stat st {};
    if (::lstat((folder + "/" + exact).c_str(), &st) == 0) return exact;
    DirHandle dir(folder);
    if (dir.get() == nullptr) return exact;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (cp1251::equalsNoCase(cp1251::fromUtf8(entryName), name)) return entryName;
    }
    return exact;
}

// Opens (makes when missing) one key level; 0 or the error code.
int openKeyLevel(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return 0;
    int err = errno;
    if (err == EEXIST) {
        // A value file standing where a key level should be: the key's path
        // cannot be followed.
        return isDirectory(path) ? 0 : win_error::kPathNotFound;
    }
    return ErrorCodeFromErrno(err, false);
}

int makeRoot(const std::string& root) {
    // Every missing level, parents first.
    std::string path;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = root.find('/', pos + 1);
        path = root.substr(0, pos);
        if (path.empty() || path == "/") continue;
        if (int code = openKeyLevel(path); code != 0) return code;
    }
    return 0;
}

int writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int replaceValueFile(const std::string& folder, const std::string& file, const std::string& data) {
    std::string target = folder + "/" + file;
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

    std::string temp = folder + "/.ats-reg-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return ErrorCodeFromErrno(errno, true);

    std::string bytes = data;
    bytes.push_back('\0');
    int err = writeAll(fd.get(), bytes.data(), bytes.size());
    if (err == 0 && ::fchmod(fd.get(), mode) != 0) err = errno;
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (int closeErr = fd.close(); err == 0) err = closeErr;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return ErrorCodeFromErrno(err, true);
    }
    // The rename itself must survive a crash; a folder that cannot be synced
    // (some network file systems) still holds the new value, so this is not
    // a failure of the write.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return 0;
}

}  // namespace

int WriteRegistryStringAt(const std::string& root, bool createRoot, const std::string& data,
                          const std::string& subKey, const std::string& valueName) {
    std::vector<std::string> levels;
    if (!splitSubKey(subKey, levels) || !isSafeName(valueName)) {
        return win_error::kInvalidParameter;
    }
    if (root.empty()) return createRoot ? win_error::kPathNotFound : win_error::kBadNetPath;

    std::string folder = cp1251::toUtf8(root);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (createRoot) {
        if (int code = makeRoot(folder); code != 0) return code;
    } else if (!isDirectory(folder)) {
        return win_error::kBadNetPath;
    }

    levels.insert(levels.begin(), kHiveFolder);
    for (const std::string& level : levels) {
        folder = (folder == "/" ? "" : folder) + "/" + childName(folder, level);
        if (int code = openKeyLevel(folder); code != 0) return code;
    }
    return replaceValueFile(folder, childName(folder, valueName), data);
}

FileRegistry::FileRegistry(SettingsLookup settings) : settings_(std::move(settings)) {}

std::string FileRegistry::localRoot() const {
    std::string root = settings_ ? settings_(kRegistrySection, kRegistryRootKey) : std::string();
    return root.empty() ? std::string(kDefaultRegistryRoot) : root;
}

int FileRegistry::WriteRegistryStringLocal(const std::string& data, const std::string& subKey,
                                           const std::string& valueName) {
    return WriteRegistryStringAt(localRoot(), true, data, subKey, valueName);
}

int FileRegistry::WriteRegistryStringRemote(const std::string& host, const std::string& data,
                                            const std::string& subKey,
                                            const std::string& valueName) {
    if (host.empty() || !settings_) return win_error::kBadNetPath;
    std::string root = settings_(kRemoteRegistrySection, host);
    if (root.empty()) return win_error::kBadNetPath;
    return WriteRegistryStringAt(root, false, data, subKey, valueName);
}

}  // namespace ats::registration
