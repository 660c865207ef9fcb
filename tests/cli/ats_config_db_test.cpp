#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "config/cp1251.h"
#include "fb_test_support.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::fixturePath;
using test::readFileBytes;
using test::runProgram;
using test::TempDir;

class AtsConfigDb : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();  // the children inherit the lock folder
        db_ = (dir_ / "office.fdb").string();
    }
    test::ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "db");
        return runProgram("ats-config", args, input);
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
    EXPECT_EQ(run({"release", db_}).out, "3 3\n");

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
}

// Scripts of two administrators storing under one identifier at once, over
// the server as on an exchange: each round exactly one wins whole and the
// other is told with exit 3; the stored text is the winner's. A race shows
// only now and then, so the rounds are few here and the same holds for any
// number of them.
TEST_F(AtsConfigDb, ConcurrentConditionalPutsEitherWinOrExitThree) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    { auto db = test::CreateDatabaseAtRelease(db_, 3); }
    const std::string remote = server->prefix + ":" + db_;
    const std::string pw = (dir_ / "pw").string();
    test::writeFileBytes(pw, server->password + "\n");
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
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    { auto db = test::CreateDatabaseAtRelease(db_, 3); }
    const std::string remote = server->prefix + ":" + db_;
    const std::string pw = (dir_ / "pw").string();
    test::writeFileBytes(pw, server->password + "\n");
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
    EXPECT_EQ(run({"release", db_}).out, "1 3\n");

    r = run({"upgrade", db_, "--continue-on-error"});
    EXPECT_EQ(r.exitCode, 1);  // at the required release, but not without a failure
    EXPECT_EQ(run({"release", db_}).out, "3 3\n");
    auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
    EXPECT_EQ(test::QueryRows(db, "SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'"),
              "2");
}

TEST_F(AtsConfigDb, UpgradeRefusesANewerDatabaseAndBuildsAnEmptyOne) {
    { auto db = db::Database::create(db_, test::kEmbeddedUser, test::kEmbeddedPassword); }
    EXPECT_EQ(run({"release", db_}).out, "-1 3\n");
    auto r = run({"upgrade", db_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    {
        auto db = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::QueryRows(db, "UPDATE DBOPTIONS SET MINVALUE=4 WHERE OPTIONNAME='DBRELEASE'");
    }
    r = run({"upgrade", db_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Программа предназначена для работы с более старой версией БД."),
              std::string::npos);
}

TEST_F(AtsConfigDb, PasswordFromAFileOrStandardInputOverTheServer) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    { auto db = test::CreateDatabaseAtRelease(db_, 3); }
    const std::string remote = server->prefix + ":" + db_;
    test::writeFileBytes(dir_ / "pw", server->password + "\n");
    auto r =
        run({"release", remote, "--user", server->user, "--password-file", (dir_ / "pw").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3 3\n");
    r = run({"release", remote, "--user", server->user, "--password-file", "-"}, server->password);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({"release", remote, "--user", server->user, "--password-file", "-"}, "wrong\n");
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
}  // namespace ats
