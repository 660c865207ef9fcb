/*
 * Tests the log that offers each record to a client library loaded at run time and writes it to an
 * hourly file when the library is absent or refuses, and then the process-wide log built on top. A
 * test library is copied beside the pretended program; it notes its calls in calls.txt and is
 * steered by environment variables. Tests therefore set the variables and install the library
 * first, create the log, write, and usually destroy the log before reading the calls, so that the
 * closing Finalize is included.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_test_clock.h"
#include "log/ulog.h"
#include "support/temp_dir.h"

namespace ats::log {
namespace {

namespace fs = std::filesystem;
using ats::test::readFileBytes;
using ats::test::TempDir;
using ats::test::writeFileBytes;
using test::ManualClock;

using Call = std::vector<std::string>;

constexpr LocalTime kNoon{2008, 3, 14, 12, 0, 0, 0};  // 39521.5 as a date-time value
constexpr const char* kHourFile = "Logs/2008_03_14/12_atspellar.log";

bool IsLoaded(const fs::path& library) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process and never loads
    // it. A successful call still adds a reference, which must be given back or the library would
    // stay loaded.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    ::dlclose(handle);
    return true;
}

// A program folder in a temporary folder, with a copy of the test client
// library beside the "executable", and the library's record of calls.
class ClientLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VEXLO_TEST_RECORD", (dir_ / "calls.txt").c_str(), 1);
        // Clears settings inherited from the environment, so each test starts with the library's
        // default answers.
        for (const char* name :
             {"VEXLO_TEST_REFUSE", "VEXLO_TEST_INIT_RESULT", "VEXLO_TEST_ACCEPT"})
            ::unsetenv(name);
    }
    void TearDown() override {
        // The process-wide log would otherwise live on into the next test, still pointing at this
        // test's deleted folder. Freeing is harmless when no log exists.
        FreeAppLog();
        ::unsetenv("VEXLO_TEST_RECORD");
        for (const char* name :
             {"VEXLO_TEST_REFUSE", "VEXLO_TEST_INIT_RESULT", "VEXLO_TEST_ACCEPT"})
            ::unsetenv(name);
    }

    // The copy takes the name the log looks for, whichever build is passed in. Overwriting lets
    // the table-driven tests install anew for each case.
    void InstallLibrary(const char* built = ATS_TEST_VEXLO) {
        fs::copy_file(built, Library(), fs::copy_options::overwrite_existing);
    }
    fs::path Library() const { return dir_ / "Vexlo.dll"; }
    // The two names come back as the third and fourth fields of a recorded message; the folder is
    // the one InstallLibrary copies into.
    LogIdentity Identity() const { return {"atspellar", "atspellar", dir_.path()}; }
    std::string Format() const { return LogNameFormatIn(dir_.path() / "Logs", "atspellar"); }

    // Splits the record into one Call per line, with the entry point's name first and its
    // arguments after it. No file means that nothing was called.
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        if (!fs::exists(dir_ / "calls.txt")) return calls;
        std::istringstream in(readFileBytes(dir_ / "calls.txt"));
        std::string line;
        while (std::getline(in, line)) {
            Call call;
            std::size_t start = 0;
            for (;;) {
                const std::size_t tab = line.find('\t', start);
                // On the last field tab is npos, and substr then stops at the end of the line. Two
                // tabs in a row give an empty field, so an empty prefix keeps its place among the
                // arguments.
                call.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            calls.push_back(call);
        }
        return calls;
    }
    // The marker keeps a missing file distinct from an empty one in comparisons.
    std::string HourFile() const {
        return fs::exists(dir_ / kHourFile) ? readFileBytes(dir_ / kHourFile) : "<no file>";
    }

    TempDir dir_;
    ManualClock clock_{kNoon};
};

TEST_F(ClientLibraryTest, LibraryReceivesTheArgumentsInOrder) {
    InstallLibrary();
    enum class Op { Line, Prefixed, Raw, PrefixedRaw };
    struct Case {
        const char* name;
        Op op;
        const char* prefix;
        Call expected;
    };
    // Raw records are marked by time 0 in place of the clock's value; the prefix travels as an
    // argument of its own and is not merged into the text.
    const Case cases[] = {
        {"time-stamped",
         Op::Line,
         "",
         {"Message", "39521.5", "atspellar", "atspellar", "", "hello"}},
        {"prefixed",
         Op::Prefixed,
         "P",
         {"Message", "39521.5", "atspellar", "atspellar", "P", "hello"}},
        {"raw: time 0", Op::Raw, "", {"Message", "0", "atspellar", "atspellar", "", "hello"}},
        {"prefixed raw",
         Op::PrefixedRaw,
         "Q",
         {"Message", "0", "atspellar", "atspellar", "Q", "hello"}},
    };
    {
        // The enclosing block ends the log's life before the calls are read, which is what puts
        // Finalize at the end of the list.
        tUniLog log(Format(), "host=log-server;level=2", clock_.AsClock(), Identity());
        ASSERT_TRUE(log.UsesClientLibrary());
        // Before the first record, LastResult holds the library's answer to the initialisation.
        EXPECT_TRUE(log.LastResult());
        for (const Case& c : cases) {
            bool ok = false;
            switch (c.op) {
                case Op::Line:
                    ok = log.WriteLine("hello");
                    break;
                case Op::Prefixed:
                    ok = log.WritePrefixedLine("hello", c.prefix);
                    break;
                case Op::Raw:
                    ok = log.WriteRawLine("hello");
                    break;
                case Op::PrefixedRaw:
                    ok = log.WritePrefixedRawLine("hello", c.prefix);
                    break;
            }
            EXPECT_TRUE(ok) << c.name;
        }
    }
    const std::vector<Call> calls = Calls();
    // The two extra calls are Initialize and Finalize.
    ASSERT_EQ(calls.size(), 2 + std::size(cases));
    EXPECT_EQ(calls.front(), (Call{"Initialize", "host=log-server;level=2", "500"}));
    // Initialize takes index 0, so the message of case i is found at i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i + 1], cases[i].expected) << cases[i].name;
    EXPECT_EQ(calls.back(), Call{"Finalize"});
    EXPECT_FALSE(fs::exists(dir_ / "Logs")) << "delivered records must not reach a file";
}

TEST_F(ClientLibraryTest, TimeCarriesTheDateAndTheTimeOfDay) {
    InstallLibrary();
    clock_.Set({2008, 3, 14, 9, 15, 30, 250});
    {
        tUniLog log(Format(), "init", clock_.AsClock(), Identity());
        log.WriteLine("x");
    }
    const std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    // 09:15:30.250 is 33330.25 seconds, about 0.38577 of a day, on top of day 39521.
    const double expected = 39521.0 + (9 * 3600 + 15 * 60 + 30.25) / 86400.0;
    EXPECT_NEAR(std::strtod(calls[1][1].c_str(), nullptr), expected, 1e-9);
}

TEST_F(ClientLibraryTest, RefusedMessageAloneGoesToTheFile) {
    InstallLibrary();
    ::setenv("VEXLO_TEST_REFUSE", "refuse-me", 1);
    tUniLog log(Format(), "init", clock_.AsClock(), Identity());
    EXPECT_TRUE(log.WriteLine("one"));
    EXPECT_TRUE(log.LastResult());
    // The return value says that the record was kept somewhere, here in the file, while LastResult
    // says what the library answered. The two differ for a refused record.
    EXPECT_TRUE(log.WriteLine("refuse-me two"));
    EXPECT_FALSE(log.LastResult());
    // One refusal does not switch the log to files: the next record is offered to the library
    // again.
    EXPECT_TRUE(log.WriteLine("three"));
    EXPECT_TRUE(log.LastResult());
    EXPECT_TRUE(log.WritePrefixedRawLine("refuse-me raw", "P"));

    EXPECT_EQ(HourFile(), "12:00:00.000 refuse-me two\r\n");
    // The fallback honours the form of the call, so the prefix ends up in the file name and the
    // raw text gets no stamp.
    EXPECT_EQ(readFileBytes(dir_ / "Logs/2008_03_14/P_12_atspellar.log"), "refuse-me raw\r\n");
    EXPECT_EQ(Calls().size(), 5u);  // Initialize and four offers
}

TEST_F(ClientLibraryTest, ResultBytesAnyNonZeroIsTrue) {
    struct Case {
        const char* name;
        const char* initResult;
        const char* accept;
        bool lastResultAfterInit;
        bool toFile;
    };
    // The answers 2 and 255 catch a comparison with exactly 1. The first row shows that a failed
    // initialisation is only reported through LastResult; messages are still offered and can be
    // accepted.
    const Case cases[] = {
        {"initialisation refused: library used all the same", "0", "1", false, false},
        {"255 means true", "255", "255", true, false},
        {"2 means true", "2", "2", true, false},
        {"message answered 0 goes to the file", "1", "0", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's log was destroyed at the end of its round, so the library file is
        // not in use while it is overwritten.
        InstallLibrary();
        fs::remove_all(dir_ / "Logs");
        ::setenv("VEXLO_TEST_INIT_RESULT", c.initResult, 1);
        ::setenv("VEXLO_TEST_ACCEPT", c.accept, 1);
        tUniLog log(Format(), "init", clock_.AsClock(), Identity());
        EXPECT_TRUE(log.UsesClientLibrary());
        EXPECT_EQ(log.LastResult(), c.lastResultAfterInit);
        EXPECT_TRUE(log.WriteLine("message"));
        // After a message, LastResult is that message's answer and no longer the one from
        // initialisation.
        EXPECT_EQ(log.LastResult(), !c.toFile);
        EXPECT_EQ(HourFile(), c.toFile ? "12:00:00.000 message\r\n" : "<no file>");
    }
}

TEST_F(ClientLibraryTest, FinalizedAndUnloadedAtTheEnd) {
    InstallLibrary();
    {
        tUniLog log(Format(), "init", clock_.AsClock(), Identity());
        EXPECT_TRUE(IsLoaded(Library()));
        log.WriteLine("x");
    }
    // Checks that the log gave up its handle; a reference left behind would keep the library in
    // the process.
    EXPECT_FALSE(IsLoaded(Library()));
    const std::vector<Call> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), Call{"Finalize"});
}

TEST_F(ClientLibraryTest, FilesOnlyWhenTheLibraryIsNotUsable) {
    struct Case {
        const char* name;
        const char* install;  // null: no library beside the program
        const char* initString;
    };
    // The partial library can be loaded but lacks one entry point. It has to be rejected as a
    // whole, before Initialize is called, since it could never be finalized.
    const Case cases[] = {
        {"empty initialisation string", ATS_TEST_VEXLO, ""},
        {"library missing", nullptr, "init"},
        {"library without DLL_Finalize", ATS_TEST_VEXLO_PARTIAL, "init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the copy from the case before, or the "library missing" row would find one.
        fs::remove(Library());
        fs::remove_all(dir_ / "Logs");
        if (c.install) InstallLibrary(c.install);
        {
            tUniLog log(Format(), c.initString, clock_.AsClock(), Identity());
            EXPECT_FALSE(log.UsesClientLibrary());
            EXPECT_FALSE(log.LastResult());
            // Checked while the log is still alive, so a rejected library must already have been
            // let go and not merely at destruction.
            EXPECT_FALSE(IsLoaded(Library()));
            EXPECT_TRUE(log.WriteLine("to the file"));
        }
        EXPECT_EQ(HourFile(), "12:00:00.000 to the file\r\n");
        EXPECT_TRUE(Calls().empty()) << "no entry point may be called";
    }
}

TEST_F(ClientLibraryTest, LoadClientLibraryTriesTheNameThenTheProgramFolder) {
    InstallLibrary();
    // The bare name is found through the program folder; the next call gives a full path and needs
    // no folder, so a nonexistent one does no harm.
    EXPECT_TRUE(LoadClientLibrary("Vexlo.dll", dir_.path()));
    EXPECT_TRUE(LoadClientLibrary(Library().string(), "/nonexistent"));
    // The library does exist in dir_, but only the given folder is tried for a bare name.
    EXPECT_FALSE(LoadClientLibrary("Vexlo.dll", dir_ / "elsewhere"));
    // A name with a folder part is not looked for beside the program.
    EXPECT_FALSE(LoadClientLibrary("sub/Vexlo.dll", dir_.path()));
    EXPECT_FALSE(LoadClientLibrary("", dir_.path()));
    LibraryHandle handle = LoadClientLibrary("Vexlo.dll", dir_.path());
    EXPECT_NE(handle.Symbol("DLL_MessageToLogServer"), nullptr);
    // An unknown entry yields null, which is how a partial library can be recognised.
    EXPECT_EQ(handle.Symbol("NoSuchEntry"), nullptr);
    handle.Reset();
    // This also shows that the temporary handles above were released, because any one left open
    // would keep the library loaded after Reset.
    EXPECT_FALSE(IsLoaded(Library()));
}

// ------------------------------------------------------------- AppLog

class AppLogTest : public ClientLibraryTest {
protected:
    // A program file "name" in the temporary folder (it need not exist).
    AppLogOptions Program(const std::string& name) const { return {dir_ / name, clock_.AsClock()}; }
};

TEST_F(AppLogTest, NoLogBeforeCreationOrAfterFreeing) {
    EXPECT_EQ(AppLog(), nullptr);
    EXPECT_FALSE(LogMessage("nowhere"));
    CreateAppLog(Program("atspellar"));
    tUniLog* first = AppLog();
    ASSERT_NE(first, nullptr);
    // The second creation names another program, yet the first log stays in place until it is
    // freed.
    CreateAppLog(Program("other"));
    EXPECT_EQ(AppLog(), first) << "a second creation changes nothing";
    FreeAppLog();
    EXPECT_EQ(AppLog(), nullptr);
    EXPECT_FALSE(LogMessage("nowhere"));
    // Freeing twice is allowed.
    FreeAppLog();
}

TEST_F(AppLogTest, ProgramWithoutAFileNameGetsNoLog) {
    // The root path has a folder but no file name, so there is no module name to build a log from.
    CreateAppLog({"/", clock_.AsClock()});
    EXPECT_EQ(AppLog(), nullptr);
    EXPECT_FALSE(LogMessage("nowhere"));
}

TEST_F(AppLogTest, DebugEntryNamedAfterTheModuleChoosesTheClient) {
    struct Case {
        const char* name;
        const char* program;
        std::string settings;
        const char* expectedInit;  // null: no library, records go to the file
    };
    // In the quoted row, section and key match regardless of case, blanks around key and value are
    // dropped, the quotes are removed, and the first matching key in the first matching section
    // wins. In the last row the key is the name the program was started under, so the atspellar
    // entry is ignored.
    const Case cases[] = {
        {"no settings file", "atspellar", "", nullptr},
        {"no Debug entry", "atspellar", "[Debug]\r\nother=x\r\n", nullptr},
        {"empty Debug entry", "atspellar", "[Debug]\r\natspellar=\r\n", nullptr},
        {"entry read with the private-profile rules", "atspellar",
         "[DEBUG]\r\n ATSPELLAR =  \"quoted init\" \r\natspellar=second key\r\n"
         "[Debug]\r\natspellar=second section\r\n",
         "quoted init"},
        {"program started under another name", "renamed",
         "[Debug]\r\natspellar=not mine\r\nrenamed=mine\r\n", "mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallLibrary();
        // Starts the record afresh, since the checks below count on exactly three calls for one
        // case.
        fs::remove(dir_ / "calls.txt");
        fs::remove_all(dir_ / "Logs");
        const fs::path settings = dir_ / (std::string(c.program) + ".ini");
        fs::remove(settings);
        // An empty string in the table stands for no settings file at all, not for an empty one.
        if (!c.settings.empty()) writeFileBytes(settings, c.settings);

        CreateAppLog(Program(c.program));
        ASSERT_NE(AppLog(), nullptr);
        EXPECT_EQ(ExeFileName(), c.program);
        EXPECT_EQ(ModuleFileName(), c.program);
        EXPECT_EQ(ReadLogServerSetting(), c.expectedInit ? c.expectedInit : "");
        EXPECT_TRUE(LogMessage("hello"));
        // Freed before the calls are read, so that Finalize has been recorded.
        FreeAppLog();

        const std::vector<Call> calls = Calls();
        const std::string hourFile = std::string("Logs/2008_03_14/12_") + c.program + ".log";
        if (c.expectedInit) {
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[0], (Call{"Initialize", c.expectedInit, "500"}));
            EXPECT_EQ(calls[1], (Call{"Message", "39521.5", c.program, c.program, "", "hello"}));
            EXPECT_EQ(calls[2], Call{"Finalize"});
            EXPECT_FALSE(fs::exists(dir_ / hourFile));
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(readFileBytes(dir_ / hourFile), "12:00:00.000 hello\r\n");
        }
        EXPECT_FALSE(IsLoaded(Library()));
    }
}

TEST_F(AppLogTest, UnwritableProgramFolderLosesRecordsAndTheProgramRunsOn) {
    writeFileBytes(dir_ / "Logs", "not a folder");
    CreateAppLog(Program("atspellar"));
    ASSERT_NE(AppLog(), nullptr);
    // LogMessage answers true as soon as a log exists, even if the record is lost. Only the log's
    // own WriteLine reports the failure.
    EXPECT_TRUE(LogMessage("lost"));
    EXPECT_FALSE(AppLog()->WriteLine("lost"));
    EXPECT_EQ(readFileBytes(dir_ / "Logs"), "not a folder");
    fs::remove(dir_ / "Logs");
    EXPECT_TRUE(LogMessage("kept"));
    EXPECT_EQ(HourFile(), "12:00:00.000 kept\r\n");
}

TEST_F(AppLogTest, ProgramWhoseFolderIsNotWritableLogsIntoTheUsersStateFolder) {
    // Stand-ins for the user's folders; the program's own folder does not
    // exist, so it cannot take files.
    const fs::path config = dir_ / "config";
    const fs::path state = dir_ / "state";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    InstallLibrary();
    // A decoy with a usable entry: if it were read, ReadLogServerSetting below would return its
    // text.
    writeFileBytes(dir_ / "atspellar.ini", "[Debug]\r\natspellar=beside, not read\r\n");
    fs::create_directories(config / "atspellar");
    // The empty entry keeps the client library out, so the record has to appear in a file under
    // the state folder.
    writeFileBytes(config / "atspellar/atspellar.ini", "[Debug]\r\natspellar=\r\n");

    // The folders are chosen at creation, so the variables can be unset before the first record.
    // Doing it ahead of the assertion keeps them from leaking into later tests when it fails.
    CreateAppLog({dir_ / "gone" / "atspellar", clock_.AsClock()});
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_NE(AppLog(), nullptr);
    EXPECT_EQ(ReadLogServerSetting(), "");
    EXPECT_TRUE(LogMessage("installed"));
    FreeAppLog();
    EXPECT_EQ(readFileBytes(state / "atspellar" / kHourFile), "12:00:00.000 installed\r\n");
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(fs::exists(dir_ / "Logs"));
    // The absent program folder must not be created as a side effect of looking for a place to
    // write.
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(AppLogTest, DefaultsToTheRunningProgram) {
    // Without options the running test binary and the real time are used, so only the fixed start
    // and end of the file name can be checked. The binary's folder has to be writable, or the log
    // would go to the user's state folder.
    CreateAppLog({});
    ASSERT_NE(AppLog(), nullptr);
    EXPECT_EQ(ModuleFileName(), "log_tests");
    const std::string file = AppLog()->GetFileName();
    const fs::path folder = CurrentExecutable().parent_path();
    EXPECT_EQ(file.rfind((folder / "Logs/").string(), 0), 0u) << file;
    // "_log_tests.log" is 14 characters long.
    EXPECT_EQ(file.substr(file.size() - 14), "_log_tests.log") << file;
    FreeAppLog();
    // These logs lie beside the test binary, not in the temporary folder, so nothing else would
    // clear them away.
    fs::remove_all(folder / "Logs");
}

}  // namespace
}  // namespace ats::log
