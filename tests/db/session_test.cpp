#include "db/session.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/tcp_proxy.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::TempDir;

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        path_ = (dir_ / "s.fdb").string();
        // The handle is a local, so it is gone when SetUp returns and the tests start from the
        // file alone.
        auto db = test::CreateDatabaseAtRelease(path_, test::kRequiredRelease);
    }

    void connect(DbSession& s) { s.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword); }

    // What a second connection sees, as other programs of the exchange would.
    std::string seenByOthers(const std::string& sql) {
        // A new attachment for each call starts a new transaction, so it reads what is committed
        // at that moment and not an older snapshot.
        auto db = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
        return test::QueryRows(db, sql);
    }

    // Sessions are locals of the test bodies, so they are destroyed before this fixture member and
    // its folder.
    TempDir dir_;
    std::string path_;
};

TEST_F(Session, AQueryCommitsRetainingWhenItsResultCloses) {
    DbSession s;
    connect(s);
    // No startTransaction() comes first, so the session starts a transaction itself. The callback
    // binds the parameters, counted from 0, before the statement runs.
    s.query("SELECT * FROM SP_SETDATABYID(?, ?, ?)", [](Statement& st) {
        st.bindText(0, "office");
        st.bindInteger(1, 2);
        st.bindBlobText(2, "[Common]\r\n");
    });
    EXPECT_TRUE(s.inTransaction());  // the transaction stays for the next statement
    EXPECT_EQ(seenByOthers("SELECT PKEY, DATATYPE FROM TB_OFFICE_DATA"), "office|2");
}

// A statement that fails ends its auto-started transaction's work as one
// that succeeds does: what it did before failing (rows a selectable block
// wrote before its error) is committed at once, visible to the exchange's
// other programs, not held open until some later statement.
TEST_F(Session, AFailedStatementEndsItsAutoStartedTransaction) {
    DbSession s;
    connect(s);
    int rows = 0;
    // The block inserts a row, hands out X = 1, then fails on 1 / 0 when the next row is fetched.
    // The error thus arrives after the row callback has run once, with the insert already done.
    EXPECT_THROW(s.query("EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN "
                         "INSERT INTO DBOPTIONS (OPTIONNAME) VALUES ('F'); X = 1; SUSPEND; "
                         "X = 1 / 0; SUSPEND; END",
                         {}, [&](Statement&) { ++rows; }),
                 FbError);
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(s.inTransaction());
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM DBOPTIONS WHERE OPTIONNAME='F'"), "1")
        << "the failed statement's work is held in an open transaction";
}

// After startTransaction() the session no longer commits when a statement ends; only commit() or
// rollback() decides. Row A is invisible outside and then rolled back, row B is committed, so the
// last count over both names is 1.
TEST_F(Session, ExplicitTransactionsAreNotCommittedBehindTheCallersBack) {
    DbSession s;
    connect(s);
    s.startTransaction();
    s.execute("INSERT INTO DBOPTIONS (OPTIONNAME) VALUES ('A')");
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM DBOPTIONS WHERE OPTIONNAME='A'"), "0");
    s.rollback();
    EXPECT_FALSE(s.inTransaction());
    s.startTransaction();
    s.execute("INSERT INTO DBOPTIONS (OPTIONNAME) VALUES ('B')");
    s.commit();
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM DBOPTIONS WHERE OPTIONNAME IN ('A','B')"), "1");
}

TEST_F(Session, ClosingCommitsTheActiveTransactionAndRunsTheHandler) {
    DbSession s;
    int connects = 0;
    int disconnects = 0;
    s.setAfterConnect([&] { ++connects; });
    s.setAfterDisconnect([&] { ++disconnects; });
    connect(s);
    s.startTransaction();
    s.execute("INSERT INTO DBOPTIONS (OPTIONNAME) VALUES ('C')");
    // Row C was inserted in an explicit transaction that nobody committed. Finding it from outside
    // afterwards shows that the implied close commits, since a rollback would give a count of 0.
    connect(s);  // a connect while connected closes the old connection first
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM DBOPTIONS WHERE OPTIONNAME='C'"), "1");
    s.disconnect();
    s.disconnect();  // nothing more when not attached
    EXPECT_EQ(disconnects, 2);
    EXPECT_FALSE(s.connected());
    // A query on a closed session throws; it does not reconnect by itself.
    EXPECT_THROW(s.query("SELECT 1 FROM RDB$DATABASE"), FbError);
}

// A tick closes the session only if no call came since the tick before. Here the first tick
// follows the connect and the second follows the query, so both leave it open; the third finds no
// call in between and closes it.
TEST_F(Session, IdleTicksCloseOnlyAfterAPeriodWithoutCalls) {
    DbSession s;
    int disconnects = 0;
    s.setAfterDisconnect([&] { ++disconnects; });
    connect(s);
    s.idleTick();  // the connect itself was activity
    EXPECT_TRUE(s.connected());
    s.query("SELECT 1 FROM RDB$DATABASE");
    s.idleTick();
    EXPECT_TRUE(s.connected());
    s.idleTick();
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(disconnects, 1);
}

TEST_F(Session, AFailedAttachLeavesItDisconnected) {
    DbSession s;
    int connects = 0;
    // The handler belongs to a successful attach only, so its counter must stay at 0 when the file
    // does not exist.
    s.setAfterConnect([&] { ++connects; });
    EXPECT_THROW(
        s.connect((dir_ / "missing.fdb").string(), test::kEmbeddedUser, test::kEmbeddedPassword),
        FbError);
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(connects, 0);
}

TEST_F(Session, CreationOverAnExistingFileFails) {
    DbSession s;
    // SetUp has already made a database at path_, so creation must fail and leave the session
    // unattached.
    EXPECT_THROW(s.create(path_, test::kEmbeddedUser, test::kEmbeddedPassword), FbError);
    EXPECT_FALSE(s.connected());
}

TEST_F(Session, AThrowingAfterDisconnectHandlerNeverEndsTheProgram) {
    DbSession s;
    int calls = 0;
    s.setAfterDisconnect([&] {
        // Counted before the throw, so the counter shows that the handler ran even though it never
        // finishes normally.
        ++calls;
        throw std::runtime_error("handler failed");
    });
    connect(s);
    s.disconnect();  // noexcept: a throw escaping would terminate
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(s.connected());
    connect(s);
    // The throw must not stop the reconnect either: the old connection closes, the count goes from
    // 1 to 2, and the new attach still succeeds.
    connect(s);  // closing the old connection first runs the handler too
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(s.connected());
}

TEST(SessionOverTheNetwork, ALostLinkClosesTheSessionBeforeTheErrorArrives) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    const std::string file = (dir / "net.fdb").string();
    // There is no fixture here, so the engine is prepared by hand. The schema is built in-process,
    // and the inner block drops that handle before the server opens the same file.
    test::PrepareEmbeddedFirebird();
    { auto db = test::CreateDatabaseAtRelease(file, test::kRequiredRelease); }

    // The prefix has the form host/port; localhost/3050, for example, splits into host localhost
    // and port 3050, which the proxy forwards to.
    const auto slash = server->prefix.find('/');
    test::TcpProxy proxy(server->prefix.substr(0, slash),
                         std::stoi(server->prefix.substr(slash + 1)));
    DbSession s;
    // Starts as true so that the last check fails if the handler never runs. The handler stores
    // what connected() says during the call, which must already be false.
    bool connectedWhenHandled = true;
    int disconnects = 0;
    s.setAfterDisconnect([&] {
        ++disconnects;
        connectedWhenHandled = s.connected();
    });
    s.connect("127.0.0.1/" + std::to_string(proxy.port()) + ":" + file, server->user,
              server->password);
    // A query over the whole link first, so that the failure after the cut can only come from the
    // cut.
    s.query("SELECT 1 FROM RDB$DATABASE");
    proxy.cut();
    try {
        s.query("SELECT 1 FROM RDB$DATABASE");
        FAIL() << "the query went through a cut link";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isLostConnection()) << e.what();
        EXPECT_EQ(disconnects, 1);  // already closed when the error reaches the caller
        EXPECT_FALSE(s.connected());
    }
    EXPECT_FALSE(connectedWhenHandled);
}

// A BLOB whose read fails half way (the link is cut under it) reports the
// lost link, and the handle is released with the session: the next session
// works as before.
TEST(SessionOverTheNetwork, AFailingBlobReadReportsTheLostLink) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    const std::string file = (dir / "blob.fdb").string();
    test::PrepareEmbeddedFirebird();
    { auto db = test::CreateDatabaseAtRelease(file, test::kRequiredRelease); }
    // 1 << 20 is 1,048,576 bytes. It is stored over a direct in-process connection, so the proxied
    // link carries only the read under test.
    const std::string big(1 << 20, 'x');
    {
        auto db = Database::attach(file, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::QueryRows(db, "SELECT * FROM SP_SETDATABYID(?, ?, ?)",
                        {test::Arg::str("big"), test::Arg::num(2), test::Arg::blob(big)});
    }
    const auto slash = server->prefix.find('/');
    test::TcpProxy proxy(server->prefix.substr(0, slash),
                         std::stoi(server->prefix.substr(slash + 1)));
    const std::string remote = "127.0.0.1/" + std::to_string(proxy.port()) + ":" + file;
    DbSession s;
    int disconnects = 0;
    s.setAfterDisconnect([&] { ++disconnects; });
    s.connect(remote, server->user, server->password);
    try {
        s.query("SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='big'", {}, [&](Statement& st) {
            // The row has arrived, but a BLOB column holds only an identifier and the contents are
            // fetched by further calls. Cutting here makes those calls fail, inside the row
            // callback and with the statement still open.
            proxy.cut();
            (void)st.blobText(0);
        });
        FAIL() << "the BLOB was read through a cut link";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.isLostConnection()) << e.what();
    }
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(s.connected());
    // The same DbSession object connects again, now straight to the server because the proxy is
    // cut, and must read the full text.
    s.connect(server->prefix + ":" + file, server->user, server->password);
    std::string read;
    s.query("SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='big'", {},
            [&](Statement& st) { read = st.blobText(0); });
    EXPECT_EQ(read, big);
}

// The bound on one call: a run of calls that each return is never cut short,
// however long it takes in all (here a slow server), and a call the server
// leaves unanswered (here one that stopped: the proxy forwards nothing more)
// is ended soon after the bound, with the session closed and the bound named.
TEST(SessionOverTheNetwork, TheCallTimeOutEndsAnUnansweredCallNotASlowRun) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    const std::string file = (dir / "bound.fdb").string();
    test::PrepareEmbeddedFirebird();
    { auto db = test::CreateDatabaseAtRelease(file, test::kRequiredRelease); }
    const auto slash = server->prefix.find('/');
    test::TcpProxy proxy(server->prefix.substr(0, slash),
                         std::stoi(server->prefix.substr(slash + 1)));
    DbSession s;
    int disconnects = 0;
    s.setAfterDisconnect([&] { ++disconnects; });
    s.setCallTimeout(1000ms);
    s.connect("127.0.0.1/" + std::to_string(proxy.port()) + ":" + file, server->user,
              server->password);

    proxy.delayReplies(150);
    const auto slowStart = Clock::now();
    int queries = 0;
    while (Clock::now() - slowStart < 1500ms) {
        s.query("SELECT 1 FROM RDB$DATABASE");
        ++queries;
    }
    EXPECT_TRUE(s.connected());
    EXPECT_FALSE(s.callTimedOut());
    EXPECT_GE(queries, 2) << "each query should take several slow replies";

    proxy.delayReplies(0);
    proxy.freeze();
    const auto start = Clock::now();
    try {
        s.query("SELECT 1 FROM RDB$DATABASE");
        FAIL() << "a query went through a server that does not answer";
    } catch (const FbError& e) {
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 1000ms);
        EXPECT_LT(took, 2000ms);
        EXPECT_EQ(std::string(e.what()).rfind(CallTimedOutMessage(1000ms), 0), 0u) << e.what();
        EXPECT_TRUE(s.callTimedOut());
    }
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(disconnects, 1);
}

}  // namespace
}  // namespace ats::db
