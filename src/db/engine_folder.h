#pragma once

// The program's own configuration of the database engine it carries (the
// embedded engine that opens a database given by a bare path). It lies in a
// folder shipped with the program: firebird.conf, and links to the engine's
// message file and character sets. The Firebird client reads its
// configuration from the folder named by the FIREBIRD variable, once, at its
// first call.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ats::db {

/// The engine folder that belongs to a program file: <program folder>/../lib/
/// atspellar/firebird (the build names it), so build/bin/atspellar and
/// build/tests/db_tests find build/lib/atspellar/firebird, and
/// /usr/bin/atspellar finds /usr/lib/atspellar/firebird. Pure.
std::filesystem::path EngineFolderFor(const std::filesystem::path& executable);

/// The places a program file looks for its engine folder, in this order: the
/// one of its tree (EngineFolderFor); "firebird" beside the program, for a
/// program folder copied with its engine folder; the installed package's
/// (/usr/lib/atspellar/firebird). Pure.
std::vector<std::filesystem::path> EngineFolderCandidates(const std::filesystem::path& executable);

/// What the engine's configuration was taken from.
struct EngineFolderChoice {
    enum class Source {
        /// FIREBIRD was set before the program started: an administrator's
        /// choice, taken as it is.
        Environment,
        /// One of the program's own places.
        Program,
        /// Nothing usable: the client reads the system's configuration, whose
        /// engine (Super) takes a database file for one process alone.
        None,
    };
    /// Why a place was passed over.
    enum class Refusal {
        /// No firebird.conf there (or it is no plain file).
        Missing,
        /// Another user could change what the engine would read: the folder,
        /// its configuration or a folder above them belongs to another user or
        /// may be written by others.
        OpenToOthers,
    };
    struct PassedOver {
        std::filesystem::path folder;
        Refusal refusal;
    };

    Source source = Source::None;
    /// The folder taken (FIREBIRD's value for Environment); empty for None.
    std::filesystem::path folder;
    /// The places looked at before the one taken, or all of them for None.
    std::vector<PassedOver> passedOver;
};

/// Chooses among `candidates` as SelectEngineFolder does: `firebirdVariable`
/// (FIREBIRD's value, nullptr or empty when unset) wins; else the first place
/// whose firebird.conf is a plain file and that no user but this one or root
/// could change (see engine_folder.cpp). Reads the file system, changes nothing.
EngineFolderChoice ChooseEngineFolder(const std::vector<std::filesystem::path>& candidates,
                                      const char* firebirdVariable);

/// Points the Firebird client at the running program's engine folder
/// (ChooseEngineFolder over EngineFolderCandidates of /proc/self/exe) by
/// setting FIREBIRD, unless FIREBIRD is set already (an administrator's choice
/// stays) or no place qualifies (the client then reads the system's). Runs
/// once, before main (firebird.cpp), while the process has one thread: setenv
/// is not safe once others may read the environment.
void SelectEngineFolder() noexcept;

/// The choice SelectEngineFolder made in this process.
const EngineFolderChoice& SelectedEngineFolder() noexcept;

/// One line (English, no line end) for `ats-config --paths`: "engine: FOLDER",
/// "engine: FOLDER (FIREBIRD)", or for None what follows and where it looked.
std::string EngineFolderLine(const EngineFolderChoice& choice);

/// For None, the Russian sentence that tells an administrator why this
/// program cannot share a database file it finds open by another (it takes
/// files for itself alone) and how to give it its configuration; nothing
/// otherwise.
std::optional<std::string> MissingEngineFolderSentence(const EngineFolderChoice& choice);

/// Makes the character sets (WIN1251 among them) usable from an engine folder
/// that links to the system's (the program's own does); see
/// engine_folder.cpp. Called before the first attach or creation.
void PrepareEngineCharacterSets() noexcept;

}  // namespace ats::db
