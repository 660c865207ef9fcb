/*
 * Keeps registry string values as files in a folder tree and reports failing steps as Windows
 * error codes. The local and the remote write differ in how they find the root and whether it may
 * be created; both then go through one shared step. That step checks the names, prepares the root,
 * walks down the key levels and finally replaces the value file. Each level must exist before the
 * next is looked up, because matching without regard to case reads the parent folder.
 */
#include "registration/registry_works.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "config/cp1251.h"
#include "config/file_io.h"
#include "registration/win_error.h"

namespace ats::registration {

namespace {

// Closes the folder stream on every way out, including the return from inside the loop in
// childName. Copying is disabled because two owners would close the same stream twice.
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
    // A NUL is refused because the system calls take C strings: they would stop at it and use a
    // shorter name than the one checked.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Appends the non-empty levels of `subKey`, so "A\\B\" gives A and B, and an empty key gives none.
// On false, `levels` may already hold the parts before the refused one.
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
        // After the last level this moves `start` past the size, which ends the loop.
        start = end + 1;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a folder is accepted as a key level.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` that registry rules take for `name` (CP1251): the
// exact one when present, else the first whose name differs only in letter
// case, else `name` itself. The result is the system's (UTF-8) spelling.
std::string childName(const std::string& folder, const std::string& name) {
    std::string exact = cp1251::ToUtf8(name);
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as the exact entry.
    if (::lstat((folder + "/" + exact).c_str(), &st) == 0) return exact;
    DirHandle dir(folder);
    // A folder that cannot be listed yields the given spelling; the later step that creates the
    // level or writes the file reports its own error.
    if (dir.get() == nullptr) return exact;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        // The check comes before the conversion: an entry that CP1251 cannot hold can never equal
        // a CP1251 name.
        if (cp1251::Representable(entryName) &&
            cp1251::EqualsNoCase(cp1251::FromUtf8(entryName), name))
            return entryName;
    }
    return exact;
}

// Opens (makes when missing) one key level; 0 or the error code.
int openKeyLevel(const std::string& path) {
    // Trying mkdir first, rather than testing for the folder, means that another process making it
    // at the same moment just leads to the EEXIST case.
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
        // For "/etc/vanto" the search starts behind the leading slash and gives "/etc", then finds
        // no more slashes and gives the whole path, which also ends the loop.
        pos = root.find('/', pos + 1);
        path = root.substr(0, pos);
        if (path.empty() || path == "/") continue;
        if (int code = openKeyLevel(path); code != 0) return code;
    }
    return 0;
}

int replaceValueFile(const std::string& folder, const std::string& file, const std::string& data) {
    std::string bytes = data;
    bytes.push_back('\0');
    try {
        ReplaceFileAtomically(std::filesystem::path(folder) / file, bytes);
    } catch (const FileError& e) {
        // The true marks a file step, so ENOENT is reported as a missing file; key levels pass
        // false and report a missing path.
        return ErrorCodeFromErrno(e.error(), true);
    }
    return 0;
}

}  // namespace

int WriteRegistryStringAt(const std::string& root, bool createRoot, const std::string& data,
                          const std::string& subKey, const std::string& valueName) {
    std::vector<std::string> levels;
    // Checking all names before touching the disk means a refused name leaves no partly made key
    // behind.
    if (!splitSubKey(subKey, levels) || !isSafeName(valueName)) {
        return win_error::kInvalidParameter;
    }
    if (root.empty()) return createRoot ? win_error::kPathNotFound : win_error::kBadNetPath;

    std::string folder = cp1251::ToUtf8(root);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (createRoot) {
        if (int code = makeRoot(folder); code != 0) return code;
    } else if (!isDirectory(folder)) {
        // A remote root is only checked. Creating it would put the value in a new folder here
        // instead of in the other computer's store.
        return win_error::kBadNetPath;
    }

    // The hive is treated as the first key level, so it too is created when missing and matched
    // without regard to case.
    levels.insert(levels.begin(), kHiveFolder);
    for (const std::string& level : levels) {
        // The root "/" is joined as an empty string, giving "/HKEY_LOCAL_MACHINE" rather than a
        // doubled slash.
        folder = (folder == "/" ? "" : folder) + "/" + childName(folder, level);
        if (int code = openKeyLevel(folder); code != 0) return code;
    }
    return replaceValueFile(folder, childName(folder, valueName), data);
}

FileRegistry::FileRegistry(SettingsLookup settings) : settings_(std::move(settings)) {}

std::string FileRegistry::LocalRoot() const {
    // Calling an empty std::function would throw, so a registry built without a lookup uses the
    // default root.
    std::string root = settings_ ? settings_(kRegistrySection, kRegistryRootKey) : std::string();
    return root.empty() ? std::string(kDefaultRegistryRoot) : root;
}

int FileRegistry::WriteRegistryStringLocal(const std::string& data, const std::string& subKey,
                                           const std::string& valueName) {
    return WriteRegistryStringAt(LocalRoot(), true, data, subKey, valueName);
}

int FileRegistry::WriteRegistryStringRemote(const std::string& host, const std::string& data,
                                            const std::string& subKey,
                                            const std::string& valueName) {
    if (host.empty() || !settings_) return win_error::kBadNetPath;
    // The host name itself is the settings key, and an empty answer means that no store is
    // configured for that computer.
    std::string root = settings_(kRemoteRegistrySection, host);
    if (root.empty()) return win_error::kBadNetPath;
    return WriteRegistryStringAt(root, false, data, subKey, valueName);
}

}  // namespace ats::registration
