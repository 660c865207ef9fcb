#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/store_note.h"

// Configuration texts kept in the settings database under an office
// identifier: the one home of the statements that list, load and store them,
// for the window and the command-line tool alike. Identifiers and texts are
// CP1251 bytes and travel unchanged.
namespace ats::db {

class DbSession;

/// The data type of transit configurations ("Настройки сценария Транзит").
/// Rows of other data types belong to other scenarios.
inline constexpr int kTransitDataType = 2;

/// What is reported when nothing is stored under `utf8Identifier` (UTF-8).
std::string SettingsNotFoundMessage(std::string_view utf8Identifier);

/// What an empty identifier is refused with.
inline constexpr char kBlankIdentifierMessage[] = "Не задан идентификатор настроек!";

/// True when the identifier holds nothing but blanks and control characters:
/// such an identifier is never stored.
bool IsBlankIdentifier(std::string_view identifier);

/// The most characters (CP1251 bytes) an identifier can have: the length of
/// the identifier column.
inline constexpr std::size_t kMaxIdentifierLength = 50;

/// Why the identifier cannot be stored (Russian, UTF-8), or nothing: a blank
/// one (kBlankIdentifierMessage); one holding a control character such as a
/// line end, which every list of identifiers would show as something else;
/// one ending in blanks (spaces), which the engine compares without them, so
/// that "a " and "a" would be one row; one longer than the column. Leading
/// blanks count for the engine and are kept.
std::optional<std::string> IdentifierProblem(std::string_view identifier);

/// Why nothing can be stored under the identifier for a read to find
/// (Russian, UTF-8), or nothing: one longer than the column once its
/// trailing blanks, which the engine does not compare, are left out. Any
/// other is read as the engine matches it, so a row stored with trailing
/// blanks is found by the identifier without them, and the other way round.
std::optional<std::string> ReadIdentifierProblem(std::string_view identifier);

/// Whether the exchange has taken what is stored under an identifier. The
/// exchange reads its configuration through the procedure that clears the
/// row's modified mark, and every store sets it again: a row still marked is
/// stored but not yet taken. A mark cleared or never set (NULL) counts as
/// taken, as the state procedure of the schema reports it.
enum class ApplyState {
    Pending,  ///< stored, not yet taken by the exchange
    Applied,  ///< taken by the exchange since it was last stored
};

/// "pending" or "applied": the words the tool prints and scripts compare.
const char* ApplyStateName(ApplyState state);

/// The state that a row's modified mark stands for (nothing: NULL).
ApplyState ApplyStateOfMark(std::optional<std::int64_t> mark);

/// One identifier with the state of what is stored under it.
struct IdentifierState {
    std::string identifier;
    ApplyState state;
    bool operator==(const IdentifierState&) const = default;
};

/// The least time between two reads of a state while waiting for the
/// exchange: a wait never polls the server more than twice a second.
inline constexpr std::chrono::milliseconds kApplyPollInterval{500};

/// How long after its limit a wait lets its last read take before it ends
/// the read: a server that answers at all has answered by then.
inline constexpr std::chrono::milliseconds kWaitReadGrace{300};

/// How a wait for the exchange ended.
enum class ApplyWait {
    Applied,   ///< the exchange took the text
    TimedOut,  ///< still pending when the time ran out; the text stays stored
    Absent,    ///< nothing is stored under the identifier (or no longer is)
    Stopped,   ///< the pause was cut short (the caller was interrupted)
    NoAnswer,  ///< the server did not answer a read before the time ran out:
               ///< whether the text was taken is not known
};

/// What a conditional store did.
enum class ConditionalStore {
    Stored,    ///< the condition held and the text is stored
    Refused,   ///< the condition did not hold: nothing stored
    Conflict,  ///< another session held, changed or created the row at the same
               ///< moment (a lock, update or unique-key conflict): nothing stored
};

/// The stored settings over a connected session; every statement is closed
/// at once, which commits it (the session's policy).
class OfficeStore {
public:
    explicit OfficeStore(DbSession& session) : session_(session) {}

    /// Hands every identifier of that data type to `onIdentifier`, in the
    /// order the server returns them. Throws FbError; the identifiers handed
    /// over before a failure stay handed over.
    void list(int dataType, const std::function<void(std::string)>& onIdentifier);
    /// The identifiers of transit configurations.
    std::vector<std::string> list();

    /// The reads below (load, state, waitApplied, peek) throw
    /// std::invalid_argument with ReadIdentifierProblem's message for an
    /// identifier that no row can have, before the engine is asked.

    /// The text stored under the identifier (as the engine compares), or nothing
    /// when there is no such row or it holds no text: what the editor opens
    /// and the tool prints. It leaves the row's mark for the exchange alone,
    /// so looking at a configuration never hides a stored change from the
    /// exchange; only the exchange's own read takes it. The text is checked
    /// against the checksums recorded with its version (ReadCheckedText):
    /// throws DamagedText when it does not match, FbError.
    std::optional<std::string> load(std::string_view identifier);

    /// Whether the exchange has taken what is stored under the identifier
    /// (as the engine compares, any data type); nothing when no row is stored under
    /// it. Reads the mark without changing it. Throws FbError.
    std::optional<ApplyState> state(std::string_view identifier);

    /// Every identifier of that data type with its state, in one statement,
    /// in the order the server returns them (the order of `list`). Throws
    /// FbError; the rows handed over before a failure stay handed over.
    void listStates(int dataType, const std::function<void(IdentifierState)>& onRow);
    /// The identifiers of transit configurations with their states.
    std::vector<IdentifierState> listStates();

    /// Waits until the exchange has taken what is stored under the
    /// identifier, reading its state over this session at once and then at
    /// most once per kApplyPollInterval; TimedOut comes from a read made when
    /// `limit` had passed (so at most one interval after it). Between reads it calls `pause` with
    /// the time to wait; `pause` returns false to end the wait early (Stopped). Applied at once
    /// when the text is taken already, whatever the limit. The reads are bounded by the wait
    /// itself, not by the session's call time-out: a read still unanswered kWaitReadGrace after
    /// the limit (or after its own start, for the last) is ended, the session closing, and the
    /// wait gives NoAnswer. Throws FbError.
    ApplyWait waitApplied(std::string_view identifier, std::chrono::milliseconds limit,
                          const std::function<bool(std::chrono::milliseconds)>& pause);

    /// Stores the text under the identifier, exactly as given, with the data
    /// type, replacing what is stored under it (of whatever type) and marking
    /// it modified for the exchange. Throws std::invalid_argument with
    /// IdentifierProblem's message for an identifier that cannot be stored,
    /// FbError otherwise.
    void store(std::string_view identifier, std::string_view text, int dataType = kTransitDataType);
    /// The same with what the version records of this program's side (the
    /// note; NoteOfThisProcess without a message for the one above), in one
    /// statement that also clears it. Returns the version the store left
    /// the identifier at; a text equal to the latest version's makes none.
    /// Throws std::invalid_argument also for a message StoreMessageProblem
    /// refuses.
    StoredVersion store(std::string_view identifier, std::string_view text, const StoreNote& note,
                        int dataType = kTransitDataType);

    /// The text stored under the identifier now, read from the table itself
    /// and leaving the row's state for the exchange alone, as `load` does.
    /// Nothing when no row or no text is stored. Throws FbError.
    std::optional<std::string> peek(std::string_view identifier);

    /// Stores as `store` does, but only when `stillExpected` accepts what is
    /// stored under the identifier at that moment (nothing when no row): the
    /// read and the store run in one transaction that holds the row, so no
    /// other store can come in between. While no row exists there is nothing
    /// to hold: the text is then inserted, and the unique key decides between
    /// two sessions that both found the identifier free. A session that meets
    /// another at the same row (it holds the row, changed it, or inserted the
    /// same identifier) gets Conflict, never the engine's error, and nothing
    /// is stored; `stillExpected` may or may not have been called then.
    /// Throws as `store` for everything else (the transaction rolled back).
    ConditionalStore conditionalStore(
        std::string_view identifier, std::string_view text,
        const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
        int dataType = kTransitDataType);
    /// The same with the note the version records; `recorded` receives the
    /// version a Stored outcome left the identifier at.
    ConditionalStore conditionalStore(
        std::string_view identifier, std::string_view text,
        const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
        const StoreNote& note, StoredVersion& recorded, int dataType = kTransitDataType);

    /// conditionalStore answered as true when stored; false, with nothing
    /// changed, when `stillExpected` refused or another session was first.
    bool storeIf(std::string_view identifier, std::string_view text,
                 const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
                 int dataType = kTransitDataType);

private:
    DbSession& session_;
};

/// Clears this program's side of a version from the session's context: the
/// noted store does it in its own statement, and calls this after a failure
/// that statement may not have seen. Nothing when not connected; never
/// throws.
void ClearStoreNote(DbSession& session) noexcept;

}  // namespace ats::db
