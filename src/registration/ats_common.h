#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Network drives and this computer's name. On this platform a connected
// network drive is a mounted network file system (cifs, smb3, nfs, nfs4): its
// mount point plays the drive letter's role, and its source becomes a UNC
// remote name ("//srv/share" and "srv:/export" read as "\\srv\share" and
// "\\srv\export"). Entries given with a drive letter ("Z:") are still
// understood, so paths written that way keep their meaning.
namespace ats::registration {

/// One connected network resource: where it is reached locally (a drive as
/// letter and colon, or a mount point) and the UNC name it is mapped to.
/// Both CP1251.
struct ConnectedDrive {
    std::string localName;
    std::string remoteName;

    bool operator==(const ConnectedDrive&) const = default;
};

/// The list of connected network resources, in the system's order.
class NetworkDrives {
public:
    virtual ~NetworkDrives() = default;
    /// The resources connected now; empty when they cannot be listed.
    virtual std::vector<ConnectedDrive> ConnectedDrives() const = 0;
};

/// This computer's name.
class ComputerName {
public:
    virtual ~ComputerName() = default;
    /// The name, at most 16 characters; empty when it cannot be had.
    virtual std::string GetLocalComputerName() const = 0;
};

/// The remote name of the connected resource whose local name equals `drive`
/// without regard to ASCII letter case ("z:" finds "Z:"), the first such in
/// the list; empty when there is none.
std::string GetConnectedDriveRemoteName(const NetworkDrives& drives, const std::string& drive);

/// The network mount holding the absolute path `path`: the entry whose mount
/// point is the path itself or one of its parent folders (a mount point
/// starts with "/"), the deepest one when mounts are nested, the later one in
/// the list when two share a mount point (it is mounted over the other).
/// Nothing when the path is on no network mount.
std::optional<ConnectedDrive> FindNetworkMount(const std::vector<ConnectedDrive>& drives,
                                               const std::string& path);

/// The network mounts of a mount table in the format of /proc/self/mounts
/// (UTF-8, octal escapes such as \040 for a blank): one entry per line whose
/// type is cifs, smb3, nfs or nfs4, mount point as local name, the source
/// turned into a UNC name as remote name, both converted to CP1251. Lines of
/// other types, malformed lines and sources that name no server are skipped.
std::vector<ConnectedDrive> ParseMountTable(std::string_view table);

/// A mount-table source as UNC name: "//srv/share/dir" gives "\\srv\share\dir",
/// "srv:/export" gives "\\srv\export", "[fe80::1]:/x" gives "\\fe80::1\x";
/// a trailing slash is kept as a trailing backslash. Empty when the source
/// names no server.
std::string UncFromMountSource(std::string_view source);

/// The network mounts of this process's mount table, /proc/self/mounts
/// (or the file given, for tests), read afresh on every call.
class MountTableDrives final : public NetworkDrives {
public:
    explicit MountTableDrives(std::string mountTablePath = "/proc/self/mounts");
    std::vector<ConnectedDrive> ConnectedDrives() const override;

private:
    std::string mountTablePath_;
};

/// The host name of this computer up to its first dot, at most 16
/// characters, in CP1251.
class HostComputerName final : public ComputerName {
public:
    std::string GetLocalComputerName() const override;
};

/// The computer name for a host name: the text up to its first dot, cut to
/// 16 characters (CP1251 in, CP1251 out).
std::string ComputerNameFromHostName(std::string_view hostName);

}  // namespace ats::registration
