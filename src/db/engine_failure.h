#pragma once

// What the common failures of the database engine mean, in Russian, for the
// administrator who reads them: the engine's own text (English) says it in
// its terms, after this sentence. Failures are told apart by their status
// codes and the system error number, never by the engine's words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ats::db {

struct EngineFolderChoice;

/// The sentence (UTF-8, ending with a full stop) for a status vector's codes
/// (the primary one first) and the system error number it carries (0: none);
/// nothing for a failure that is not one of the common ones:
/// - the database file is missing or cannot be opened for lack of rights
///   (by a bare path or on a server: the same sentence), or a server could
///   not open it for a reason it gave in words of its own;
/// - the server refused the user name or the password;
/// - no server answers at the address, the host name is unknown, the link
///   to the server broke, or another network failure;
/// - the file is held by another program's engine for itself alone, or the
///   row or the database is held by another session; where this program
///   runs without its own engine configuration (`engine`'s source None), the
///   held file says that instead (MissingEngineFolderSentence);
/// - the database is shut down, or no engine can open it.
/// `engine` null: the program's configuration is in use.
std::optional<std::string> EngineFailureSentence(const std::vector<long>& codes, int systemError,
                                                 const EngineFolderChoice* engine = nullptr);

/// The system error number that a server's text of it names, 0 for none of
/// those EngineFailureSentence tells apart. A server sends the number its
/// file operation met not as a number but as its C library's text of it
/// (isc_arg_interpreted), which on a server without a message catalogue of
/// its own (a system service) is the C locale's: those texts name the number
/// back. A text in another language names none.
int SystemErrorNamedBy(std::string_view text);

}  // namespace ats::db
