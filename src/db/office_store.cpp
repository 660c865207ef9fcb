#include "db/office_store.h"

#include <algorithm>
#include <stdexcept>

#include "config/cp1251.h"
#include "db/firebird.h"
#include "db/office_history.h"
#include "db/session.h"
#include "db/sha256.h"

namespace ats::db {

std::string SettingsNotFoundMessage(std::string_view utf8Identifier) {
    return "Настройки с идентификатором \"" + std::string(utf8Identifier) + "\" в БД не найдены!";
}

bool IsBlankIdentifier(std::string_view identifier) {
    // Bytes are compared as unsigned: 0xC0 is 192 and counts as visible, whereas a signed char
    // would make it -64 and blank. An empty identifier is blank too.
    for (unsigned char c : identifier)
        if (c > ' ') return false;
    return true;
}

namespace {

// The engine pads the shorter of two texts with this before it compares.
constexpr char kPad = ' ';

std::string tooLong(std::size_t length) {
    return "Идентификатор настроек длиннее " + std::to_string(kMaxIdentifierLength) +
           " символов (" + std::to_string(length) +
           "): столько не вмещает поле идентификатора в БД";
}

}  // namespace

std::optional<std::string> IdentifierProblem(std::string_view identifier) {
    if (IsBlankIdentifier(identifier)) return std::string(kBlankIdentifierMessage);
    for (unsigned char c : identifier)
        if (c < ' ' || c == 0x7F)
            return "Идентификатор настроек содержит управляющий символ (код " + std::to_string(c) +
                   "): такой идентификатор не сохраняется";
    if (identifier.back() == kPad) {
        const std::string bare =
            cp1251::ToUtf8(identifier.substr(0, identifier.find_last_not_of(kPad) + 1));
        return "Идентификатор настроек оканчивается пробелом, а БД сравнивает идентификаторы без "
               "пробелов в конце: «" +
               bare + " » и «" + bare +
               "» были бы одной записью. Такой идентификатор не сохраняется";
    }
    if (identifier.size() > kMaxIdentifierLength) return tooLong(identifier.size());
    return std::nullopt;
}

std::optional<std::string> ReadIdentifierProblem(std::string_view identifier) {
    const std::size_t end = identifier.find_last_not_of(kPad);
    const std::size_t significant = end == std::string_view::npos ? 0 : end + 1;
    if (significant > kMaxIdentifierLength) return tooLong(significant);
    return std::nullopt;
}

namespace {

void requireStorable(std::string_view identifier) {
    if (const auto problem = IdentifierProblem(identifier)) throw std::invalid_argument(*problem);
}

void requireReadable(std::string_view identifier) {
    if (const auto problem = ReadIdentifierProblem(identifier))
        throw std::invalid_argument(*problem);
}

}  // namespace

void OfficeStore::list(int dataType, const std::function<void(std::string)>& onIdentifier) {
    // The callback runs once per row while the query is in progress; without ORDER BY the order of
    // identifiers is not defined.
    session_.query(
        "SELECT PKEY FROM TB_OFFICE_DATA WHERE DATATYPE=?",
        [&](Statement& st) { st.bindInteger(0, dataType); },
        [&](Statement& st) { onIdentifier(st.text(0)); });
}

std::vector<std::string> OfficeStore::list() {
    std::vector<std::string> ids;
    list(kTransitDataType, [&](std::string id) { ids.push_back(std::move(id)); });
    return ids;
}

std::optional<std::string> OfficeStore::load(std::string_view identifier) {
    requireReadable(identifier);
    // Not through the exchange's own procedure: that one clears the mark, and
    // a colleague who only looked would hide a stored change from the exchange.
    // What is handed on to be opened, printed or compared is checked first.
    return ReadCheckedText(session_, identifier);
}

const char* ApplyStateName(ApplyState state) {
    return state == ApplyState::Pending ? "pending" : "applied";
}

ApplyState ApplyStateOfMark(std::optional<std::int64_t> mark) {
    // A null mark counts as 0 and means applied; any other value is pending, such as the 1 that
    // conditionalStore inserts with a new row.
    return mark.value_or(0) != 0 ? ApplyState::Pending : ApplyState::Applied;
}

std::optional<ApplyState> OfficeStore::state(std::string_view identifier) {
    requireReadable(identifier);
    std::optional<ApplyState> state;
    session_.query(
        "SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY=?",
        [&](Statement& st) { st.bindText(0, identifier); },
        [&](Statement& st) { state = ApplyStateOfMark(st.optionalInteger(0)); });
    return state;
}

void OfficeStore::listStates(int dataType, const std::function<void(IdentifierState)>& onRow) {
    session_.query(
        "SELECT PKEY, DATAMODIFIED FROM TB_OFFICE_DATA WHERE DATATYPE=?",
        [&](Statement& st) { st.bindInteger(0, dataType); },
        [&](Statement& st) {
            onRow(IdentifierState{st.text(0), ApplyStateOfMark(st.optionalInteger(1))});
        });
}

std::vector<IdentifierState> OfficeStore::listStates() {
    std::vector<IdentifierState> rows;
    listStates(kTransitDataType, [&](IdentifierState row) { rows.push_back(std::move(row)); });
    return rows;
}

ApplyWait OfficeStore::waitApplied(std::string_view identifier, std::chrono::milliseconds limit,
                                   const std::function<bool(std::chrono::milliseconds)>& pause) {
    using Clock = std::chrono::steady_clock;
    requireReadable(identifier);
    const Clock::time_point end = Clock::now() + limit;
    // The wait's length is its bound, a server that stops answering
    // included: no read outlives the end, or the last read's start, by more
    // than the grace.
    struct Unbound {
        DbSession& session;
        ~Unbound() { session.setDeadline(std::nullopt); }
    } unbound{session_};
    try {
        for (;;) {
            const Clock::time_point read = Clock::now();
            session_.setDeadline(std::max(end, read) + kWaitReadGrace);
            const std::optional<ApplyState> now = state(identifier);
            if (!now) return ApplyWait::Absent;
            if (*now == ApplyState::Applied) return ApplyWait::Applied;
            // Time out only on a state read when the time was up, so a take
            // just before the end is not missed; the next read never comes
            // sooner than one interval after this one.
            if (read >= end) return ApplyWait::TimedOut;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(read + kApplyPollInterval - Clock::now(), Clock::duration{}));
            if (!pause(wait)) return ApplyWait::Stopped;
        }
    } catch (const FbError&) {
        if (session_.callTimedOut()) return ApplyWait::NoAnswer;
        throw;
    }
}

void OfficeStore::store(std::string_view identifier, std::string_view text, int dataType) {
    (void)store(identifier, text, NoteOfThisProcess(), dataType);
}

namespace {

// The five variables of the program's side of a version, set and cleared in
// one statement with the store, so that no second trip is needed and none
// is left set for the next store. The trigger leaves the number of the
// latest version, and whether this store made it, in the transaction's
// context.
constexpr char kNotedStoreHead[] =
    "EXECUTE BLOCK (K VARCHAR(50) = ?, T SMALLINT = ?, D BLOB SUB_TYPE 1 SEGMENT SIZE 1 = ?, "
    "OSU VARCHAR(255) = ?, PC VARCHAR(255) = ?, MSG VARCHAR(1000) = ?, UTC VARCHAR(32) = ?, "
    "SH VARCHAR(64) = ?)\n"
    "RETURNS (VERSIONNO INTEGER, CREATED INTEGER)\n"
    "AS\n"
    "DECLARE VARIABLE R INTEGER;\n"
    "BEGIN\n"
    "  R = RDB$SET_CONTEXT('USER_TRANSACTION', 'ATS_VERSIONNO', NULL);\n"
    "  R = RDB$SET_CONTEXT('USER_TRANSACTION', 'ATS_VERSION_NEW', NULL);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_OS_USER', :OSU);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_COMPUTER', :PC);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_MESSAGE', :MSG);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STORED_AT_UTC', :UTC);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STRONGHASH', :SH);\n";

constexpr char kClearNote[] =
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_OS_USER', NULL);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_COMPUTER', NULL);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_MESSAGE', NULL);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STORED_AT_UTC', NULL);\n"
    "  R = RDB$SET_CONTEXT('USER_SESSION', 'ATS_STRONGHASH', NULL);\n";

// `store` writes the row from K, T and D.
std::string notedStore(std::string_view store) {
    return std::string(kNotedStoreHead) + "  " + std::string(store) + "\n" +
           "  VERSIONNO = RDB$GET_CONTEXT('USER_TRANSACTION', 'ATS_VERSIONNO');\n" +
           "  CREATED = RDB$GET_CONTEXT('USER_TRANSACTION', 'ATS_VERSION_NEW');\n" + kClearNote +
           "  SUSPEND;\n"
           "  WHEN ANY DO\n"
           "  BEGIN\n" +
           kClearNote +
           "    EXCEPTION;\n"
           "  END\n"
           "END";
}

const std::string& procedureStore() {
    static const std::string sql =
        notedStore("SELECT OUTRESULT FROM SP_SETDATABYID(:K, :T, :D) INTO :R;");
    return sql;
}

// Not the procedure: see conditionalStore.
const std::string& insertStore() {
    static const std::string sql = notedStore(
        "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) "
        "VALUES (:K, :T, 1, :D);");
    return sql;
}

void requireMessage(const StoreNote& note) {
    if (const auto problem = StoreMessageProblem(note.message))
        throw std::invalid_argument(*problem);
}

// isc_cancelled: the call was cancelled from another thread.
constexpr long kIscCancelled = 335544794;

bool isCancel(const FbError& e) {
    return std::find(e.codes().begin(), e.codes().end(), kIscCancelled) != e.codes().end() ||
           e.code() == kIscCancelled;
}

void bindOptional(Statement& st, int index, const std::optional<std::string>& value) {
    if (value)
        st.bindText(index, *value);
    else
        st.bindNull(index);
}

StoredVersion runNotedStore(DbSession& session, const std::string& sql, std::string_view identifier,
                            std::string_view text, const StoreNote& note, int dataType) {
    StoredVersion version;
    try {
        session.query(
            sql,
            [&](Statement& st) {
                st.bindText(0, identifier);
                st.bindInteger(1, dataType);
                st.bindBlobText(2, text);
                bindOptional(st, 3, note.osUser);
                bindOptional(st, 4, note.computer);
                bindOptional(
                    st, 5,
                    note.message.empty() ? std::nullopt : std::optional<std::string>(note.message));
                st.bindText(6, detail::UtcTimestampNow());
                st.bindText(7, Sha256Hex(text));
            },
            [&](Statement& st) {
                if (const auto n = st.optionalInteger(0)) version.number = static_cast<int>(*n);
                version.created = st.optionalInteger(1).value_or(0) != 0;
            });
    } catch (const FbError& e) {
        // A cancelled call (a person's cancel, a bound that ran out) may
        // leave the session to a call the window no longer waits for: no
        // further trip on it then. Whatever that leaves set, the session's
        // next store sets all five again before its trigger reads them.
        if (!isCancel(e) && !session.callTimedOut()) ClearStoreNote(session);
        throw;
    } catch (...) {
        ClearStoreNote(session);
        throw;
    }
    return version;
}

}  // namespace

void ClearStoreNote(DbSession& session) noexcept {
    // The block clears the note on every failure it sees; one it does not
    // see leaves it to this. Over a lost link the session and its variables
    // are gone anyway.
    if (!session.connected()) return;
    try {
        session.execute(std::string("EXECUTE BLOCK AS\nDECLARE VARIABLE R INTEGER;\nBEGIN\n") +
                        kClearNote + "END");
    } catch (...) {
    }
}

StoredVersion OfficeStore::store(std::string_view identifier, std::string_view text,
                                 const StoreNote& note, int dataType) {
    requireStorable(identifier);
    requireMessage(note);
    return runNotedStore(session_, procedureStore(), identifier, text, note, dataType);
}

std::optional<std::string> OfficeStore::peek(std::string_view identifier) {
    requireReadable(identifier);
    std::optional<std::string> text;
    session_.query(
        "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=?",
        [&](Statement& st) { st.bindText(0, identifier); },
        [&](Statement& st) { text = st.optionalBlobText(0); });
    return text;
}

ConditionalStore OfficeStore::conditionalStore(
    std::string_view identifier, std::string_view text,
    const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
    int dataType) {
    StoredVersion recorded;
    return conditionalStore(identifier, text, stillExpected, NoteOfThisProcess(), recorded,
                            dataType);
}

ConditionalStore OfficeStore::conditionalStore(
    std::string_view identifier, std::string_view text,
    const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
    const StoreNote& note, StoredVersion& recorded, int dataType) {
    requireStorable(identifier);
    requireMessage(note);
    if (session_.inTransaction()) session_.commit();
    session_.startTransaction();
    const auto rollBack = [this] {
        if (session_.connected() && session_.inTransaction()) {
            try {
                session_.rollback();
            } catch (...) {
                // The error that brought us here is the one to report.
            }
        }
    };
    try {
        bool found = false;
        std::optional<std::string> stored;
        session_.query(
            "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=? WITH LOCK",
            [&](Statement& st) { st.bindText(0, identifier); },
            [&](Statement& st) {
                found = true;
                stored = st.optionalBlobText(0);
            });
        if (!stillExpected(stored)) {
            session_.rollback();
            return ConditionalStore::Refused;
        }
        // The row is held by this transaction when found: nobody changes it
        // until the commit. Without a row there is nothing to hold: an
        // insert, never the procedure's update of a row another session
        // created meanwhile; the unique key refuses the second of two
        // sessions that both found the identifier free.
        recorded = runNotedStore(session_, found ? procedureStore() : insertStore(), identifier,
                                 text, note, dataType);
        session_.commit();
        return ConditionalStore::Stored;
    } catch (const FbError& e) {
        rollBack();
        if (e.isConflict()) return ConditionalStore::Conflict;
        throw;
    } catch (...) {
        rollBack();
        throw;
    }
}

bool OfficeStore::storeIf(
    std::string_view identifier, std::string_view text,
    const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
    int dataType) {
    // False covers both a refusal and a conflict; callers that must tell them apart use
    // conditionalStore.
    return conditionalStore(identifier, text, stillExpected, dataType) == ConditionalStore::Stored;
}

}  // namespace ats::db
