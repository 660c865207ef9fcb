#pragma once

#include <string>

#include "registration/ats_common.h"

// The host logic behind the main window's SetCurrentFile: which computer
// holds the current file, which path that computer should be given, and
// whether the two registration commands make sense. The window keeps the
// state and applies the result to itself and its menu.
namespace ats::registration {

/// The four strings of the current name as the host logic works on them, all
/// CP1251 (the window keeps its two names in the system's UTF-8 and hands
/// them over converted); all empty when the window is created.
struct CurrentFileState {
    std::string CurrentName;
    std::string PreviousName;
    /// The computer holding the current file; this computer for a local file.
    std::string FileHost;
    /// The path proposed for remote registration.
    std::string RegistrationPath;

    bool operator==(const CurrentFileState&) const = default;
};

/// What one SetCurrentFile call leaves behind.
struct CurrentFileUpdate {
    /// The state to keep: CurrentName is the new name, PreviousName the old
    /// one, FileHost and RegistrationPath recomputed or kept.
    CurrentFileState state;
    /// True when the name changed and host and path were worked out anew;
    /// only then does the caption of miRegisterRemote change.
    bool hostRecomputed = false;
    /// When hostRecomputed: the %s of "Зарегистрировать удаленно (на %s)",
    /// which is FileHost (CP1251). Otherwise empty and the caption stays.
    std::string remoteCaptionArg;
    /// Enabled state of miRegister: a current name exists.
    bool registerEnabled = false;
    /// Enabled state of miRegisterRemote: a current name exists and FileHost
    /// is not this computer.
    bool registerRemoteEnabled = false;
};

/// The platform facts the host logic asks for.
struct PlatformFacts {
    const NetworkDrives& drives;
    const ComputerName& computer;
};

/// SetCurrentFile without the window: `name` becomes the current name of
/// `before`. Only when it differs from before.CurrentName (exactly, letter
/// case counting) are FileHost and RegistrationPath recomputed:
/// - "\\host\..." (UNC): FileHost is the host (empty when no backslash
///   follows it), RegistrationPath the path itself;
/// - "X:..." on a connected network drive mapped to R: RegistrationPath is R,
///   a backslash unless R ends in one, and the file name part (after the
///   last backslash or colon), the folders in between dropped; FileHost is R
///   after its first two characters up to the next backslash (empty when
///   none follows);
/// - an absolute path at or below a network mount mapped to R: likewise, the
///   file name part being the text after the last "/" (empty for the mount
///   point itself);
/// - anything else (a local path, an office identifier, nothing): FileHost
///   empty, RegistrationPath the name.
/// A FileHost that is empty or blank becomes this computer's name.
/// The enabled states are worked out on every call, the remote one by
/// comparing FileHost with this computer's name without regard to letter case
/// (Latin and Cyrillic).
CurrentFileUpdate ComputeCurrentFile(const CurrentFileState& before, const std::string& name,
                                     const PlatformFacts& platform);

}  // namespace ats::registration
