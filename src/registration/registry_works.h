#pragma once

#include <functional>
#include <string>

// The registry of a computer is kept here as a tree of folders, one store per
// computer:
//
//   <root>/HKEY_LOCAL_MACHINE/<key level>/<key level>/.../<value name>
//
// The key "Software\VANTO\ATS" is thus the folder
// <root>/HKEY_LOCAL_MACHINE/Software/VANTO/ATS, and the value ATSSetupFile a
// file in it whose bytes are the CP1251 data followed by one NUL byte (the
// REG_SZ data with its terminator). Key levels and value names are matched
// without regard to letter case, as registry names are, so an existing
// "SOFTWARE" folder is reused rather than a second "Software" made beside it.
//
// This computer's root is the key Root of section Registry in the settings
// file, /etc/vanto/registry when that key is absent or empty. Another
// computer's root is the folder named by the key <host> of section
// RemoteRegistry: that computer's store as mounted here. Its root must exist;
// everything below it is created as needed.
namespace ats::registration {

/// One key of the settings file read with the platform's private-profile
/// rules (first matching section and key, value trimmed, enclosing quotes
/// removed); empty when absent. Section, key and value are CP1251 bytes.
using SettingsLookup =
    std::function<std::string(const std::string& section, const std::string& key)>;

inline constexpr char kDefaultRegistryRoot[] = "/etc/vanto/registry";
inline constexpr char kRegistrySection[] = "Registry";
inline constexpr char kRegistryRootKey[] = "Root";
inline constexpr char kRemoteRegistrySection[] = "RemoteRegistry";
/// The folder of the one hive the program writes.
inline constexpr char kHiveFolder[] = "HKEY_LOCAL_MACHINE";
/// Where the exchange looks for its configuration file's path.
inline constexpr char kATSSubKey[] = "Software\\VANTO\\ATS";
inline constexpr char kATSValueName[] = "ATSSetupFile";

/// The two registry writes of the registration commands. Both return 0 on
/// success and otherwise the Windows error code of the failing step (see
/// win_error.h); they never throw for a failure of the store.
class RegistryWriter {
public:
    virtual ~RegistryWriter() = default;

    /// Writes `data` (CP1251) as a REG_SZ value `valueName` under
    /// HKEY_LOCAL_MACHINE\`subKey` of this computer, creating missing key levels.
    virtual int WriteRegistryStringLocal(const std::string& data, const std::string& subKey,
                                         const std::string& valueName) = 0;

    /// The same on the computer `host`.
    virtual int WriteRegistryStringRemote(const std::string& host, const std::string& data,
                                          const std::string& subKey,
                                          const std::string& valueName) = 0;
};

/// The file-backed registry described at the top of this header. Settings
/// are looked up on every write, so a changed settings file takes effect
/// without a restart.
///
/// Codes besides those of the file system: 53 (network path not found) for a
/// host with no RemoteRegistry entry, an empty host, or an entry naming no
/// existing folder; 87 (invalid parameter) for an empty value name or a key
/// level or value name that is "." or ".." or holds "/" or a NUL byte, since
/// those could reach outside the store. Empty key levels (doubled or trailing
/// backslashes) are skipped.
class FileRegistry final : public RegistryWriter {
public:
    explicit FileRegistry(SettingsLookup settings);

    int WriteRegistryStringLocal(const std::string& data, const std::string& subKey,
                                 const std::string& valueName) override;
    int WriteRegistryStringRemote(const std::string& host, const std::string& data,
                                  const std::string& subKey, const std::string& valueName) override;

    /// This computer's store root (CP1251) as the settings name it now.
    std::string LocalRoot() const;

private:
    SettingsLookup settings_;
};

/// The write step shared by both: `data` as value `valueName` under
/// `subKey` in the store at `root` (a CP1251 folder name). `createRoot` makes
/// the root with its missing levels; otherwise a missing root gives 53.
/// The value file is replaced atomically (temporary file in the key's folder,
/// flushed, renamed over the old one, whose permissions it keeps; a new one
/// gets 0644), so a failed write leaves the old value whole.
int WriteRegistryStringAt(const std::string& root, bool createRoot, const std::string& data,
                          const std::string& subKey, const std::string& valueName);

}  // namespace ats::registration
