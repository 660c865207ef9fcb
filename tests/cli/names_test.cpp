// Names of every language through every surface of ats-config: a name either
// works or is refused with a message naming the character, and nothing is
// ever stored or written with a substituted one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "config/cp1251.h"
#include "fb_test_support.h"
#include "run_tool.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::readFileBytes;
using test::runProgram;
using test::runTool;
using test::TempDir;
using test::writeFileBytes;

const std::string kConfig =
    "[Common]\r\nIncoming=1\r\nOutgoing=0\r\n\r\n[Incoming_1]\r\nName=\xCC\xEE\xF1\xEA\xE2\xE0\r\n";

struct NameCase {
    const char* name;
    std::string text;
    bool cp1251;  // can a stored text (identifier, direction name) hold it?
};

std::vector<NameCase> NameCases() {
    return {
        {"Ascii", "station-1", true},     {"Cyrillic", "Станция Ёё Ўў Її Іі Ґґ Єє", true},
        {"Latin1", "café résumé", false}, {"Cjk", "日本", false},
        {"Emoji", "офис😀", false},
    };
}

class Names : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override { test::PrepareEmbeddedFirebird(); }
    TempDir dir_;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// Paths belong to the system: any character it allows works, both ways.
TEST_P(Names, FilePathsWorkWhateverTheirCharacters) {
    const auto in = dir_.path() / (GetParam().text + ".def");
    const auto out = dir_.path() / (GetParam().text + " out.def");
    writeFileBytes(in, kConfig);
    auto r = runTool({"show", in.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"Москва\""), std::string::npos) << r.out;
    r = runTool({"save", in.string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFileBytes(out).find("Name=\xCC\xEE\xF1\xEA\xE2\xE0"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, Names, ::testing::ValuesIn(NameCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The database file, too: created and attached in-process under a name in
// several scripts; identifiers are stored text and either fit CP1251 or are
// refused, the database left as it was.
TEST(NamesInTheDatabase, AnyPathWorksAndIdentifiersAreStoredOrRefused) {
    test::PrepareEmbeddedFirebird();
    TempDir dir;
    const auto folder = dir.path() / "Станция 日本 café😀";
    std::filesystem::create_directories(folder);
    const std::string db = (folder / "office.fdb").string();
    auto r = runTool({"db", "create", db});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto file = dir.path() / "a.def";
    writeFileBytes(file, kConfig);

    std::string listed;
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.name);
        r = runTool({"db", "put", db, c.text, file.string()});
        if (c.cp1251) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            listed += c.text + "\n";
            EXPECT_EQ(runTool({"db", "get", db, c.text}).out, kConfig);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("нельзя записать в кодировке Windows-1251"), std::string::npos)
                << r.err;
            EXPECT_EQ(runTool({"db", "get", db, c.text}).exitCode, 1);
        }
    }
    EXPECT_EQ(runTool({"db", "list", db}).out, listed);
}

TEST(NamesOnTheCommandLine, InvalidUtf8IsAPathButNeverAnIdentifier) {
    test::PrepareEmbeddedFirebird();
    TempDir dir;
    // A file name that is not UTF-8 at all is still the system's name.
    const auto in = dir.path() / "a\xFF\xFE.def";
    writeFileBytes(in, kConfig);
    auto r = runProgram("ats-config", {"show", in.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const std::string db = (dir.path() / "office.fdb").string();
    ASSERT_EQ(runTool({"db", "create", db}).exitCode, 0);
    for (const std::string id : {"a\xFF", "\xED\xA0\x80", "x\xC3"}) {
        r = runProgram("ats-config", {"db", "put", db, id, in.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("UTF-8"), std::string::npos) << r.err;
    }
    EXPECT_EQ(runTool({"db", "list", db}).out, "");
    r = runTool({"mask", "[1]日(1-)"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("U+65E5"), std::string::npos) << r.err;
}

// Through the server: a database path with Cyrillic letters and a user whose
// password has them, logging in with Srp.
TEST(NamesOverTheServer, CyrillicPathAndPassword) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    const auto folder = dir.path() / "Станция";
    std::filesystem::create_directories(folder);
    const std::string remote = server->prefix + ":" + (folder / "office.fdb").string();

    std::mt19937 random(std::random_device{}());
    const std::string user = "ADM" + std::to_string(random() % 1000000);
    const std::string password = "пароль-Ё";
    // A user of its own, made by the server's own tool over a UTF-8 connection
    // (a password is hashed from the bytes it arrives in, and the program
    // sends UTF-8). The administrator's password goes through the
    // environment, not the command line.
    const std::string admin = server->prefix + ":" + (dir.path() / "admin.fdb").string();
    { auto created = db::Database::create(admin, server->user, server->password); }
    const auto isql = [&](const std::string& database, const std::string& sql) {
        writeFileBytes(dir.path() / "user.sql", sql + ";\nCOMMIT;\n");
        ::setenv("ISC_USER", server->user.c_str(), 1);
        ::setenv("ISC_PASSWORD", server->password.c_str(), 1);
        const std::string command = "isql-fb -q -ch UTF8 '" + database + "' -i '" +
                                    (dir.path() / "user.sql").string() + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        ::unsetenv("ISC_PASSWORD");
        ::unsetenv("ISC_USER");
        return rc;
    };
    ASSERT_EQ(isql(admin, "CREATE USER " + user + " PASSWORD '" + password + "' USING PLUGIN Srp"),
              0);
    // The database under the Cyrillic path, made through the server.
    auto r = runTool({"db", "create", remote, "--user", server->user, "--password-file", "-"},
                     server->password + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(isql(remote, "GRANT SELECT ON TB_OFFICE_DATA TO USER " + user), 0);
    r = runTool({"db", "list", remote, "--user", user, "--password-file", "-"}, password + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runTool({"db", "list", remote, "--user", user, "--password-file", "-"}, "пароль\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(isql(admin, "DROP USER " + user + " USING PLUGIN Srp"), 0);
}

}  // namespace
}  // namespace ats
