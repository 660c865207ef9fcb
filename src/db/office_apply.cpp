#include "db/office_apply.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "config/cp1251.h"
#include "db/firebird.h"
#include "db/office_store.h"
#include "db/session.h"
#include "db/sha256.h"
#include "db/store_note.h"

namespace ats::db {

namespace {

// Offices stored by one statement. The statement's text grows with each and
// its parameters travel in one message: a few dozen keep both far below the
// engine's limits, and a larger plan takes several statements in the same
// transaction (the rows of the first are held while the texts of the next
// travel).
constexpr std::size_t kOfficesPerStatement = 40;

constexpr char kClearNote[] =
    "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_OS_USER', NULL);\n"
    "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_COMPUTER', NULL);\n"
    "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_MESSAGE', NULL);\n"
    "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STORED_AT_UTC', NULL);\n"
    "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STRONGHASH', NULL);\n";

std::string isoTime(std::string text) {
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    return text;
}

std::optional<std::string> optionalText(const Statement& st, int column) {
    if (st.isNull(column)) return std::nullopt;
    return st.text(column);
}

std::optional<int> optionalNumber(const Statement& st, int column) {
    if (const auto n = st.optionalInteger(column)) return static_cast<int>(*n);
    return std::nullopt;
}

// The statement that stores offices [first, last) of a plan: the texts are
// its parameters, so they are all written before it runs, and it stores them
// one after another in the engine through the exchange's own store procedure
// (as db put does, so that a user with only EXECUTE on it can apply too), checking for each that
// its store made the version after its base (the history trigger leaves the number in the
// transaction's context). BAD names the first that did not, by its place in the statement; the
// caller then rolls everything back. Its one row comes at the end (a block with outputs is read as
// a select).
std::string storeBlock(std::size_t count, bool recorded) {
    // The program's side of the versions (user, computer, comment, UTC time;
    // each text's SHA-256 below) is set for the trigger in the same
    // statement and cleared again on its way out, whatever happens: a
    // session variable outlives the commit.
    std::string params =
        "AID INTEGER = ?, OSU VARCHAR(255) = ?, PC VARCHAR(255) = ?, MSG VARCHAR(1000) = ?, "
        "UTC VARCHAR(32) = ?";
    std::string body;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        params += ", K" + n + " VARCHAR(50) = ?, T" + n + " BLOB SUB_TYPE 1 = ?, H" + n +
                  " VARCHAR(64) = ?, B" + n + " INTEGER = ?";
        body += "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STRONGHASH', :H" + n +
                ");\n"
                "  SELECT OUTRESULT FROM SP_SETDATABYID(:K" +
                n + ", " + std::to_string(kTransitDataType) + ", :T" + n +
                ") INTO :DUMMY;\n"
                "  GOT = CAST(RDB$GET_CONTEXT('USER_TRANSACTION', 'ATS_VERSIONNO') AS INTEGER);\n"
                "  IF (GOT IS DISTINCT FROM COALESCE(:B" +
                n + ", 0) + 1) THEN BEGIN BAD = " + n + "; " + kClearNote + " SUSPEND; EXIT; END\n";
        if (recorded)
            body +=
                "  INSERT INTO TB_APPLY_OFFICES (APPLY_ID, PKEY, VERSION_BEFORE, VERSION_AFTER)"
                " VALUES (:AID, :K" +
                n + ", :B" + n + ", :GOT);\n";
    }
    return "EXECUTE BLOCK (" + params +
           ")\nRETURNS (BAD INTEGER, GOT INTEGER)\nAS\nDECLARE VARIABLE DUMMY INTEGER;\nBEGIN\n"
           "  BAD = NULL;\n  GOT = NULL;\n"
           "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_OS_USER', :OSU);\n"
           "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_COMPUTER', :PC);\n"
           "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_MESSAGE', :MSG);\n"
           "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STORED_AT_UTC', :UTC);\n" +
           body + kClearNote + "  SUSPEND;\n  WHEN ANY DO\n  BEGIN\n" + kClearNote +
           "    EXCEPTION;\n  END\nEND";
}

void bindOptional(Statement& st, int index, const std::optional<std::string>& value) {
    if (value)
        st.bindText(index, *value);
    else
        st.bindNull(index);
}

std::optional<std::string> messageOf(const StoreNote& note) {
    if (note.message.empty()) return std::nullopt;
    return note.message;
}

void rollBackQuietly(DbSession& session) {
    if (session.connected() && session.inTransaction()) {
        try {
            session.rollback();
        } catch (...) {
            // The error that brought us here is the one to report.
        }
    }
}

// One office's put-back, with the note set and cleared around it as in the
// apply's statement: its old text again (the row keeps its data type and its
// OFID, which other tables refer to), or its deletion when it was new.
std::string putBackBlock(bool deleteRow) {
    const std::string change =
        deleteRow
            ? "  DELETE FROM TB_OFFICE_DATA WHERE PKEY = :K;\n"
            : "  UPDATE TB_OFFICE_DATA SET TEXTDATA = :T, DATAMODIFIED = 1 WHERE PKEY = :K;\n";
    return std::string(
               "EXECUTE BLOCK (K VARCHAR(50) = ?, T BLOB SUB_TYPE 1 = ?, OSU VARCHAR(255) = ?, "
               "PC VARCHAR(255) = ?, MSG VARCHAR(1000) = ?, UTC VARCHAR(32) = ?, "
               "SH VARCHAR(64) = ?)\n"
               "AS\nDECLARE VARIABLE DUMMY INTEGER;\nBEGIN\n"
               "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_OS_USER', :OSU);\n"
               "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_COMPUTER', :PC);\n"
               "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_MESSAGE', :MSG);\n"
               "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STORED_AT_UTC', :UTC);\n"
               "  DUMMY = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STRONGHASH', :SH);\n") +
           change + kClearNote + "  WHEN ANY DO\n  BEGIN\n" + kClearNote +
           "    EXCEPTION;\n  END\nEND";
}

void startOwnTransaction(DbSession& session) {
    if (session.inTransaction()) session.commit();
    session.startTransaction();
}

}  // namespace

std::vector<MovedOffice> OfficeApply::movedBases(const std::vector<PlannedStore>& plan) {
    OfficeHistory history(session_);
    std::vector<MovedOffice> moved;
    for (const PlannedStore& office : plan) {
        const std::optional<int> now = history.latest(office.identifier);
        if (now != office.base) moved.push_back({office.identifier, office.base, now});
    }
    return moved;
}

int OfficeApply::newApplyId() {
    int id = 0;
    session_.query("SELECT GEN_ID(GEN_APPLY_ID, 1) FROM RDB$DATABASE", {},
                   [&](Statement& st) { id = static_cast<int>(st.integer(0)); });
    return id;
}

ApplyOutcome OfficeApply::apply(const std::vector<PlannedStore>& plan, const StoreNote& note,
                                std::optional<int> waitingId, std::chrono::seconds confirmWithin) {
    std::set<std::string> seen;
    for (const PlannedStore& office : plan) {
        if (const auto problem = IdentifierProblem(office.identifier))
            throw std::invalid_argument(*problem);
        if (!seen.insert(office.identifier).second)
            throw std::invalid_argument("Настройки \"" + cp1251::ToUtf8(office.identifier) +
                                        "\" названы в плане дважды");
    }
    ApplyOutcome outcome;
    if (plan.empty()) return outcome;
    // Each text's hash is computed before the transaction starts: nothing
    // slow happens while the rows are held.
    std::vector<std::string> hashes;
    hashes.reserve(plan.size());
    for (const PlannedStore& office : plan) hashes.push_back(Sha256Hex(office.text));

    startOwnTransaction(session_);
    using Clock = std::chrono::steady_clock;
    try {
        if (waitingId) {
            session_.query(
                "INSERT INTO TB_APPLIES (APPLY_ID, CREATED_AT, DEADLINE, STATE, DB_USER, OS_USER,"
                " COMPUTER, MESSAGE) VALUES (?, CURRENT_TIMESTAMP,"
                " CURRENT_TIMESTAMP + CAST(? AS INTEGER) / 86400.0, 'waiting', CURRENT_USER,"
                " ?, ?, ?)",
                [&](Statement& st) {
                    st.bindInteger(0, *waitingId);
                    st.bindInteger(1, confirmWithin.count());
                    bindOptional(st, 2, note.osUser);
                    bindOptional(st, 3, note.computer);
                    bindOptional(st, 4, messageOf(note));
                });
        }
        Clock::time_point heldFrom{};
        std::optional<std::size_t> bad;
        std::optional<int> got;
        const std::string utc = detail::UtcTimestampNow();
        {
            for (std::size_t first = 0; first < plan.size() && !bad;
                 first += kOfficesPerStatement) {
                const std::size_t count = std::min(kOfficesPerStatement, plan.size() - first);
                if (first == 0) heldFrom = Clock::now();
                session_.query(
                    storeBlock(count, waitingId.has_value()),
                    [&](Statement& st) {
                        if (waitingId)
                            st.bindInteger(0, *waitingId);
                        else
                            st.bindNull(0);
                        bindOptional(st, 1, note.osUser);
                        bindOptional(st, 2, note.computer);
                        bindOptional(st, 3, messageOf(note));
                        st.bindText(4, utc);
                        for (std::size_t i = 0; i < count; ++i) {
                            const PlannedStore& office = plan[first + i];
                            const int at = 5 + 4 * static_cast<int>(i);
                            st.bindText(at, office.identifier);
                            st.bindBlobText(at + 1, office.text);
                            st.bindText(at + 2, hashes[first + i]);
                            if (office.base)
                                st.bindInteger(at + 3, *office.base);
                            else
                                st.bindNull(at + 3);
                        }
                    },
                    [&](Statement& st) {
                        if (const auto n = st.optionalInteger(0))
                            bad = first + static_cast<std::size_t>(*n);
                        got = optionalNumber(st, 1);
                    });
            }
        }
        if (bad) {
            session_.rollback();
            const PlannedStore& office = plan[*bad];
            outcome.kind = ApplyOutcome::Kind::Moved;
            // The version found is the one before the store that was made
            // over it, read again now the store is undone.
            outcome.moved.push_back({office.identifier, office.base,
                                     OfficeHistory(session_).latest(office.identifier)});
            (void)got;
            return outcome;
        }
        session_.commit();
        outcome.held =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - heldFrom);
        for (const PlannedStore& office : plan)
            outcome.offices.push_back(
                {office.identifier, office.base, office.base.value_or(0) + 1});
        return outcome;
    } catch (const FbError& e) {
        // The statement clears the note on every failure it sees; one it
        // does not (a cancel) leaves it to this.
        rollBackQuietly(session_);
        ClearStoreNote(session_);
        if (!e.isConflict()) throw;
        outcome.kind = ApplyOutcome::Kind::Conflict;
        return outcome;
    } catch (...) {
        rollBackQuietly(session_);
        ClearStoreNote(session_);
        throw;
    }
}

namespace {

constexpr char kRecordColumns[] =
    "SELECT APPLY_ID, CREATED_AT, DEADLINE, STATE,"
    " CASE WHEN STATE = 'waiting' AND DEADLINE <= CURRENT_TIMESTAMP THEN 1 ELSE 0 END,"
    " DB_USER, OS_USER, COMPUTER, MESSAGE FROM TB_APPLIES";

ApplyRecord recordOf(const Statement& st) {
    ApplyRecord r;
    r.id = static_cast<int>(st.integer(0));
    r.createdAt = isoTime(st.text(1));
    r.deadline = isoTime(st.text(2));
    r.state = st.text(3);
    r.overdue = st.integer(4) != 0;
    r.dbUser = optionalText(st, 5);
    r.osUser = optionalText(st, 6);
    r.computer = optionalText(st, 7);
    r.message = optionalText(st, 8);
    return r;
}

void readOffices(DbSession& session, ApplyRecord& r) {
    session.query(
        "SELECT PKEY, VERSION_BEFORE, VERSION_AFTER FROM TB_APPLY_OFFICES WHERE APPLY_ID = ?"
        " ORDER BY PKEY",
        [&](Statement& st) { st.bindInteger(0, r.id); },
        [&](Statement& st) {
            r.offices.push_back(
                {st.text(0), optionalNumber(st, 1), static_cast<int>(st.integer(2))});
        });
}

}  // namespace

std::optional<ApplyRecord> OfficeApply::record(int applyId) {
    std::optional<ApplyRecord> r;
    session_.query(
        std::string(kRecordColumns) + " WHERE APPLY_ID = ?",
        [&](Statement& st) { st.bindInteger(0, applyId); },
        [&](Statement& st) { r = recordOf(st); });
    if (r) readOffices(session_, *r);
    return r;
}

std::vector<ApplyRecord> OfficeApply::waiting() {
    std::vector<ApplyRecord> result;
    session_.query(std::string(kRecordColumns) + " WHERE STATE = 'waiting' ORDER BY APPLY_ID", {},
                   [&](Statement& st) { result.push_back(recordOf(st)); });
    for (ApplyRecord& r : result) readOffices(session_, r);
    return result;
}

ConfirmOutcome OfficeApply::confirm(int applyId) {
    startOwnTransaction(session_);
    try {
        std::optional<std::string> state;
        bool late = false;
        // Held until the commit: a put-back running now waits for us, or we for it.
        session_.query(
            "SELECT STATE, CASE WHEN DEADLINE <= CURRENT_TIMESTAMP THEN 1 ELSE 0 END"
            " FROM TB_APPLIES WHERE APPLY_ID = ? WITH LOCK",
            [&](Statement& st) { st.bindInteger(0, applyId); },
            [&](Statement& st) {
                state = st.text(0);
                late = st.integer(1) != 0;
            });
        ConfirmOutcome outcome = ConfirmOutcome::Missing;
        if (!state)
            outcome = ConfirmOutcome::Missing;
        else if (*state == kApplyConfirmed)
            outcome = ConfirmOutcome::Already;
        else if (*state != kApplyWaiting)
            outcome = ConfirmOutcome::PutBack;
        else if (late)
            outcome = ConfirmOutcome::Late;
        else
            outcome = ConfirmOutcome::Confirmed;
        if (outcome == ConfirmOutcome::Confirmed)
            session_.query("UPDATE TB_APPLIES SET STATE = 'confirmed' WHERE APPLY_ID = ?",
                           [&](Statement& st) { st.bindInteger(0, applyId); });
        session_.commit();
        return outcome;
    } catch (const FbError& e) {
        rollBackQuietly(session_);
        if (!e.isConflict()) throw;
        return ConfirmOutcome::Conflict;
    } catch (...) {
        rollBackQuietly(session_);
        throw;
    }
}

PutBackOutcome OfficeApply::putBack(int applyId, const StoreNote& note) {
    PutBackOutcome outcome;
    const std::optional<ApplyRecord> r = record(applyId);
    if (!r) {
        outcome.kind = PutBackOutcome::Kind::Missing;
        return outcome;
    }
    if (r->state != kApplyWaiting) {
        outcome.kind = PutBackOutcome::Kind::NotWaiting;
        outcome.state = r->state;
        return outcome;
    }
    // The old texts are read, and checked, before anything is held.
    OfficeHistory history(session_);
    std::vector<std::optional<std::string>> old;
    for (const AppliedOffice& office : r->offices) {
        if (!office.before) {
            old.emplace_back();
            continue;
        }
        const VersionText v = history.text(office.identifier, *office.before);
        if (v.kind == VersionText::Kind::Missing)
            throw std::runtime_error("В БД нет версии " + std::to_string(*office.before) +
                                     " настроек \"" + cp1251::ToUtf8(office.identifier) +
                                     "\", которую вернул бы откат применения " +
                                     std::to_string(applyId));
        old.push_back(v.kind == VersionText::Kind::Text ? std::optional<std::string>(v.text)
                                                        : std::nullopt);
    }
    startOwnTransaction(session_);
    try {
        std::optional<std::string> state;
        session_.query(
            "SELECT STATE FROM TB_APPLIES WHERE APPLY_ID = ? WITH LOCK",
            [&](Statement& st) { st.bindInteger(0, applyId); },
            [&](Statement& st) { state = st.text(0); });
        if (state != kApplyWaiting) {
            // Confirmed or put back since the first look.
            session_.rollback();
            outcome.kind = state ? PutBackOutcome::Kind::NotWaiting : PutBackOutcome::Kind::Missing;
            outcome.state = state.value_or("");
            return outcome;
        }
        for (std::size_t k = 0; k < r->offices.size(); ++k) {
            const AppliedOffice& office = r->offices[k];
            bool found = false;
            session_.query(
                "SELECT PKEY FROM TB_OFFICE_DATA WHERE PKEY = ? WITH LOCK",
                [&](Statement& st) { st.bindText(0, office.identifier); },
                [&](Statement&) { found = true; });
            // The row is held (or there is none to hold, and then the
            // newest version records its deletion): no store comes between.
            const std::optional<int> now = history.latest(office.identifier);
            if (now != office.after) {
                outcome.leftAlone.push_back({office.identifier, office.after, now});
                continue;
            }
            if (old[k] || found) {
                session_.query(old[k] ? putBackBlock(false) : putBackBlock(true),
                               [&](Statement& st) {
                                   st.bindText(0, office.identifier);
                                   if (old[k])
                                       st.bindBlobText(1, *old[k]);
                                   else
                                       st.bindNull(1);
                                   bindOptional(st, 2, note.osUser);
                                   bindOptional(st, 3, note.computer);
                                   bindOptional(st, 4, messageOf(note));
                                   st.bindText(5, detail::UtcTimestampNow());
                                   if (old[k])
                                       st.bindText(6, Sha256Hex(*old[k]));
                                   else
                                       st.bindNull(6);
                               });
            }
            outcome.restored.push_back(
                {office.identifier, office.after, history.latest(office.identifier).value_or(0)});
        }
        session_.query("UPDATE TB_APPLIES SET STATE = 'rolledback' WHERE APPLY_ID = ?",
                       [&](Statement& st) { st.bindInteger(0, applyId); });
        session_.commit();
        return outcome;
    } catch (const FbError& e) {
        rollBackQuietly(session_);
        ClearStoreNote(session_);
        if (!e.isConflict()) throw;
        outcome = {};
        outcome.kind = PutBackOutcome::Kind::Conflict;
        return outcome;
    } catch (...) {
        rollBackQuietly(session_);
        ClearStoreNote(session_);
        throw;
    }
}

}  // namespace ats::db
