#pragma once

// The program's own configuration of the database engine it carries (the
// embedded engine that opens a database given by a bare path). It lies in a
// folder shipped with the program: firebird.conf, and links to the engine's
// message file and character sets. The Firebird client reads its
// configuration from the folder named by the FIREBIRD variable, once, at its
// first call.

#include <filesystem>

namespace ats::db {

/// The engine folder that belongs to a program file: <program folder>/../lib/
/// atspellar/firebird (the build names it), so build/bin/atspellar and
/// build/tests/db_tests find build/lib/atspellar/firebird, and
/// /usr/bin/atspellar finds /usr/lib/atspellar/firebird. Pure.
std::filesystem::path EngineFolderFor(const std::filesystem::path& executable);

/// Points the Firebird client at the running program's engine folder by
/// setting FIREBIRD, unless FIREBIRD is set already (an administrator's
/// choice stays) or the folder holds no firebird.conf (the client then reads
/// the system's). Runs once, before main (firebird.cpp), while the process
/// has one thread: setenv is not safe once others may read the environment.
void SelectEngineFolder() noexcept;

/// Makes the character sets (WIN1251 among them) usable from an engine folder
/// that links to the system's (the program's own does); see
/// engine_folder.cpp. Called before the first attach or creation.
void PrepareEngineCharacterSets() noexcept;

}  // namespace ats::db
