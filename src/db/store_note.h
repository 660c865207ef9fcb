#pragma once

#include <optional>
#include <string>
#include <string_view>

// What this program tells the engine about a store beside the text. The
// engine's trigger writes every version of an office's text; the program's
// own side of it (who at which computer, why, when in UTC, the text's strong
// hash) travels in context variables of the session that the store sets in
// its transaction and clears right after, success or not: a variable
// outlives the commit, and one store's message would tag the next.
namespace ats::db {

/// The message, user and computer a store records (CP1251 bytes).
struct StoreNote {
    std::string message;                  ///< empty: no message
    std::optional<std::string> osUser;    ///< nothing: not known
    std::optional<std::string> computer;  ///< nothing: not known
};

/// The longest message a version holds: the length of its column.
inline constexpr std::size_t kMaxStoreMessageLength = 1000;

/// Why `message` (CP1251) cannot go with a store (Russian, UTF-8), or
/// nothing: longer than the column, or holding a control character (a line
/// end among them), which would break the one line per version that the
/// history shows.
std::optional<std::string> StoreMessageProblem(std::string_view message);

/// A name the system gives (user, computer: its bytes, UTF-8 on this
/// system) as a version records it: in CP1251 when every character has a
/// byte there and it fits the column, else nothing. Never replaced by "?".
std::optional<std::string> StorableSystemName(std::string_view systemBytes);

/// The note of a store made by this process: the user it runs as and the
/// computer's host name (each as StorableSystemName takes it) with `message`.
StoreNote NoteOfThisProcess(std::string message = {});

/// The version a store left the identifier at.
struct StoredVersion {
    /// The latest version's number after the store; nothing when the engine
    /// recorded none (a database without the history).
    std::optional<int> number;
    /// True when the store made that version; false when the text was the
    /// latest version's already, so no version was made.
    bool created = false;
};

namespace detail {

/// The current UTC time as the context variable takes it (ISO 8601,
/// "2026-12-31T14:05:00").
std::string UtcTimestampNow();

}  // namespace detail

}  // namespace ats::db
