/*
 * Tests the run that brings a Firebird database up to the program's release, on embedded databases
 * built in a temporary folder. The first tests check the text functions behind the list of failed
 * versions, with no database. The rest hand RunDbUpdate a starting release, a target and an
 * observer with prepared answers, then compare what the observer saw with the release, the log and
 * the schema journal. FailingUpdate starts from a database where script 2 is bound to collide, to
 * cover both going on and stopping. The last test drives CheckDbRelease through a scripted user
 * interface that records the calls it gets.
 */
#include "db/update_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/res_utils.h"
#include "db/sha256.h"
#include "db/sql_script.h"
#include "fb_test_support.h"
#include "log/ulog.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::TempDir;

TEST(FailedVersions, SortedWithoutCaseAndDuplicatesCappedAtOneHundred) {
    struct Case {
        const char* name;
        const char* before;
        int n;
        const char* after;
        // False when the number was in the list before the call, as in the "already listed" row,
        // where the text also comes back unchanged.
        bool added;
    } cases[] = {
        {"first", "", 2, "2", true},
        {"string order", "1,2", 10, "1,10,2", true},
        {"already listed", "1,10,2", 10, "1,10,2", false},
        {"unsorted stored text is sorted", "3,1", 2, "1,2,3", true},
        {"duplicates in the stored text dropped", "1,1,2", 3, "1,2,3", true},
        {"blanks separate entries", "1 2", 3, "1,2,3", true},
        {"quoted entry with a comma kept", "\"a,b\",1", 2, "1,2,\"a,b\"", true},
        {"letter case ignored", "B,a", 1, "1,a,B", true},
    };
    for (const auto& c : cases) {
        bool added = false;
        EXPECT_EQ(AddFailedVersion(c.before, c.n, added), c.after) << c.name;
        EXPECT_EQ(added, c.added) << c.name;
    }

    // 100 characters at most: entries go from the front of the sorted order.
    std::string text;
    // 25 numbers of three digits and 24 commas make 75 + 24 = 99 characters, one below the limit.
    for (int n = 100; n < 125; ++n) text += (text.empty() ? "" : ",") + std::to_string(n);
    ASSERT_EQ(text.size(), 99u);
    bool added = false;
    // Adding ",999" would give 103 characters. Dropping "100," from the front brings it back to
    // 99, so a single entry is lost and the new one stays at the end.
    const std::string capped = AddFailedVersion(text, 999, added);
    EXPECT_TRUE(added);
    EXPECT_LE(capped.size(), 100u);
    EXPECT_EQ(capped.substr(0, 8), "101,102,");
    EXPECT_EQ(capped.substr(capped.size() - 4), ",999");
}

TEST(FailedVersions, CommaTextRoundTrip) {
    // The entries cover what plain joining with commas would lose: a blank inside an entry, an
    // empty entry, a quote and a comma.
    const std::vector<std::string> entries = {"1", "a b", "", "q\"x", "c,d"};
    EXPECT_EQ(ParseCommaText(FormatCommaText(entries)), entries);
    EXPECT_TRUE(ParseCommaText("").empty());
    // A trailing comma stands for one more, empty entry, whereas an empty text holds no entries at
    // all.
    EXPECT_EQ(ParseCommaText("1,"), (std::vector<std::string>{"1", ""}));
}

// Answers and records what the update run shows.
class RecordingObserver : public UpdateObserver {
public:
    // The answers are used up in order, one per failure. Without answers the observer declines to
    // go on, so a test that expects no failure can leave them out.
    explicit RecordingObserver(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}
    void setVerCur(int release) override { releases.push_back(release); }
    void setSqlCount(int count) override {
        // Zero counts are left out, so the tests can compare the list with the statement counts of
        // the scripts alone.
        if (count > 0) counts.push_back(count);
    }
    void showFailure(const std::string& error, const std::string& statement) override {
        // Both lists grow together: the same index gives an error and the statement it belongs to.
        failures.push_back(error);
        statements.push_back(statement);
    }
    bool continueAfterFailure(const std::string&) override {
        const bool answer = asked < answers_.size() ? answers_[asked] : false;
        // Counted past the end of the answers too, so asked is the number of questions put, not of
        // answers used.
        ++asked;
        return answer;
    }
    std::vector<int> releases, counts;
    std::vector<std::string> failures, statements;
    std::size_t asked = 0;

private:
    std::vector<bool> answers_;
};

class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        // The log writes beside a pretend executable in the temporary folder.
        exe_ = dir_ / "atspellar";
        std::ofstream(exe_).put('\n');
        ats::log::CreateAppLog({exe_, {}});
    }
    // Runs before the fixture's members are destroyed, so the log is let go while dir_ still
    // exists.
    void TearDown() override { ats::log::FreeAppLog(); }

    std::string dbPath(const char* name) const { return (dir_ / name).string(); }

    void connect(DbSession& s, const std::string& path) {
        s.connect(path, test::kEmbeddedUser, test::kEmbeddedPassword);
    }

    std::string logText() const {
        std::string all;
        // The order of the files is unspecified, so tests should look for pieces of text and not
        // rely on order across files. The iterator throws if the Logs folder is not there.
        for (auto& e : std::filesystem::recursive_directory_iterator(dir_ / "Logs"))
            if (e.is_regular_file()) all += test::readFileBytes(e.path());
        return all;
    }

    TempDir dir_;
    std::filesystem::path exe_;
};

TEST_F(UpdateRun, NewDatabaseIsBuiltToTheRequiredRelease) {
    const std::string path = dbPath("new.fdb");
    DbSession s;
    s.create(path, test::kEmbeddedUser, test::kEmbeddedPassword);
    connect(s, path);
    ASSERT_EQ(ReadDbRelease(s), -1);
    // Known to be -1 (no release table yet), as opposed to unknown.
    EXPECT_EQ(ReadDbReleaseChecked(s), -1);
    RecordingObserver ui;
    const UpdateOutcome out = RunDbUpdate(s, -1, RequiredRelease(), ui);
    EXPECT_TRUE(out.success);
    // Starting from -1 runs script 0 as well. This list and the counts below are written out in
    // full, so a new release needs an entry in both.
    EXPECT_EQ(ui.releases, (std::vector<int>{0, 1, 2, 3, 4}));
    // Script 0 records its release itself: nothing is appended to it.
    EXPECT_EQ(ui.counts, (std::vector<int>{22, 15, 39, 46, 21}));
    EXPECT_EQ(ReadDbRelease(s), test::kRequiredRelease);
    EXPECT_EQ(ReadDbReleaseChecked(s), test::kRequiredRelease);
    s.disconnect();
    EXPECT_EQ(ReadDbReleaseChecked(s), std::nullopt);  // not -1: it cannot be known

    const std::string log = logText();
    EXPECT_NE(log.find("\r\nUPDATING TO VERSION 0\r\nSQL:\r\n"), std::string::npos);
    EXPECT_NE(log.find("UPDATE DBOPTIONS SET MINVALUE=" + std::to_string(test::kRequiredRelease) +
                       " WHERE (OPTIONNAME='DBRELEASE')"),
              std::string::npos);
    EXPECT_NE(log.find("\r\nDATABASE UPDATE FROM VERSION -1 TO " +
                       std::to_string(test::kRequiredRelease) + ": OK\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("UPDATE DBOPTIONS SET MINVALUE=0"), std::string::npos);
}

TEST_F(UpdateRun, ReleaseRowMissingCountsAsZero) {
    const std::string path = dbPath("r0.fdb");
    { auto db = test::CreateDatabaseAtRelease(path, 0); }
    DbSession s;
    connect(s, path);
    s.execute("DELETE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'");
    // The table is still there and just its row is gone, which reads as 0. A database without the
    // table reads as -1, and an update from there would start with script 0.
    EXPECT_EQ(ReadDbRelease(s), 0);
}

// A database at release 1 that already holds the generator script 2 creates first.
class FailingUpdate : public UpdateRun {
protected:
    void SetUp() override {
        // Must come first: it prepares the embedded server and the log before a database is made.
        UpdateRun::SetUp();
        path_ = dbPath("r1.fdb");
        auto db = test::CreateDatabaseAtRelease(path_, 1);
        db::Transaction tr(db);
        db::ExecuteStatement(tr, "CREATE GENERATOR GEN_NEW_OFID");
        // Without the commit the generator would not be there for the test's own session, and
        // script 2 would not fail.
        tr.commit();
    }
    std::string path_;
};

TEST_F(FailingUpdate, ContinuingRunsTheRestAndRecordsTheRelease) {
    DbSession s;
    connect(s, path_);
    // More answers than the one failure needs, so that an unexpected second failure shows up in
    // the count below instead of ending the run.
    RecordingObserver ui({true, true, true, true, true, true, true, true});
    const UpdateOutcome out = RunDbUpdate(s, 1, test::kRequiredRelease, ui);
    EXPECT_FALSE(out.success);
    EXPECT_FALSE(out.stopped);
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_NE(ui.statements[0].find("GEN_NEW_OFID"), std::string::npos);
    EXPECT_EQ(ReadDbRelease(s), test::kRequiredRelease);
    // The DBRELEASE row holds two things: the release in MINVALUE and the list of failed versions
    // in STRVALUE. Going on past a failure moves the first forward and adds 2 to the second.
    std::string failed;
    s.query("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'", {},
            [&](Statement& st) { failed = st.text(0); });
    EXPECT_EQ(failed.substr(0, 1), "2");
    const std::string log = logText();
    EXPECT_NE(log.find("\r\nERROR WHILE UPDATING TO VERSION 2!\r\nERR:\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nUPDATE FAILED VERSIONS HISTORY WITH VERSION 2: UPDATED (2"),
              std::string::npos);
    EXPECT_NE(
        log.find("\r\nDATABASE UPDATE FROM VERSION 1 TO " + std::to_string(test::kRequiredRelease) +
                 ": WITH ERRORS (see above)\r\n\r\n"),
        std::string::npos);
}

TEST_F(FailingUpdate, StoppingLeavesTheReleaseAndTheNextRunStartsThere) {
    {
        DbSession s;
        connect(s, path_);
        RecordingObserver no({false});
        const UpdateOutcome out = RunDbUpdate(s, 1, test::kRequiredRelease, no);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(no.asked, 1u);
        // Scripts 3 and later were not begun, and the release below stays at 1 because script 2
        // did not get through.
        EXPECT_EQ(no.releases, (std::vector<int>{2}));
        EXPECT_EQ(ReadDbRelease(s), 1);
    }
    DbSession again;
    connect(again, path_);
    EXPECT_EQ(ReadDbRelease(again), 1);
    // Removes the cause of the collision, so script 2 can be run again from its start.
    again.execute("DROP GENERATOR GEN_NEW_OFID");
    // With no answers given, a failure would stop this run, so success here means that nothing
    // failed.
    RecordingObserver ui;
    EXPECT_TRUE(RunDbUpdate(again, 1, test::kRequiredRelease, ui).success);
    EXPECT_EQ(ReadDbRelease(again), test::kRequiredRelease);
}

TEST_F(UpdateRun, AFailureBeforeTheOptionsTableExistsIsLoggedTwice) {
    const std::string path = dbPath("broken.fdb");
    DbSession s;
    s.create(path, test::kEmbeddedUser, test::kEmbeddedPassword);
    connect(s, path);
    // Script 0 fails before DBOPTIONS exists, so the failed version cannot be stored there either.
    // The log must show both the script's error and the failure to record it.
    s.execute("CREATE DOMAIN DM_STRINGKEY AS INTEGER");  // script 0 creates it first
    RecordingObserver no({false});
    EXPECT_TRUE(RunDbUpdate(s, -1, test::kRequiredRelease, no).stopped);
    const std::string log = logText();
    EXPECT_NE(log.find("ERROR WHILE UPDATING TO VERSION 0!"), std::string::npos);
    EXPECT_NE(log.find("UPDATE FAILED VERSIONS HISTORY WITH VERSION 0: FAILURE!\r\nERR:\r\n"),
              std::string::npos);
}

// The journal as one line per run: script, whether the hash is the text's
// the program carries, database user, result, failed statements.
std::string journalLines(DbSession& s) {
    const auto journal = ReadSchemaJournal(s);
    if (!journal) return "<no journal>";
    std::string lines;
    for (const JournalRecord& r : *journal) {
        // Computed from the script's text here, not taken from ScriptHash, so that the two can be
        // compared independently.
        const std::string carried = Sha256Hex(LoadSqlScript(r.script, false));
        lines += std::to_string(r.script) + "|" + (r.hash == carried ? "hash" : "other hash") +
                 "|" + r.dbUser.value_or("<null>") + "|" + r.result + "|" +
                 r.failedStatement.value_or("<null>") + "\n";
        // The time differs from run to run, so it is checked for its length alone and kept out of
        // the lines.
        EXPECT_EQ(r.runAt.size(), 19u) << r.runAt;
    }
    return lines;
}

TEST_F(UpdateRun, TheJournalRecordsEveryScriptOfTheRunOnceItExists) {
    const std::string path = dbPath("journal.fdb");
    DbSession s;
    s.create(path, test::kEmbeddedUser, test::kEmbeddedPassword);
    connect(s, path);
    EXPECT_EQ(journalLines(s), "<no journal>");
    RecordingObserver ui;
    ASSERT_TRUE(RunDbUpdate(s, -1, test::kRequiredRelease, ui).success);
    std::string expected;
    // A database at release 1 has no journal yet, so the rows for scripts 0 and 1 can only be
    // written after a later script has created it.
    for (int n = 0; n <= test::kRequiredRelease; ++n)
        expected += std::to_string(n) + "|hash|SYSDBA|ok|<null>\n";
    EXPECT_EQ(journalLines(s), expected);
    const auto journal = ReadSchemaJournal(s);
    ASSERT_TRUE(journal);
    for (const JournalRecord& r : *journal) EXPECT_EQ(r.hash, ScriptHash(r.script));
}

// Release 4 over a release 3 whose first statement's table is there already,
// run on past the failure.
TEST_F(UpdateRun, AFailedScriptIsJournalledWithItsStatement) {
    const std::string path = dbPath("failed4.fdb");
    {
        auto db = test::CreateDatabaseAtRelease(path, 3);
        db::Transaction tr(db);
        db::ExecuteStatement(tr, "CREATE TABLE TB_APPLIES (X INTEGER)");
        tr.commit();
    }
    DbSession s;
    connect(s, path);
    // The table in the way has a single column X, so later statements of script 4 may fail as
    // well. Forty answers carry the run past them.
    RecordingObserver ui(std::vector<bool>(40, true));
    const UpdateOutcome out = RunDbUpdate(s, 3, 4, ui);
    EXPECT_FALSE(out.success);
    ASSERT_GE(ui.statements.size(), 1u);
    std::string failed;
    // Joined with nothing between them, as the journal's field is compared with the whole. With
    // one failure this is that statement itself.
    for (const std::string& statement : ui.statements) failed += statement;
    EXPECT_NE(failed.find("CREATE TABLE TB_APPLIES"), std::string::npos);
    // A single line is expected: the helper that built the database at release 3 left no journal
    // rows for the earlier scripts.
    EXPECT_EQ(journalLines(s), "4|hash|SYSDBA|failed|" + failed + "\n");
}

// A run that stops before the journal exists cannot record it; the next run
// records what it runs.
TEST_F(FailingUpdate, ARunEndedBeforeTheJournalExistsIsOnlyLogged) {
    {
        DbSession s;
        connect(s, path_);
        RecordingObserver no({false});
        EXPECT_TRUE(RunDbUpdate(s, 1, test::kRequiredRelease, no).stopped);
        EXPECT_EQ(journalLines(s), "<no journal>");
    }
    EXPECT_NE(logText().find("\r\nSCHEMA JOURNAL NOT WRITTEN FOR SCRIPTS 2: THE DATABASE HAS NO "
                             "JOURNAL\r\n"),
              std::string::npos);
    DbSession again;
    connect(again, path_);
    again.execute("DROP GENERATOR GEN_NEW_OFID");
    RecordingObserver ui;
    ASSERT_TRUE(RunDbUpdate(again, 1, test::kRequiredRelease, ui).success);
    std::string expected;
    // Starts at 2: the helper built releases 0 and 1 without journal rows, and the stopped run
    // left none for its failed attempt.
    for (int n = 2; n <= test::kRequiredRelease; ++n)
        expected += std::to_string(n) + "|hash|SYSDBA|ok|<null>\n";
    EXPECT_EQ(journalLines(again), expected);
}

// Stands in for the dialogs of the release check and notes the calls in order, so a test can see
// both what was asked and what was not.
class ScriptedReleaseUi : public ReleaseCheckUi {
public:
    explicit ScriptedReleaseUi(bool confirm) : confirm_(confirm) {}
    void databaseTooNew() override { events.push_back("too new"); }
    bool confirmUpdate(int from, int to) override {
        events.push_back("confirm " + std::to_string(from) + " " + std::to_string(to));
        return confirm_;
    }
    bool runUpdate(int from, int to) override {
        events.push_back("run " + std::to_string(from) + " " + std::to_string(to));
        // Reports success without touching the database, so CheckDbRelease is tested on how it
        // acts on the answer, not on a real update.
        return true;
    }
    std::vector<std::string> events;

private:
    bool confirm_;
};

TEST_F(UpdateRun, CheckDbReleaseOutcomes) {
    const std::string path = dbPath("check.fdb");
    { auto db = test::CreateDatabaseAtRelease(path, test::kRequiredRelease); }
    DbSession s;
    connect(s, path);
    {
        ScriptedReleaseUi ui(true);
        EXPECT_TRUE(CheckDbRelease(s, ui));
        // With the releases equal the check passes without a word to the user.
        EXPECT_TRUE(ui.events.empty());
    }
    // One above the required release, for example 5 when 4 is required: the check fails and no
    // update is offered.
    s.execute("UPDATE DBOPTIONS SET MINVALUE=" + std::to_string(test::kRequiredRelease + 1) +
              " WHERE OPTIONNAME='DBRELEASE'");
    {
        ScriptedReleaseUi ui(true);
        EXPECT_FALSE(CheckDbRelease(s, ui));
        EXPECT_EQ(ui.events, (std::vector<std::string>{"too new"}));
    }
    // A NULL release counts as 0, which is why the events below name 0 as the starting release.
    s.execute("UPDATE DBOPTIONS SET MINVALUE=NULL WHERE OPTIONNAME='DBRELEASE'");
    {
        ScriptedReleaseUi no(false);
        EXPECT_FALSE(CheckDbRelease(s, no));
        const std::string update = "0 " + std::to_string(test::kRequiredRelease);
        // After a refusal there is no "run" event and the check fails. The database is unchanged,
        // so the second check below starts from the same state.
        EXPECT_EQ(no.events, (std::vector<std::string>{"confirm " + update}));
        ScriptedReleaseUi yes(true);
        EXPECT_TRUE(CheckDbRelease(s, yes));
        EXPECT_EQ(yes.events, (std::vector<std::string>{"confirm " + update, "run " + update}));
    }
}

}  // namespace
}  // namespace ats::db
