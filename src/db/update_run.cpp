/*
 * Raises a database from one release to the next by running numbered scripts statement by
 * statement, and keeps two records of it: a comma-text list of failed releases in DBOPTIONS and a
 * journal row per script. CheckDbRelease compares the stored release with the required one and
 * hands the question and the update to its caller's interface. RunDbUpdate does the work: it sends
 * each server step through the observer, which also decides whether a failure ends the run.
 * Journal entries wait in memory until the journal table exists, because early scripts run before
 * it does.
 */
#include "db/update_run.h"

#include <algorithm>
#include <cstdio>

#include "config/cp1251.h"
#include "config/text_util.h"
#include "db/res_utils.h"
#include "db/sha256.h"
#include "db/sql_literal.h"
#include "db/sql_script.h"
#include "db/store_note.h"
#include "log/ulog.h"

namespace ats::db {
namespace {

// Counts the characters of the finished comma text, with its commas and quotes, not the entries.
constexpr std::size_t kFailedListLimit = 100;

// Every %d prints the same number; the first %s takes b and any later one takes c. Inserted text
// is not scanned again, so a percent sign inside an SQL statement stays as it is.
std::string format(const char* fmt, int a, const std::string& b = {}, const std::string& c = {}) {
    // Only %d and %s in argument order, as the log texts use them.
    std::string out;
    int used = 0;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(a);
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            out += used++ == 0 ? b : c;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The statement as the query holds it: every line followed by CR LF.
std::string heldText(std::string_view statement) {
    std::string out;
    for (std::string_view line : SplitLines(statement)) out.append(line).append("\r\n");
    return out;
}

// Log records are CP1251 like everything the program writes.
std::string logText(const std::string& utf8) {
    return cp1251::FromUtf8ForLog(utf8);
}

void log(const std::string& record) {
    ats::log::LogMessage(record);
}

// The order is that of strings, not numbers: "10" comes before "9". AddFailedVersion searches and
// inserts with this one order, which its binary search depends on.
int compareNoCase(const std::string& a, const std::string& b) {
    const std::string ua = cp1251::Upper(a);
    const std::string ub = cp1251::Upper(b);
    return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// One script of the run as the journal records it.
struct JournalEntry {
    int script = 0;
    std::string hash;   // of the text the program carries
    std::string runAt;  // the engine's time when it ended; empty: not known
    bool failed = false;
    std::string failedStatements;  // as the query held them, one after another
};

bool journalExists(DbSession& session) {
    bool found = false;
    session.query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TB_SCHEMA_JOURNAL'", {},
                  [&](Statement&) { found = true; });
    return found;
}

// The time stays text because writeJournal hands it back to the engine, which casts it to a
// timestamp.
std::string engineNow(DbSession& session) {
    std::string now;
    session.query("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE", {},
                  [&](Statement& st) { now = st.text(0); });
    return now;
}

// Writes the entries once the journal exists, all in one transaction; true
// when they are written (or there were none).
bool writeJournal(DbSession& session, const std::vector<JournalEntry>& entries) {
    if (entries.empty()) return true;
    // Work still open is committed first, so the entries get a transaction of their own and a
    // rollback below undoes nothing but them.
    if (session.inTransaction()) session.commit();
    if (!journalExists(session)) return false;
    const StoreNote who = NoteOfThisProcess();
    session.startTransaction();
    try {
        for (const JournalEntry& e : entries) {
            // Parameters count from 0 in the order of the question marks. A null time falls
            // through COALESCE to the moment of the insert. RUN_ID comes from a generator, which a
            // rollback does not turn back, so the numbers may have gaps but still rise in the
            // order of recording.
            session.query(
                "INSERT INTO TB_SCHEMA_JOURNAL (RUN_ID, SCRIPTNO, SCRIPTHASH, RUN_AT, DB_USER, "
                "OS_USER, COMPUTER, RESULT, FAILED_STATEMENT) VALUES (GEN_ID(GEN_SCHEMA_JOURNAL, "
                "1), ?, ?, COALESCE(CAST(? AS TIMESTAMP), CURRENT_TIMESTAMP), CURRENT_USER, ?, ?, "
                "?, ?)",
                [&](Statement& st) {
                    st.bindInteger(0, e.script);
                    st.bindText(1, e.hash);
                    if (e.runAt.empty())
                        st.bindNull(2);
                    else
                        st.bindText(2, e.runAt);
                    if (who.osUser)
                        st.bindText(3, *who.osUser);
                    else
                        st.bindNull(3);
                    if (who.computer)
                        st.bindText(4, *who.computer);
                    else
                        st.bindNull(4);
                    st.bindText(5, e.failed ? "failed" : "ok");
                    if (e.failed)
                        st.bindBlobText(6, e.failedStatements);
                    else
                        st.bindNull(6);
                });
        }
        session.commit();
    } catch (...) {
        // A rollback that fails as well is swallowed, so that the caller gets the first error, the
        // one that explains the failure.
        try {
            if (session.inTransaction()) session.rollback();
        } catch (...) {
        }
        throw;
    }
    return true;
}

std::string releaseList(const std::vector<JournalEntry>& entries) {
    std::string list;
    for (const JournalEntry& e : entries) {
        if (!list.empty()) list += ',';
        list += std::to_string(e.script);
    }
    return list;
}

}  // namespace

// Hashes the script as loaded, not the text of ScriptTextForRelease that the run executes, so the
// appended release update has no part in it.
std::string ScriptHash(int script) {
    return Sha256Hex(LoadSqlScript(script, false));
}

std::string RefusedAfterUpdateWarning(int from, int to) {
    // From 3 to 5 the warning names 3; from -1, or from 5 to 5, there is nothing to warn of.
    // Release 0 does get the warning.
    if (from < 0 || to <= from) return {};
    return "После обновления программы, которым нужна версия БД " + std::to_string(from) +
           ", откажутся работать с этой БД.";
}

std::optional<std::vector<JournalRecord>> ReadSchemaJournal(DbSession& session) {
    // Nothing means there is no journal table; an empty list means the table is there without
    // rows.
    if (!journalExists(session)) return std::nullopt;
    std::vector<JournalRecord> records;
    // Keeps NULL apart from an empty text, as writeJournal stores NULL for a user or computer it
    // does not know.
    const auto optionalText = [](Statement& st, int column) -> std::optional<std::string> {
        if (st.isNull(column)) return std::nullopt;
        return st.text(column);
    };
    session.query(
        "SELECT RUN_ID, SCRIPTNO, SCRIPTHASH, RUN_AT, DB_USER, OS_USER, COMPUTER, RESULT, "
        "FAILED_STATEMENT FROM TB_SCHEMA_JOURNAL ORDER BY RUN_ID",
        {}, [&](Statement& st) {
            JournalRecord r;
            r.runId = static_cast<int>(st.integer(0));
            r.script = static_cast<int>(st.integer(1));
            r.hash = st.text(2);
            r.runAt = st.text(3);
            r.dbUser = optionalText(st, 4);
            r.osUser = optionalText(st, 5);
            r.computer = optionalText(st, 6);
            r.result = st.text(7);
            r.failedStatement = st.optionalBlobText(8);
            records.push_back(std::move(r));
        });
    return records;
}

// The text 1, "a,b" 3 gives three entries: 1, then a,b with its comma kept by the quotes, then 3,
// parted by the blank alone. Two commas in a row give an empty entry between them, while a blank
// text gives no entries at all.
std::vector<std::string> ParseCommaText(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        std::string entry;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    // A doubled quote inside quotes stands for one quote character; a single one
                    // closes the entry. An entry whose quote is never closed runs to the end of
                    // the text.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        entry += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ')
                entry += text[i++];
        }
        entries.push_back(std::move(entry));
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
            if (i == text.size()) entries.emplace_back();  // a trailing comma ends an empty entry
        }
    }
    return entries;
}

std::string FormatCommaText(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k) out += ',';
        const std::string& e = entries[k];
        // An empty entry is written as "" so that a list holding one empty entry differs from an
        // empty list. Blanks, commas and quotes need quoting because ParseCommaText would
        // otherwise split or unquote the entry there.
        const bool quote = e.empty() || std::any_of(e.begin(), e.end(), [](char c) {
                               return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
                           });
        if (!quote) {
            out += e;
            continue;
        }
        out += '"';
        for (char c : e) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Rebuilds the list entry by entry, so a stored text that is unsorted or holds duplicates comes
// out in order. For "9,10" and 9 the result is "10,9" with added false, and RegisterFailedVersion
// then leaves the row unwritten.
std::string AddFailedVersion(std::string_view commaText, int n, bool& added) {
    std::vector<std::string> list;
    for (std::string& e : ParseCommaText(commaText)) {
        const auto pos = std::lower_bound(
            list.begin(), list.end(), e,
            [](const std::string& a, const std::string& b) { return compareNoCase(a, b) < 0; });
        if (pos == list.end() || compareNoCase(*pos, e) != 0) list.insert(pos, std::move(e));
    }
    const std::string number = std::to_string(n);
    const auto pos = std::lower_bound(
        list.begin(), list.end(), number,
        [](const std::string& a, const std::string& b) { return compareNoCase(a, b) < 0; });
    added = pos == list.end() || compareNoCase(*pos, number) != 0;
    if (added) list.insert(pos, number);
    std::string text = FormatCommaText(list);
    // The front holds the lowest entry in string order, not the oldest. The text is formatted anew
    // after each removal, since commas and quotes count towards the limit; exactly 100 characters
    // still pass.
    while (text.size() > kFailedListLimit && !list.empty()) {
        list.erase(list.begin());
        text = FormatCommaText(list);
    }
    return text;
}

std::optional<int> ReadDbReleaseChecked(DbSession& session) noexcept {
    if (!session.connected()) return std::nullopt;
    const int release = ReadDbRelease(session);
    // -1 stands for a database without the release row's table, unless the
    // read failed because the connection is gone.
    if (release == -1 && !session.connected()) return std::nullopt;
    return release;
}

// Finds the column by its name, so its place in the table does not matter, and takes only the
// first row. Without a row the starting 0 is returned; any exception becomes -1.
int ReadDbRelease(DbSession& session) noexcept {
    try {
        int release = 0;
        bool first = true;
        session.query("SELECT * FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", {},
                      [&](Statement& st) {
                          if (!first) return;
                          first = false;
                          for (int c = 0; c < st.columnCount(); ++c) {
                              if (cp1251::EqualsNoCase(st.columnName(c), "MINVALUE")) {
                                  release = st.isNull(c) ? 0 : static_cast<int>(st.integer(c));
                              }
                          }
                      });
        return release;
    } catch (...) {
        return -1;
    }
}

void RegisterFailedVersion(DbSession& session, int n) noexcept {
    // Holds whichever statement is current, so the failure record below shows the one that was
    // running, the read or the update.
    std::string sql = "SELECT STRVALUE FROM DBOPTIONS WHERE (OPTIONNAME='DBRELEASE')";
    try {
        // An open transaction is committed and kept going, otherwise a new one starts; either way
        // the commit further down ends it. A caller with a failed statement behind it must
        // therefore roll back first.
        if (session.inTransaction())
            session.commitRetaining();
        else
            session.startTransaction();
        std::string current;
        session.query(sql, {}, [&](Statement& st) {
            if (current.empty() && !st.isNull(0)) current = st.text(0);
        });
        bool added = false;
        const std::string list = AddFailedVersion(current, n, added);
        if (added) {
            sql = "UPDATE DBOPTIONS SET STRVALUE=" + QuoteSqlLiteral(list) +
                  " WHERE (OPTIONNAME='DBRELEASE')";
            session.execute(sql);
        }
        session.commit();
        log(format("\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION %d: ", n) +
            (added ? "UPDATED " : "VERSION ALREADY REGISTERED ") + "(" + list + ")\r\n\r\n");
    } catch (const std::exception& e) {
        try {
            if (session.inTransaction()) session.rollback();
        } catch (...) {
        }
        log(
            format("\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION %d: "
                   "FAILURE!\r\nERR:\r\n%s\r\nSQL:\r\n%s\r\n\r\n",
                   n, logText(e.what()), heldText(sql)));
    }
}

// Works through the scripts in order and leaves each finished statement committed, so a later
// failure does not undo earlier ones. A failure marks the outcome and the script's journal entry,
// and the observer chooses between the next statement and the end of the run.
UpdateOutcome RunDbUpdate(DbSession& session, int from, int to, UpdateObserver& observer) {
    UpdateOutcome outcome;
    // Scripts that ran before the journal existed (it comes with release 4)
    // wait here until it does.
    std::vector<JournalEntry> unrecorded;
    // Without a journal table the entries stay for the next try. An error while writing drops them
    // after logging, so that it is not repeated after every script, and it leaves the outcome of
    // the update as it was.
    const auto record = [&] {
        if (unrecorded.empty()) return;
        try {
            bool written = false;
            observer.runStep(
                [&session, &unrecorded, &written] { written = writeJournal(session, unrecorded); });
            if (written) unrecorded.clear();
        } catch (const std::exception& e) {
            log("\r\nSCHEMA JOURNAL NOT WRITTEN FOR SCRIPTS " + releaseList(unrecorded) +
                "\r\nERR:\r\n" + logText(e.what()) + "\r\n\r\n");
            unrecorded.clear();
        }
    };
    // From 3 to 5 runs scripts 4 and 5; a database at -1 starts with script 0.
    for (int i = from + 1; i <= to && !outcome.stopped; ++i) {
        observer.setVerCur(i);
        const std::string text = ScriptTextForRelease(i);
        // Each "^" ends one statement, so their number equals the length of the list
        // SplitSqlStatements returns, empty statements included.
        const auto count = static_cast<int>(std::count(text.begin(), text.end(), '^'));
        observer.setSqlCount(0);
        observer.setSqlPos(0);
        observer.setSqlCount(count);
        // A script that does not exist has an empty text: it is passed over without a journal
        // entry.
        if (count == 0) continue;
        JournalEntry entry;
        entry.script = i;
        entry.hash = ScriptHash(i);
        const std::vector<std::string> statements = SplitSqlStatements(text);
        int position = 0;
        for (const std::string& statement : statements) {
            try {
                log(format("\r\nUPDATING TO VERSION %d\r\nSQL:\r\n%s\r\n\r\n", i, statement));
                observer.clearFailure();
                observer.setSqlPos(++position);
                // Thrown before the server is reached, so an empty statement takes the same path
                // as one the server refuses: logged, counted and put to the observer.
                if (statement.empty()) throw FbError("Empty SQL statement", 0);
                // The statement is captured by value because the step may outlive this loop.
                observer.runStep([&session, statement] {
                    // A statement of its own transaction, which waits a
                    // little for what another connection holds: a connected
                    // exchange keeps the procedures it ran, and lets them go
                    // when asked, but only to a statement that waits.
                    if (session.inTransaction()) session.commit();
                    session.startTransaction(kUpdateLockWaitSeconds);
                    session.execute(statement);
                    session.commit();
                });
            } catch (const std::exception& e) {
                outcome.success = false;
                ++outcome.failedStatements;
                const std::string held = heldText(statement);
                entry.failed = true;
                // Failures add up when the run goes on, so one journal row holds all the failed
                // statements of its script.
                entry.failedStatements += held;
                log(format(
                    "\r\nERROR WHILE UPDATING TO VERSION %d!\r\nERR:\r\n%s\r\nSQL:\r\n%s\r\n\r\n",
                    i, logText(e.what()), held));
                // The observer gets the error in UTF-8, while the log line above needed CP1251.
                // The rollback and the failed-list entry follow in the next step.
                observer.showFailure(e.what(), held);
                try {
                    observer.runStep([&session, i] {
                        try {
                            // Must come before RegisterFailedVersion, which commits a transaction
                            // it finds open and would so keep what the failed statement left in
                            // it.
                            if (session.inTransaction()) session.rollback();
                        } catch (...) {
                        }
                        RegisterFailedVersion(session, i);
                    });
                } catch (...) {
                    // The server is gone: the next statements fail on their own.
                }
                // The break leaves this script and the flag ends the outer loop. The entry is
                // still completed and recorded below.
                if (!observer.continueAfterFailure(e.what())) {
                    outcome.stopped = true;
                    break;
                }
            }
        }
        try {
            observer.runStep([&session, &entry] { entry.runAt = engineNow(session); });
        } catch (...) {
            // Recorded with the time of the recording instead.
        }
        unrecorded.push_back(std::move(entry));
        record();
    }
    record();
    // Entries are left only when the table was missing each time, since both a successful write
    // and an error empty the list.
    if (!unrecorded.empty())
        log("\r\nSCHEMA JOURNAL NOT WRITTEN FOR SCRIPTS " + releaseList(unrecorded) +
            ": THE DATABASE HAS NO JOURNAL\r\n\r\n");
    log(format("\r\nDATABASE UPDATE FROM VERSION %d TO ", from) + std::to_string(to) + ": " +
        (outcome.success ? "OK\r\n\r\n" : "WITH ERRORS (see above)\r\n\r\n"));
    return outcome;
}

bool CheckDbRelease(DbSession& session, ReleaseCheckUi& ui) {
    return CheckDbRelease(ReadDbRelease(session), ui);
}

// If 12 is required, 13 is refused, 12 passes and 11 leads to the question. The values 0 and -1 of
// ReadDbRelease count as older too, so a database without a release is offered the update.
// Declining gives false, like a failed update.
bool CheckDbRelease(int release, ReleaseCheckUi& ui) {
    const int required = RequiredRelease();
    if (release > required) {
        ui.databaseTooNew();
        return false;
    }
    if (release < required) {
        if (!ui.confirmUpdate(release, required)) return false;
        return ui.runUpdate(release, required);
    }
    return true;
}

}  // namespace ats::db
