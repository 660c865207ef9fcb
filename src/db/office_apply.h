#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/office_history.h"

// Several offices' texts stored as one change: all of them or none, each
// only while the version it was planned against is still the newest, and,
// when asked, recorded as an apply that is put back unless it is confirmed
// in time. Identifiers, texts and messages are CP1251 bytes.
namespace ats::db {

class DbSession;

/// One office of a plan: its identifier, the version stored when the plan
/// was made (its base; nothing when nothing was ever stored under it) and
/// the text to store.
struct PlannedStore {
    std::string identifier;
    std::optional<int> base;
    std::string text;
};

/// An office whose newest version is not the one expected.
struct MovedOffice {
    std::string identifier;
    std::optional<int> expected;  ///< nothing: none was expected (a new office)
    std::optional<int> found;     ///< nothing: none is stored
};

/// An office an apply stored, or a put-back gave its old text again.
struct AppliedOffice {
    std::string identifier;
    std::optional<int> before;  ///< nothing: the office was new
    int after = 0;
};

/// What an apply did.
struct ApplyOutcome {
    enum class Kind {
        Stored,    ///< every office stored, in one commit
        Moved,     ///< a base was no longer the newest version: nothing stored
        Conflict,  ///< another session held or stored an office at that moment: nothing stored
    } kind = Kind::Stored;
    std::vector<AppliedOffice> offices;  ///< Stored: each office, in the plan's order
    std::vector<MovedOffice> moved;      ///< Moved: the offices that moved
    /// How long the offices' rows were held: from the statement that changes
    /// them to the end of the commit.
    std::chrono::microseconds held{0};
};

/// An apply waiting for confirmation, as the database records it.
struct ApplyRecord {
    int id = 0;
    std::string createdAt;  ///< the engine's time, ISO 8601
    std::string deadline;   ///< the engine's time, ISO 8601
    std::string state;      ///< "waiting", "confirmed", "rolledback"
    bool overdue = false;   ///< waiting, and its deadline has passed by the engine's clock
    std::optional<std::string> dbUser;
    std::optional<std::string> osUser;
    std::optional<std::string> computer;
    std::optional<std::string> message;
    std::vector<AppliedOffice> offices;  ///< in the order of their identifiers
};

/// The state words of an apply's record.
inline constexpr char kApplyWaiting[] = "waiting";
inline constexpr char kApplyConfirmed[] = "confirmed";
inline constexpr char kApplyRolledBack[] = "rolledback";

/// What a confirmation did.
enum class ConfirmOutcome {
    Confirmed,  ///< it was waiting, within its time: confirmed now
    Already,    ///< it was confirmed before
    Late,       ///< its deadline had passed: not confirmed
    PutBack,    ///< it was put back already: not confirmed
    Missing,    ///< no apply with that identifier
    Conflict,   ///< another session was putting it back or confirming it at that moment
};

/// What a put-back did.
struct PutBackOutcome {
    enum class Kind {
        PutBack,     ///< the apply is put back (LeftAlone says which offices were not)
        NotWaiting,  ///< it was confirmed or put back before: nothing changed
        Missing,     ///< no apply with that identifier
        Conflict,    ///< another session held an office or the apply: nothing changed
    } kind = Kind::PutBack;
    std::string state;                    ///< NotWaiting: the state it had
    std::vector<AppliedOffice> restored;  ///< each office with the version it got
    /// Offices stored again since the apply: left as they are. `expected`
    /// is the version the apply made, `found` the newest now.
    std::vector<MovedOffice> leftAlone;
};

/// The apply's statements over a connected session of release 4 or later.
class OfficeApply {
public:
    explicit OfficeApply(DbSession& session) : session_(session) {}

    /// The offices of `plan` whose newest version is not their base, read
    /// without holding anything (a first look, before any text is sent).
    std::vector<MovedOffice> movedBases(const std::vector<PlannedStore>& plan);

    /// A new apply identifier, taken before the apply so that it can be
    /// told first.
    int newApplyId();

    /// Stores every office of `plan` in one transaction, marked for the
    /// exchange, each as a version with `note`: the texts travel, and the
    /// bases are read, before the first row is changed; each office's store
    /// must then make the version after its base, or nothing is stored.
    /// With `waitingId`, the apply is recorded under it as waiting for
    /// confirmation until `confirmWithin` has passed by the engine's clock,
    /// with its offices' versions before and after. Throws
    /// std::invalid_argument for an identifier that cannot be stored or a
    /// plan naming an office twice, FbError (nothing stored then).
    ApplyOutcome apply(const std::vector<PlannedStore>& plan, const StoreNote& note,
                       std::optional<int> waitingId = std::nullopt,
                       std::chrono::seconds confirmWithin = std::chrono::seconds(0));

    /// The apply's record, or nothing.
    std::optional<ApplyRecord> record(int applyId);

    /// The applies still waiting for confirmation, overdue ones included,
    /// oldest first.
    std::vector<ApplyRecord> waiting();

    /// Confirms a waiting apply while its deadline has not passed.
    ConfirmOutcome confirm(int applyId);

    /// Puts a waiting apply back, overdue or not: every office whose newest
    /// version is still the one the apply made gets its version before
    /// again, as a new version with `note` (an office that was new is
    /// deleted, which the history records), in one transaction that also
    /// marks the apply put back. An office stored since is left alone.
    /// Throws DamagedText when an old text does not match its checksums
    /// (nothing changed then), FbError.
    PutBackOutcome putBack(int applyId, const StoreNote& note);

private:
    DbSession& session_;
};

}  // namespace ats::db
