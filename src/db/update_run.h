#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/session.h"

namespace ats::db {

/// What the update run shows and asks while it goes; the wizard window and
/// ats-config each implement it. Texts: `error` is UTF-8 (as every exception
/// message), `statement` the CP1251 text the server was given.
class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    /// Release `release` is being applied.
    virtual void setVerCur(int release) { (void)release; }
    /// The script of the current release holds `count` statements.
    virtual void setSqlCount(int count) { (void)count; }
    /// Statement `position` (from 1; 0 before the first) is being run.
    virtual void setSqlPos(int position) { (void)position; }
    /// A statement starts: the failure of an earlier one is no longer shown.
    virtual void clearFailure() {}
    /// A statement failed; the run has rolled back and recorded the release.
    virtual void showFailure(const std::string& error, const std::string& statement) {
        (void)error;
        (void)statement;
    }
    /// Whether to go on with the next statement after a failure.
    virtual bool continueAfterFailure(const std::string& error) = 0;
    /// Runs one step that talks to the server (a statement with its
    /// transaction, a rollback with the failed-list entry); its exception is
    /// the step's failure. The window runs it off its thread, so the step
    /// owns what it uses but the session, and may outlive the run when the
    /// server never answers.
    virtual void runStep(const std::function<void()>& step) { step(); }
};

/// How long a statement of the update waits for a lock that another
/// connection holds (a procedure a connected exchange has run) before it
/// fails as any statement does.
inline constexpr int kUpdateLockWaitSeconds = 10;

struct UpdateOutcome {
    bool success = true;   ///< no statement failed
    bool stopped = false;  ///< the run stopped at a failure
    int failedStatements = 0;
};

/// `MINVALUE` of the 'DBRELEASE' row of DBOPTIONS: 0 without the row or with
/// NULL, -1 when it cannot be read (a database without the table). Never throws.
int ReadDbRelease(DbSession& session) noexcept;

/// ReadDbRelease, but nothing when the release cannot be known because the
/// connection is closed or was lost during the read.
std::optional<int> ReadDbReleaseChecked(DbSession& session) noexcept;

/// Brings the database from release `from` to `to` with the carried scripts:
/// statements split at "^", trimmed, each in its own transaction, the release
/// update appended for scripts above 0, every step logged through LogMessage.
/// A failed statement is rolled back and its release recorded in the failed
/// list, and the observer decides whether the run goes on. Never throws for
/// a failed statement.
UpdateOutcome RunDbUpdate(DbSession& session, int from, int to, UpdateObserver& observer);

/// Adds release `n` to the failed-versions list stored in STRVALUE of the
/// 'DBRELEASE' row and logs the outcome; a failure is only logged.
void RegisterFailedVersion(DbSession& session, int n) noexcept;

/// Comma text as the failed list stores it: entries separated by commas (or
/// blanks outside quotes); an entry in double quotes may hold both.
std::vector<std::string> ParseCommaText(std::string_view text);
std::string FormatCommaText(const std::vector<std::string>& entries);

/// The failed list with `n` added: sorted in string order without regard to
/// letter case, no duplicates, entries dropped from the front while the comma
/// text is longer than 100 characters. `added` is false when `n` was listed.
std::string AddFailedVersion(std::string_view commaText, int n, bool& added);

/// The question before an update and its answers, for CheckDbRelease.
class ReleaseCheckUi {
public:
    virtual ~ReleaseCheckUi() = default;
    /// The database is newer than the program: show the refusal.
    virtual void databaseTooNew() = 0;
    /// Whether to update from `from` to `to`.
    virtual bool confirmUpdate(int from, int to) = 0;
    /// Runs the update (the wizard); true when it ended without a failure.
    virtual bool runUpdate(int from, int to) = 0;
};

/// Compares the stored release with the one the program requires: true when
/// they are equal or the update ran without a failed statement. The caller
/// closes the connection when it is false.
bool CheckDbRelease(DbSession& session, ReleaseCheckUi& ui);
/// The same over a release already read (ReadDbRelease).
bool CheckDbRelease(int release, ReleaseCheckUi& ui);

/// What the update is asked with beside the numbers (UTF-8): a program
/// refuses a database newer than the release it requires, so those that
/// require `from` will refuse the database once it is at `to`. Empty for a
/// database without a release yet (`from` below 0), which no program uses.
std::string RefusedAfterUpdateWarning(int from, int to);

/// The SHA-256 (hex) of script `script` as the program carries it, without
/// the release update the run appends: what the journal records of it.
std::string ScriptHash(int script);

/// One row of the journal of schema scripts (TB_SCHEMA_JOURNAL).
struct JournalRecord {
    int runId = 0;
    int script = 0;
    std::string hash;
    std::string runAt;  ///< the engine's time, "YYYY-MM-DD HH:MM:SS"
    std::optional<std::string> dbUser, osUser, computer;
    std::string result;  ///< "ok" or "failed"
    std::optional<std::string> failedStatement;
};

/// The journal in the order of its runs; nothing when the database has
/// none (a release below 4, or a schema built by another program). Throws
/// FbError.
std::optional<std::vector<JournalRecord>> ReadSchemaJournal(DbSession& session);

/// The message shown for a database newer than the program (UTF-8).
inline constexpr std::string_view kDatabaseTooNewMessage =
    "Программа предназначена для работы с более старой версией БД.";

}  // namespace ats::db
