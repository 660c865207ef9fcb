/*
 * Works out, from the previous state and a new name, which computer holds the file, which path to
 * propose to it and which commands are enabled. The old state is copied and the names are shifted;
 * host and path are then recomputed only if the name changed, while the enabled flags are derived
 * on every call. No state is kept here, so the caller must store the returned state and pass it to
 * the next call.
 */
#include "registration/current_file.h"

#include "config/cp1251.h"

namespace ats::registration {

namespace {

bool isBlank(const std::string& text) {
    // The bytes are read as unsigned because CP1251 Cyrillic letters would be negative in a signed
    // char and pass for blanks.
    for (unsigned char c : text) {
        if (c > ' ') return false;
    }
    return true;
}

// The host part of a remote name: after its first two characters (the
// backslashes) up to the next backslash; empty when none follows.
std::string hostOfRemoteName(const std::string& remote) {
    if (remote.size() < 2) return {};
    std::size_t slash = remote.find('\\', 2);
    if (slash == std::string::npos) return {};
    return remote.substr(2, slash - 2);
}

std::string joinRemote(const std::string& remote, const std::string& fileName) {
    std::string path = remote;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + fileName;
}

void workOutHostAndPath(CurrentFileState& state, const PlatformFacts& platform) {
    const std::string& path = state.CurrentName;
    // These defaults stand for a local file; the branches below replace them only when they
    // recognise a remote name, drive or mount.
    state.FileHost.clear();
    state.RegistrationPath = path;

    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        state.FileHost = hostOfRemoteName(path);
    } else if (path.size() > 1 && path.find(':') == 1) {
        std::string remote = GetConnectedDriveRemoteName(platform.drives, path.substr(0, 2));
        if (!remote.empty()) {
            // With "Z:" mapped to "\\srv\share", "Z:\dir\a.txt" becomes "\\srv\share\a.txt".
            // Searching for the colon too covers "Z:a.txt", which has no backslash.
            std::size_t cut = path.find_last_of("\\:");
            state.RegistrationPath = joinRemote(remote, path.substr(cut + 1));
            state.FileHost = hostOfRemoteName(remote);
        }
    } else if (!path.empty() && path.front() == '/') {
        if (auto mount = FindNetworkMount(platform.drives.ConnectedDrives(), path)) {
            std::string fileName;
            std::string_view mountPoint = mount->localName;
            while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.remove_suffix(1);
            // For the mount point itself the name stays empty; otherwise "/mnt/a" would yield "a"
            // as a file inside the share.
            if (path.size() > mountPoint.size()) fileName = path.substr(path.rfind('/') + 1);
            state.RegistrationPath = joinRemote(mount->remoteName, fileName);
            state.FileHost = hostOfRemoteName(mount->remoteName);
        }
    }

    // This runs after all branches, so a remote name without a usable host also ends up with this
    // computer's name.
    if (isBlank(state.FileHost)) state.FileHost = platform.computer.GetLocalComputerName();
}

}  // namespace

CurrentFileUpdate ComputeCurrentFile(const CurrentFileState& before, const std::string& name,
                                     const PlatformFacts& platform) {
    CurrentFileUpdate update;
    update.state = before;
    update.state.PreviousName = before.CurrentName;
    update.state.CurrentName = name;

    // An empty name on a fresh state is no change, so FileHost stays empty there.
    if (update.state.PreviousName != update.state.CurrentName) {
        workOutHostAndPath(update.state, platform);
        update.hostRecomputed = true;
        update.remoteCaptionArg = update.state.FileHost;
    }

    // Without this condition that empty FileHost would differ from this computer's name and enable
    // the remote command.
    const bool hasName = !update.state.CurrentName.empty();
    update.registerEnabled = hasName;
    update.registerRemoteEnabled =
        hasName &&
        !cp1251::EqualsNoCase(update.state.FileHost, platform.computer.GetLocalComputerName());
    return update;
}

}  // namespace ats::registration
