/*
 * Exercises FileRegistry, which stores registry values as files: key levels are folders below a
 * store root, and a value is a file holding the data and a closing null. Local writes go to the
 * root set under Registry, remote writes to the folder listed for the host under RemoteRegistry,
 * and both return 0 or a Windows error code. Settings plays the settings file, and the stores
 * written to lie in a TempDir. Successful writes share the RegistryWrite fixture; failures are
 * covered by a table and by writes made in a child process without root rights.
 */
#include "registration/registry_works.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <utility>

#include "config/cp1251.h"
#include "registration/win_error.h"
#include "support/temp_dir.h"

namespace ats::registration {
namespace {

namespace fs = std::filesystem;
using ats::test::readFileBytes;
using ats::test::TempDir;
using ats::test::writeFileBytes;

std::string w(std::string_view utf8) {
    return cp1251::FromUtf8(utf8);
}

// A settings file as the lookup sees it.
class Settings {
public:
    void set(const std::string& section, const std::string& key, const std::string& value) {
        values_[{section, key}] = value;
    }
    // The returned function keeps a pointer to this object, so the Settings must outlive every use
    // of it. Values set afterwards are seen too, because the map is read at each call.
    SettingsLookup lookup() const {
        return [this](const std::string& section, const std::string& key) {
            auto it = values_.find({section, key});
            // A missing entry reads as an empty string, so the registry cannot tell it from an
            // empty setting.
            return it == values_.end() ? std::string() : it->second;
        };
    }

private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

// Where the value for kATSSubKey and kATSValueName lands when no level exists yet in another
// letter case.
fs::path valueFile(const fs::path& root) {
    return root / "HKEY_LOCAL_MACHINE" / "Software" / "VANTO" / "ATS" / "ATSSetupFile";
}

// Counts files and folders directly inside the folder, which reveals leftovers and duplicates in
// another spelling.
std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class RegistryWrite : public ::testing::Test {
protected:
    // By the time this body runs, the registry member already exists. The settings still reach it
    // because the lookup reads the live map, so FileRegistry has to ask for its roots when they
    // are needed and not while it is constructed.
    RegistryWrite() {
        settings.set("Registry", "Root", (dir / "local" / "store").string());
        settings.set("RemoteRegistry", "srv", (dir / "srv-share").string());
        // A remote store must exist beforehand, or the write ends in kBadNetPath. The local store
        // is left out on purpose, since a local write creates it.
        fs::create_directory(dir / "srv-share");
    }
    // The order of these members matters: registry is initialised from settings, and being
    // declared last it is destroyed before the map that its lookup points to.
    TempDir dir;
    Settings settings;
    FileRegistry registry{settings.lookup()};
};

TEST_F(RegistryWrite, LocalCreatesMissingLevelsAndStoresDataWithNull) {
    std::string path = w("C:\\АТС\\Офис.def");

    ASSERT_EQ(registry.WriteRegistryStringLocal(path, kATSSubKey, kATSValueName), 0);

    // Adding the null as a char makes it a counted byte of the string; added as a string literal
    // it would vanish.
    EXPECT_EQ(readFileBytes(valueFile(dir / "local" / "store")), path + '\0');
    // Only the value itself: no temporary file is left beside it.
    EXPECT_EQ(entryCount(valueFile(dir / "local" / "store").parent_path()), 1u);
    EXPECT_EQ(fs::status(valueFile(dir / "local" / "store")).permissions(), fs::perms(0644));
}

TEST_F(RegistryWrite, RewriteReplacesWholeValueAndKeepsItsPermissions) {
    // The first value is longer than the second, so bytes left over from an overwrite in place
    // would show up below.
    ASSERT_EQ(registry.WriteRegistryStringLocal("/a/much/longer/first/path.def", kATSSubKey,
                                                kATSValueName),
              0);
    fs::path file = valueFile(dir / "local" / "store");
    // The mode differs from the 0644 given to a new value, so the check at the end can tell a kept
    // mode from a fresh one.
    fs::permissions(file, fs::perms(0600));

    ASSERT_EQ(registry.WriteRegistryStringLocal(w("Офис"), kATSSubKey, kATSValueName), 0);

    EXPECT_EQ(readFileBytes(file), w("Офис") + '\0');
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

// On a case-sensitive file system a plain path lookup would miss these folders and create a second
// tree. The entry counts prove that the existing spelling was reused at the top level and for the
// value.
TEST_F(RegistryWrite, KeyAndValueNamesMatchExistingOnesInOtherLetterCase) {
    fs::path key = dir / "local" / "store" / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "vanto" / "ats";
    fs::create_directories(key);
    writeFileBytes(key / "atssetupfile", std::string("old") + '\0');

    ASSERT_EQ(registry.WriteRegistryStringLocal("new", kATSSubKey, kATSValueName), 0);

    EXPECT_EQ(readFileBytes(key / "atssetupfile"), std::string("new") + '\0');
    EXPECT_EQ(entryCount(key), 1u);
    EXPECT_EQ(entryCount(dir / "local" / "store" / "HKEY_LOCAL_MACHINE"), 1u);
}

TEST_F(RegistryWrite, RemoteWritesIntoTheHostsMountedStore) {
    // The blanks around the data must be stored untrimmed.
    ASSERT_EQ(
        registry.WriteRegistryStringRemote("srv", " \\\\srv\\s\\x.def ", kATSSubKey, kATSValueName),
        0);
    EXPECT_EQ(readFileBytes(valueFile(dir / "srv-share")),
              std::string(" \\\\srv\\s\\x.def ") + '\0');
    // A remote write must not touch the local store, not even to create its folder.
    EXPECT_FALSE(fs::exists(dir / "local"));
}

// A lookup that returns nothing and a null lookup both lead to the default root. Only the path is
// asked for, so nothing is written below /etc.
TEST_F(RegistryWrite, DefaultRootWithoutSetting) {
    EXPECT_EQ(FileRegistry([](const std::string&, const std::string&) {
                  return std::string();
              }).LocalRoot(),
              "/etc/vanto/registry");
    EXPECT_EQ(FileRegistry(nullptr).LocalRoot(), "/etc/vanto/registry");
    EXPECT_EQ(registry.LocalRoot(), (dir / "local" / "store").string());
}

struct ErrorCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // folder and the settings as arguments.
    void (*prepare)(const fs::path& dir, Settings& settings);
    bool remote;
    // Used only by rows with remote set.
    const char* host;
    std::string subKey;
    std::string valueName;
    int code;
};

// Names the store without creating it, for rows where the key or value name alone should cause the
// failure.
void localStore(const fs::path& dir, Settings& settings) {
    settings.set("Registry", "Root", (dir / "store").string());
}

// The code depends on what blocks the write. A file where a folder is needed gives kPathNotFound,
// a folder where the value file belongs gives kAccessDenied, and names that are empty, contain a
// slash or have a dot part give kInvalidParameter. A host without a usable store folder gives
// kBadNetPath. The name of 300 letters exceeds the 255 bytes that common Linux file systems allow.
TEST(RegistryWriteErrors, FailingStepGivesItsWindowsCode) {
    const std::string key = kATSSubKey;
    const std::string value = kATSValueName;
    const ErrorCase cases[] = {
        {"store root through a regular file",
         [](const fs::path& dir, Settings& settings) {
             writeFileBytes(dir / "afile", "x");
             settings.set("Registry", "Root", (dir / "afile" / "store").string());
         },
         false, "", key, value, win_error::kPathNotFound},
        {"key level taken by a value file",
         [](const fs::path& dir, Settings& settings) {
             localStore(dir, settings);
             fs::create_directories(dir / "store" / "HKEY_LOCAL_MACHINE");
             writeFileBytes(dir / "store" / "HKEY_LOCAL_MACHINE" / "Software", "x");
         },
         false, "", key, value, win_error::kPathNotFound},
        {"value name taken by a key folder",
         [](const fs::path& dir, Settings& settings) {
             localStore(dir, settings);
             fs::create_directories(dir / "store" / "HKEY_LOCAL_MACHINE" / "Software" / "VANTO" /
                                    "ATS" / "ATSSetupFile");
         },
         false, "", key, value, win_error::kAccessDenied},
        {"value name too long", localStore, false, "", key, std::string(300, 'v'),
         win_error::kFilenameExcedRange},
        {"empty value name", localStore, false, "", key, "", win_error::kInvalidParameter},
        {"value name of parent folder", localStore, false, "", key, "..",
         win_error::kInvalidParameter},
        {"value name with slash", localStore, false, "", key, "../../escape",
         win_error::kInvalidParameter},
        {"key climbing out of the store", localStore, false, "", "Software\\..\\..\\..\\escape",
         value, win_error::kInvalidParameter},
        {"key with slash", localStore, false, "", "Software/../../escape", value,
         win_error::kInvalidParameter},
        {"key of current folder", localStore, false, "", "Software\\.\\ATS", value,
         win_error::kInvalidParameter},
        {"remote key climbing out of the store",
         [](const fs::path& dir, Settings& settings) {
             // The share exists and is listed, so only the key can be the reason for the failure.
             fs::create_directory(dir / "share");
             settings.set("RemoteRegistry", "srv", (dir / "share").string());
         },
         true, "srv", "..\\..\\escape", value, win_error::kInvalidParameter},
        {"host with no entry",
         [](const fs::path& dir, Settings& settings) {
             settings.set("RemoteRegistry", "srv", dir.string());
         },
         true, "other", key, value, win_error::kBadNetPath},
        {"empty host",
         [](const fs::path& dir, Settings& settings) {
             // The empty host does have an entry pointing to an existing folder, so the refusal
             // must come from the empty name itself.
             settings.set("RemoteRegistry", "", dir.string());
         },
         true, "", key, value, win_error::kBadNetPath},
        {"host store not mounted",
         [](const fs::path& dir, Settings& settings) {
             settings.set("RemoteRegistry", "srv", (dir / "missing").string());
         },
         true, "srv", key, value, win_error::kBadNetPath},
        {"host store names a file",
         [](const fs::path& dir, Settings& settings) {
             writeFileBytes(dir / "afile", "x");
             settings.set("RemoteRegistry", "srv", (dir / "afile").string());
         },
         true, "srv", key, value, win_error::kBadNetPath},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own folder and settings, so what one row prepares cannot change the
        // outcome of another.
        TempDir dir;
        Settings settings;
        c.prepare(dir.path(), settings);
        FileRegistry registry(settings.lookup());

        int code = c.remote
                       ? registry.WriteRegistryStringRemote(c.host, "data", c.subKey, c.valueName)
                       : registry.WriteRegistryStringLocal("data", c.subKey, c.valueName);

        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
        // Followed literally from store/HKEY_LOCAL_MACHINE, the key Software\..\..\..\escape would
        // end here: one step back leaves Software, the next reaches store, the third this folder.
        // The check above covers one level higher.
        EXPECT_FALSE(fs::exists(dir / "escape"));
    }
}

// Runs `write` as an unprivileged user when the tests run as root, so that
// folder permissions are enforced; returns its code.
int writeWithoutPrivileges(int (*write)(const fs::path&), const fs::path& dir) {
    if (::geteuid() != 0) return write(dir);
    pid_t child = ::fork();
    // The child must end through _exit. Returning would carry on with the remaining tests in a
    // second process and flush output buffers copied from the parent.
    if (child == 0) {
        const uid_t nobody = 65534;
        // Groups go first, then the group id, and the user id last, because a process that has
        // given up root may no longer change its groups. Setting the real, effective and saved ids
        // together leaves no way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(254);
        }
        // Stays 253 if write throws, while 254 reports that the rights could not be dropped. An
        // exit status carries only eight bits, so a returned code must fit in 0 to 255 to reach
        // the parent unchanged.
        int code = 253;
        try {
            code = write(dir);
        } catch (...) {
        }
        ::_exit(code & 0xFF);
    }
    int status = 0;
    // A failed fork or a child ended by a signal gives -1, which no exit status can equal.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(RegistryWriteErrors, ReadOnlyStoreGivesAccessDenied) {
    TempDir dir;
    // The unprivileged user must be able to enter this folder; otherwise the write would be
    // refused here and the test would pass without reaching the read-only store.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(dir / "store");
    fs::create_directories(dir / "share" / "HKEY_LOCAL_MACHINE" / "Software");
    // Mode 0555 allows entering and listing but not creating. It is set only after the folders
    // exist, since without root rights they could not be made afterwards. Locally the first key
    // level cannot be created; remotely two levels are found and VANTO below them fails.
    fs::permissions(dir / "store", fs::perms(0555));
    fs::permissions(dir / "share" / "HKEY_LOCAL_MACHINE" / "Software", fs::perms(0555));

    EXPECT_EQ(writeWithoutPrivileges(
                  [](const fs::path& d) {
                      Settings settings;
                      settings.set("Registry", "Root", (d / "store").string());
                      return FileRegistry(settings.lookup())
                          .WriteRegistryStringLocal("x", kATSSubKey, kATSValueName);
                  },
                  dir.path()),
              win_error::kAccessDenied);
    EXPECT_EQ(writeWithoutPrivileges(
                  [](const fs::path& d) {
                      Settings settings;
                      settings.set("RemoteRegistry", "srv", (d / "share").string());
                      return FileRegistry(settings.lookup())
                          .WriteRegistryStringRemote("srv", "x", kATSSubKey, kATSValueName);
                  },
                  dir.path()),
              win_error::kAccessDenied);
}

TEST(RegistryWriteErrors, ReadOnlyValueFileInWritableKeyIsReplaced) {
    // As the registry would: the value's own mode does not stop a write by a
    // user who may write the key.
    TempDir dir;
    // The child creates the store itself, as a different user when the tests run as root, so this
    // folder must be writable for everyone.
    fs::permissions(dir.path(), fs::perms(0777));
    EXPECT_EQ(writeWithoutPrivileges(
                  [](const fs::path& d) {
                      Settings settings;
                      settings.set("Registry", "Root", (d / "store").string());
                      FileRegistry registry(settings.lookup());
                      int first = registry.WriteRegistryStringLocal("x", kATSSubKey, kATSValueName);
                      // Hands on a failure of the preparing write, so that it is not confused with
                      // the result of the second one.
                      if (first != 0) return first;
                      // Done within the child because only the owner of a file, or root, may
                      // change its mode, and the child's user has just created it.
                      fs::permissions(valueFile(d / "store"), fs::perms(0444));
                      return registry.WriteRegistryStringLocal("y", kATSSubKey, kATSValueName);
                  },
                  dir.path()),
              0);
    // The code 0 alone would not show that the new data replaced the old.
    EXPECT_EQ(readFileBytes(valueFile(dir / "store")), std::string("y") + '\0');
}

}  // namespace
}  // namespace ats::registration
