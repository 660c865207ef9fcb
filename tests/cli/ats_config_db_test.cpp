#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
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
