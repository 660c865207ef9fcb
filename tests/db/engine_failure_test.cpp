// The common failures of the database engine, provoked for real, read as the
// administrator reads them: a Russian sentence of what went wrong on the
// first line, the engine's own text after it.

#include "db/engine_failure.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ibase.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "db/engine_folder.h"
#include "db/firebird.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The error text of `attempt`, which must fail with FbError.
std::string FailureText(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const db::FbError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

// A port on the loopback address where nothing listens: taken from the
// system and given back at once.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// An engine folder like the program's, linking to the same message file and
// character sets, with other settings of its own.
fs::path EngineFolderWith(const fs::path& folder, const std::string& settings) {
    const fs::path program = fs::path(ATS_BIN_DIR).parent_path() / "lib/atspellar/firebird";
    fs::create_directories(folder / "intl");
    test::writeFileBytes(folder / "firebird.conf", settings);
    fs::create_symlink(fs::canonical(program / "firebird.msg"), folder / "firebird.msg");
    fs::create_symlink(fs::canonical(program / "intl/libfbintl.so"), folder / "intl/libfbintl.so");
    return folder;
}

class EngineFailure : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        db_ = (dir_ / "office.fdb").string();
    }

    TempDir dir_;
    std::string db_;

public:
    // The failures of the table, each returning the text the administrator
    // reads (nothing, with the reason, where it cannot be provoked here).

    std::optional<std::string> missingFile(std::string&) {
        return FailureText([&] {
            db::Database::attach((dir_ / "nowhere" / "office.fdb").string(), test::kEmbeddedUser,
                                 test::kEmbeddedPassword);
        });
    }

    std::optional<std::string> missingFileInAFolderThatExists(std::string&) {
        return FailureText([&] {
            db::Database::attach((dir_ / "нет.fdb").string(), test::kEmbeddedUser,
                                 test::kEmbeddedPassword);
        });
    }

    // The same two through a server, which sends the reason as its words,
    // not as the system's number.
    std::optional<std::string> missingFileOnServer(std::string& whyNot) {
        const auto server = test::FindLoopbackServer(whyNot);
        if (!server) return std::nullopt;
        return FailureText([&] {
            db::Database::attach(server->prefix + ":" + (dir_ / "нет.fdb").string(), server->user,
                                 server->password);
        });
    }

    std::optional<std::string> missingFolderOnServer(std::string& whyNot) {
        const auto server = test::FindLoopbackServer(whyNot);
        if (!server) return std::nullopt;
        return FailureText([&] {
            db::Database::attach(server->prefix + ":" + (dir_ / "nowhere" / "office.fdb").string(),
                                 server->user, server->password);
        });
    }

    std::optional<std::string> wrongPassword(std::string& whyNot) {
        const auto server = test::FindLoopbackServer(whyNot);
        if (!server) return std::nullopt;
        { test::CreateDatabaseAtRelease(db_, test::kRequiredRelease); }
        return FailureText([&] {
            db::Database::attach(server->prefix + ":" + db_, server->user, server->password + "x");
        });
    }

    std::optional<std::string> noServer(std::string& whyNot) {
        const int port = ClosedPort();
        if (port < 0) {
            whyNot = "no port to be had on 127.0.0.1";
            return std::nullopt;
        }
        return FailureText([&] {
            db::Database::attach("127.0.0.1/" + std::to_string(port) + ":" + db_, "SYSDBA", "x", 5);
        });
    }

    // Another program whose engine takes the file for itself alone (the
    // engine's default, Super): the tool run with such a folder, waiting
    // for the exchange with its connection open.
    std::optional<std::string> heldAlone(std::string& whyNot) {
        {
            auto db = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease);
            test::QueryRows(db, "SELECT * FROM SP_SETDATABYID('held', 2, '[Common]')");
        }
        const fs::path alone = EngineFolderWith(dir_ / "alone", "ServerMode = Super\n");
        for (int attempt = 0; attempt < 20; ++attempt) {
            pid_t holder;
            {
                test::ScopedEnv engine("FIREBIRD", alone.string());
                holder = test::spawnProgram(
                    {std::string(ATS_BIN_DIR) + "/ats-config", "db", "wait", db_, "held", "60"},
                    (dir_ / "holder.err").string());
            }
            if (holder < 0) {
                whyNot = "the holding tool did not start";
                return std::nullopt;
            }
            std::optional<std::string> text;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!text && std::chrono::steady_clock::now() < until) {
                int status = 0;
                // The holder lost the race for the file to a look of ours: again.
                if (::waitpid(holder, &status, WNOHANG) == holder) break;
                try {
                    db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } catch (const db::FbError& e) {
                    text = e.what();
                }
            }
            if (text) {
                ::kill(holder, SIGTERM);
                ::waitpid(holder, nullptr, 0);
                return text;
            }
        }
        whyNot =
            "the holding tool never held the file: " + test::readFileBytes(dir_ / "holder.err");
        return std::nullopt;
    }

    // A row another session is changing, in an unfinished transaction.
    std::optional<std::string> rowHeld(std::string&) {
        auto theirs = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease);
        test::QueryRows(theirs, "SELECT * FROM SP_SETDATABYID('o1', 2, '[Common]')");
        db::Transaction held(theirs);
        db::ExecuteStatement(held, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED=0 WHERE PKEY='o1'");
        auto mine = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
        return FailureText([&] {
            test::QueryRows(mine, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED=1 WHERE PKEY='o1'");
        });
    }

    // No engine that opens local files (as without the engine's package):
    // the tool, with a folder that allows the network client alone, reports
    // it as the administrator reads it.
    std::optional<std::string> noEngine(std::string&) {
        { test::CreateDatabaseAtRelease(db_, test::kRequiredRelease); }
        const fs::path remoteOnly = EngineFolderWith(dir_ / "remote", "Providers = Remote\n");
        test::ScopedEnv engine("FIREBIRD", remoteOnly.string());
        const auto r = test::runProgram("ats-config", {"db", "list", db_});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::string prefix = "ats-config db: ";
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        return r.err.substr(std::min(prefix.size(), r.err.size()));
    }
};

struct FailureCase {
    const char* name;
    std::optional<std::string> (EngineFailure::*provoke)(std::string& whyNot);
    const char* sentence;
    const char* engineSays;  ///< a piece of the engine's own text that must stay
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineFailures : public EngineFailure, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailures, ARussianSentenceComesBeforeTheEnginesText) {
    const FailureCase& c = GetParam();
    std::string whyNot;
    const std::optional<std::string> text = (this->*c.provoke)(whyNot);
    if (!text) GTEST_SKIP() << whyNot;
    const std::string first = std::string(c.sentence) + "\r\n";
    ASSERT_EQ(text->rfind(first, 0), 0u) << *text;
    const std::string engine = text->substr(first.size());
    EXPECT_NE(engine.find(c.engineSays), std::string::npos) << *text;
    // One sentence, not one per line of the engine's text.
    EXPECT_EQ(engine.find(c.sentence), std::string::npos) << *text;
}

INSTANTIATE_TEST_SUITE_P(
    Common, EngineFailures,
    ::testing::Values(
        FailureCase{"MissingFile", &EngineFailure::missingFile,
                    "Файл БД не найден: проверьте путь в строке подключения.", "nowhere"},
        FailureCase{"MissingFileInAFolderThatExists",
                    &EngineFailure::missingFileInAFolderThatExists,
                    "Файл БД не найден: проверьте путь в строке подключения.", "нет.fdb"},
        FailureCase{"MissingFileOnServer", &EngineFailure::missingFileOnServer,
                    "Файл БД не найден: проверьте путь в строке подключения.", "нет.fdb"},
        FailureCase{"MissingFolderOnServer", &EngineFailure::missingFolderOnServer,
                    "Файл БД не найден: проверьте путь в строке подключения.", "nowhere"},
        FailureCase{"WrongPassword", &EngineFailure::wrongPassword,
                    "Сервер БД не принял вход: неверное имя пользователя или пароль.", "password"},
        FailureCase{"NoServer", &EngineFailure::noServer,
                    "Нет соединения с сервером БД: по этому адресу и порту сервер не запущен или "
                    "недоступен.",
                    "127.0.0.1"},
        FailureCase{"HeldAloneByAnotherProgram", &EngineFailure::heldAlone,
                    "Файл БД занят другой программой, которая открыла его только для себя; "
                    "закройте её или подключайтесь к файлу через сервер БД.",
                    "office.fdb"},
        FailureCase{"RowHeldByAnotherSession", &EngineFailure::rowHeld,
                    "Данные в БД в этот момент заняты другим сеансом; повторите попытку позже.",
                    "conflict"},
        FailureCase{"NoEngineForLocalFiles", &EngineFailure::noEngine,
                    "БД недоступна: нет ядра Firebird, которое могло бы её открыть (для файла на "
                    "этом компьютере нужен пакет firebird3.0-server-core).",
                    "unavailable database"}),
    [](const auto& p) { return std::string(p.param.name); });

// A failure that is none of the common ones keeps the engine's text alone.
TEST_F(EngineFailure, OtherFailuresKeepTheEnginesTextAlone) {
    auto db = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease);
    const std::string text =
        FailureText([&] { test::QueryRows(db, "SELECT NO_SUCH_COLUMN FROM RDB$DATABASE"); });
    EXPECT_EQ(text.rfind("Dynamic SQL Error", 0), 0u) << text;
}

// A server names the system's reason for a failed file operation in its C
// library's words; those words give the number back, and nothing else does.
TEST(SystemErrorNamedBy, TheServersWordsForTheReasonsToldApart) {
    const struct {
        const char* text;
        int number;
    } cases[] = {
        {"No such file or directory", ENOENT},
        {"Not a directory", ENOTDIR},
        {"Permission denied", EACCES},
        {"Operation not permitted", EPERM},
        {"Read-only file system", EROFS},
        // A server with a catalogue of another language, a near miss, none.
        {"Нет такого файла или каталога", 0},
        {"No such file or directory ", 0},
        {"Is a directory", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(db::SystemErrorNamedBy(c.text), c.number) << c.text;
}

// What cannot be provoked here (the servers of the tests run as the user who
// owns the files) read from the codes a failure carries, as the engine gives
// them; and the file held where this program has no engine configuration of
// its own (its process made that choice before main).
TEST(EngineFailureSentence, ReasonsAServerGivesAndAProgramWithoutItsConfiguration) {
    db::EngineFolderChoice none;
    none.passedOver.push_back(
        {"/opt/x/lib/atspellar/firebird", db::EngineFolderChoice::Refusal::Missing});
    db::EngineFolderChoice own;
    own.source = db::EngineFolderChoice::Source::Program;
    own.folder = "/usr/lib/atspellar/firebird";
    const std::vector<long> open = {isc_io_error, isc_io_open_err};
    const std::vector<long> held = {isc_io_error, isc_already_opened};
    const std::string heldAlone =
        "Файл БД занят другой программой, которая открыла его только для себя; закройте её или "
        "подключайтесь к файлу через сервер БД.";
    const struct {
        const char* name;
        std::vector<long> codes;
        int systemError;
        const db::EngineFolderChoice* engine;
        std::optional<std::string> sentence;
    } cases[] = {
        {"server without rights", open, db::SystemErrorNamedBy("Permission denied"), nullptr,
         "Нет прав на доступ к файлу БД."},
        {"server reason in other words", open, 0, nullptr,
         "Файл БД не удалось открыть: проверьте путь в строке подключения и права на этот "
         "файл."},
        {"other open failure here", open, EISDIR, nullptr, std::nullopt},
        {"a read that failed", {isc_io_error, isc_io_read_err}, 0, nullptr, std::nullopt},
        {"held, own configuration", held, 0, &own, heldAlone},
        {"held, FIREBIRD's", held, 0, nullptr, heldAlone},
        {"held, no configuration", held, 0, &none, db::MissingEngineFolderSentence(none)},
        // Without its configuration, a missing file is still a missing file.
        {"missing, no configuration", open, ENOENT, &none,
         "Файл БД не найден: проверьте путь в строке подключения."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::EngineFailureSentence(c.codes, c.systemError, c.engine), c.sentence)
            << c.name;
    // The administrator learns where the program looked and what to do.
    const std::string missing = *db::MissingEngineFolderSentence(none);
    EXPECT_EQ(missing.rfind("Файл БД открыт другой программой, а эта программа может открыть его "
                            "только для себя",
                            0),
              0u)
        << missing;
    EXPECT_NE(missing.find("/opt/x/lib/atspellar/firebird"), std::string::npos) << missing;
}

}  // namespace
}  // namespace ats
