// Several programs on one database file opened by its bare path: the engine
// of the program's own configuration shares the file, so a script stores and
// reads while another program holds its connection, and the checks against
// lost updates hold between the processes as they do over a server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::fixturePath;
using test::readFileBytes;
using test::TempDir;

class SharedFile : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();  // the tools inherit the lock folder
        db_ = (dir_ / "office.fdb").string();
        test::CreateDatabaseAtRelease(db_, test::kRequiredRelease);
    }
    void TearDown() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGTERM);
            ::waitpid(holder_, nullptr, 0);
        }
    }

    db::Database attach() {
        return db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
    }

    test::ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), "db");
        return test::runProgram("ats-config", args);
    }

    /// Starts a tool that keeps its connection to the file open, waiting for
    /// the exchange to take "waiting", and returns once the engine lists its
    /// attachment.
    void HoldWithAnotherTool() {
        {
            auto db = attach();
            test::QueryRows(db, "SELECT * FROM SP_SETDATABYID('waiting', 2, '[Common]')");
        }
        holder_ = test::spawnProgram(
            {std::string(ATS_BIN_DIR) + "/ats-config", "db", "wait", db_, "waiting", "60"},
            (dir_ / "holder.err").string());
        ASSERT_GT(holder_, 0);
        auto db = attach();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (test::QueryRows(db, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SERVER_PID = ?",
                                {test::Arg::num(holder_)}) == "1")
                return;
            ASSERT_EQ(::waitpid(holder_, nullptr, WNOHANG), 0)
                << "the holding tool ended: " << readFileBytes(dir_ / "holder.err");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the holding tool never attached";
    }

    /// The holder still runs, then ends with 0 once the exchange (a third
    /// program) takes its text: it was connected throughout.
    void HolderSawTheExchange() {
        ASSERT_EQ(::waitpid(holder_, nullptr, WNOHANG), 0) << readFileBytes(dir_ / "holder.err");
        {
            auto exchange = attach();
            test::TakeAsTheExchange(exchange, "waiting");
        }
        int status = 0;
        ASSERT_EQ(::waitpid(holder_, &status, 0), holder_);
        holder_ = -1;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << readFileBytes(dir_ / "holder.err");
    }

    TempDir dir_;
    std::string db_;
    pid_t holder_ = -1;
};

TEST_F(SharedFile, AToolStoresAndReadsWhileAnotherHoldsTheFile) {
    HoldWithAnotherTool();
    const std::string file = fixturePath("config/writer_in.def").string();
    auto r = tool({"put", db_, "Офис 1", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = tool({"get", db_, "Офис 1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, readFileBytes(file));
    EXPECT_EQ(tool({"list", db_}).out, "waiting\nОфис 1\n");
    HolderSawTheExchange();
}

TEST_F(SharedFile, ConditionalStoresRefuseStaleAndHeldRowsBetweenProcesses) {
    HoldWithAnotherTool();
    const std::string a = fixturePath("config/writer_in.def").string();
    const std::string b = fixturePath("config/writer_out.def").string();
    ASSERT_EQ(tool({"put", db_, "o1", a, "--if-absent"}).exitCode, 0);
    EXPECT_EQ(tool({"put", db_, "o1", b, "--if-absent"}).exitCode, 3);

    const std::string base = (dir_ / "base.def").string();
    test::writeFileBytes(base, tool({"get", db_, "o1"}).out);
    ASSERT_EQ(tool({"put", db_, "o1", b, "--if-stored", base}).exitCode, 0);
    // Another change made from the same base would lose b: refused.
    auto r = tool({"put", db_, "o1", a, "--if-stored", base});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(tool({"get", db_, "o1"}).out, readFileBytes(b));

    // This process holds the row in an unfinished change.
    auto mine = attach();
    {
        db::Transaction held(mine);
        db::ExecuteStatement(held, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED=0 WHERE PKEY='o1'");
        test::writeFileBytes(base, readFileBytes(b));
        r = tool({"put", db_, "o1", a, "--if-stored", base});
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("ничего не сохранено"), std::string::npos) << r.err;
        r = tool({"put", db_, "o1", a});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("заняты другим сеансом"), std::string::npos) << r.err;
        held.commit();
    }
    EXPECT_EQ(test::QueryRows(mine, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='o1'"),
              readFileBytes(b));
    HolderSawTheExchange();
}

// Two scripts storing under one identifier at the same moment, each by the
// file's bare path: one wins whole, the other is told with exit 3.
TEST_F(SharedFile, TwoToolsRacingForOneIdentifierNeverBothWin) {
    const std::array<std::string, 2> texts = {"[Incoming_1]\r\nName=A\r\n",
                                              "[Incoming_1]\r\nName=B\r\n"};
    const std::array<std::string, 2> files = {(dir_ / "a.def").string(), (dir_ / "b.def").string()};
    for (std::size_t i = 0; i < 2; ++i) test::writeFileBytes(files[i], texts[i]);
    auto db = attach();
    for (int round = 0; round < 4; ++round) {
        const std::string id = "race-" + std::to_string(round);
        std::array<pid_t, 2> pid{};
        for (std::size_t i = 0; i < 2; ++i)
            pid[i] = test::spawnProgram({std::string(ATS_BIN_DIR) + "/ats-config", "db", "put", db_,
                                         id, files[i], "--if-absent"},
                                        (dir_ / ("err" + std::to_string(i))).string());
        std::array<int, 2> code{};
        for (std::size_t i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid[i], &status, 0), pid[i]);
            code[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::array<int, 2> sorted = code;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::array<int, 2>{0, 3}))
            << id << ": " << readFileBytes(dir_ / "err0") << readFileBytes(dir_ / "err1");
        const std::size_t winner = code[0] == 0 ? 0 : 1;
        EXPECT_EQ(test::QueryRows(db, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=?",
                                  {test::Arg::str(id)}),
                  texts[winner])
            << id;
    }
}

}  // namespace
}  // namespace ats
