#include "db/office_apply.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/office_store.h"
#include "db/session.h"
#include "db/sha256.h"
#include "db/store_note.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::Arg;
using test::TempDir;

class OfficeApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        path_ = (dir_ / "office.fdb").string();
        { auto db = test::CreateDatabaseAtRelease(path_, test::kRequiredRelease); }
        session_.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    }
    Database attach() {
        return Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    }
    std::string others(const std::string& sql, const std::vector<Arg>& args = {}) {
        auto db = attach();
        return test::QueryRows(db, sql, args);
    }
    std::string textOf(const std::string& id) {
        return others("SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY = ?", {Arg::str(id)});
    }
    std::optional<int> latest(const std::string& id) { return history_.latest(id); }

    TempDir dir_;
    std::string path_;
    DbSession session_;
    OfficeStore store_{session_};
    OfficeHistory history_{session_};
    OfficeApply apply_{session_};
    StoreNote note_{"по плану p.json", "admin", "pc1"};
};

TEST_F(OfficeApplyTest, StoresEveryOfficeAsTheVersionAfterItsBaseWithTheNote) {
    store_.store("old", "[Common]\r\nA=1\r\n");  // 1
    store_.store("old", "[Common]\r\nA=2\r\n");  // 2
    others(
        "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA)"
        " VALUES ('mini', 1, 0, 'm')");  // 1, another scenario's row
    const std::vector<PlannedStore> plan = {
        {"old", 2, "[Common]\r\nA=3\r\n"},
        {"new", std::nullopt, "[Common]\r\nB=1\r\n"},
        {"mini", 1, "[Common]\r\nC=1\r\n"},
    };
    const ApplyOutcome outcome = apply_.apply(plan, note_);
    ASSERT_EQ(outcome.kind, ApplyOutcome::Kind::Stored);
    ASSERT_EQ(outcome.offices.size(), 3u);
    EXPECT_EQ(outcome.offices[0].after, 3);
    EXPECT_EQ(outcome.offices[1].after, 1);
    EXPECT_EQ(outcome.offices[2].after, 2);
    for (const PlannedStore& office : plan) {
        SCOPED_TRACE(office.identifier);
        EXPECT_EQ(textOf(office.identifier), office.text);
        const OfficeVersion v = history_.versions(office.identifier).front();
        EXPECT_EQ(v.number, office.base.value_or(0) + 1);
        EXPECT_EQ(v.message, note_.message);
        EXPECT_EQ(v.osUser, note_.osUser);
        EXPECT_EQ(v.computer, note_.computer);
        EXPECT_EQ(v.strongHash, Sha256Hex(office.text));
        EXPECT_EQ(others("SELECT DATATYPE, DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = ?",
                         {Arg::str(office.identifier)}),
                  "2|1");
    }
    // The note went with those stores only: the next store over the session
    // records its own.
    store_.store("old", "[Common]\r\nA=4\r\n");
    const OfficeVersion next = history_.versions("old").front();
    EXPECT_EQ(next.message, std::nullopt);
    EXPECT_NE(next.osUser, note_.osUser);
    EXPECT_EQ(next.strongHash, Sha256Hex("[Common]\r\nA=4\r\n"));
}

TEST_F(OfficeApplyTest, NothingIsStoredWhenAnyOfficeMovedOrFails) {
    store_.store("a", "a1");
    store_.store("b", "b1");
    store_.store("c", "c1");
    // The bases read before: b was stored again after the plan was made.
    const std::vector<PlannedStore> plan = {{"a", 1, "a2"}, {"b", 1, "b2"}, {"c", 1, "c2"}};
    store_.store("b", "b-other");
    EXPECT_EQ(apply_.movedBases(plan).size(), 1u);
    const ApplyOutcome moved = apply_.apply(plan, note_);
    ASSERT_EQ(moved.kind, ApplyOutcome::Kind::Moved);
    ASSERT_EQ(moved.moved.size(), 1u);
    EXPECT_EQ(moved.moved[0].identifier, "b");
    EXPECT_EQ(moved.moved[0].expected, 1);
    EXPECT_EQ(moved.moved[0].found, 2);
    EXPECT_EQ(textOf("a"), "a1");
    EXPECT_EQ(latest("a"), 1);

    // Another session holds c's row: the engine refuses c's store after a's
    // and b's were made, and the whole apply goes.
    auto db = attach();
    Transaction holder(db);
    ExecuteStatement(holder, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED = 1 WHERE PKEY = 'c'");
    const ApplyOutcome held = apply_.apply({{"a", 1, "a2"}, {"b", 2, "b2"}, {"c", 1, "c2"}}, note_);
    EXPECT_EQ(held.kind, ApplyOutcome::Kind::Conflict);
    holder.rollback();
    EXPECT_EQ(textOf("a"), "a1");
    EXPECT_EQ(textOf("b"), "b-other");
    EXPECT_EQ(latest("a"), 1);
    EXPECT_EQ(latest("b"), 2);
    // Neither the refused statement nor the failed one left the note set for
    // the next store over the session.
    store_.store("a", "a-next");
    EXPECT_EQ(history_.versions("a").front().message, std::nullopt);
    EXPECT_EQ(history_.versions("a").front().osUser, NoteOfThisProcess().osUser);

    // A text the engine cannot take (too long an identifier is refused
    // before; a plan naming an office twice too).
    EXPECT_THROW(apply_.apply({{"a", 1, "x"}, {"a", 1, "y"}}, note_), std::invalid_argument);
    EXPECT_THROW(apply_.apply({{std::string(51, 'z'), std::nullopt, "x"}}, note_),
                 std::invalid_argument);
    EXPECT_EQ(latest("a"), 2);
}

TEST_F(OfficeApplyTest, ALargePlanIsStillOneCommit) {
    std::vector<PlannedStore> plan;
    for (int k = 0; k < 95; ++k) plan.push_back({"o" + std::to_string(k), std::nullopt, "t"});
    // The last office moved: the first statements' stores go too.
    store_.store("o94", "before");
    ASSERT_EQ(apply_.apply(plan, note_).kind, ApplyOutcome::Kind::Moved);
    EXPECT_EQ(others("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "1");
    plan.back().base = 1;
    ASSERT_EQ(apply_.apply(plan, note_).kind, ApplyOutcome::Kind::Stored);
    EXPECT_EQ(others("SELECT COUNT(*) FROM TB_OFFICE_DATA WHERE TEXTDATA = 't'"), "95");
}

TEST_F(OfficeApplyTest, TheExchangeSeesAllOrNoneAndMeetsTheLockMeanwhile) {
    store_.store("a", "a1");
    store_.store("b", "b1");
    // Another program's connection, open through the apply.
    auto exchange = attach();
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    // Each read sees the database at one moment: a read-committed statement
    // of this engine reads each row as last committed when it reaches it, so
    // it could see "a" before a commit and "b" after it whatever the apply.
    std::thread reader([&] {
        while (!done) {
            Transaction snapshot(exchange, Transaction::Snapshot{});
            Statement read(snapshot,
                           "SELECT LIST(TEXTDATA, ',') FROM (SELECT TEXTDATA FROM TB_OFFICE_DATA"
                           " ORDER BY PKEY)");
            read.execute();
            if (read.fetch()) seen.push_back(read.blobText(0));
            snapshot.commit();
        }
    });
    for (int round = 2; round < 12; ++round) {
        const std::string n = std::to_string(round);
        ASSERT_EQ(apply_.apply({{"a", round - 1, "a" + n}, {"b", round - 1, "b" + n}}, note_).kind,
                  ApplyOutcome::Kind::Stored);
    }
    done = true;
    reader.join();
    for (const std::string& row : seen) {
        // "aN,bN": both texts of one apply, never one old and one new.
        ASSERT_EQ(row.size() % 2, 1u) << row;
        const std::size_t comma = row.find(',');
        ASSERT_NE(comma, std::string::npos) << row;
        EXPECT_EQ(row.substr(1, comma - 1), row.substr(comma + 2)) << row;
    }
    // While the rows are held (the transaction that changed them not yet
    // committed), the exchange's own read, which clears the mark, meets the
    // lock at once under no-wait.
    session_.startTransaction();
    session_.query("UPDATE TB_OFFICE_DATA SET DATAMODIFIED = 1 WHERE PKEY = 'a'");
    try {
        test::TakeAsTheExchange(exchange, "a");
        ADD_FAILURE() << "the exchange's read did not meet the held row";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isConflict()) << e.what();
    }
    session_.rollback();
}

TEST_F(OfficeApplyTest, AWaitingApplyIsRecordedConfirmedOrPutBack) {
    store_.store("a", "a1");
    store_.store("b", "b1");
    const int id = apply_.newApplyId();
    ASSERT_EQ(apply_
                  .apply({{"a", 1, "a2"}, {"b", 1, "b2"}, {"n", std::nullopt, "n1"}}, note_, id,
                         std::chrono::seconds(60))
                  .kind,
              ApplyOutcome::Kind::Stored);
    const auto record = apply_.record(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, kApplyWaiting);
    EXPECT_FALSE(record->overdue);
    EXPECT_EQ(record->message, note_.message);
    ASSERT_EQ(record->offices.size(), 3u);
    EXPECT_EQ(record->offices[0].identifier, "a");
    EXPECT_EQ(record->offices[0].before, 1);
    EXPECT_EQ(record->offices[0].after, 2);
    EXPECT_EQ(record->offices[2].identifier, "n");
    EXPECT_EQ(record->offices[2].before, std::nullopt);
    ASSERT_EQ(apply_.waiting().size(), 1u);

    // b was stored again since: it is left alone, the others go back, a as
    // a new version with a1's text, the new office n deleted.
    store_.store("b", "b-other");
    const PutBackOutcome back = apply_.putBack(id, {"откат", "", ""});
    ASSERT_EQ(back.kind, PutBackOutcome::Kind::PutBack);
    ASSERT_EQ(back.leftAlone.size(), 1u);
    EXPECT_EQ(back.leftAlone[0].identifier, "b");
    EXPECT_EQ(back.leftAlone[0].expected, 2);
    EXPECT_EQ(back.leftAlone[0].found, 3);
    ASSERT_EQ(back.restored.size(), 2u);
    EXPECT_EQ(textOf("a"), "a1");
    EXPECT_EQ(latest("a"), 3);
    EXPECT_EQ(history_.versions("a").front().message, "откат");
    EXPECT_EQ(textOf("b"), "b-other");
    EXPECT_EQ(textOf("n"), "<no row>");
    EXPECT_TRUE(history_.versions("n").front().deleted);
    EXPECT_EQ(apply_.record(id)->state, kApplyRolledBack);
    EXPECT_TRUE(apply_.waiting().empty());
    // Once put back it is neither put back again nor confirmed.
    EXPECT_EQ(apply_.putBack(id, {}).kind, PutBackOutcome::Kind::NotWaiting);
    EXPECT_EQ(apply_.confirm(id), ConfirmOutcome::PutBack);
    EXPECT_EQ(apply_.confirm(id + 100), ConfirmOutcome::Missing);
    EXPECT_EQ(apply_.putBack(id + 100, {}).kind, PutBackOutcome::Kind::Missing);

    const int second = apply_.newApplyId();
    ASSERT_EQ(apply_.apply({{"a", 3, "a3"}}, note_, second, std::chrono::seconds(60)).kind,
              ApplyOutcome::Kind::Stored);
    EXPECT_EQ(apply_.confirm(second), ConfirmOutcome::Confirmed);
    EXPECT_EQ(apply_.confirm(second), ConfirmOutcome::Already);
    EXPECT_EQ(apply_.putBack(second, {}).kind, PutBackOutcome::Kind::NotWaiting);
    EXPECT_EQ(textOf("a"), "a3");
}

TEST_F(OfficeApplyTest, AConfirmAfterTheDeadlineIsLateAndTheApplyOverdue) {
    store_.store("a", "a1");
    const int id = apply_.newApplyId();
    ASSERT_EQ(apply_.apply({{"a", 1, "a2"}}, note_, id, std::chrono::seconds(1)).kind,
              ApplyOutcome::Kind::Stored);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_TRUE(apply_.record(id)->overdue);
    EXPECT_EQ(apply_.confirm(id), ConfirmOutcome::Late);
    EXPECT_EQ(apply_.record(id)->state, kApplyWaiting);
    // An overdue apply can still be put back by hand.
    EXPECT_EQ(apply_.putBack(id, {}).kind, PutBackOutcome::Kind::PutBack);
    EXPECT_EQ(textOf("a"), "a1");
}

}  // namespace
}  // namespace ats::db
