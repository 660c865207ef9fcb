/*
 * Follows network mounts from the mount table to UNC names, and from there to the drive or mount
 * that holds a given path; it also covers how a host name becomes a computer name. ParseMountTable
 * and MountTableDrives produce pairs of local and remote name, and GetConnectedDriveRemoteName and
 * FindNetworkMount search such lists. Checks that read the live system test only properties that
 * hold on any machine.
 */
#include "registration/ats_common.h"

#include <gtest/gtest.h>

#include "config/cp1251.h"
#include "support/registration_doubles.h"
#include "support/temp_dir.h"

namespace ats::registration {
namespace {

using ats::test::fixturePath;
using ats::test::readFileBytes;

// The tested functions work on CP1251 bytes while this source is UTF-8, so Cyrillic literals need
// converting. ASCII is the same in both and is written directly.
std::string w(std::string_view utf8) {
    return cp1251::FromUtf8(utf8);
}

TEST(MountTable, KeepsNetworkMountsWithDecodedNamesAsUncNames) {
    // The whole list is compared, so order counts and an extra local mount would fail the test.
    // Spaces, tabs and backslashes in names must arrive decoded, and a trailing backslash on a
    // remote name is kept.
    std::vector<ConnectedDrive> expected = {
        {"/mnt/ats configs", "\\\\fileserver\\ATS Configs"},
        {"/mnt/sub", "\\\\srv2\\share\\sub\\"},
        {"/net/ats", "\\\\nfshost\\export\\ats"},
        {"/net/v6", "\\\\fe80::1"},
        {w("/mnt/Папка"), w("\\\\srv3\\Сетевая")},
        {"/mnt/tab\\slash", "\\\\srv4\\tab\tname"},
    };
    EXPECT_EQ(ParseMountTable(readFileBytes(fixturePath("registration/mounts.txt"))), expected);
}

TEST(MountTable, ReadsTheTableFileAfreshAndGivesNothingWithoutOne) {
    MountTableDrives drives(fixturePath("registration/mounts.txt").string());
    // The count matches the list expected in the test above, so a change to the fixture affects
    // both.
    EXPECT_EQ(drives.ConnectedDrives().size(), 6u);
    MountTableDrives missing(fixturePath("registration/no-such-table").string());
    EXPECT_TRUE(missing.ConnectedDrives().empty());
}

// A machine without network mounts gives an empty list and passes.
TEST(MountTable, ThisProcessTableParsesWithoutLocalFileSystems) {
    // Whatever is mounted here, no local file system may pass for a network drive.
    for (const ConnectedDrive& d : MountTableDrives().ConnectedDrives()) {
        EXPECT_EQ(d.remoteName.substr(0, 2), "\\\\") << d.localName;
    }
}

// A trailing slash survives on a share, but the NFS root export srv:/ becomes plain \\srv. The
// brackets around an IPv6 address are dropped, and its inner colons must not be taken for the one
// before the export: [fe80::1]:/data gives \\fe80::1\data. An empty result means that the source
// names no server.
TEST(MountSource, BecomesUncName) {
    struct Case {
        const char* name;
        const char* source;
        const char* unc;
    } cases[] = {
        {"cifs share", "//srv/share", "\\\\srv\\share"},
        {"cifs share with folder", "//srv/share/dir", "\\\\srv\\share\\dir"},
        {"cifs trailing slash kept", "//srv/share/", "\\\\srv\\share\\"},
        {"cifs written with backslashes", "\\\\srv\\share", "\\\\srv\\share"},
        {"cifs server only", "//srv", "\\\\srv"},
        {"nfs export", "srv:/export", "\\\\srv\\export"},
        {"nfs deeper export", "srv:/export/a/b", "\\\\srv\\export\\a\\b"},
        {"nfs root export", "srv:/", "\\\\srv"},
        {"nfs address", "10.0.0.5:/data", "\\\\10.0.0.5\\data"},
        {"nfs bracketed IPv6", "[fe80::1]:/data", "\\\\fe80::1\\data"},
        {"no server", "none", ""},
        {"empty server", "//", ""},
        {"empty nfs host", ":/export", ""},
        {"unclosed bracket", "[fe80::1:/x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UncFromMountSource(c.source), c.unc) << c.name;
    }
}

TEST(ConnectedDrive, RemoteNameOfFirstMatchIgnoringAsciiCase) {
    testing::FakeNetworkDrives drives(
        {{"Z:", "\\\\srv\\share"}, {"z:", "\\\\other\\share"}, {"Y:", "\\\\srv2\\data\\"}});
    // The first entry wins although the second matches the letter case exactly.
    EXPECT_EQ(GetConnectedDriveRemoteName(drives, "z:"), "\\\\srv\\share");
    EXPECT_EQ(GetConnectedDriveRemoteName(drives, "Y:"), "\\\\srv2\\data\\");
    EXPECT_EQ(GetConnectedDriveRemoteName(drives, "C:"), "");
    EXPECT_EQ(GetConnectedDriveRemoteName(testing::FakeNetworkDrives(), "Z:"), "");
}

// The longest mount point holding the path wins, and of two equal ones the later, since it was
// mounted on top. A match must end at a folder boundary, so innerx falls back to /mnt/share and
// share2 has no mount. The slash at the end of /mnt/share/inner/ makes no difference.
TEST(ConnectedDrive, MountHoldingAPathIsTheDeepestAtAFolderBoundary) {
    std::vector<ConnectedDrive> drives = {{"/mnt/share", "\\\\a\\s"},
                                          {"/mnt/share/inner/", "\\\\b\\s"},
                                          {"Z:", "\\\\c\\s"},
                                          {"/mnt/share", "\\\\over\\s"}};
    struct Case {
        const char* path;
        const char* remote;  // empty: no mount
    } cases[] = {
        {"/mnt/share/x.def", "\\\\over\\s"},     // mounted over the first
        {"/mnt/share", "\\\\over\\s"},           // the mount point itself
        {"/mnt/share/inner/x.def", "\\\\b\\s"},  // nested mount wins
        {"/mnt/share/innerx/x.def", "\\\\over\\s"},
        {"/mnt/share2/x.def", ""},  // a longer name is another folder
        {"/mnt/x.def", ""},
        {"Z:\\x.def", ""},  // drive letters are not mount points
    };
    for (const Case& c : cases) {
        auto found = FindNetworkMount(drives, c.path);
        EXPECT_EQ(found ? found->remoteName : std::string(), c.remote) << c.path;
    }
    // The root mount point already ends in its slash, so the boundary test must not ask for
    // another one after it.
    EXPECT_EQ(FindNetworkMount({{"/", "\\\\nfsroot\\"}}, "/x.def")->remoteName, "\\\\nfsroot\\");
}

TEST(ComputerNameTest, HostNameUpToFirstDotAtMostSixteenCharacters) {
    EXPECT_EQ(ComputerNameFromHostName("pc1"), "pc1");
    EXPECT_EQ(ComputerNameFromHostName("pc1.example.com"), "pc1");
    // Twenty letters are cut to the first sixteen.
    EXPECT_EQ(ComputerNameFromHostName("abcdefghijklmnopqrst"), "abcdefghijklmnop");
    EXPECT_EQ(ComputerNameFromHostName("abcdefghijklmnopqrst.lan"), "abcdefghijklmnop");
    EXPECT_EQ(ComputerNameFromHostName(".lan"), "");

    std::string own = HostComputerName().GetLocalComputerName();
    EXPECT_FALSE(own.empty());
    EXPECT_LE(own.size(), 16u);
    EXPECT_EQ(own.find('.'), std::string::npos);
}

}  // namespace
}  // namespace ats::registration
