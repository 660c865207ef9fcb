#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "config/cp1251.h"
#include "db/session.h"
#include "fb_test_support.h"
#include "run_tool.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::fixturePath;
using test::readFileBytes;
using test::runProgram;
using test::runTool;
using test::TempDir;

class AtsConfigDb : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();  // the children inherit the lock folder
        db_ = (dir_ / "office.fdb").string();
    }
    test::ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "db");
        return runTool(args, input);
    }

    /// The database at the required release behind the loopback server: its
    /// connect string and a file holding the server's password.
    struct OverServer {
        test::LoopbackServer server;
        std::string remote;
        std::string passwordFile;
    };
    /// Nothing, with the reason in `whyNot`, when there is no server.
    std::optional<OverServer> DatabaseOverServer(std::string& whyNot) {
        auto server = test::FindLoopbackServer(whyNot);
        if (!server) return std::nullopt;
        { auto db = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease); }
        const std::string pw = (dir_ / "pw").string();
        test::writeFileBytes(pw, server->password + "\n");
        return OverServer{*server, server->prefix + ":" + db_, pw};
    }

    TempDir dir_;
    std::string db_;
    std::string binary_;
    std::string prose_;
};

TEST_F(AtsConfigDb, CreateStoreListAndGet) {
    auto r = run({"create", db_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("release 2: 39 statements"), std::string::npos) << r.out;
    EXPECT_EQ(run({"release", db_}).out, std::to_string(test::kRequiredRelease) + " " +
                                             std::to_string(test::kRequiredRelease) + "\n");

    const std::string tricky = "o'1\"; DROP TABLE TB_OFFICE_DATA; --";
    const std::string file = fixturePath("config/writer_in.def").string();
    r = run({"put", db_, tricky, file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(run({"put", db_, "Офис 2", file}).exitCode, 0);
    {
        // A configuration of the other scenario (data type 1) is not listed.
        auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::QueryRows(db, "SELECT * FROM SP_SETDATABYID(?, ?, ?)",
                        {test::Arg::str("mini"), test::Arg::num(1), test::Arg::blob("x")});
    }
    r = run({"list", db_});
    EXPECT_EQ(r.out, tricky + "\nОфис 2\n");

    r = run({"get", db_, tricky});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, readFileBytes(file));

    // Storing over the other scenario's row turns it into a transit configuration.
    ASSERT_EQ(run({"put", db_, "mini", file}).exitCode, 0);
    EXPECT_NE(run({"list", db_}).out.find("mini\n"), std::string::npos);
}

TEST_F(AtsConfigDb, Refusals) {
    ASSERT_EQ(run({"create", db_}).exitCode, 0);
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
    binary_ = (dir_ / "random.bin").string();
    test::writeFileBytes(binary_, bytes);
    prose_ = (dir_ / "notes.txt").string();
    test::writeFileBytes(prose_, "just some notes\r\nabout the exchange\r\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"nothing stored",
         {"get", db_, "nope"},
         1,
         "Настройки с идентификатором \"nope\" в БД не найдены!"},
        {"blank identifier",
         {"put", db_, " \t", fixturePath("config/writer_in.def").string()},
         1,
         "Не задан идентификатор настроек!"},
        {"missing file", {"put", db_, "x", (dir_ / "none.def").string()}, 1, "Файл не найден!"},
        {"creation over an existing file", {"create", db_}, 1, "ats-config db:"},
        {"missing database", {"list", (dir_ / "none.fdb").string()}, 1, "ats-config db:"},
        {"no sub-command", {}, 2, "Usage: ats-config db"},
        {"unknown sub-command", {"drop", db_}, 2, "Usage: ats-config db"},
        {"missing argument", {"get", db_}, 2, "Usage: ats-config db"},
        {"option without value", {"list", db_, "--user"}, 2, "Usage: ats-config db"},
        {"no password on the command line", {"list", db_, "--password", "x"}, 2, "unknown option"},
        {"binary file", {"put", db_, "bin", binary_}, 1, "не похож на файл конфигурации"},
        {"text without a section", {"put", db_, "txt", prose_}, 1, "--force"},
        {"force elsewhere", {"list", db_, "--force"}, 2, "--force belongs to db put"},
        {"timeout not a number", {"list", db_, "--timeout", "soon"}, 2, "--timeout"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_EQ(run({"list", db_}).out, "");
    // Told so, the tool stores it all the same, bytes unchanged.
    ASSERT_EQ(run({"put", db_, "txt", prose_, "--force"}).exitCode, 0);
    EXPECT_EQ(run({"get", db_, "txt"}).out, test::readFileBytes(prose_));
}

TEST_F(AtsConfigDb, DiffComparesTheStoredTextWithAFile) {
    ASSERT_EQ(run({"create", db_}).exitCode, 0);
    const std::string file = fixturePath("config/writer_in.def").string();
    ASSERT_EQ(run({"put", db_, "Офис 1", file}).exitCode, 0);

    auto r = run({"diff", db_, "Офис 1", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // The stored text is A, the file B.
    std::string changed = readFileBytes(file);
    const std::string from = "Masks_2=DISABLED";
    changed.replace(changed.find(from), from.size(), "Masks_2=[1](7-)");
    test::writeFileBytes(dir_ / "changed.def", changed);
    r = run({"diff", db_, "Офис 1", (dir_ / "changed.def").string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "~ route \"Межгород\" -> \"Сота\": \"DISABLED\" -> \"[1](7-)\"\n");
    r = run({"diff", db_, "Офис 1", (dir_ / "changed.def").string(), "--json"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("\"routes\": [\n    {\n      \"incoming\": \"Межгород\""),
              std::string::npos)
        << r.out;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"nothing stored",
         {"diff", db_, "nope", file},
         2,
         "Настройки с идентификатором \"nope\" в БД не найдены!"},
        {"missing file",
         {"diff", db_, "Офис 1", (dir_ / "none.def").string()},
         2,
         "Файл не найден!"},
        {"missing database",
         {"diff", (dir_ / "none.fdb").string(), "Офис 1", file},
         2,
         "ats-config db:"},
        {"missing argument", {"diff", db_, "Офис 1"}, 2, "Usage: ats-config db"},
        {"--json elsewhere", {"get", db_, "Офис 1", "--json"}, 2, "--json belongs to db diff"},
    };
    for (const auto& c : cases) {
        const auto res = run(c.args);
        EXPECT_EQ(res.exitCode, c.code) << c.name << ": " << res.err;
        EXPECT_NE(res.err.find(c.err), std::string::npos) << c.name << ": " << res.err;
        EXPECT_EQ(res.out, "") << c.name;
    }
}

// A script's safe read-modify-write: exit 3 and nothing stored when somebody
// changed the configuration since it was read.
TEST_F(AtsConfigDb, PutIfStoredOrIfAbsent) {
    ASSERT_EQ(run({"create", db_}).exitCode, 0);
    const std::string a = fixturePath("config/writer_in.def").string();
    const std::string b = fixturePath("config/writer_out.def").string();
    ASSERT_EQ(run({"put", db_, "o1", a, "--if-absent"}).exitCode, 0);
    auto r = run({"put", db_, "o1", b, "--if-absent"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("ничего не сохранено"), std::string::npos) << r.err;

    const std::string base = (dir_ / "base.def").string();
    test::writeFileBytes(base, run({"get", db_, "o1"}).out);
    ASSERT_EQ(run({"put", db_, "o1", b, "--if-stored", base}).exitCode, 0);
    // The base is stale now: a second change made from it is refused.
    r = run({"put", db_, "o1", a, "--if-stored", base});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(run({"get", db_, "o1"}).out, readFileBytes(b));
    EXPECT_EQ(run({"put", db_, "o1", a, "--if-stored", base, "--if-absent"}).exitCode, 2);
    EXPECT_EQ(run({"list", db_, "--if-absent"}).exitCode, 2);

    // The program itself ends with the codes only db commands give (0, 1 and
    // 2 are AtsConfig.ExitCodes'): 3 here, and 4 for a wait not met.
    r = runProgram("ats-config", {"db", "put", db_, "o1", a, "--if-absent"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    r = runProgram("ats-config", {"db", "wait", db_, "o1", "0"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
}

// Scripts of two administrators storing under one identifier at once, over
// the server as on an exchange: each round exactly one wins whole and the
// other is told with exit 3; the stored text is the winner's. A race shows
// only now and then, so the rounds are few here and the same holds for any
// number of them.
TEST_F(AtsConfigDb, ConcurrentConditionalPutsEitherWinOrExitThree) {
    std::string whyNot;
    const auto over = DatabaseOverServer(whyNot);
    if (!over) GTEST_SKIP() << whyNot;
    const test::LoopbackServer* server = &over->server;
    const std::string& remote = over->remote;
    const std::string& pw = over->passwordFile;
    const std::array<std::string, 2> texts = {"[Incoming_1]\r\nName=A\r\n",
                                              "[Incoming_1]\r\nName=B\r\n"};
    const std::array<std::string, 2> files = {(dir_ / "a.def").string(), (dir_ / "b.def").string()};
    for (int i = 0; i < 2; ++i)
        test::writeFileBytes(files[static_cast<std::size_t>(i)],
                             texts[static_cast<std::size_t>(i)]);
    const std::string base = (dir_ / "base.def").string();
    test::writeFileBytes(base, "[Common]\r\n");
    const std::string path = std::string(ATS_BIN_DIR) + "/ats-config";

    // Both programs started before either is waited for; everything the
    // child needs is made before the fork.
    const auto raceOnce = [&](const std::string& id, bool ifAbsent) {
        std::array<std::vector<std::string>, 2> args;
        std::array<std::vector<char*>, 2> argv;
        std::array<int, 2> errFd{};
        std::array<pid_t, 2> pid{};
        for (std::size_t i = 0; i < 2; ++i) {
            args[i] = {
                path, "db", "put", remote, id, files[i], "--user", server->user, "--password-file",
                pw};
            if (ifAbsent) {
                args[i].push_back("--if-absent");
            } else {
                args[i].push_back("--if-stored");
                args[i].push_back(base);
            }
            for (auto& a : args[i]) argv[i].push_back(a.data());
            argv[i].push_back(nullptr);
            const std::string err = (dir_ / ("err" + std::to_string(i))).string();
            errFd[i] = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            pid[i] = ::fork();
            if (pid[i] == 0) {
                ::dup2(errFd[i], 2);
                ::execv(argv[i][0], argv[i].data());
                ::_exit(127);
            }
        }
        std::array<int, 2> code{};
        for (std::size_t i = 0; i < 2; ++i) {
            int status = 0;
            ::waitpid(pid[i], &status, 0);
            ::close(errFd[i]);
            code[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return code;
    };
    auto db = db::Database::attach(remote, server->user, server->password);
    for (int round = 0; round < 6; ++round) {
        for (const bool ifAbsent : {true, false}) {
            const std::string id = "race-" + std::to_string(round);
            if (!ifAbsent) {
                test::QueryRows(db, "UPDATE TB_OFFICE_DATA SET TEXTDATA=? WHERE PKEY=?",
                                {test::Arg::blob("[Common]\r\n"), test::Arg::str(id)});
            }
            const auto code = raceOnce(id, ifAbsent);
            const std::string what = id + (ifAbsent ? " --if-absent" : " --if-stored");
            std::array<int, 2> sorted = code;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(sorted, (std::array<int, 2>{0, 3}))
                << what << ": " << readFileBytes(dir_ / "err0") << readFileBytes(dir_ / "err1");
            const std::size_t winner = code[0] == 0 ? 0 : 1;
            EXPECT_EQ(test::QueryRows(db, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=?",
                                      {test::Arg::str(id)}),
                      texts[winner])
                << what;
            const std::string loserErr = readFileBytes(dir_ / ("err" + std::to_string(1 - winner)));
            EXPECT_NE(loserErr.find("ничего не сохранено"), std::string::npos) << loserErr;
        }
    }
}

// A row held by another session's unfinished change is a conflict the
// script is told about with exit 3, not a broken database.
TEST_F(AtsConfigDb, APutMeetingAHeldRowExitsThree) {
    std::string whyNot;
    const auto over = DatabaseOverServer(whyNot);
    if (!over) GTEST_SKIP() << whyNot;
    const test::LoopbackServer* server = &over->server;
    const std::string& remote = over->remote;
    const std::string& pw = over->passwordFile;
    const std::string base = (dir_ / "base.def").string();
    test::writeFileBytes(base, "[Common]\r\n");
    const std::string mine = fixturePath("config/writer_in.def").string();
    auto db = db::Database::attach(remote, server->user, server->password);
    test::QueryRows(db, "SELECT * FROM SP_SETDATABYID('o1', 2, ?)",
                    {test::Arg::blob("[Common]\r\n")});
    db::Transaction held(db);
    db::ExecuteStatement(held, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED=0 WHERE PKEY='o1'");
    for (const std::vector<std::string>& condition :
         {std::vector<std::string>{"--if-stored", base}, std::vector<std::string>{"--if-absent"}}) {
        std::vector<std::string> args = {
            "put", remote, "o1", mine, "--user", server->user, "--password-file", pw};
        args.insert(args.end(), condition.begin(), condition.end());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 3) << condition[0] << ": " << r.err;
        EXPECT_NE(r.err.find("ничего не сохранено"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("conflict"), std::string::npos) << "the engine's raw text: " << r.err;
    }
    held.commit();
    EXPECT_EQ(test::QueryRows(db, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='o1'"),
              "[Common]\r\n");
}

// A new office another session is storing at that moment: a plain put says
// in Russian that nothing was stored, not the engine's unique key.
TEST_F(AtsConfigDb, APutMeetingANewOfficeStoredMeanwhileSaysNothingWasStored) {
    std::string whyNot;
    const auto over = DatabaseOverServer(whyNot);
    if (!over) GTEST_SKIP() << whyNot;
    const test::LoopbackServer* server = &over->server;
    const std::string mine = fixturePath("config/writer_in.def").string();
    auto db = db::Database::attach(over->remote, server->user, server->password);
    {
        db::Transaction held(db);
        db::ExecuteStatement(held,
                             "INSERT INTO TB_OFFICE_DATA VALUES (NULL, 'n1', 2, 1, '[Common]')");
        const auto r = run({"put", over->remote, "n1", mine, "--user", server->user,
                            "--password-file", over->passwordFile});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("настройки \"n1\" в этот же момент сохраняет или держит другой "
                             "сеанс; ничего не сохранено"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("UNIQUE"), std::string::npos) << "the engine's raw text: " << r.err;
        held.commit();
    }
    EXPECT_EQ(test::QueryRows(db, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='n1'"),
              "[Common]");
}

// The database of a test as the tool reaches it: the file by its bare path
// (embedded), or through the loopback server with a password file.
struct Target {
    std::string db;                  // as the tool is given it
    std::vector<std::string> login;  // options after the arguments
    std::string user = test::kEmbeddedUser;
    std::string password = test::kEmbeddedPassword;
};

// Every command of the tool that reads a stored configuration or its state
// leaves the exchange's mark alone; only the exchange's own read (a second
// connection through SP_GETDATABYID) takes it, and the states follow.
class AtsConfigDbApply : public AtsConfigDb {
protected:
    test::ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.end(), target_.login.begin(), target_.login.end());
        return run(args);
    }
    // The target at release 3, over the server when `remote`; false when
    // the server is not there.
    bool prepare(bool remote) {
        std::optional<test::LoopbackServer> server;
        if (remote) {
            std::string whyNot;
            server = test::FindLoopbackServer(whyNot);
            if (!server) return false;
        }
        { auto db = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease); }
        target_.db = db_;
        if (!server) return true;
        target_.db = server->prefix + ":" + db_;
        target_.user = server->user;
        target_.password = server->password;
        const std::string pw = (dir_ / "pw").string();
        test::writeFileBytes(pw, server->password + "\n");
        target_.login = {"--user", server->user, "--password-file", pw};
        return true;
    }
    db::Database exchange() {
        return db::Database::attach(target_.db, target_.user, target_.password);
    }
    // Over a connection of their own, closed at once: the in-process engine
    // lets only one process at a time have the file.
    std::string mark(const std::string& id) {
        auto db = exchange();
        return test::ModifiedMark(db, id);
    }
    std::string take(const std::string& id) {
        auto db = exchange();
        return test::TakeAsTheExchange(db, id);
    }
    void readsLeaveTheMark();

    Target target_;
};

void AtsConfigDbApply::readsLeaveTheMark() {
    const std::string file = fixturePath("config/writer_in.def").string();
    const std::string& db = target_.db;
    ASSERT_EQ(tool({"put", db, "Офис 1", file}).exitCode, 0);
    ASSERT_EQ(tool({"put", db, "o2", file, "--if-absent"}).exitCode, 0);
    const std::string office1 = cp1251::FromUtf8("Офис 1");
    ASSERT_EQ(mark(office1), "1");

    const std::string base = (dir_ / "stale.def").string();
    test::writeFileBytes(base, "[Common]\r\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
    } reads[] = {
        {"get", {"get", db, "Офис 1"}, 0, readFileBytes(file)},
        {"diff", {"diff", db, "Офис 1", file}, 0, ""},
        {"diff --json", {"diff", db, "Офис 1", file, "--json"}, 0, ""},
        {"list", {"list", db}, 0, "Офис 1\no2\n"},
        {"list --status", {"list", db, "--status"}, 0, "Офис 1\tpending\no2\tpending\n"},
        {"status", {"status", db, "Офис 1"}, 0, "pending\n"},
        {"wait", {"wait", db, "Офис 1", "0"}, 4, ""},
        {"release",
         {"release", db},
         0,
         std::to_string(test::kRequiredRelease) + " " + std::to_string(test::kRequiredRelease) +
             "\n"},
        {"put --if-stored refused", {"put", db, "Офис 1", file, "--if-stored", base}, 3, ""},
    };
    for (const auto& r : reads) {
        const auto res = tool(r.args);
        EXPECT_EQ(res.exitCode, r.code) << r.name << ": " << res.err;
        if (!r.out.empty()) {
            EXPECT_EQ(res.out, r.out) << r.name;
        }
        EXPECT_EQ(mark(office1), "1") << r.name << " took the configuration";
    }

    // The exchange takes one; the tool sees it.
    EXPECT_EQ(take(office1), "1|" + readFileBytes(file));
    EXPECT_EQ(tool({"status", db, "Офис 1"}).out, "applied\n");
    EXPECT_EQ(tool({"list", db, "--status"}).out, "Офис 1\tapplied\no2\tpending\n");
    auto r = tool({"list", db, "--status", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "[\n  {\n    \"id\": \"Офис 1\",\n    \"state\": \"applied\"\n  },\n"
              "  {\n    \"id\": \"o2\",\n    \"state\": \"pending\"\n  }\n]\n");
    r = tool({"wait", db, "Офис 1", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // No time to wait is no matter: it was taken before the wait began.
    r = tool({"wait", db, "Офис 1", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = tool({"status", db, "nothing"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "absent\n");

    // Storing again, the same text or not, makes it pending until taken again.
    ASSERT_EQ(tool({"put", db, "Офис 1", file}).exitCode, 0);
    EXPECT_EQ(tool({"status", db, "Офис 1"}).out, "pending\n");
}

TEST_F(AtsConfigDbApply, ReadsLeaveTheExchangesMarkAlone) {
    ASSERT_TRUE(prepare(false));
    readsLeaveTheMark();
}

TEST_F(AtsConfigDbApply, ReadsLeaveTheExchangesMarkAloneOverTheServer) {
    if (!prepare(true)) GTEST_SKIP() << "no loopback server here";
    readsLeaveTheMark();
}

// A deploy script's wait: reached when the exchange takes the text while the
// tool waits, exit 4 with the text still stored and pending when it does not.
TEST_F(AtsConfigDbApply, WaitingForTheExchange) {
    // The exchange reads while the tool waits: two processes on one
    // database, which takes a server.
    if (!prepare(true)) GTEST_SKIP() << "no loopback server here";
    const std::string& db = target_.db;
    const std::string file = fixturePath("config/writer_in.def").string();
    auto ex = exchange();

    // Nobody takes it: exit 4 after the time, stored and pending.
    auto r = tool({"put", db, "o1", file, "--wait-applied", "1"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("ожидают применения"), std::string::npos) << r.err;
    EXPECT_EQ(test::ModifiedMark(ex, "o1"), "1");
    EXPECT_EQ(tool({"get", db, "o1"}).out, readFileBytes(file));
    r = tool({"wait", db, "o1", "1"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(test::ModifiedMark(ex, "o1"), "1");

    // The exchange takes it during the wait: exit 0 well before the time.
    const auto takeWhenStored = [&](const std::string& id, const std::string& mark) {
        return std::async(std::launch::async, [this, id, mark] {
            auto other = exchange();
            for (int i = 0; i < 200; ++i) {
                if (test::ModifiedMark(other, id) == mark) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    test::TakeAsTheExchange(other, id);
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        });
    };
    auto taker = takeWhenStored("o1", "1");
    r = tool({"wait", db, "o1", "20"});
    ASSERT_TRUE(taker.get());
    EXPECT_EQ(r.exitCode, 0) << r.err;

    taker = takeWhenStored("o2", "1");
    r = tool({"put", db, "o2", file, "--wait-applied", "20"});
    ASSERT_TRUE(taker.get());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ModifiedMark(ex, "o2"), "0");

    // Already taken: at once. Nothing stored: a failure, not a wait.
    EXPECT_EQ(tool({"wait", db, "o2", "20"}).exitCode, 0);
    r = tool({"wait", db, "nothing", "20"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Настройки с идентификатором \"nothing\" в БД не найдены!"),
              std::string::npos)
        << r.err;
    // A condition that fails stores nothing and waits for nothing.
    r = tool({"put", db, "o2", file, "--if-absent", "--wait-applied", "20"});
    EXPECT_EQ(r.exitCode, 3) << r.err;

    // The command's time limit ends a longer wait: exit 1, still pending. The
    // limit is kept by the program's watcher, so the program runs it.
    ASSERT_EQ(tool({"put", db, "o1", file}).exitCode, 0);
    std::vector<std::string> limited = {"db", "wait", db, "o1", "30", "--timeout", "1"};
    limited.insert(limited.end(), target_.login.begin(), target_.login.end());
    r = runProgram("ats-config", limited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("превышено время ожидания (1 с)"), std::string::npos) << r.err;
    EXPECT_EQ(test::ModifiedMark(ex, "o1"), "1");
}

TEST_F(AtsConfigDbApply, ASignalEndsAWaitAtOnce) {
    ASSERT_TRUE(prepare(false));
    const std::string file = fixturePath("config/writer_in.def").string();
    ASSERT_EQ(tool({"put", target_.db, "o1", file}).exitCode, 0);
    const std::string program = std::string(ATS_BIN_DIR) + "/ats-config";
    for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        std::vector<std::string> argv = {program, "db", "wait", target_.db, "o1", "60"};
        argv.insert(argv.end(), target_.login.begin(), target_.login.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        // Long enough to be waiting between reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto start = std::chrono::steady_clock::now();
        ::kill(pid, signal);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The wait is cut short, not left to run into the process's last resort.
        const bool ended =
            std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "signal " << signal;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == code)
            << "signal " << signal << ": status " << status;
    }
    EXPECT_EQ(mark("o1"), "1");
}

TEST_F(AtsConfigDbApply, StatusAndWaitRefuseWrongUsage) {
    ASSERT_TRUE(prepare(false));
    const std::string file = fixturePath("config/writer_in.def").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"--status elsewhere", {"get", db_, "o1", "--status"}, "--status belongs to db list"},
        {"--json without --status", {"list", db_, "--json"}, "--json belongs to"},
        {"--wait-applied elsewhere", {"wait", db_, "o1", "1", "--wait-applied", "1"}, "belongs"},
        {"--wait-applied without value", {"put", db_, "o1", file, "--wait-applied"}, "needs"},
        {"--wait-applied negative", {"put", db_, "o1", file, "--wait-applied", "-1"}, "seconds"},
        {"wait without seconds", {"wait", db_, "o1"}, "db wait takes DB ID SECONDS"},
        {"wait seconds not a number", {"wait", db_, "o1", "1s"}, "seconds"},
        {"status without identifier", {"status", db_}, "db status takes DB ID"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_EQ(run({"list", db_}).out, "") << "a refused put stored something";
}

// A database created but not built (here the schema is refused to a user
// whose name the engine takes differently at creation and at login) is no
// settings database: it is removed, and a second create may use the name.
TEST_F(AtsConfigDb, ACreatedDatabaseThatCannotBeBuiltIsRemoved) {
    auto r = run({"create", db_, "--user", "o'neil"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("не построен"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(db_)) << r.err;
    r = run({"create", db_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(AtsConfigDb, UpgradeStopsOrGoesOnAtAFailedStatement) {
    {
        auto db = test::CreateDatabaseAtRelease(db_, 1);
        db::Transaction tr(db);
        db::ExecuteStatement(tr, "CREATE GENERATOR GEN_NEW_OFID");  // script 2 creates it first
        tr.commit();
    }
    auto r = run({"upgrade", db_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("GEN_NEW_OFID"), std::string::npos) << r.err;
    EXPECT_EQ(run({"release", db_}).out, "1 " + std::to_string(test::kRequiredRelease) + "\n");

    r = run({"upgrade", db_, "--continue-on-error"});
    EXPECT_EQ(r.exitCode, 1);  // at the required release, but not without a failure
    EXPECT_EQ(run({"release", db_}).out, std::to_string(test::kRequiredRelease) + " " +
                                             std::to_string(test::kRequiredRelease) + "\n");
    auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
    EXPECT_EQ(test::QueryRows(db, "SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'"),
              "2");
}

TEST_F(AtsConfigDb, UpgradeRefusesANewerDatabaseAndBuildsAnEmptyOne) {
    { auto db = db::Database::create(db_, test::kEmbeddedUser, test::kEmbeddedPassword); }
    EXPECT_EQ(run({"release", db_}).out, "-1 " + std::to_string(test::kRequiredRelease) + "\n");
    auto r = run({"upgrade", db_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    {
        auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::QueryRows(
            db, "UPDATE DBOPTIONS SET MINVALUE=" + std::to_string(test::kRequiredRelease + 1) +
                    " WHERE OPTIONNAME='DBRELEASE'");
    }
    r = run({"upgrade", db_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Программа предназначена для работы с более старой версией БД."),
              std::string::npos);
}

// The message goes with the version the store makes; a text equal to the
// latest version makes none, which the tool says, and it still ends with 0.
TEST_F(AtsConfigDb, PutRecordsItsMessageAndSaysWhenTheTextIsTheLatestVersion) {
    ASSERT_EQ(run({"create", db_}).exitCode, 0);
    const std::string first = (dir_ / "first.def").string();
    const std::string second = (dir_ / "second.def").string();
    test::writeFileBytes(first, "[Main]\r\nA=1\r\n");
    test::writeFileBytes(second, "[Main]\r\nA=2\r\n");
    const std::string sameText =
        "ats-config db: настройки \"42\" совпадают с последней версией в "
        "БД (1): новая версия не создана\n";
    struct Step {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string err;  // exactly, or only its start when it ends in "…"
        std::string versions;
    } const steps[] = {
        {"a first store with a message",
         {"put", db_, "42", first, "--message", "Новая маршрутизация"},
         0,
         "",
         "1|Новая маршрутизация"},
        {"the same text again",
         {"put", db_, "42", first, "--message", "again"},
         0,
         sameText,
         "1|Новая маршрутизация"},
        {"a message of two lines",
         {"put", db_, "42", second, "--message", "one\ntwo"},
         1,
         "ats-config db: Комментарий к сохранению содержит управляющий символ (код 10)…",
         "1|Новая маршрутизация"},
        {"a message CP1251 cannot hold",
         {"put", db_, "42", second, "--message", "日"},
         1,
         "ats-config db: Комментарий к сохранению: …",
         "1|Новая маршрутизация"},
        {"a message longer than its column",
         {"put", db_, "42", second, "--message", std::string(1001, 'm')},
         1,
         "ats-config db: Комментарий к сохранению длиннее 1000 символов (1001)…",
         "1|Новая маршрутизация"},
        {"a conditional store without a message",
         {"put", db_, "42", second, "--if-stored", first},
         0,
         "",
         "1|Новая маршрутизация\n2|<null>"},
        {"a conditional store of the same text",
         {"put", db_, "42", second, "--if-stored", second, "--message", "x"},
         0,
         "ats-config db: настройки \"42\" совпадают с последней версией в БД (2): новая "
         "версия не создана\n",
         "1|Новая маршрутизация\n2|<null>"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto r = run(step.args);
        EXPECT_EQ(r.exitCode, step.code) << r.err;
        if (step.err.size() >= 3 && step.err.substr(step.err.size() - 3) == "…")
            EXPECT_EQ(r.err.substr(0, step.err.size() - 3), step.err.substr(0, step.err.size() - 3))
                << r.err;
        else
            EXPECT_EQ(r.err, step.err);
        auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        EXPECT_EQ(cp1251::ToUtf8(test::QueryRows(
                      db,
                      "SELECT VERSIONNO, MESSAGE FROM TB_OFFICE_VERSIONS WHERE PKEY = '42' "
                      "ORDER BY VERSIONNO")),
                  step.versions);
    }
}

// As the exchange's scenario connects: a user of the server with nothing
// but EXECUTE on the exchange's procedures stores through the tool, and the
// version records that user.
TEST_F(AtsConfigDb, PutByAUserWithExecuteOnlyOverTheServerMakesVersions) {
    std::string whyNot;
    const auto over = DatabaseOverServer(whyNot);
    if (!over) GTEST_SKIP() << whyNot;
    const test::ExchangeUser exchange(over->remote, over->server.user, over->server.password,
                                      "PUT");
    const std::string& user = exchange.user();
    const std::string& password = exchange.password();
    const std::string pw = (dir_ / "user-pw").string();
    test::writeFileBytes(pw, password + "\n");
    const std::string file = (dir_ / "a.def").string();
    test::writeFileBytes(file, "[Main]\r\nA=1\r\n");
    const std::vector<std::string> login = {"--user", user, "--password-file", pw};
    const auto put = [&](std::vector<std::string> args) {
        args.insert(args.end(), login.begin(), login.end());
        return run(args);
    };
    auto r = put({"put", over->remote, "new office", file, "--message", "by the exchange's user"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = put({"put", over->remote, "new office", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("новая версия не создана"), std::string::npos) << r.err;
    auto db = db::Database::attach(over->remote, over->server.user, over->server.password);
    EXPECT_EQ(test::QueryRows(db, "SELECT VERSIONNO, DB_USER, MESSAGE FROM TB_OFFICE_VERSIONS"),
              "1|" + user + "|by the exchange's user");
    // This user may not read the release: that is no database without a
    // schema, so neither is a release printed nor a script run.
    for (const char* command : {"release", "upgrade"}) {
        SCOPED_TRACE(command);
        r = put({command, over->remote});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("выпуск БД не прочитан"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("DBOPTIONS"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::QueryRows(db, "SELECT COUNT(*) FROM TB_SCHEMA_JOURNAL WHERE RESULT <> 'ok'"),
              "0");
}

TEST_F(AtsConfigDb, PutWithAMessageIntoADatabaseWithoutHistorySaysTheMessageIsLost) {
    { auto db = test::CreateDatabaseAtRelease(db_, 3); }
    const std::string file = (dir_ / "a.def").string();
    test::writeFileBytes(file, "[Main]\r\nA=1\r\n");
    auto r = run({"put", db_, "42", file, "--message", "why"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "ats-config db: БД не ведёт историю настроек (её версия ниже 4): комментарий не "
              "сохранён\n");
    EXPECT_EQ(run({"get", db_, "42"}).out, "[Main]\r\nA=1\r\n");
    r = run({"put", db_, "42", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(AtsConfigDb, ReleaseVerifyComparesTheJournalWithTheCarriedScripts) {
    ASSERT_EQ(run({"create", db_}).exitCode, 0);
    const std::string release = std::to_string(test::kRequiredRelease) + " " +
                                std::to_string(test::kRequiredRelease) + "\n";
    // Each line: script, time, result, verdict; the time is the engine's.
    const auto verdicts = [](const std::string& out) {
        std::string kept;
        std::size_t at = out.find('\n') + 1;
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            EXPECT_EQ(t2 - t1 - 1, 19u) << line;  // 2026-12-31T14:05:00
            EXPECT_EQ(line[t1 + 11], 'T') << line;
            kept += line.substr(0, t1) + line.substr(t2) + "\n";
            at = end + 1;
        }
        return kept;
    };
    auto r = run({"release", db_, "--verify"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, release.size()), release);
    std::string all;
    for (int n = 0; n <= test::kRequiredRelease; ++n) all += std::to_string(n) + "\tok\tmatch\n";
    EXPECT_EQ(verdicts(r.out), all);
    EXPECT_EQ(r.err, "");

    // A recorded checksum changed by hand, and a script no program of this
    // release carries.
    {
        auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::QueryRows(db,
                        "UPDATE TB_SCHEMA_JOURNAL SET SCRIPTHASH = 'tampered' WHERE SCRIPTNO = 2");
        test::QueryRows(db,
                        "INSERT INTO TB_SCHEMA_JOURNAL (RUN_ID, SCRIPTNO, SCRIPTHASH, RUN_AT, "
                        "RESULT) VALUES (GEN_ID(GEN_SCHEMA_JOURNAL, 1), 9, 'x', CURRENT_TIMESTAMP, "
                        "'ok')");
    }
    r = run({"release", db_, "--verify"});
    EXPECT_EQ(r.exitCode, 1);
    std::string expected;
    for (int n = 0; n <= test::kRequiredRelease; ++n)
        expected += std::to_string(n) + (n == 2 ? "\tok\tdiffers\n" : "\tok\tmatch\n");
    EXPECT_EQ(verdicts(r.out), expected + "9\tok\tunknown\n");
    EXPECT_NE(r.err.find("ats-config db: скрипт SQL2, выполненный "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", отличается от того, что несёт программа (SHA-256 tampered вместо "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ats-config db: скрипт SQL9, выполненный "), std::string::npos) << r.err;
    // Without --verify the release alone, as before.
    r = run({"release", db_});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, release);
}

TEST_F(AtsConfigDb, ReleaseVerifyOfADatabaseWithoutJournalFails) {
    { auto db = test::CreateDatabaseAtRelease(db_, 3); }
    const auto r = run({"release", db_, "--verify"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "3 " + std::to_string(test::kRequiredRelease) + "\n");
    EXPECT_EQ(r.err,
              "ats-config db: в БД нет журнала скриптов схемы (он ведётся с версии БД 4): сверить "
              "нечего\n");
}

TEST_F(AtsConfigDb, UpgradeSaysThatProgramsOfTheOldReleaseWillRefuseTheDatabase) {
    { auto db = test::CreateDatabaseAtRelease(db_, 3); }
    auto r = run({"upgrade", db_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "ats-config db: После обновления программы, которым нужна версия БД 3, откажутся "
              "работать с этой БД.\n");
    // A new database has no programs to refuse it.
    const std::string fresh = (dir_ / "fresh.fdb").string();
    r = run({"create", fresh});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(AtsConfigDb, PasswordFromAFileOrStandardInputOverTheServer) {
    std::string whyNot;
    const auto over = DatabaseOverServer(whyNot);
    if (!over) GTEST_SKIP() << whyNot;
    const test::LoopbackServer* server = &over->server;
    const std::string& remote = over->remote;
    auto r =
        run({"release", remote, "--user", server->user, "--password-file", (dir_ / "pw").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(test::kRequiredRelease) + " " +
                         std::to_string(test::kRequiredRelease) + "\n");
    r = run({"release", remote, "--user", server->user, "--password-file", "-"}, server->password);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({"release", remote, "--user", server->user, "--password-file", "-"}, "wrong\n");
    EXPECT_EQ(r.exitCode, 1);
    // A file written on Windows ends its line with CR LF: the CR is no part of the password.
    const std::string crlf = (dir_ / "pw-crlf").string();
    test::writeFileBytes(crlf, server->password + "\r\nsecond line\r\n");
    r = run({"release", remote, "--user", server->user, "--password-file", crlf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({"release", remote, "--user", server->user, "--password-file", "-"},
            server->password + "\r\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The engine compares identifiers without their trailing blanks: "trail "
// and "trail" would be one row. Storing under one ending in a blank is
// refused, saying why; reads take what the engine matches, so a row stored
// with trailing blanks earlier (here by plain SQL) is still found. One longer
// than the column is refused in Russian before the engine is asked.
TEST_F(AtsConfigDb, IdentifiersThatMeetAtTheirBlanks) {
    ASSERT_EQ(run({"create", db_}).exitCode, 0);
    const std::string a = fixturePath("config/writer_in.def").string();
    const std::string b = fixturePath("config/writer_out.def").string();
    const std::string longer(51, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {"put with a trailing blank", {"put", db_, "trail ", a}, "оканчивается пробелом"},
        {"put --if-absent with blanks", {"put", db_, "trail  ", a, "--if-absent"}, "пробелом"},
        {"put, 51 characters", {"put", db_, longer, a}, "длиннее 50 символов (51)"},
        {"get, 51 characters", {"get", db_, longer}, "длиннее 50 символов (51)"},
        {"status, 51 characters", {"status", db_, longer}, "длиннее 50 символов (51)"},
        {"wait, 51 characters", {"wait", db_, longer, "0"}, "длиннее 50 символов (51)"},
        {"diff, 51 characters", {"diff", db_, longer, a}, "длиннее 50 символов (51)"},
    };
    for (const auto& c : refused) {
        const auto r = run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("Dynamic SQL Error"), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_EQ(run({"list", db_}).out, "") << "a refused put stored something";

    // A row stored with trailing blanks before they were refused.
    {
        auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::QueryRows(db,
                        "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) "
                        "VALUES ('old ', 2, 1, ?)",
                        {test::Arg::blob(readFileBytes(b))});
    }
    EXPECT_EQ(run({"list", db_}).out, "old \n");
    for (const std::string id : {"old ", "old", "old   "}) {
        auto r = run({"get", db_, id});
        EXPECT_EQ(r.exitCode, 0) << "\"" << id << "\": " << r.err;
        EXPECT_EQ(r.out, readFileBytes(b)) << "\"" << id << "\"";
        r = run({"status", db_, id});
        EXPECT_EQ(r.out, "pending\n") << "\"" << id << "\": " << r.err;
        EXPECT_EQ(run({"diff", db_, id, b}).exitCode, 0) << "\"" << id << "\"";
    }
    // Stored over without the blank, it is the same row, as the engine says.
    ASSERT_EQ(run({"put", db_, "old", a}).exitCode, 0);
    EXPECT_EQ(run({"get", db_, "old "}).out, readFileBytes(a));
    const std::string listed = run({"list", db_}).out;
    EXPECT_TRUE(listed == "old\n" || listed == "old \n") << listed;
    // Leading blanks count: a different identifier.
    ASSERT_EQ(run({"put", db_, " old", b}).exitCode, 0);
    EXPECT_EQ(run({"get", db_, "old"}).out, readFileBytes(a));
}

// Connect strings and user names go to the client as UTF-8: one holding
// another byte is refused first, naming the byte, never with the client's
// "Cannot transliterate".
TEST_F(AtsConfigDb, ConnectNamesThatAreNotUtf8AreRefusedNamingTheByte) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"Latin-1 path",
         {"list", "/tmp/caf\xe9.fdb"},
         "Строка подключения к БД не является текстом UTF-8: байт 0xE9 в позиции 9"},
        {"CP1251 path over a server",
         {"release", "127.0.0.1:/srv/\xce\xf4\xe8\xf1.fdb"},
         "байт 0xCE в позиции 16"},
        {"cut sequence", {"create", std::string("/tmp/x\xd0", 7)}, "байт 0xD0 в позиции 7"},
        {"user",
         {"list", db_, "--user", "SYS\xc3("},
         "Имя пользователя БД не является текстом UTF-8: байт 0xC3 в позиции 4"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("transliterate"), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(std::string("/tmp/x\xd0", 7)));
}

// A server that stops answering once the tool is connected (a private one,
// stopped with SIGSTOP, so no other test waits on it).
class AtsConfigDbFrozen : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
            GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
        server_.emplace(dir_ / "server");
        ASSERT_TRUE(server_->started());
        std::filesystem::create_directories(dir_ / "db");
        std::filesystem::permissions(dir_ / "db", std::filesystem::perms::all);
        remote_ = server_->login().prefix + ":" + (dir_ / "db" / "x.fdb").string();
    }
    std::vector<std::string> withLogin(std::vector<std::string> args) const {
        for (const std::string& a :
             {std::string("--user"), server_->login().user, std::string("--password-file"),
              server_->passwordFile().string()})
            args.push_back(a);
        return args;
    }
    struct Ended {
        int code = -1;
        std::chrono::steady_clock::duration took{};  // from the start
        std::string err;
    };
    // Runs `argv` (argv[0] the program's path), freezes the server when
    // `freezeWhen` says so, given the program's standard output so far, and
    // waits at most `atMost` for the end.
    Ended runFreezing(
        std::vector<std::string> argv,
        const std::function<bool(const std::string& out,
                                 std::chrono::steady_clock::duration since)>& freezeWhen,
        std::chrono::seconds atMost) {
        using Clock = std::chrono::steady_clock;
        const std::string errFile = (dir_ / "err").string();
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(errFd, 2);
            ::close(out[0]);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(errFd);
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        std::string got;
        bool frozen = false;
        int status = 0;
        Ended ended;
        for (;;) {
            char buf[4096];
            for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
                got.append(buf, static_cast<std::size_t>(n));
            if (!frozen && freezeWhen(got, Clock::now() - start)) {
                server_->freeze();
                frozen = true;
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended.took = Clock::now() - start;
                ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() - start > atMost) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ended.took = Clock::now() - start;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(out[0]);
        server_->thaw();
        EXPECT_TRUE(frozen) << "the program ended before the server was stopped";
        ended.err = readFileBytes(errFile);
        return ended;
    }
    std::string program() const { return std::string(ATS_BIN_DIR) + "/ats-config"; }

    TempDir dir_;
    std::optional<test::PrivateServer> server_;
    std::string remote_;
};

// db wait and put --wait-applied are bounded by their own SECONDS, and
// --timeout by its: each ends within a second of it, the server stopped
// after the connect. "DB" and "FILE" in the arguments stand for the database
// and a configuration file.
struct FrozenWait {
    const char* name;
    std::vector<std::string> args;
    int code;
    int limit;  // seconds
    const char* err;
};

class AtsConfigDbFrozenWait : public AtsConfigDbFrozen,
                              public ::testing::WithParamInterface<FrozenWait> {};

TEST_P(AtsConfigDbFrozenWait, EndsWithinASecondOfItsTime) {
    using namespace std::chrono_literals;
    const FrozenWait& c = GetParam();
    const std::string file = fixturePath("config/writer_in.def").string();
    auto r = runProgram("ats-config", withLogin({"db", "create", remote_}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runProgram("ats-config", withLogin({"db", "put", remote_, "o1", file}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> argv = {program()};
    for (const std::string& a : c.args)
        argv.push_back(a == "DB" ? remote_ : a == "FILE" ? file : a);
    argv = withLogin(argv);
    // Connected and waiting between reads by then.
    const Ended e = runFreezing(
        argv, [](const std::string&, auto since) { return since >= 1s; }, 20s);
    EXPECT_EQ(e.code, c.code) << e.err;
    EXPECT_GE(e.took, std::chrono::seconds(c.limit));
    EXPECT_LT(e.took, std::chrono::seconds(c.limit) + 1s);
    EXPECT_NE(e.err.find(c.err), std::string::npos) << e.err;
    // The reason alone: the call the end cancelled adds no "link lost" of its own.
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, AtsConfigDbFrozenWait,
    ::testing::Values(FrozenWait{"DbWait",
                                 {"db", "wait", "DB", "o1", "3"},
                                 4,
                                 3,
                                 "сервер БД не ответил до конца ожидания (3 с)"},
                      FrozenWait{"PutWaitApplied",
                                 {"db", "put", "DB", "o2", "FILE", "--wait-applied", "3"},
                                 4,
                                 3,
                                 "сервер БД не ответил до конца ожидания (3 с)"},
                      FrozenWait{"TimeLimit",
                                 {"db", "wait", "DB", "o1", "30", "--timeout", "2"},
                                 1,
                                 2,
                                 "превышено время ожидания (2 с)"}),
    [](const ::testing::TestParamInfo<FrozenWait>& param) {
        return std::string(param.param.name);
    });

// Without --timeout every call has the bound of the settings file's
// CallTimeout (here 1 s, in the settings file beside a copy of the program):
// an update the server stops answering half way fails soon after it, naming
// the bound, where it would wait for ever.
TEST_F(AtsConfigDbFrozen, TheSettingsFilesBoundEndsACallTheServerLeavesUnanswered) {
    using namespace std::chrono_literals;
    const std::filesystem::path bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(program(), bin / "ats-config");
    test::writeFileBytes(bin / "ats-config.ini",
                         "[Database]\r\nCallTimeout=1\r\nConnectTimeout=1\r\n");
    {
        // A database without a schema: the update builds all of it.
        auto db = db::Database::create(remote_, server_->login().user, server_->login().password);
    }
    std::vector<std::string> argv =
        withLogin({(bin / "ats-config").string(), "db", "upgrade", remote_});
    // Stopped once the first release's statements are under way.
    std::chrono::steady_clock::duration frozenAt{};
    const Ended e = runFreezing(
        argv,
        [&](const std::string& out, auto since) {
            frozenAt = since;
            return out.find("release 0: ") != std::string::npos;
        },
        30s);
    EXPECT_EQ(e.code, 1) << e.err;
    EXPECT_NE(e.err.find(db::CallTimedOutMessage(1s)), std::string::npos) << e.err;
    // The bound, the cancel and the connect of the read-back (ConnectTimeout).
    EXPECT_GE(e.took - frozenAt, 1s);
    EXPECT_LT(e.took - frozenAt, 4s) << e.err;
}

}  // namespace
}  // namespace ats
