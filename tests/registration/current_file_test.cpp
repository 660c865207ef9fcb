/*
 * Tests ComputeCurrentFile, which takes the previous state, a new file name and the sources for
 * drives and computer name, and returns the new state plus what the caption and the two register
 * commands need. The old current name moves to PreviousName even when the name stays the same, but
 * host and registration path are worked out afresh only when it differs. Fakes supply the drives
 * and the computer name, so a result depends only on the values in the test.
 */
#include "registration/current_file.h"

#include <gtest/gtest.h>

#include "config/cp1251.h"
#include "support/registration_doubles.h"

namespace ats::registration {
namespace {

using testing::FakeComputerName;
using testing::FakeNetworkDrives;

std::string w(std::string_view utf8) {
    return cp1251::FromUtf8(utf8);
}

struct HostCase {
    std::string name;  // readable case name
    std::vector<ConnectedDrive> drives;
    std::string computer;  // this computer's name
    std::string path;      // the new current name
    // Keeps the spelling found in the path: \\pc1\share\x.def gives pc1 even when the computer is
    // called PC1.
    std::string fileHost;
    std::string registrationPath;
    // True when fileHost differs from computer, ignoring letter case, Cyrillic included. A DNS
    // name such as pc1.example.com is not matched with PC1 and so counts as remote.
    bool remoteEnabled;
};

std::vector<HostCase> hostCases() {
    // Y: and /net/ats have remote names that end in a backslash, X: has a host without a share,
    // and /net/ats/deep lies inside another mount, so that each of these forms is met by a row
    // below.
    const std::vector<ConnectedDrive> net = {
        {"Z:", "\\\\srv\\share"},
        {"Y:", "\\\\srv2\\data\\"},
        {"X:", "\\\\bare"},
        {"/mnt/srv share", "\\\\srv\\share"},
        {"/net/ats", "\\\\nfs1\\export\\"},
        {"/net/ats/deep", "\\\\nfs2\\deep"},
    };
    // For a file on a mapped drive or mount, the registration path is the remote name plus the
    // bare file name, and the folders between are dropped: Z:\dir\x.def on \\srv\share gives
    // \\srv\share\x.def. A backslash is added only if the remote name lacks one, so Y:\a\b\x.def
    // gives \\srv2\data\x.def. A name for which no host can be found belongs to this computer;
    // that covers local paths, office identifiers and \\srv with nothing after it. With X: the
    // path becomes \\bare\x.def, yet the host is still PC1.
    return {
        {"UNC path", net, "PC1", "\\\\srv\\share\\dir\\x.def", "srv", "\\\\srv\\share\\dir\\x.def",
         true},
        {"drive on share drops folders", net, "PC1", "Z:\\dir\\x.def", "srv",
         "\\\\srv\\share\\x.def", true},
        {"drive letter in other case", net, "PC1", "z:\\x.def", "srv", "\\\\srv\\share\\x.def",
         true},
        {"remote name ending in backslash", net, "PC1", "Y:\\a\\b\\x.def", "srv2",
         "\\\\srv2\\data\\x.def", true},
        {"drive relative name after colon", net, "PC1", "Z:x.def", "srv", "\\\\srv\\share\\x.def",
         true},
        {"remote name with host only", net, "PC1", "X:\\x.def", "PC1", "\\\\bare\\x.def", false},
        {"mount path on share", net, "PC1", "/mnt/srv share/dir/x.def", "srv",
         "\\\\srv\\share\\x.def", true},
        {"mount remote ending in backslash", net, "PC1", "/net/ats/x.def", "nfs1",
         "\\\\nfs1\\export\\x.def", true},
        {"nested mount", net, "PC1", "/net/ats/deep/x.def", "nfs2", "\\\\nfs2\\deep\\x.def", true},
        {"mount point itself", net, "PC1", "/net/ats", "nfs1", "\\\\nfs1\\export\\", true},
        {"folder beside a mount point", net, "PC1", "/mnt/srv share2/x.def", "PC1",
         "/mnt/srv share2/x.def", false},
        {"local drive path", net, "PC1", "C:\\dir\\x.def", "PC1", "C:\\dir\\x.def", false},
        {"local absolute path", net, "PC1", "/home/ats/x.def", "PC1", "/home/ats/x.def", false},
        {"relative path", net, "PC1", "x.def", "PC1", "x.def", false},
        {"UNC naming this computer in other case", net, "PC1", "\\\\pc1\\share\\x.def", "pc1",
         "\\\\pc1\\share\\x.def", false},
        {"UNC naming this computer in Cyrillic other case", net, w("СЕРВЁР"),
         w("\\\\сервёр\\обмен\\x.def"), w("сервёр"), w("\\\\сервёр\\обмен\\x.def"), false},
        {"UNC naming this computer by DNS name", net, "PC1", "\\\\pc1.example.com\\s\\x.def",
         "pc1.example.com", "\\\\pc1.example.com\\s\\x.def", true},
        {"UNC with nothing after the host", net, "PC1", "\\\\srv", "PC1", "\\\\srv", false},
        {"UNC with a blank host", net, "PC1", "\\\\  \\s\\x.def", "PC1", "\\\\  \\s\\x.def", false},
        {"office identifier", net, "PC1", w("Офис1"), "PC1", w("Офис1"), false},
        {"office identifier with a colon second", net, "PC1", "A:office", "PC1", "A:office", false},
        {"computer name unknown", net, "", "C:\\x.def", "", "C:\\x.def", false},
        {"computer name unknown, UNC path", net, "", "\\\\srv\\s\\x.def", "srv",
         "\\\\srv\\s\\x.def", true},
    };
}

TEST(SetCurrentFileHost, WorksOutHostPathAndCommands) {
    for (const HostCase& c : hostCases()) {
        SCOPED_TRACE(c.name);
        FakeNetworkDrives drives(c.drives);
        FakeComputerName computer(c.computer);
        // The current name differs from the path in every row, so the host is always recomputed.
        // The stale older.def and oldhost must not survive.
        CurrentFileState before{"previous.def", "older.def", "oldhost", "previous.def"};

        CurrentFileUpdate u = ComputeCurrentFile(before, c.path, {drives, computer});

        EXPECT_EQ(u.state.CurrentName, c.path);
        EXPECT_EQ(u.state.PreviousName, "previous.def");
        EXPECT_EQ(u.state.FileHost, c.fileHost);
        EXPECT_EQ(u.state.RegistrationPath, c.registrationPath);
        EXPECT_TRUE(u.hostRecomputed);
        EXPECT_EQ(u.remoteCaptionArg, c.fileHost);
        // Local registration needs only a name that is not empty; it does not depend on the host.
        EXPECT_TRUE(u.registerEnabled);
        EXPECT_EQ(u.registerRemoteEnabled, c.remoteEnabled);
    }
}

// Going from a name to none is a change, so the host is recomputed and falls back to this
// computer. The path stays empty, and with no file to register both commands are off.
TEST(SetCurrentFileHost, NewDisablesBothAndNamesThisComputer) {
    FakeNetworkDrives drives;
    FakeComputerName computer("PC1");
    CurrentFileState before{"\\\\srv\\s\\x.def", "", "srv", "\\\\srv\\s\\x.def"};

    CurrentFileUpdate u = ComputeCurrentFile(before, "", {drives, computer});

    EXPECT_EQ(u.state, (CurrentFileState{"", "\\\\srv\\s\\x.def", "PC1", ""}));
    EXPECT_TRUE(u.hostRecomputed);
    EXPECT_EQ(u.remoteCaptionArg, "PC1");
    EXPECT_FALSE(u.registerEnabled);
    EXPECT_FALSE(u.registerRemoteEnabled);
}

// Empty to empty is no change, so not even the computer name is filled in: FileHost stays empty
// instead of becoming PC1. With hostRecomputed false, the empty caption argument is not a host to
// be shown.
TEST(SetCurrentFileHost, EmptyNameAtCreationKeepsDesignCaption) {
    FakeNetworkDrives drives;
    FakeComputerName computer("PC1");

    CurrentFileUpdate u = ComputeCurrentFile(CurrentFileState{}, "", {drives, computer});

    EXPECT_EQ(u.state, CurrentFileState{});
    EXPECT_FALSE(u.hostRecomputed);
    EXPECT_EQ(u.remoteCaptionArg, "");
    EXPECT_FALSE(u.registerEnabled);
    EXPECT_FALSE(u.registerRemoteEnabled);
}

TEST(SetCurrentFileHost, SameNameAgainKeepsHostAndPath) {
    FakeNetworkDrives drives(std::vector<ConnectedDrive>{{"Z:", "\\\\srv\\share"}});
    FakeComputerName computer("PC1");
    CurrentFileUpdate first = ComputeCurrentFile({}, "Z:\\dir\\x.def", {drives, computer});
    ASSERT_EQ(first.state.FileHost, "srv");

    // The drive is gone by the next save: nothing is looked up again.
    drives.drives().clear();
    CurrentFileUpdate again = ComputeCurrentFile(first.state, "Z:\\dir\\x.def", {drives, computer});

    EXPECT_FALSE(again.hostRecomputed);
    EXPECT_EQ(again.remoteCaptionArg, "");
    // Current and previous name are now equal, because the shift happens on every call.
    EXPECT_EQ(again.state.PreviousName, "Z:\\dir\\x.def");
    EXPECT_EQ(again.state.FileHost, "srv");
    EXPECT_EQ(again.state.RegistrationPath, "\\\\srv\\share\\x.def");
    EXPECT_TRUE(again.registerEnabled);
    // The state holds no enabled flags, so this has to be worked out again from the kept host srv
    // and the computer name.
    EXPECT_TRUE(again.registerRemoteEnabled);
}

// The counterpart to the test above: the kept host is this computer, so remote registration must
// stay off on the second call as well.
TEST(SetCurrentFileHost, SameLocalNameAgainStaysDisabledRemotely) {
    FakeNetworkDrives drives;
    FakeComputerName computer("PC1");
    CurrentFileUpdate first = ComputeCurrentFile({}, "C:\\x.def", {drives, computer});
    CurrentFileUpdate again = ComputeCurrentFile(first.state, "C:\\x.def", {drives, computer});

    EXPECT_FALSE(again.hostRecomputed);
    EXPECT_EQ(again.state.FileHost, "PC1");
    EXPECT_TRUE(again.registerEnabled);
    EXPECT_FALSE(again.registerRemoteEnabled);
}

// Whether the name changed is decided by exact comparison, unlike drive letters and host names,
// which match in either case. The new spelling therefore reaches the registration path.
TEST(SetCurrentFileHost, NameDifferingOnlyInLetterCaseIsAChange) {
    FakeNetworkDrives drives(std::vector<ConnectedDrive>{{"Z:", "\\\\srv\\share"}});
    FakeComputerName computer("PC1");
    CurrentFileState before{"c:\\x.def", "", "PC1", "c:\\x.def"};

    CurrentFileUpdate u = ComputeCurrentFile(before, "C:\\x.def", {drives, computer});

    EXPECT_TRUE(u.hostRecomputed);
    EXPECT_EQ(u.state.RegistrationPath, "C:\\x.def");
}

}  // namespace
}  // namespace ats::registration
