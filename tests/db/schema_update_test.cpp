// Updating a database that already holds data, and the loopback server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/firebird.h"
#include "db/res_utils.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::Arg;
using test::QueryRows;

void exec(Database& database, const std::string& sql) {
    Transaction transaction(database);
    ExecuteStatement(transaction, sql);
    transaction.commit();
}

// Offices stored at release 0 (A read, B modified, C with a far-away OFID), a block number of
// A stored at release 1; then the update to release 3.
TEST(SchemaUpdate, RowsStoredBeforeSurviveAndNewStoresSucceed) {
    test::TempDir dir;
    Database database = test::CreateDatabaseAtRelease(dir / "old.fdb", 0);
    ASSERT_EQ(QueryRows(database, "SELECT MINVALUE FROM DBOPTIONS"), "0");
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_SETDATABYID(?, ?)",
                        {Arg::str("A"), Arg::blob("text A")}),
              "0");
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_SETDATABYID(?, ?)",
                        {Arg::str("B"), Arg::blob("text B")}),
              "0");
    exec(database,
         "INSERT INTO TB_PLAINDATA (OFID, PKEY, TEXTDATA, DATAMODIFIED) VALUES (50, 'C', 'text C', "
         "0)");
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_GETDATABYID(?)", {Arg::str("A")}), "1|text A");
    const std::string before =
        "SELECT OFID, PKEY, DATAMODIFIED, TEXTDATA FROM TB_PLAINDATA ORDER BY OFID";
    ASSERT_EQ(QueryRows(database, before), "2|A|0|text A\n3|B|1|text B\n50|C|0|text C");

    test::RunReleaseScript(database, 1);
    exec(database, "INSERT INTO TB_BLOCKINGS VALUES (2, '100', 'pw', 'L0', 1, 0)");

    // The update runs on a new connection, as after a connect: procedures that ran here keep
    // TB_PLAINDATA in use and its drop would fail.
    database.detach();
    database =
        Database::attach((dir / "old.fdb").string(), test::kEmbeddedUser, test::kEmbeddedPassword);
    test::RunReleaseScript(database, 2);
    test::RunReleaseScript(database, 3);

    EXPECT_EQ(QueryRows(database,
                        "SELECT MINVALUE, STRVALUE FROM DBOPTIONS WHERE OPTIONNAME = 'DBRELEASE'"),
              "3|<null>");
    EXPECT_EQ(QueryRows(database,
                        "SELECT OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA FROM TB_OFFICE_DATA "
                        "ORDER BY OFID"),
              "2|A|1|0|text A\n3|B|1|1|text B\n50|C|1|0|text C");
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_BLOCKINGS_GETDATA(?, ?, ?, ?)",
                        {Arg::str("A"), Arg::str("100"), Arg::str("pw"), Arg::num(1)}),
              "L0|1|0|pw");
    // The generator was moved past the copied identifiers, so new offices do not collide.
    EXPECT_EQ(QueryRows(database, "SELECT GEN_ID(GEN_NEW_OFID, 0) FROM RDB$DATABASE"), "50");
    for (const char* key : {"D", "E"}) {
        EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_SETDATABYID(?, ?, ?)",
                            {Arg::str(key), Arg::num(2), Arg::blob("new")}),
                  "0")
            << key;
    }
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_SETDATABYID(?, ?, ?)",
                        {Arg::str("B"), Arg::num(2), Arg::blob("text B2")}),
              "0");
    EXPECT_EQ(QueryRows(database,
                        "SELECT OFID, PKEY, DATATYPE, TEXTDATA FROM TB_OFFICE_DATA ORDER BY OFID"),
              "2|A|1|text A\n3|B|2|text B2\n50|C|1|text C\n51|D|2|new\n52|E|2|new");
}

TEST(SchemaUpdate, ScriptsRunOneByOneEndEachAtTheirRelease) {
    test::TempDir dir;
    Database database = test::CreateEmbeddedDatabase(dir / "steps.fdb");
    // A new database has no DBOPTIONS table: the release check takes it as -1.
    EXPECT_THROW(QueryRows(database, "SELECT MINVALUE FROM DBOPTIONS"), FbError);
    for (int release = 0; release <= RequiredRelease(); ++release) {
        test::RunReleaseScript(database, release);
        EXPECT_EQ(QueryRows(database, "SELECT MINVALUE FROM DBOPTIONS"), std::to_string(release));
    }
}

// Through the loopback server of scripts/firebird-test-server.sh: create, attach with a
// host/port:path string, store and read a text.
TEST(LoopbackServer, CreateAttachStoreAndRead) {
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr) {
        GTEST_SKIP() << "ATS_FB_TEST_DIR is not set: run scripts/firebird-test-server.sh start DIR "
                        "and export "
                        "ATS_FB_TEST_DIR=DIR (test.sh does both)";
    }
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    ASSERT_TRUE(server) << whyNot;
    test::TempDir dir;

    const std::string created = server->prefix + ":" + (dir / "created.fdb").string();
    {
        Database database = Database::create(created, server->user, server->password);
        database.detach();
        Database again = Database::attach(created, server->user, server->password);
        EXPECT_EQ(QueryRows(again,
                            "SELECT MON$REMOTE_PROTOCOL, MON$CHARACTER_SET_ID FROM MON$ATTACHMENTS"
                            " WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
                  "TCPv4|52");
        EXPECT_EQ(QueryRows(again, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), "1");
    }

    {
        // A schema built in-process, then served.
        Database local = test::CreateDatabaseAtRelease(dir / "served.fdb", test::kRequiredRelease);
        local.detach();
    }
    const std::string served = server->prefix + ":" + (dir / "served.fdb").string();
    Database database = Database::attach(served, server->user, server->password);
    const std::string text = "[Incoming]\r\n\xcd\xe0\xe7\xe2\xe0\xed\xe8\xe5=\x98\xff\r\n";
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_SETDATABYID(?, ?, ?)",
                        {Arg::str("REMOTE"), Arg::num(2), Arg::blob(text)}),
              "0");
    EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_GETDATABYID(?)", {Arg::str("REMOTE")}),
              "1|" + text);

    try {
        Database::attach(served, server->user, server->password + "wrong");
        FAIL() << "attached with a wrong password";
    } catch (const FbError& error) {
        EXPECT_EQ(error.code(), 335544472) << error.what();  // isc_login
    }
}

}  // namespace
}  // namespace ats::db
