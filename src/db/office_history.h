#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/store_note.h"

// The versions the settings database keeps of every office's stored text:
// listed, read (checked against what was recorded when they were stored),
// found by the time the exchange took them, stored again, pruned. The
// engine records a version for every store, whoever stores; this is the one
// home of the statements that read them, for the window and the tool alike.
// Identifiers, texts and messages are CP1251 bytes; users, computers and the
// client's address and process are the system's bytes, as they came.
namespace ats::db {

class DbSession;

/// One version of an office's text as the history lists it. Times are the
/// engine's local time (it keeps no time zone), as "2026-12-31T14:05:00".
struct OfficeVersion {
    int number = 0;
    std::string storedAt;
    std::optional<std::string> storedAtUtc;  ///< this program's UTC time of its own stores
    std::optional<std::string> dbUser;       ///< nothing: not known (stored before history)
    std::optional<std::string> osUser;       ///< given by this program only
    std::optional<std::string> computer;     ///< given by this program only
    std::optional<std::string> clientAddress;
    std::optional<std::string> clientProcess;
    std::optional<std::string> message;
    std::optional<std::string> appliedAt;  ///< when the exchange took it; nothing: never
    bool deleted = false;                  ///< the office was deleted: no text
    std::int64_t size = 0;                 ///< bytes of the text
    /// The engine's checksum of the text, as its whole number (damage finding only).
    std::optional<std::string> checksum;
    /// This program's SHA-256 of the text, 64 lowercase hex digits.
    std::optional<std::string> strongHash;
};

/// A text the database handed back that does not match what was recorded
/// of it when it was stored: the database is damaged. what() says so in
/// Russian and names the office and the version.
class DamagedText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A time of the engine's clock given by a person, ISO 8601:
/// "2026-12-31T14:05:00", "2026-12-31T14:05", "2026-12-31" (its midnight),
/// a space for the "T", seconds with a fraction ("14:05:00.25").
struct EngineTime {
    /// The time as the engine reads a text: "2026-12-31 14:05:00.2500".
    std::string from;
    /// The end of what it names, exclusive: a time without a fraction names
    /// its whole second, so that a take the history shows at 14:05:00 counts
    /// as by 14:05:00; one with a fraction names that moment (to the
    /// engine's ten-thousandth of a second); a date names its midnight.
    std::string until;
};

/// The time `text` gives, or nothing when it is none (a day that no month
/// has, 24:00, letters, a zone: the engine keeps none).
std::optional<EngineTime> ParseEngineTime(std::string_view text);

/// What a version read gives: its text, or why there is none.
struct VersionText {
    enum class Kind {
        Text,     ///< the text, checked
        Deleted,  ///< the version records the office's deletion
        Missing,  ///< no such version (never stored, or pruned)
    } kind = Kind::Missing;
    int number = 0;
    std::string text;
};

/// What a conditional store of an old version did.
enum class RestoreOutcome {
    Stored,     ///< stored as a new version
    Unchanged,  ///< the text is the one stored now: no version made, nothing changed
    Refused,    ///< another version was stored after the read: nothing stored
    Conflict,   ///< another session held or changed the office at that moment: nothing stored
};

/// Which old versions a prune removes. Whatever it says, the newest version
/// of an office, the one the exchange took last and those an apply waiting
/// for confirmation names stay.
struct PruneRule {
    std::optional<int> keep;           ///< keep this many newest (at least 1)
    std::optional<EngineTime> before;  ///< remove those stored before this time
};

/// What a prune removed from one office.
struct PrunedOffice {
    std::string identifier;
    int removed = 0;
    int kept = 0;
};

/// The history over a connected session of release 4 or later. Every read
/// is one statement, closed at once (the session's policy).
class OfficeHistory {
public:
    explicit OfficeHistory(DbSession& session) : session_(session) {}

    /// The versions stored under the identifier (as the engine compares
    /// identifiers), newest first, each handed to `onVersion`. None: nothing
    /// was ever stored under it (or the database keeps no history). Throws
    /// FbError; those handed over before a failure stay handed over.
    void versions(std::string_view identifier, const std::function<void(OfficeVersion)>& onVersion);
    std::vector<OfficeVersion> versions(std::string_view identifier);

    /// The number of the newest version under the identifier, or nothing.
    std::optional<int> latest(std::string_view identifier);

    /// Version `number`'s text, bytes unchanged, checked against its
    /// checksums. Throws DamagedText when it does not match, FbError.
    VersionText text(std::string_view identifier, int number);

    /// The version the exchange was running at `time`: the newest it had
    /// taken by then. Nothing when it had taken none.
    std::optional<int> takenBy(std::string_view identifier, const EngineTime& time);

    /// Stores version `number`'s text again as a transit configuration,
    /// marked for the exchange, with `note` recorded on the new version, but
    /// only while `expectedLatest` is still the newest version (nothing:
    /// while there is none) and the text stored now is another: the check
    /// and the store run in one transaction that holds the office's row
    /// (OfficeStore::conditionalStore). `recorded`, when given, receives the
    /// version a store left. Throws std::invalid_argument for a version that
    /// holds no text (missing or a deletion) and for an identifier or a
    /// message that cannot be stored, DamagedText for a damaged version,
    /// FbError.
    RestoreOutcome restore(std::string_view identifier, int number,
                           std::optional<int> expectedLatest, const StoreNote& note,
                           StoredVersion* recorded = nullptr);

    /// Removes old versions as `rule` says, of the identifier or (nothing) of
    /// every office, in one transaction; the offices that lost any, in the
    /// order of their identifiers. Throws FbError (nothing removed then).
    std::vector<PrunedOffice> prune(std::optional<std::string_view> identifier,
                                    const PruneRule& rule);

private:
    DbSession& session_;
};

/// Whether the attached database keeps versions (release 4 or later).
bool KeepsHistory(DbSession& session);

/// The text stored under the identifier now, checked against its newest
/// version when the database keeps versions: nothing when no row or no
/// text. Throws DamagedText when the text does not match the checksums
/// recorded when it was stored, FbError.
std::optional<std::string> ReadCheckedText(DbSession& session, std::string_view identifier);

/// The sentence a damaged text is refused with (UTF-8): `utf8Identifier`
/// names the office, `number` the version whose checksums the text failed.
std::string DamagedTextMessage(std::string_view utf8Identifier, int number);

}  // namespace ats::db
