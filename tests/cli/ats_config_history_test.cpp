// The history commands of ats-config over a real engine: embedded by bare
// path, and through the loopback server where the client matters.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "config/cp1251.h"
#include "db/firebird.h"
#include "fb_test_support.h"
#include "run_tool.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::Arg;
using test::fixturePath;
using test::readFileBytes;
using test::runTool;
using test::TempDir;

// Splits the tool's tab-separated output into one vector of fields per line. Text after the last
// tab is pushed even when it is empty, so a history row without a message still has its last
// field. Empty output gives no rows, which is why rows.size() can stand for the number of
// versions.
std::vector<std::vector<std::string>> columns(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::size_t start = 0;
        // The tab is found in the loop condition, and start steps over it afterwards. For "a\tb"
        // the loop pushes "a" and leaves start at 2, then the push below it adds "b".
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            row.push_back(line.substr(start, tab - start));
        row.push_back(line.substr(start));
        rows.push_back(row);
    }
    return rows;
}

// A test calls prepare() first: until then target_ is empty and no database exists. After that
// tool() drives the command line, while attach() and others() play the other programs that share
// the database. All three use the connection settings prepare() left in the fields below.
class AtsConfigHistory : public ::testing::Test {
protected:
    // Only names the paths; prepare() creates the database, because its release and the way to it
    // differ between tests.
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        db_ = (dir_ / "office.fdb").string();
        a_ = fixturePath("config/writer_in.def").string();
        b_ = fixturePath("config/writer_out.def").string();
    }
    // The database at the required release, reached by its bare path or
    // (`remote`) through the loopback server; false when there is none.
    bool prepare(bool remote, int release = test::kRequiredRelease) {
        { auto db = test::CreateDatabaseAtRelease(db_, release); }
        // The object made by the creation is destroyed at the closing brace above, before the tool
        // first opens the file. The bare path is the default that the remote branch overwrites.
        target_ = db_;
        if (!remote) return true;
        std::string whyNot;
        const auto server = test::FindLoopbackServer(whyNot);
        if (!server) return false;
        // The server is pointed at the same file that was just created by its path, so both ways
        // of reaching it test one kind of database.
        target_ = server->prefix + ":" + db_;
        user_ = server->user;
        password_ = server->password;
        // The tool gets the password through a file named in login_, while attach() passes
        // password_ directly. Both must name the same account, since the tests compare the user
        // shown by the history with user_.
        const std::string pw = (dir_ / "pw").string();
        test::writeFileBytes(pw, server->password + "\n");
        login_ = {"--user", server->user, "--password-file", pw};
        return true;
    }
    // Puts "db" in front and the login at the end, so {"history", t, "o1"} runs as: db history t
    // o1 --user ... --password-file .... For an embedded database login_ is empty and nothing is
    // appended.
    test::ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), "db");
        args.insert(args.end(), login_.begin(), login_.end());
        return runTool(args);
    }
    db::Database attach() { return db::Database::attach(target_, user_, password_); }
    // Runs one statement on a connection of its own, as a program other than the tool would. Tests
    // also use it for updates and ignore the returned rows; they count on the change being visible
    // to the next tool call.
    std::string others(const std::string& sql, const std::vector<Arg>& args = {}) {
        auto db = attach();
        return test::QueryRows(db, sql, args);
    }
    void historyOfEveryKindOfStore(bool remote);

    TempDir dir_;
    std::string db_;
    std::string target_;
    // The embedded defaults, replaced in prepare(true) once a server is found.
    std::string user_ = test::kEmbeddedUser;
    std::string password_ = test::kEmbeddedPassword;
    std::vector<std::string> login_;
    std::string a_;
    std::string b_;
};

// Builds four versions by different routes (two puts, a direct procedure call, a restore) and
// checks them as text and as JSON. A failed ASSERT leaves only this function, not the calling
// test, so callers should run nothing after it that depends on its success.
void AtsConfigHistory::historyOfEveryKindOfStore(bool remote) {
    const std::string id = "Офис 1";
    // The command line takes the id in UTF-8 but the key in the database is CP1251. Direct SQL
    // must therefore use the converted form, or it would address another office.
    const std::string stored = cp1251::FromUtf8(id);
    ASSERT_EQ(tool({"put", target_, id, a_}).exitCode, 0);  // 1
    ASSERT_EQ(tool({"put", target_, id, b_}).exitCode, 0);  // 2
    // Were this put to store a version, the restore below would report 5 instead of 4.
    ASSERT_EQ(tool({"put", target_, id, b_}).exitCode, 0);  // the same text: none
    {
        // The take has to come between the second put and the next store: only then is version 2
        // the one marked as taken. The braces end the connection before the tool runs again.
        auto db = attach();
        test::TakeAsTheExchange(db, stored);  // the exchange takes 2
    }
    // Stored without the tool, so no operating system user is recorded, and the JSON check below
    // expects null. The text is 8 characters plus CR and LF, hence the size "10" in the table.
    others("SELECT * FROM SP_SETDATABYID(?, 2, ?)",
           {Arg::str(stored), Arg::blob("[Common]\r\n")});  // 3: another program
    auto r = tool({"restore", target_, id, "1", "--message", "назад к исходной"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Версия 1 настроек \"Офис 1\" сохранена как версия 4\n");
    const std::string mark =
        others("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = ?", {Arg::str(stored)});
    // The restored text is still waiting for the exchange. The same value is read again at the end
    // to show that looking at the history did not change it.
    EXPECT_EQ(mark, "1");

    r = tool({"history", target_, id});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = columns(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    const std::string me = ::getpwuid(::getuid())->pw_name;
    // The buffer starts as zeros and the call may fill all but its last byte, so a truncated host
    // name still ends in a zero.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string computer = host;
    // Keeps the host name up to the first dot: "box.lan" becomes "box". Without a dot find() gives
    // npos, min() picks the full size and the name stays whole.
    computer.resize(std::min(computer.find('.'), computer.size()));
    const std::string aSize = std::to_string(readFileBytes(a_).size());
    const std::string bSize = std::to_string(readFileBytes(b_).size());
    // Newest first, as the tool prints. Version 4 has the size of the first text because it
    // restored version 1, and only version 2 was taken.
    const struct {
        const char* number;
        std::string size;
        bool taken;
        std::string message;
    } expected[] = {{"4", aSize, false, "назад к исходной"},
                    {"3", "10", false, ""},
                    {"2", bSize, true, ""},
                    {"1", aSize, false, ""}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(expected[k].number);
        ASSERT_EQ(rows[k].size(), 6u) << r.out;
        EXPECT_EQ(rows[k][0], expected[k].number);
        // rfind with position 0 tests for a prefix. The column may go on after the user name with
        // details in brackets, so equality would be too strict here.
        EXPECT_EQ(rows[k][2].rfind(user_, 0), 0u) << rows[k][2];
        // A dash stands for a version that was not taken; the two comparisons must agree in both
        // directions.
        EXPECT_EQ(rows[k][3] == "-", !expected[k].taken) << rows[k][3];
        EXPECT_EQ(rows[k][4], expected[k].size);
        EXPECT_EQ(rows[k][5], expected[k].message);
    }
    // The restore tells who ran it; the other program did not.
    EXPECT_EQ(rows[0][2], user_ + " (" + me + "@" + computer + ")");
    // Embedded, the other program's row shows the bare user name. Through the server the column
    // holds more than that, so equality is expected to fail.
    EXPECT_EQ(rows[1][2] == user_, !remote) << rows[1][2];
    EXPECT_EQ(rows[2][3].size(), 19u) << rows[2][3];

    r = tool({"history", target_, id, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // ordered_json keeps the keys in the order they were printed. The plain json type would sort
    // them, and the comparison with keys below could not check the order.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(r.out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 4u);
    const std::vector<std::string> keys = {"version",  "stored_at", "user",    "os_user",
                                           "computer", "client",    "message", "applied_at",
                                           "size",     "checksum"};
    for (const auto& v : json) {
        std::vector<std::string> got;
        for (const auto& [key, value] : v.items()) got.push_back(key);
        EXPECT_EQ(got, keys);
        EXPECT_TRUE(v["version"].is_number_integer());
        EXPECT_TRUE(v["size"].is_number_integer());
        EXPECT_TRUE(v["checksum"].is_string());
        EXPECT_TRUE(v["message"].is_string());
        EXPECT_EQ(v["user"], user_);
        EXPECT_EQ(v["stored_at"].get<std::string>().size(), 19u);
        // Ten characters of date come first, so index 10 is the separator: 2026-12-31T14:05:00, 19
        // characters in total.
        EXPECT_EQ(v["stored_at"].get<std::string>()[10], 'T');
        // The engine names the client only over the network.
        EXPECT_EQ(v["client"].is_string(), remote) << v.dump();
    }
    // Newest first again, so json[k] is version 4 - k.
    EXPECT_EQ(json[0]["version"], 4);
    EXPECT_EQ(json[0]["message"], "назад к исходной");
    EXPECT_EQ(json[0]["os_user"], me);
    EXPECT_EQ(json[0]["computer"], computer);
    EXPECT_EQ(json[0]["applied_at"], nullptr);
    EXPECT_EQ(json[1]["os_user"], nullptr);
    // Both forms of output must show the same time string for the take.
    EXPECT_EQ(json[2]["applied_at"], rows[2][3]);
    EXPECT_EQ(json[3]["size"], readFileBytes(a_).size());
    // A version and the one it restored hold one text.
    EXPECT_EQ(json[0]["checksum"], json[3]["checksum"]);
    // Reading the history takes nothing for the exchange.
    EXPECT_EQ(others("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = ?", {Arg::str(stored)}),
              "1");
}

TEST_F(AtsConfigHistory, HistoryOfEveryKindOfStore) {
    ASSERT_TRUE(prepare(false));
    historyOfEveryKindOfStore(false);
}

// A machine without the server skips this test, whereas the embedded one above must always be able
// to prepare its database.
TEST_F(AtsConfigHistory, HistoryOfEveryKindOfStoreOverTheServer) {
    if (!prepare(true)) GTEST_SKIP() << "no loopback server here";
    historyOfEveryKindOfStore(true);
}

// --at selects by the time a version was taken, not by when it was stored. Version 2 is never
// taken here, so even a much later time still gives version 1.
TEST_F(AtsConfigHistory, GetAVersionOrTheOneRunningAtATime) {
    ASSERT_TRUE(prepare(false));
    ASSERT_EQ(tool({"put", db_, "o1", a_}).exitCode, 0);
    ASSERT_EQ(tool({"put", db_, "o1", b_}).exitCode, 0);
    // The take time is set by hand so the cases do not depend on the clock. The half second
    // matters: asking for 14:05:00 must find a take at 14:05:00.5, while 14:04:59 must find none.
    others(
        "UPDATE TB_OFFICE_VERSIONS SET APPLIED_AT = '2026-12-31 14:05:00.5' "
        "WHERE PKEY = 'o1' AND VERSIONNO = 1");
    // Exit 1 is for a request the database cannot satisfy, exit 2 for a command line that is wrong
    // in itself, such as 30 February or two options that exclude each other.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {"version 1", {"get", db_, "o1", "--version", "1"}, 0, readFileBytes(a_), ""},
        {"version 2", {"get", db_, "o1", "--version", "2"}, 0, readFileBytes(b_), ""},
        {"no such version",
         {"get", db_, "o1", "--version", "3"},
         1,
         "",
         "В БД нет версии 3 настроек \"o1\""},
        {"no such office", {"get", db_, "o2", "--version", "1"}, 1, "", "нет версии 1"},
        {"the second of the take",
         {"get", db_, "o1", "--at", "2026-12-31T14:05:00"},
         0,
         readFileBytes(a_),
         ""},
        {"later, 2 never taken",
         {"get", db_, "o1", "--at", "2027-06-01T00:00:00"},
         0,
         readFileBytes(a_),
         ""},
        {"before the take",
         {"get", db_, "o1", "--at", "2026-12-31T14:04:59"},
         1,
         "",
         "станция не применила ни одной версии настроек \"o1\""},
        {"not a time",
         {"get", db_, "o1", "--at", "2026-02-30T10:00:00"},
         2,
         "",
         "--at takes a time"},
        {"version 0", {"get", db_, "o1", "--version", "0"}, 2, "", "at least 1"},
        {"both", {"get", db_, "o1", "--version", "1", "--at", "2027-01-01"}, 2, "", "exclude"},
        {"--at elsewhere", {"diff", db_, "o1", a_, "--at", "2027-01-01"}, 2, "", "--at belongs"},
    };
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        // Only a part of the message is looked for. An empty err is found in any string, so
        // successful cases put no demand on stderr.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
}

// The diff of the two files serves as the reference, and the diff of the stored versions must
// match it byte for byte, in plain and in JSON form.
TEST_F(AtsConfigHistory, DiffOfVersionsIsTheDiffOfTheirTexts) {
    ASSERT_TRUE(prepare(false));
    ASSERT_EQ(tool({"put", db_, "o1", a_}).exitCode, 0);
    ASSERT_EQ(tool({"put", db_, "o1", b_}).exitCode, 0);
    for (const bool json : {false, true}) {
        std::vector<std::string> plain = {"diff", a_, b_};
        if (json) plain.emplace_back("--json");
        const auto expected = runTool(plain);
        // Exit 1 means the texts differ. If the fixtures were equal, the comparisons below would
        // match without proving anything.
        ASSERT_EQ(expected.exitCode, 1) << expected.err;
        const std::vector<std::string> extra =
            json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
        std::vector<std::string> versions = {"diff",         db_, "o1", "--version", "1",
                                             "--to-version", "2"};
        versions.insert(versions.end(), extra.begin(), extra.end());
        auto r = tool(versions);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, expected.out);
        // The version is the old side and the file the new one, the same direction as the
        // reference; swapped sides would not give its output.
        std::vector<std::string> withFile = {"diff", db_, "o1", b_, "--version", "1"};
        withFile.insert(withFile.end(), extra.begin(), extra.end());
        r = tool(withFile);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, expected.out);
    }
    // A missing version exits with 2 here, though get uses 1 for it, because for diff 1 already
    // means that differences were found.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"one version with itself",
         {"diff", db_, "o1", "--version", "2", "--to-version", "2"},
         0,
         ""},
        {"the newest with the file", {"diff", db_, "o1", b_, "--version", "2"}, 0, ""},
        {"no such version",
         {"diff", db_, "o1", "--version", "1", "--to-version", "5"},
         2,
         "нет версии 5"},
        {"--to-version alone", {"diff", db_, "o1", "--to-version", "2"}, 2, "--to-version"},
        {"a file and --to-version",
         {"diff", db_, "o1", b_, "--version", "1", "--to-version", "2"},
         2,
         "db diff takes"},
    };
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

// Versions 1 and 2 hold texts and 3 a deletion, so the refusals can be tried against a history
// with both kinds of entry.
TEST_F(AtsConfigHistory, RestoreRefusalsAndTheSameText) {
    ASSERT_TRUE(prepare(false));
    ASSERT_EQ(tool({"put", db_, "o1", a_}).exitCode, 0);
    ASSERT_EQ(tool({"put", db_, "o1", b_}).exitCode, 0);
    others("DELETE FROM TB_OFFICE_DATA WHERE PKEY = 'o1'");  // 3: deleted
    // The comment cases name version 1, which exists, so the comment alone can be the cause of the
    // refusal. 1001 characters is one past the limit of 1000.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"a deletion", {"restore", db_, "o1", "3"}, 1, "записывает их удаление"},
        {"no such version", {"restore", db_, "o1", "9"}, 1, "Версии 9"},
        {"no such office", {"restore", db_, "o2", "1"}, 1, "не найдены"},
        {"not a number", {"restore", db_, "o1", "last"}, 2, "db restore takes a whole number"},
        {"a line end in the comment",
         {"restore", db_, "o1", "1", "--message", "a\nb"},
         1,
         "управляющий символ"},
        {"a comment too long",
         {"restore", db_, "o1", "1", "--message", std::string(1001, 'x')},
         1,
         "длиннее 1000"},
        {"a comment CP1251 cannot hold",
         {"restore", db_, "o1", "1", "--message", "日本"},
         1,
         "Комментарий"},
    };
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
    // Still the two puts and the deletion: no refusal left a version behind.
    EXPECT_EQ(columns(tool({"history", db_, "o1"}).out).size(), 3u);

    // The deleted office comes back with version 2's text.
    auto r = tool({"restore", db_, "o1", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tool({"get", db_, "o1"}).out, readFileBytes(b_));
    // Its text again: nothing new, and said so.
    r = tool({"restore", db_, "o1", "2"});
    // Success, yet stdout stays empty and the notice goes to stderr, so a script reading stdout
    // sees no new version reported.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "ats-config db: настройки \"o1\" уже совпадают с версией 2: новая версия не создана\n");
    // Three versions from before plus the first restore; the second added none.
    EXPECT_EQ(columns(tool({"history", db_, "o1"}).out).size(), 4u);
}

// A restore meeting another session's store still under way stores nothing
// and says so with exit 3, as on an exchange where two administrators work.
TEST_F(AtsConfigHistory, ARestoreMeetingAStoreUnderWayExitsThree) {
    // The test keeps its own connection open while the tool works on the same database, so this
    // one goes through the server.
    if (!prepare(true)) GTEST_SKIP() << "no loopback server here";
    ASSERT_EQ(tool({"put", target_, "o1", a_}).exitCode, 0);
    ASSERT_EQ(tool({"put", target_, "o1", b_}).exitCode, 0);
    auto db = attach();
    // The update stays uncommitted for as long as this transaction is open. The tool must run
    // within that time; after a commit there would be no store under way to meet.
    db::Transaction held(db);
    db::ExecuteStatement(held, "UPDATE TB_OFFICE_DATA SET TEXTDATA = 'theirs' WHERE PKEY = 'o1'");
    const auto r = tool({"restore", target_, "o1", "1"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("ничего не сохранено"), std::string::npos) << r.err;
    // Committed only after the tool has given up. The other session's text then stands and becomes
    // version 3, and the restore has added nothing to the count.
    held.commit();
    EXPECT_EQ(tool({"get", target_, "o1"}).out, "theirs");
    EXPECT_EQ(columns(tool({"history", target_, "o1"}).out).size(), 3u);
}

// By the time of pruning, version 1 is the one taken by the exchange and 4 the newest, still
// waiting. Only 2 and 3 may go, whichever rule is used.
TEST_F(AtsConfigHistory, PruneKeepsTheNewestAndTheRunning) {
    ASSERT_TRUE(prepare(false));
    const std::string c = (dir_ / "c.def").string();
    // A third text, different from both fixtures, so that each put below changes the current
    // settings and makes a version.
    test::writeFileBytes(c, "[Common]\r\n");
    ASSERT_EQ(tool({"put", db_, "o1", a_}).exitCode, 0);
    {
        // Taken before the next put, while version 1 is still the current one.
        auto db = attach();
        test::TakeAsTheExchange(db, "o1");  // 1 runs on the exchange
    }
    ASSERT_EQ(tool({"put", db_, "o1", b_}).exitCode, 0);
    ASSERT_EQ(tool({"put", db_, "o1", c}).exitCode, 0);
    // The same text as version 1 is stored again, because a put is compared with the current
    // settings, not with older versions.
    ASSERT_EQ(tool({"put", db_, "o1", a_}).exitCode, 0);  // 4, pending
    // A second office with a single version, for the prune without an id below.
    ASSERT_EQ(tool({"put", db_, "o2", a_}).exitCode, 0);

    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } refusals[] = {
        {"no rule", {"prune", db_}, 2, "db prune takes"},
        {"both rules", {"prune", db_, "--keep", "1", "--before", "2027-01-01"}, 2, "exclude"},
        {"keep none", {"prune", db_, "--keep", "0"}, 2, "at least 1"},
        {"not a date", {"prune", db_, "--before", "yesterday"}, 2, "--before takes a time"},
        {"no such office", {"prune", db_, "o9", "--keep", "1"}, 1, "не найдены"},
    };
    for (const auto& r : refusals) {
        const auto res = tool(r.args);
        EXPECT_EQ(res.exitCode, r.code) << r.name << ": " << res.err;
        EXPECT_NE(res.err.find(r.err), std::string::npos) << r.name << ": " << res.err;
        EXPECT_EQ(res.out, "") << r.name;
    }
    // None of the refused commands removed a version.
    EXPECT_EQ(columns(tool({"history", db_, "o1"}).out).size(), 4u);

    // Keeping one version spares number 4; number 1 remains on top of that because it is the one
    // running.
    auto r = tool({"prune", db_, "o1", "--keep", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "o1\t2\t2\n");
    std::vector<std::string> left;
    for (const auto& row : columns(tool({"history", db_, "o1"}).out)) left.push_back(row[0]);
    EXPECT_EQ(left, (std::vector<std::string>{"4", "1"}));
    // Nothing more to remove, anywhere: the newest and the running stay.
    r = tool({"prune", db_, "--before", "2999-01-01"});
    // With no office named the rule covers o1 and o2. The date is later than any version stored
    // here, yet versions 4 and 1 of o1 and the only one of o2 remain, so nothing is printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tool({"get", db_, "o1"}).out, readFileBytes(a_));
}

// Damages two places in different ways: the current text, and version 1 in the history. Version 2
// in the history is left alone.
TEST_F(AtsConfigHistory, ADamagedTextIsRefusedWithExitOneOrTwo) {
    ASSERT_TRUE(prepare(false));
    ASSERT_EQ(tool({"put", db_, "o1", a_}).exitCode, 0);
    ASSERT_EQ(tool({"put", db_, "o1", b_}).exitCode, 0);
    std::string altered = readFileBytes(b_);
    // Flips one bit of the middle byte. The length stays the same, so a check of the size alone
    // would not notice.
    altered[altered.size() / 2] ^= 0x20;
    // With the trigger active this update would be recorded as a new version. Switched off, it
    // leaves the current text at odds with what was recorded for it; the trigger goes back on
    // right after.
    others("ALTER TRIGGER TB_OFFICE_DATA_HISTORY INACTIVE");
    others("UPDATE TB_OFFICE_DATA SET TEXTDATA = ? WHERE PKEY = 'o1'", {Arg::blob(altered)});
    others("ALTER TRIGGER TB_OFFICE_DATA_HISTORY ACTIVE");
    // One extra space at the end, so here the length changes too.
    others("UPDATE TB_OFFICE_VERSIONS SET TEXTDATA = ? WHERE PKEY = 'o1' AND VERSIONNO = 1",
           {Arg::blob(readFileBytes(a_) + " ")});
    const std::string damaged = "БД повреждена";
    // The diff cases exit with 2, since 1 would read as an ordinary difference. In the last of
    // them the first side is whole and the second is damaged.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"get", {"get", db_, "o1"}, 1},
        {"get --version", {"get", db_, "o1", "--version", "1"}, 1},
        {"diff", {"diff", db_, "o1", b_}, 2},
        {"diff --version", {"diff", db_, "o1", "--version", "2", "--to-version", "1"}, 2},
        {"restore", {"restore", db_, "o1", "1"}, 1},
    };
    for (const auto& c : cases) {
        const auto r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(damaged), std::string::npos) << c.name << ": " << r.err;
        // The text must be checked before printing starts: not even a part of a damaged one may
        // reach stdout.
        EXPECT_EQ(r.out, "") << c.name;
    }
    // Version 2, whole, is still there to be put back.
    auto r = tool({"get", db_, "o1", "--version", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, readFileBytes(b_));
}

// The database is created at release 3 instead of the required one. Reading the current settings
// still works; the commands that need versions refuse and name the release they found.
TEST_F(AtsConfigHistory, ADatabaseBeforeHistoryIsReadButHasNone) {
    ASSERT_TRUE(prepare(false, 3));
    // The settings are stored through the procedure directly, so the test does not depend on put
    // working at this release.
    others("SELECT * FROM SP_SETDATABYID('o1', 2, ?)", {Arg::blob(readFileBytes(a_))});
    auto r = tool({"get", db_, "o1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, readFileBytes(a_));
    // One command line for each use of the history: listing, reading an old version, restoring and
    // pruning.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"history", db_, "o1"},
          std::vector<std::string>{"get", db_, "o1", "--version", "1"},
          std::vector<std::string>{"restore", db_, "o1", "1"},
          std::vector<std::string>{"prune", db_, "--keep", "1"}}) {
        r = tool(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("не хранит истории настроек"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("выпуск этой БД 3"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace ats
