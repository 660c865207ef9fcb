// A server that stops answering (stopped by SIGSTOP) must not hold the tool:
// a time limit and SIGTERM each end it within seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fb_test_support.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using Clock = std::chrono::steady_clock;
using test::readFileBytes;
using test::runProgram;
using test::TempDir;

TEST(Interrupt, AFrozenServerHoldsTheToolNoLongerThanAskedOrUntilSigterm) {
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
        GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
    TempDir dir;
    test::PrivateServer server(dir / "server");
    ASSERT_TRUE(server.started());
    std::filesystem::create_directories(dir / "db");
    std::filesystem::permissions(dir / "db", std::filesystem::perms::all);
    const std::string remote = server.login().prefix + ":" + (dir / "db" / "x.fdb").string();
    const std::vector<std::string> login = {"--user", server.login().user, "--password-file",
                                            server.passwordFile().string()};
    auto args = [&](std::vector<std::string> head) {
        head.insert(head.end(), login.begin(), login.end());
        return head;
    };
    auto r = runProgram("ats-config", args({"db", "create", remote}));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    server.freeze();
    // A time limit ends the command with exit code 1 and says why, within a
    // second of the limit.
    auto start = Clock::now();
    r = runProgram("ats-config", args({"db", "list", remote, "--timeout", "2"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("превышено время ожидания (2 с)"), std::string::npos) << r.err;
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    // SIGTERM ends a command without a limit: 143.
    const std::string program = std::string(ATS_BIN_DIR) + "/ats-config";
    std::vector<std::string> argv = args({program, "db", "list", remote});
    const pid_t pid = test::spawnProgram(argv, (dir / "err").string());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    start = Clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool ended = Clock::now() - start < std::chrono::seconds(10);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the tool ignored SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    EXPECT_NE(readFileBytes(dir / "err").find("SIGTERM"), std::string::npos);

    // Once the server answers again, so does the tool.
    server.thaw();
    r = runProgram("ats-config", args({"db", "list", remote, "--timeout", "20"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace ats
