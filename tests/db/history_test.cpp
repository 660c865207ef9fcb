// The history of stored texts at release 4, through the real engine: in
// process and behind the loopback server, as the administrator and as a user
// who may only execute the exchange's procedures, as the exchange connects.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/firebird.h"
#include "db/office_store.h"
#include "db/session.h"
#include "db/sha256.h"
#include "db/store_note.h"
#include "db/update_run.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::Arg;
using test::QueryRows;

const std::string kIvanov = "\xc8\xe2\xe0\xed\xee\xe2";  // CP1251

std::string systemUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "";
}

std::string systemHost() {
    std::array<char, 256> name{};
    ::gethostname(name.data(), name.size() - 1);
    return name.data();
}

// The program's side of a version as QueryRows shows it, for a store by this
// process with `message` (CP1251, empty for none).
std::string ours(const std::string& message) {
    return systemUser() + "|" + systemHost() + "|" + (message.empty() ? "<null>" : message);
}
const std::string kTheirs = "<null>|<null>|<null>";

// Every version of an identifier: number, text, size, database user, the
// program's side, whether the strong hash is the text's, whether a UTC time
// came with it, whether the exchange took it.
const std::string kVersions =
    "SELECT VERSIONNO, TEXTDATA, TEXTSIZE, DB_USER, OS_USER, COMPUTER, MESSAGE, "
    "IIF(STRONGHASH IS NULL, 'no hash', IIF(STRONGHASH = ?, 'hash', 'wrong hash')), "
    "IIF(STORED_AT_UTC IS NULL, 'no utc', 'utc'), IIF(APPLIED_AT IS NULL, '-', 'taken') "
    "FROM TB_OFFICE_VERSIONS WHERE PKEY = ? AND VERSIONNO = ?";

class NoUpdateQuestions : public UpdateObserver {
public:
    void showFailure(const std::string& error, const std::string& statement) override {
        failures += error + "\n" + statement + "\n";
    }
    bool continueAfterFailure(const std::string&) override { return false; }
    std::string failures;
};

enum class Access { EmbeddedAdmin, ServerAdmin, ServerExecuteOnly };

const char* accessName(Access a) {
    switch (a) {
        case Access::EmbeddedAdmin:
            return "Embedded";
        case Access::ServerAdmin:
            return "ServerAdministrator";
        case Access::ServerExecuteOnly:
            return "ServerExecuteOnly";
    }
    return "";
}

// A database at a release and the two kinds of connection to it: the
// administrator's, and the one of the access under test.
class HistoryDb {
public:
    /// False, with the reason in `whyNot`, when the access needs a server
    /// and there is none.
    bool open(Access access, int release, std::string& whyNot) {
        access_ = access;
        file_ = (dir_ / "history.fdb").string();
        test::PrepareEmbeddedFirebird();
        { auto created = test::CreateDatabaseAtRelease(file_, release); }
        if (access == Access::EmbeddedAdmin) {
            name_ = file_;
            adminUser_ = user_ = test::kEmbeddedUser;
            adminPassword_ = password_ = test::kEmbeddedPassword;
            return true;
        }
        const auto server = test::FindLoopbackServer(whyNot);
        if (!server) return false;
        name_ = server->prefix + ":" + file_;
        adminUser_ = user_ = server->user;
        adminPassword_ = password_ = server->password;
        if (access == Access::ServerExecuteOnly) {
            std::mt19937 random(std::random_device{}());
            user_ = "HIST" + std::to_string(random() % 100000000);
            password_ = "pw" + std::to_string(random() % 100000);
            Database admin = this->admin();
            Transaction t(admin);
            ExecuteStatement(
                t, "CREATE USER " + user_ + " PASSWORD '" + password_ + "' USING PLUGIN Srp");
            t.commit();
            createdUser_ = true;
            grantExecute();
        }
        return true;
    }

    ~HistoryDb() {
        if (!createdUser_) return;
        try {
            Database admin = this->admin();
            Transaction t(admin);
            ExecuteStatement(t, "DROP USER " + user_ + " USING PLUGIN Srp");
            t.commit();
        } catch (...) {
        }
    }

    /// EXECUTE on the exchange's four procedures, and nothing else.
    void grantExecute() {
        if (access_ != Access::ServerExecuteOnly) return;
        Database admin = this->admin();
        for (const char* procedure : {"SP_GETDATABYID", "SP_SETDATABYID", "SP_GETMODIFIEDSTATEBYID",
                                      "SP_SETMODIFIEDSTATEBYID"}) {
            Transaction t(admin);
            ExecuteStatement(
                t, std::string("GRANT EXECUTE ON PROCEDURE ") + procedure + " TO USER " + user_);
            t.commit();
        }
    }

    Database admin() { return Database::attach(name_, adminUser_, adminPassword_); }
    Database user() { return Database::attach(name_, user_, password_); }
    void connect(DbSession& s) { s.connect(name_, user_, password_); }
    void connectAdmin(DbSession& s) { s.connect(name_, adminUser_, adminPassword_); }

    /// The database user the versions of the access record.
    std::string dbUser() const { return user_; }
    std::string adminUser() const { return adminUser_; }

    /// One version as kVersions shows it.
    std::string version(const std::string& id, int number, const std::string& text) {
        Database a = admin();
        return QueryRows(a, kVersions, {Arg::str(Sha256Hex(text)), Arg::str(id), Arg::num(number)});
    }
    std::string count(const std::string& id) {
        Database a = admin();
        return QueryRows(a, "SELECT COUNT(*) FROM TB_OFFICE_VERSIONS WHERE PKEY = ?",
                         {Arg::str(id)});
    }
    std::string appliedAt(const std::string& id, int number) {
        Database a = admin();
        return QueryRows(
            a,
            "SELECT CAST(APPLIED_AT AS VARCHAR(32)) FROM TB_OFFICE_VERSIONS WHERE PKEY = ? AND "
            "VERSIONNO = ?",
            {Arg::str(id), Arg::num(number)});
    }

private:
    test::TempDir dir_;
    Access access_ = Access::EmbeddedAdmin;
    std::string file_, name_, user_, password_, adminUser_, adminPassword_;
    bool createdUser_ = false;
};

std::string setData(Database& db, const std::string& id, const std::string& text) {
    return QueryRows(db, "SELECT OUTRESULT FROM SP_SETDATABYID(?, 2, ?)",
                     {Arg::str(id), Arg::blob(text)});
}

std::string size(const std::string& text) {
    return std::to_string(text.size());
}

// The five variables of the program's side, as one line ("||||" when clear).
std::string noteLeft(DbSession& s) {
    std::string left;
    s.query(
        "SELECT COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ATS_OS_USER'), '') || '|' || "
        "COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ATS_COMPUTER'), '') || '|' || "
        "COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ATS_MESSAGE'), '') || '|' || "
        "COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ATS_STORED_AT_UTC'), '') || '|' || "
        "COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ATS_STRONGHASH'), '') FROM RDB$DATABASE",
        {}, [&](Statement& st) { left = st.text(0); });
    return left;
}

class History : public ::testing::TestWithParam<Access> {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!db_.open(GetParam(), test::kRequiredRelease, whyNot)) GTEST_SKIP() << whyNot;
    }
    HistoryDb db_;
};

TEST_P(History, EveryProgramsStoreIsAVersionInOrderAndTheSameTextNone) {
    const std::string t1 = "[Main]\r\nA=1\r\n", t2 = "[Main]\r\nA=2\r\n", t3 = "[Main]\r\nA=3\r\n";
    const std::string t4 = "[Main]\r\nA=4\r\n", t5 = "[Main]\r\nA=5\r\n";
    const std::string message = "\xcf\xf0\xe0\xe2\xea\xe0 " + kIvanov;  // "Правка Иванов"
    DbSession s;
    db_.connect(s);
    OfficeStore store(s);
    struct Step {
        const std::string* text;
        std::string message;
        int number;
        bool created;
    } const steps[] = {
        {&t1, message, 1, true},  // a new office: a user with EXECUTE only needs the generator
        {&t1, "the same text", 1, false},
        {&t2, "", 2, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message);
        const StoredVersion v = store.store("OFF", *step.text, NoteOfThisProcess(step.message));
        EXPECT_EQ(v.number, step.number);
        EXPECT_EQ(v.created, step.created);
        EXPECT_EQ(noteLeft(s), "||||");  // nothing left to tag the next store
    }
    // The exchange's procedure in a second connection, the same session's
    // own statement after a noted store, and another program's plain UPDATE.
    {
        Database other = db_.user();
        EXPECT_EQ(setData(other, "OFF", t3), "0");
    }
    s.query("SELECT OUTRESULT FROM SP_SETDATABYID(?, 2, ?)", [&](Statement& st) {
        st.bindText(0, "OFF");
        st.bindBlobText(1, t4);
    });
    {
        Database admin = db_.admin();
        QueryRows(admin, "UPDATE TB_OFFICE_DATA SET TEXTDATA = ? WHERE PKEY = 'OFF'",
                  {Arg::blob(t5)});
    }
    const std::string user = db_.dbUser();
    EXPECT_EQ(db_.version("OFF", 1, t1),
              "1|" + t1 + "|" + size(t1) + "|" + user + "|" + ours(message) + "|hash|utc|-");
    EXPECT_EQ(db_.version("OFF", 2, t2),
              "2|" + t2 + "|" + size(t2) + "|" + user + "|" + ours("") + "|hash|utc|-");
    EXPECT_EQ(db_.version("OFF", 3, t3),
              "3|" + t3 + "|" + size(t3) + "|" + user + "|" + kTheirs + "|no hash|no utc|-");
    EXPECT_EQ(db_.version("OFF", 4, t4),
              "4|" + t4 + "|" + size(t4) + "|" + user + "|" + kTheirs + "|no hash|no utc|-");
    EXPECT_EQ(db_.version("OFF", 5, t5), "5|" + t5 + "|" + size(t5) + "|" + db_.adminUser() + "|" +
                                             kTheirs + "|no hash|no utc|-");
    EXPECT_EQ(db_.count("OFF"), "5");
}

TEST_P(History, TheExchangesTakeIsRecordedOnTheLatestVersionAndMakesNone) {
    const std::string t1 = "[Main]\r\nA=1\r\n", t2 = "[Main]\r\nA=2\r\n";
    DbSession s;
    db_.connect(s);
    OfficeStore store(s);
    Database exchange = db_.user();
    store.store("OFF", t1, NoteOfThisProcess());
    EXPECT_EQ(db_.appliedAt("OFF", 1), "<null>");
    EXPECT_EQ(test::TakeAsTheExchange(exchange, "OFF"), "1|" + t1);
    const std::string firstTake = db_.appliedAt("OFF", 1);
    EXPECT_NE(firstTake, "<null>");

    store.store("OFF", t2, NoteOfThisProcess());
    EXPECT_EQ(db_.appliedAt("OFF", 2), "<null>");
    // The mark cleared by the other procedure is a take as well.
    EXPECT_EQ(QueryRows(exchange, "SELECT ISMODIFIED FROM SP_SETMODIFIEDSTATEBYID('OFF', 0)"), "1");
    const std::string secondTake = db_.appliedAt("OFF", 2);
    EXPECT_NE(secondTake, "<null>");
    // Read again later, it stays taken when it first was.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QueryRows(exchange, "SELECT ISMODIFIED FROM SP_SETMODIFIEDSTATEBYID('OFF', 1)");
    EXPECT_EQ(test::TakeAsTheExchange(exchange, "OFF"), "1|" + t2);
    EXPECT_EQ(db_.appliedAt("OFF", 2), secondTake);
    EXPECT_EQ(db_.appliedAt("OFF", 1), firstTake);
    EXPECT_EQ(db_.count("OFF"), "2");

    // Back to the first text: the latest version is what "the same" means.
    const StoredVersion back = store.store("OFF", t1, NoteOfThisProcess());
    EXPECT_EQ(back.number, 3);
    EXPECT_TRUE(back.created);
}

TEST_P(History, TwoSessionsStoringAtOnceGetEveryStoreInOrder) {
    constexpr int kStores = 12;
    struct Writer {
        std::vector<std::string> texts;
        std::vector<int> numbers;
        std::string failure;
    };
    std::array<Writer, 2> writers;
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < kStores; ++i)
            writers[w].texts.push_back("[Main]\r\nWriter=" + std::to_string(w) +
                                       "\r\nStore=" + std::to_string(i) + "\r\n");
    {
        DbSession first;
        db_.connect(first);
        OfficeStore(first).store("OFF", "[Main]\r\n", NoteOfThisProcess());
    }
    std::atomic<int> ready{0};
    const auto write = [&](Writer& writer) {
        try {
            DbSession s;
            db_.connect(s);
            OfficeStore store(s);
            ++ready;
            while (ready < 2) std::this_thread::yield();
            for (const std::string& text : writer.texts) {
                // The engine takes one store of a row at a time; the other
                // meets the held row and tries again, as an administrator would.
                for (int attempt = 0;; ++attempt) {
                    try {
                        const StoredVersion v = store.store("OFF", text, NoteOfThisProcess());
                        writer.numbers.push_back(v.number.value_or(-1));
                        break;
                    } catch (const FbError& e) {
                        if (!e.isConflict() || attempt == 500) throw;
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                }
            }
        } catch (const std::exception& e) {
            writer.failure = e.what();
        }
    };
    std::thread a(write, std::ref(writers[0]));
    std::thread b(write, std::ref(writers[1]));
    a.join();
    b.join();
    ASSERT_EQ(writers[0].failure, "");
    ASSERT_EQ(writers[1].failure, "");

    Database admin = db_.admin();
    std::map<int, std::string> versions;
    {
        Transaction t(admin);
        Statement st(t, "SELECT VERSIONNO, TEXTDATA FROM TB_OFFICE_VERSIONS WHERE PKEY = 'OFF'");
        st.execute();
        while (st.fetch()) versions[static_cast<int>(st.integer(0))] = st.blobText(1);
        t.commit();
    }
    ASSERT_EQ(versions.size(), 1u + 2 * kStores);
    EXPECT_EQ(versions.begin()->first, 1);
    EXPECT_EQ(versions.rbegin()->first, 1 + 2 * kStores);  // no gap, no number twice
    for (const Writer& writer : writers) {
        ASSERT_EQ(writer.numbers.size(), writer.texts.size());
        for (std::size_t i = 0; i < writer.texts.size(); ++i) {
            EXPECT_EQ(versions[writer.numbers[i]], writer.texts[i]) << "store " << i;
            if (i > 0) {
                EXPECT_GT(writer.numbers[i], writer.numbers[i - 1]);
            }
        }
    }
}

TEST_P(History, AConnectionOpenAcrossTheUpgradeRecordsVersions) {
    // A release-3 database of its own: the exchange stays connected while
    // the administrator upgrades it.
    HistoryDb old;
    std::string whyNot;
    ASSERT_TRUE(old.open(GetParam(), 3, whyNot)) << whyNot;
    const std::string t1 = "[Main]\r\nA=1\r\n", t2 = "[Main]\r\nA=2\r\n", t3 = "[Main]\r\nA=3\r\n";
    Database other = old.admin();
    setData(other, "OFF", t1);
    Database exchange = old.user();
    // The procedures run once, so the connection holds them. (At release 3
    // a user with EXECUTE only cannot store at all: see HistoryMendedGrant.)
    if (GetParam() == Access::ServerExecuteOnly)
        setData(other, "OFF", t2);
    else
        EXPECT_EQ(setData(exchange, "OFF", t2), "0");
    EXPECT_EQ(test::TakeAsTheExchange(exchange, "OFF"), "1|" + t2);
    {
        DbSession admin;
        old.connectAdmin(admin);
        NoUpdateQuestions none;
        ASSERT_TRUE(RunDbUpdate(admin, 3, 4, none).success) << none.failures;
    }
    EXPECT_EQ(setData(exchange, "OFF", t3), "0");
    EXPECT_EQ(test::TakeAsTheExchange(exchange, "OFF"), "1|" + t3);
    // Version 1 is what the upgrade found, its author unknown; taken, as it was.
    EXPECT_EQ(old.version("OFF", 1, t2),
              "1|" + t2 + "|" + size(t2) + "|<null>|" + kTheirs + "|no hash|no utc|taken");
    EXPECT_EQ(old.version("OFF", 2, t3), "2|" + t3 + "|" + size(t3) + "|" + old.dbUser() + "|" +
                                             kTheirs + "|no hash|no utc|taken");
}

INSTANTIATE_TEST_SUITE_P(Accesses, History,
                         ::testing::Values(Access::EmbeddedAdmin, Access::ServerAdmin,
                                           Access::ServerExecuteOnly),
                         [](const ::testing::TestParamInfo<Access>& p) {
                             return accessName(p.param);
                         });

// At release 3 a user who may only execute the procedures could not store
// through SP_SETDATABYID, not even over an existing office: the procedure
// inserts a new office's row, and the trigger that numbers it uses a
// generator the user had no right to. Release 4 grants it to that trigger.
TEST(HistoryMendedGrant, StoresByAUserWithExecuteOnly) {
    HistoryDb db;
    std::string whyNot;
    if (!db.open(Access::ServerExecuteOnly, 3, whyNot)) GTEST_SKIP() << whyNot;
    {
        Database admin = db.admin();
        setData(admin, "OLD", "[Main]\r\n");
    }
    for (const char* id : {"OLD", "NEW"}) {
        SCOPED_TRACE(id);
        Database exchange = db.user();
        try {
            setData(exchange, id, "[Main]\r\nA=1\r\n");
            ADD_FAILURE() << "stored without USAGE on the generator";
        } catch (const FbError& e) {
            EXPECT_NE(std::string(e.what()).find("GEN_NEW_OFID"), std::string::npos) << e.what();
        }
    }
    {
        DbSession admin;
        db.connectAdmin(admin);
        NoUpdateQuestions none;
        ASSERT_TRUE(RunDbUpdate(admin, 3, 4, none).success) << none.failures;
    }
    Database exchange = db.user();
    for (const char* id : {"OLD", "NEW"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(setData(exchange, id, "[Main]\r\nA=1\r\n"), "0");
    }
    EXPECT_EQ(db.count("OLD"), "2");
    EXPECT_EQ(db.count("NEW"), "1");
}

// Deletions, renames and plain statements of any program, step by step.
TEST(HistoryOfPlainStatements, DeletionsRenamesAndTextChanges) {
    HistoryDb db;
    std::string whyNot;
    ASSERT_TRUE(db.open(Access::EmbeddedAdmin, test::kRequiredRelease, whyNot));
    Database admin = db.admin();
    const std::string all =
        "SELECT PKEY, VERSIONNO, COALESCE(TEXTDATA, '<deleted>'), COALESCE(TEXTSIZE, -1) FROM "
        "TB_OFFICE_VERSIONS ORDER BY PKEY, VERSIONNO";
    struct Step {
        const char* what;
        std::string sql;
        std::string versions;
    } const steps[] = {
        {"a plain insert",
         "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES ('OFF', 2, "
         "1, 'one')",
         "OFF|1|one|3"},
        {"only the data type changes", "UPDATE TB_OFFICE_DATA SET DATATYPE = 1", "OFF|1|one|3"},
        {"the text changes", "UPDATE TB_OFFICE_DATA SET TEXTDATA = 'two!'",
         "OFF|1|one|3\nOFF|2|two!|4"},
        {"a deletion", "DELETE FROM TB_OFFICE_DATA",
         "OFF|1|one|3\nOFF|2|two!|4\nOFF|3|<deleted>|-1"},
        {"a new row under the identifier",
         "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES ('OFF', 2, "
         "1, 'two!')",
         "OFF|1|one|3\nOFF|2|two!|4\nOFF|3|<deleted>|-1\nOFF|4|two!|4"},
        {"a rename", "UPDATE TB_OFFICE_DATA SET PKEY = 'NEW'",
         "NEW|1|two!|4\nOFF|1|one|3\nOFF|2|two!|4\nOFF|3|<deleted>|-1\nOFF|4|two!|4\nOFF|5|<"
         "deleted>|-1"},
        {"a row without text", "UPDATE TB_OFFICE_DATA SET TEXTDATA = NULL",
         "NEW|1|two!|4\nNEW|2|<deleted>|-1\nOFF|1|one|3\nOFF|2|two!|4\nOFF|3|<deleted>|-1\nOFF|4|"
         "two!|4\nOFF|5|<deleted>|-1"},
        {"its deletion adds nothing", "DELETE FROM TB_OFFICE_DATA",
         "NEW|1|two!|4\nNEW|2|<deleted>|-1\nOFF|1|one|3\nOFF|2|two!|4\nOFF|3|<deleted>|-1\nOFF|4|"
         "two!|4\nOFF|5|<deleted>|-1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QueryRows(admin, step.sql);
        EXPECT_EQ(QueryRows(admin, all), step.versions);
    }
    // The engine's checksum of each text is its own HASH of it.
    EXPECT_EQ(QueryRows(admin,
                        "SELECT COUNT(*) FROM TB_OFFICE_VERSIONS WHERE TEXTDATA IS NOT NULL AND "
                        "CHECKSUM IS DISTINCT FROM HASH(TEXTDATA)"),
              "0");
}

TEST(HistoryUpgrade, EachStoredTextBecomesVersionOneWithTheAuthorUnknown) {
    HistoryDb db;
    std::string whyNot;
    ASSERT_TRUE(db.open(Access::EmbeddedAdmin, 3, whyNot));
    {
        Database admin = db.admin();
        for (const char* row :
             {"INSERT INTO TB_OFFICE_DATA VALUES (NULL, 'TAKEN', 2, 0, 'taken text')",
              "INSERT INTO TB_OFFICE_DATA VALUES (NULL, 'PENDING', 2, 1, 'pending text')",
              "INSERT INTO TB_OFFICE_DATA VALUES (NULL, 'EMPTY', 2, 1, NULL)",
              "INSERT INTO TB_OFFICE_DATA VALUES (NULL, 'MINI', 1, NULL, 'mini text')"})
            QueryRows(admin, row);
    }
    DbSession s;
    db.connectAdmin(s);
    NoUpdateQuestions none;
    ASSERT_TRUE(RunDbUpdate(s, 3, 4, none).success) << none.failures;
    Database admin = db.admin();
    EXPECT_EQ(QueryRows(admin,
                        "SELECT PKEY, VERSIONNO, TEXTDATA, TEXTSIZE, COALESCE(DB_USER, 'unknown'), "
                        "IIF(APPLIED_AT IS NULL, '-', 'taken'), IIF(CHECKSUM = HASH(TEXTDATA), "
                        "'checksum', 'wrong checksum') FROM TB_OFFICE_VERSIONS ORDER BY PKEY"),
              "MINI|1|mini text|9|unknown|taken|checksum\n"
              "PENDING|1|pending text|12|unknown|-|checksum\n"
              "TAKEN|1|taken text|10|unknown|taken|checksum");
    // The next stores go on from there.
    OfficeStore store(s);
    const StoredVersion same = store.store("TAKEN", "taken text", NoteOfThisProcess());
    EXPECT_EQ(same.number, 1);
    EXPECT_FALSE(same.created);
    const StoredVersion next = store.store("PENDING", "changed", NoteOfThisProcess());
    EXPECT_EQ(next.number, 2);
    EXPECT_TRUE(next.created);
    EXPECT_EQ(store.store("EMPTY", "first text", NoteOfThisProcess()).number, 1);
}

// What the exchange's procedures answer, and leave in the table, is the same
// at release 4 as at release 3, call after call.
TEST(HistoryProcedures, AnswerAsAtReleaseThree) {
    const std::vector<std::string> rows = {
        "INSERT INTO TB_OFFICE_DATA VALUES (10, 'OFF1', 2, 1, 'text one')",
        "INSERT INTO TB_OFFICE_DATA VALUES (11, 'NULLMOD', 1, NULL, 'text two')",
        "INSERT INTO TB_OFFICE_DATA VALUES (12, 'READ', 2, 0, NULL)",
        "SET GENERATOR GEN_NEW_OFID TO 20",
    };
    struct Call {
        std::string sql;
        std::vector<Arg> args;
    };
    const std::vector<Call> calls = {
        {"SELECT * FROM SP_GETDATABYID(?)", {Arg::str("OFF1")}},
        {"SELECT * FROM SP_GETDATABYID(?)", {Arg::str("OFF1")}},
        {"SELECT * FROM SP_GETDATABYID(?)", {Arg::str("NULLMOD")}},
        {"SELECT * FROM SP_GETDATABYID(?)", {Arg::str("READ")}},
        {"SELECT * FROM SP_GETDATABYID(?)", {Arg::str("ABSENT")}},
        {"SELECT * FROM SP_GETMODIFIEDSTATEBYID(?)", {Arg::str("OFF1")}},
        {"SELECT * FROM SP_GETMODIFIEDSTATEBYID(?)", {Arg::str("NULLMOD")}},
        {"SELECT * FROM SP_GETMODIFIEDSTATEBYID(?)", {Arg::str("ABSENT")}},
        {"SELECT * FROM SP_SETDATABYID(?, ?, ?)",
         {Arg::str("OFF1"), Arg::num(2), Arg::blob("text one")}},
        {"SELECT * FROM SP_SETDATABYID(?, ?, ?)",
         {Arg::str("NULLMOD"), Arg::num(2), Arg::blob("new text")}},
        {"SELECT * FROM SP_SETDATABYID(?, ?, ?)",
         {Arg::str("NEW"), Arg::num(2), Arg::blob("brand new")}},
        {"SELECT * FROM SP_SETDATABYID(?, ?, ?)", {Arg::str("NULLTEXT"), Arg::num(1), Arg::null()}},
        {"SELECT * FROM SP_GETMODIFIEDSTATEBYID(?)", {Arg::str("NEW")}},
        {"SELECT * FROM SP_SETMODIFIEDSTATEBYID(?, ?)", {Arg::str("NEW"), Arg::num(0)}},
        {"SELECT * FROM SP_SETMODIFIEDSTATEBYID(?, ?)", {Arg::str("ABSENT"), Arg::num(0)}},
        {"SELECT * FROM SP_SETMODIFIEDSTATEBYID(?, ?)", {Arg::str("READ"), Arg::num(7)}},
        {"SELECT * FROM SP_GETMODIFIEDSTATEBYID(?)", {Arg::str("READ")}},
        {"SELECT * FROM SP_GETDATABYID(?)", {Arg::str("NEW")}},
    };
    const std::string table =
        "SELECT OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA FROM TB_OFFICE_DATA ORDER BY OFID";
    std::array<std::vector<std::string>, 2> seen;
    for (int k = 0; k < 2; ++k) {
        HistoryDb db;
        std::string whyNot;
        ASSERT_TRUE(db.open(Access::EmbeddedAdmin, k == 0 ? 3 : 4, whyNot));
        Database d = db.admin();
        for (const std::string& row : rows) QueryRows(d, row);
        for (const Call& c : calls) {
            seen[k].push_back(QueryRows(d, c.sql, c.args));
            seen[k].push_back(QueryRows(d, table));
        }
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (std::size_t i = 0; i < seen[0].size(); ++i)
        EXPECT_EQ(seen[1][i], seen[0][i]) << "after " << calls[i / 2].sql << " (call " << i / 2
                                          << (i % 2 ? ", the table)" : ", its answer)");
}

// A note is never left behind: not after a failed store, nor after a
// conditional one, stored or refused.
TEST(HistoryNotes, NoStoreLeavesItsNoteForTheNext) {
    HistoryDb db;
    std::string whyNot;
    ASSERT_TRUE(db.open(Access::EmbeddedAdmin, test::kRequiredRelease, whyNot));
    DbSession s;
    db.connect(s);
    OfficeStore store(s);
    // Data type 99 does not exist: the foreign key refuses the store.
    EXPECT_THROW(store.store("OFF", "[Main]\r\n", NoteOfThisProcess("refused"), 99), FbError);
    EXPECT_EQ(noteLeft(s), "||||");
    EXPECT_EQ(db.count("OFF"), "0");

    StoredVersion v;
    const auto absent = [](const std::optional<std::string>& now) { return !now; };
    const std::string before = detail::UtcTimestampNow();
    EXPECT_EQ(store.conditionalStore("OFF", "one", absent, NoteOfThisProcess("first"), v),
              ConditionalStore::Stored);
    const std::string after = detail::UtcTimestampNow();
    {
        // This program's UTC time reaches the version through the engine's
        // own time type: "2026-12-31 14:05:00" for "2026-12-31T14:05:00".
        Database admin = db.admin();
        std::string utc = QueryRows(admin, "SELECT STORED_AT_UTC FROM TB_OFFICE_VERSIONS");
        ASSERT_EQ(utc.size(), 19u) << utc;
        utc[10] = 'T';
        EXPECT_LE(before, utc);
        EXPECT_LE(utc, after);
    }
    EXPECT_EQ(v.number, 1);
    EXPECT_TRUE(v.created);
    EXPECT_EQ(noteLeft(s), "||||");
    EXPECT_EQ(store.conditionalStore("OFF", "two", absent, NoteOfThisProcess("refused"), v),
              ConditionalStore::Refused);
    EXPECT_EQ(noteLeft(s), "||||");
    const auto isOne = [](const std::optional<std::string>& now) { return now == "one"; };
    EXPECT_EQ(store.conditionalStore("OFF", "two", isOne, NoteOfThisProcess("second"), v),
              ConditionalStore::Stored);
    EXPECT_EQ(v.number, 2);
    EXPECT_EQ(noteLeft(s), "||||");
    // The session's own plain store afterwards records nothing of ours.
    s.query("SELECT OUTRESULT FROM SP_SETDATABYID('OFF', 2, 'three')");
    EXPECT_EQ(db.version("OFF", 1, "one"), "1|one|3|SYSDBA|" + ours("first") + "|hash|utc|-");
    EXPECT_EQ(db.version("OFF", 2, "two"), "2|two|3|SYSDBA|" + ours("second") + "|hash|utc|-");
    EXPECT_EQ(db.version("OFF", 3, "three"), "3|three|5|SYSDBA|" + kTheirs + "|no hash|no utc|-");
    // A message the column cannot hold is refused before the engine is asked.
    EXPECT_THROW(store.store("OFF", "four", NoteOfThisProcess(std::string(1001, 'x'))),
                 std::invalid_argument);
    EXPECT_EQ(db.count("OFF"), "3");
}

}  // namespace
}  // namespace ats::db
