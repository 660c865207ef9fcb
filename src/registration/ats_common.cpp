/*
 * Turns the system's mount table into pairs of local mount point and UNC remote name, and finds
 * the pair that belongs to a drive or path. Each table line is split into fields, its octal
 * escapes are decoded, its source becomes a UNC name, and only then are both names converted to
 * CP1251. The lookups work on such a list, one by equal local name, the other by the deepest
 * enclosing folder. The computer name takes a separate way, from the host name through conversion
 * to shortening.
 */
#include "registration/ats_common.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

#include "config/cp1251.h"

namespace ats::registration {

namespace {

// Plain range arithmetic does not depend on the locale and leaves bytes above 0x7F, the CP1251
// Cyrillic letters among them, unchanged.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes blanks, tabs, line feeds and backslashes of mount fields
// as a backslash and three octal digits.
std::string decodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound guarantees three characters after the backslash. An incomplete or non-octal
        // escape is copied through literally.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a blank. Three octal digits can reach
            // 511, hence the mask to one byte.
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value & 0xFF));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The fields are views into `line`, so they are valid only as long as the table text behind it.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave `start` at the end of the line, and this test keeps them from
        // adding an empty field.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool isNetworkType(std::string_view type) {
    return type == "cifs" || type == "smb3" || type == "nfs" || type == "nfs4";
}

// Whether `path` is `mountPoint` or lies below it, folder by folder.
bool isAtOrBelow(std::string_view path, std::string_view mountPoint) {
    while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.remove_suffix(1);
    // The root needs its own case: the boundary test below would look at path[1], which for
    // "/home" is "h" and not a slash.
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    if (path.substr(0, mountPoint.size()) != mountPoint) return false;
    // The character after the prefix must be a slash, so "/mnt/a" holds "/mnt/a/x" but not
    // "/mnt/ab".
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

std::string GetConnectedDriveRemoteName(const NetworkDrives& drives, const std::string& drive) {
    for (const ConnectedDrive& entry : drives.ConnectedDrives()) {
        if (equalsAsciiNoCase(entry.localName, drive)) return entry.remoteName;
    }
    return {};
}

std::optional<ConnectedDrive> FindNetworkMount(const std::vector<ConnectedDrive>& drives,
                                               const std::string& path) {
    std::optional<ConnectedDrive> best;
    std::size_t bestLength = 0;
    for (const ConnectedDrive& entry : drives) {
        const std::string& mountPoint = entry.localName;
        if (mountPoint.empty() || mountPoint.front() != '/') continue;
        if (!isAtOrBelow(path, mountPoint)) continue;
        // Both candidates enclose the same path, so without trailing slashes equal lengths mean
        // the same mount point. Using >= rather than > lets the later entry win.
        if (!best || mountPoint.size() >= bestLength) {
            best = entry;
            bestLength = mountPoint.size();
        }
    }
    return best;
}

// The first characters decide between three source forms. The bracketed form is tested before the
// colon search because an IPv6 address holds colons itself: "[fe80::1]:/x" split at its first
// colon would give the host "[fe80".
std::string UncFromMountSource(std::string_view source) {
    std::string host;
    std::string rest;
    if (source.size() >= 2 && (source[0] == '/' || source[0] == '\\') &&
        (source[1] == '/' || source[1] == '\\')) {
        std::string_view tail = source.substr(2);
        std::size_t slash = tail.find_first_of("/\\");
        // Without a further slash the position is npos, so the whole tail becomes the host and
        // `rest` stays empty.
        host = std::string(tail.substr(0, slash));
        if (slash != std::string_view::npos) rest = std::string(tail.substr(slash + 1));
    } else if (!source.empty() && source.front() == '[') {
        std::size_t close = source.find(']');
        if (close == std::string_view::npos || close + 1 >= source.size() ||
            source[close + 1] != ':') {
            return {};
        }
        host = std::string(source.substr(1, close - 1));
        rest = std::string(source.substr(close + 2));
    } else {
        std::size_t colon = source.find(':');
        if (colon == std::string_view::npos) return {};
        host = std::string(source.substr(0, colon));
        rest = std::string(source.substr(colon + 1));
    }
    if (host.empty()) return {};
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
    std::string unc = "\\\\" + host;
    // For "srv:/export/a" the host is "srv" and `rest` has shrunk to "export/a". The loop below
    // turns the remaining slash, giving "\\srv\export\a".
    if (!rest.empty()) unc += "\\" + rest;
    for (char& c : unc) {
        if (c == '/') c = '\\';
    }
    return unc;
}

std::vector<ConnectedDrive> ParseMountTable(std::string_view table) {
    std::vector<ConnectedDrive> drives;
    while (!table.empty()) {
        std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        // The table moves past this line before any check, so a `continue` below cannot read the
        // same line again.
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);

        std::vector<std::string_view> fields = splitFields(line);
        // The fields come in the order source, mount point, type.
        if (fields.size() < 3 || !isNetworkType(fields[2])) continue;
        std::string mountPoint = decodeMountField(fields[1]);
        std::string unc = UncFromMountSource(decodeMountField(fields[0]));
        if (mountPoint.empty() || mountPoint.front() != '/' || unc.empty()) continue;
        // A mount whose names CP1251 cannot hold can match no CP1251 path.
        if (!cp1251::Representable(mountPoint) || !cp1251::Representable(unc)) continue;
        drives.push_back({cp1251::FromUtf8(mountPoint), cp1251::FromUtf8(unc)});
    }
    return drives;
}

MountTableDrives::MountTableDrives(std::string mountTablePath)
    : mountTablePath_(std::move(mountTablePath)) {}

std::vector<ConnectedDrive> MountTableDrives::ConnectedDrives() const {
    std::ifstream in(mountTablePath_, std::ios::binary);
    // An unreadable table gives the same empty list as a table with no network mounts; callers
    // cannot tell the two apart.
    if (!in) return {};
    std::string table{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    return ParseMountTable(table);
}

std::string ComputerNameFromHostName(std::string_view hostName) {
    std::string name(hostName.substr(0, hostName.find('.')));
    // Only the part before the first dot is measured, so a long domain does not shorten the name.
    if (name.size() > 16) name.resize(16);
    return name;
}

std::string HostComputerName::GetLocalComputerName() const {
    std::array<char, 256> buffer{};
    // Passing one byte less than the buffer holds keeps its last zero in place, since gethostname
    // need not terminate a name it truncates.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    // Converting before shortening makes the limit count CP1251 characters of one byte each, so no
    // UTF-8 sequence is split.
    return ComputerNameFromHostName(cp1251::FromUtf8ForLog(buffer.data()));
}

}  // namespace ats::registration
