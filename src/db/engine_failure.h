#pragma once

// What the common failures of the database engine mean, in Russian, for the
// administrator who reads them: the engine's own text (English) says it in
// its terms, after this sentence. Failures are told apart by their status
// codes and the system error number, never by the engine's words.

#include <optional>
#include <string>
#include <vector>

namespace ats::db {

/// The sentence (UTF-8, ending with a full stop) for a status vector's codes
/// (the primary one first) and the system error number it carries (0: none);
/// nothing for a failure that is not one of the common ones:
/// - the database file is missing or cannot be opened for lack of rights;
/// - the server refused the user name or the password;
/// - no server answers at the address, the host name is unknown, the link
///   to the server broke, or another network failure;
/// - the file is held by another program's engine for itself alone, or the
///   row or the database is held by another session;
/// - the database is shut down, or no engine can open it.
std::optional<std::string> EngineFailureSentence(const std::vector<long>& codes, int systemError);

}  // namespace ats::db
