// A crash of the database engine (a corrupt file can cause one) ends the
// tool by its signal, but never silently: one line names the operation and
// the database, and the log has both from before the call.
#include "cli/engine_crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "config/cp1251.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::readFileBytes;
using test::runProgram;
using test::TempDir;

// True when some log file of the tool holds `text`.
bool loggedSomewhere(const std::string& text) {
    const std::filesystem::path logs = std::filesystem::path(ATS_BIN_DIR) / "Logs";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(logs, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && readFileBytes(it->path()).find(text) != std::string::npos)
            return true;
    return false;
}

// The signal arrives while the tool waits inside the client for a server
// that does not answer: the same handler runs as for a crash of the engine.
TEST(EngineCrash, ASignalInsideADatabaseCallIsReportedWithItsOperationAndDatabase) {
    if (std::getenv("ATS_FB_TEST_DIR") == nullptr)
        GTEST_SKIP() << "no loopback server here (ATS_FB_TEST_DIR unset)";
    TempDir dir;
    test::PrivateServer server(dir / "server");
    ASSERT_TRUE(server.started());
    const std::string remote = server.login().prefix + ":" + (dir / "x.fdb").string();
    server.freeze();
    const std::string program = std::string(ATS_BIN_DIR) + "/ats-config";
    for (const int sig : {SIGSEGV, SIGBUS}) {
        std::vector<std::string> argv = {program,
                                         "db",
                                         "list",
                                         remote,
                                         "--user",
                                         server.login().user,
                                         "--password-file",
                                         server.passwordFile().string()};
        const pid_t pid = test::spawnProgram(argv, (dir / "err").string());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        const std::string err = readFileBytes(dir / "err");
        EXPECT_NE(err.find(cli::EngineCrashLine(sig == SIGBUS ? "SIGBUS" : "SIGSEGV", "подключение",
                                                remote) +
                           "\n"),
                  std::string::npos)
            << err;
    }
    server.thaw();
    EXPECT_TRUE(loggedSomewhere(cp1251::FromUtf8("БД: подключение \"" + remote + "\"")));
}

// Database files with flipped bytes: whatever the engine makes of them, the
// tool ends with a message, and where the engine itself crashed, with the
// crash line. Few rounds here; ATS_FLIP_ROUNDS asks for more.
TEST(EngineCrash, FlippedDatabaseBytesNeverEndTheToolSilently) {
    test::PrepareEmbeddedFirebird();
    TempDir dir;
    const auto good = dir / "good.fdb";
    {
        auto db = test::CreateDatabaseAtRelease(good, test::kRequiredRelease);
        test::QueryRows(db, "SELECT * FROM SP_SETDATABYID('o1', 2, ?)",
                        {test::Arg::blob("[Incoming_1]\r\nName=a\r\n")});
    }
    const std::string original = readFileBytes(good);
    int rounds = 6;
    if (const char* asked = std::getenv("ATS_FLIP_ROUNDS")) rounds = std::atoi(asked);
    std::mt19937 random(2024);
    int crashes = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = original;
        // The header page stays: past it is where the engine trusts the file.
        for (int k = 0; k < 64; ++k) {
            const std::size_t at = 4096 + random() % (bytes.size() - 4096);
            bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
        }
        const auto file = dir / ("flipped" + std::to_string(round) + ".fdb");
        test::writeFileBytes(file, bytes);
        const auto r =
            runProgram("ats-config", {"db", "get", file.string(), "o1", "--timeout", "30"});
        if (r.exitCode >= 128) {
            ++crashes;
            EXPECT_NE(r.err.find("аварийное завершение ядра БД"), std::string::npos)
                << "round " << round << ", exit " << r.exitCode << ": " << r.err;
            EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
        } else if (r.exitCode != 0) {
            EXPECT_FALSE(r.err.empty()) << "round " << round << " failed without a word";
        } else {
            // Success hands back the text that was stored, or nothing.
            EXPECT_EQ(r.out, "[Incoming_1]\r\nName=a\r\n") << "round " << round;
        }
        std::filesystem::remove(file);
    }
    RecordProperty("engine crashes", crashes);
}

}  // namespace
}  // namespace ats
