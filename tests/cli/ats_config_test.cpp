/*
 * Runs the ats-config command-line tool as a child process and checks its exit code, standard
 * output, standard error and the files it leaves. Most tests write small CP1251 or JSON input into
 * a temporary folder, pass it to one command and compare the result as bytes or as parsed JSON.
 * The commands also check one another: what show prints goes into build, and show and check then
 * read the file build wrote. For most commands exit code 2 means wrong usage and 1 a refusal or
 * failure, but diff uses 1 for a difference and 2 for trouble. Two tests change process-wide
 * state, the FIREBIRD variable and the current folder, and do so through scoped objects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "config/cp1251.h"
#include "config/file_io.h"
#include "fb_test_support.h"
#include "run_tool.h"
#include "support/run_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using nlohmann::json;
using test::fixturePath;
using test::readFileBytes;
using test::runProgram;
using test::runTool;
using test::TempDir;
using test::writeFileBytes;

TEST(AtsConfig, ShowPrintsTheDirectionsRead) {
    const auto r = runTool({"show", fixturePath("config/writer_in.def").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json j = json::parse(r.out);
    // The counts are exact, so a new top-level key in show's output fails here and not in a script
    // that reads it.
    ASSERT_EQ(j.size(), 2u);
    ASSERT_EQ(j["incoming"].size(), 5u);
    ASSERT_EQ(j["outgoing"].size(), 3u);

    const json& in = j["incoming"][0];
    // The whole key set of an incoming direction is compared, so a field added, dropped or renamed
    // fails the test. Sorting both sides leaves the order of the keys in the JSON out of the
    // comparison.
    std::vector<std::string> keys;
    for (auto it = in.begin(); it != in.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected = {
        "Author_Param", "Author_Type",  "IgnoreMask",     "IncomingTimeOut", "Masks",
        "Name",         "Nodes",        "Prefix",         "Synthez_Buzy",    "Synthez_Call",
        "Synthez_Dial", "Synthez_Free", "Synthez_NoRoot", "UseBridge"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(in["Name"], "Город");
    EXPECT_EQ(in["IncomingTimeOut"], 31);
    EXPECT_EQ(in["IgnoreMask"], true);
    EXPECT_EQ(in["Masks"], json::array({"x", "8495"}));

    const json& out = j["outgoing"][0];
    // An outgoing direction has 6 fields against the 14 of an incoming one. The key
    // UniDeleayTimeOut has to be matched letter for letter, and -1 must come through as a signed
    // number. The 5 mask lines stand against the 5 incoming directions, one line for each.
    EXPECT_EQ(out.size(), 6u);
    EXPECT_EQ(out["AlertTimeOut"], -1);
    EXPECT_EQ(out["UniDeleayTimeOut"], true);
    EXPECT_EQ(out["Masks"].size(), 5u);
    EXPECT_EQ(out["Masks"][1], "DISABLED");
}

TEST(AtsConfig, SaveKeepsForeignSectionsOfTheTarget) {
    TempDir dir;
    writeFileBytes(dir / "in.def", "[Incoming_1]\r\nName=a\r\n");
    // The target starts with a section that is not the tool's own and with two incoming
    // directions, while the source has only one. The save therefore has to merge: keep [Other],
    // replace Incoming_1 and get rid of Incoming_2.
    writeFileBytes(dir / "out.def",
                   "[Other]\r\nk=v\r\n[Incoming_1]\r\nName=old\r\n[Incoming_2]\r\nName=old\r\n");
    const auto r = runTool({"save", (dir / "in.def").string(), (dir / "out.def").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string saved = readFileBytes(dir / "out.def");
    // rfind with position 0 is a "starts with" test. It fixes the order (foreign section, then
    // [Common] with the counts 1 and 0, then the directions) and the blank line put between
    // sections, but leaves open which keys follow Name.
    EXPECT_EQ(saved.rfind("[Other]\r\nk=v\r\n\r\n[Common]\r\nIncoming=1\r\nOutgoing=0\r\n\r\n["
                          "Incoming_1]\r\nName=a\r\n",
                          0),
              0u)
        << saved;
    // A section numbered above the new count must go; left in the file, it would be a remnant of
    // the old table beside Incoming=1.
    EXPECT_EQ(saved.find("Incoming_2"), std::string::npos);
}

TEST(AtsConfig, MaskPrintsOneObjectPerLine) {
    // The three lines are a rule of two parts joined by ";", the disabled word, and a rule with
    // blanks around its parts.
    const auto r = runTool({"mask", "[1](1-);[x](5)", "DISABLED", "[1]  p ( т x )  s "});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<json> lines;
    std::size_t pos = 0;
    // Cuts the output at line feeds and parses each piece by itself, so an object spread over
    // several lines would make json::parse throw. The loop counts on a line feed after every
    // object, the last one included.
    while (pos < r.out.size()) {
        const std::size_t nl = r.out.find('\n', pos);
        lines.push_back(json::parse(r.out.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    // The "x" in the second pair of brackets is read as type 2, and the formatted text writes it
    // back as the number: "[x](5)" becomes "[2](5)".
    EXPECT_EQ(lines[0]["AONType"], 2);
    EXPECT_EQ(lines[0]["AONText"], "5");
    EXPECT_EQ(lines[0]["formatted"], "[1](1-);[2](5)");
    EXPECT_EQ(lines[1]["Disabled"], true);
    EXPECT_EQ(lines[1]["formatted"], "DISABLED");
    // Blanks at the edges of a part are dropped and those inside it are kept: "( т x )" gives "т
    // x", and the whole line closes up to "[1]p(т x)s".
    EXPECT_EQ(lines[2]["NumberText"], "т x");
    EXPECT_EQ(lines[2]["formatted"], "[1]p(т x)s");
    EXPECT_EQ(lines[2].size(), 10u);
}

// The routing overview for scripts: a missing pairing (a short outgoing
// table) is null in JSON and empty in CSV, names with commas and quotes are
// quoted as RFC 4180 says.
TEST(AtsConfig, MatrixAsJsonAndCsv) {
    TempDir dir;
    const auto file = dir / "m.def";
    // Masks_N of an outgoing direction belongs to Incoming_N. O1 has two lines and O2 only one, so
    // the pair of the second incoming direction with O2 has no line at all. The byte \xC2 is the
    // CP1251 letter that the expected output holds as UTF-8 "В".
    writeFileBytes(
        file,
        "[Common]\r\nIncoming=2\r\nOutgoing=2\r\n\r\n[Incoming_1]\r\nName=A,1\r\n\r\n"
        "[Incoming_2]\r\nName=\xC2 \"x\"\r\n\r\n[Outgoing_1]\r\nName=O1\r\nMasksCount=2\r\n"
        "Masks_1=[1](1-)\r\nMasks_2=DISABLED\r\n\r\n[Outgoing_2]\r\nName=O2\r\n"
        "MasksCount=1\r\nMasks_1=[1]8(1-)\r\n");
    auto r = runTool({"matrix", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json m = json::parse(r.out);
    EXPECT_EQ(m["incoming"], json({"A,1", "В \"x\""}));
    EXPECT_EQ(m["outgoing"], json({"O1", "O2"}));
    // Rows are incoming directions and columns outgoing ones, so each row takes line N from every
    // outgoing table: row 2 is Masks_2 of O1, "DISABLED", and the null for O2.
    EXPECT_EQ(m["cells"], json::parse(R"j([["[1](1-)", "[1]8(1-)"], ["DISABLED", null]])j"));
    r = runTool({"matrix", file.string(), "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The header starts with an empty corner cell. "A,1" is quoted for its comma, the second name
    // for its quotes, which are doubled, and the missing pairing leaves nothing after the last
    // comma. Records end in CR LF.
    EXPECT_EQ(r.out, ",O1,O2\r\n\"A,1\",[1](1-),[1]8(1-)\r\n\"В \"\"x\"\"\",DISABLED,\r\n");
    // No file and an unknown option are usage errors, 2; a file that cannot be read is a failure
    // of the run, 1.
    EXPECT_EQ(runTool({"matrix"}).exitCode, 2);
    EXPECT_EQ(runTool({"matrix", file.string(), "--tsv"}).exitCode, 2);
    EXPECT_EQ(runTool({"matrix", (dir / "none.def").string()}).exitCode, 1);
}

TEST(AtsConfig, ExitCodes) {
    TempDir dir;
    // An empty but existing input, so that the "unwritable target" case can fail only on its
    // target, whose folder "no" does not exist.
    writeFileBytes(dir / "dir-not-file.def", "");
    // An empty errContains matches whatever standard error holds, because find("") returns 0; the
    // two help cases therefore check the exit code alone.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* errContains;
    } cases[] = {
        {"no arguments", {}, 2, "Usage"},
        {"unknown command", {"frobnicate"}, 2, "Usage"},
        {"show without a file", {"show"}, 2, "Usage: ats-config show"},
        {"save with one file", {"save", "a"}, 2, "Usage: ats-config save"},
        {"missing file", {"show", (dir / "missing.def").string()}, 1, "Файл не найден!"},
        {"unwritable target",
         {"save", (dir / "dir-not-file.def").string(), (dir / "no" / "x.def").string()},
         1,
         "x.def"},
        {"help", {"--help"}, 0, ""},
        {"command help", {"mask", "--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        const auto r = runProgram("ats-config", c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.errContains), std::string::npos) << c.name << ": " << r.err;
    }
    const auto missing = runProgram("ats-config", {"show", (dir / "missing.def").string()});
    // The full text of the message: the reason on one line and the path on the next. The table
    // above looks only for the first part.
    EXPECT_EQ(missing.err, "Файл не найден!\n" + (dir / "missing.def").string() + "\n");
    EXPECT_NE(runProgram("ats-config", {"--help"}).out.find("show FILE"), std::string::npos);
}

TEST(AtsConfig, VersionAndPathsInUse) {
    const auto version = runProgram("ats-config", {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string("ats-config ") + ATS_PROJECT_VERSION + "\n");

    // The build folder is writable and no system folder: the tool's files
    // stay beside it, and its engine configuration is the build's.
    const std::filesystem::path bin = std::filesystem::canonical(ATS_BIN_DIR);
    // These two lines are the same whatever FIREBIRD holds, so both runs below share them and
    // differ only in the engine line. The folder is made canonical first because the paths are
    // compared as plain text, where a symbolic link in ATS_BIN_DIR would count as a difference.
    const std::string settingsAndLogs = "settings: " + (bin / "ats-config.ini").string() +
                                        "\nlogs: " + (bin / "Logs").string() + "\n";
    {
        // The braces end this override before the next one is constructed, so the two settings of
        // FIREBIRD do not overlap.
        test::ScopedEnv fresh("FIREBIRD", nullptr);
        const auto paths = runProgram("ats-config", {"--paths"});
        EXPECT_EQ(paths.exitCode, 0) << paths.err;
        EXPECT_EQ(paths.out, settingsAndLogs + "engine: " +
                                 (bin.parent_path() / "lib/atspellar/firebird").string() + "\n");
        EXPECT_EQ(paths.err, "");
    }
    // An administrator's FIREBIRD is the one in use.
    test::ScopedEnv chosen("FIREBIRD", "/srv/firebird");
    // The suffix "(FIREBIRD)" tells the user that the path came from the variable; the default
    // path above is printed without one.
    EXPECT_EQ(runProgram("ats-config", {"--paths"}).out,
              settingsAndLogs + "engine: /srv/firebird (FIREBIRD)\n");
}

TEST(AtsConfig, BinaryInputGivesAResultNotACrash) {
    TempDir dir;
    std::string junk;
    // 7919 is odd, so i * 7919 modulo 256 runs through all 256 byte values in every 256 steps: 0,
    // 239, 222 and so on. NUL, control bytes and both halves of the code page are all there, and
    // the bytes are the same on every run. The largest product, 99999 * 7919, still fits in a
    // 32-bit int.
    for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char>((i * 7919) % 256));
    writeFileBytes(dir / "junk.def", junk);
    const auto r = runTool({"show", (dir / "junk.def").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // accept only asks whether the text is well-formed JSON, which includes valid UTF-8. What show
    // makes of such bytes is left open.
    EXPECT_TRUE(json::accept(r.out));
}

// A file that is no configuration (a binary file, a text without a section)
// still shows as the editor reads it, but show and matrix say so on standard
// error in the words check prints, and exit 0 as check does for a warning.
TEST(AtsConfig, ShowAndMatrixWarnOfWhatIsNoConfiguration) {
    TempDir dir;
    std::string random;
    std::uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        // A linear congruential generator with a fixed seed, so a failure can be repeated.
        // Unsigned arithmetic wraps modulo 2^32 by definition, and the top byte is taken because
        // the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        random.push_back(static_cast<char>(x >> 24));
    }
    // The headers hold NUL bytes, so their strings are built with an explicit length of 20;
    // without it they would end at the first NUL. "\x7f" and "ELF" are separate literals because E
    // is a hex digit and would be read as part of the escape.
    const struct Case {
        const char* name;
        std::string bytes;
        bool warned;
    } cases[] = {
        {"random bytes", random, true},
        {"an ELF header",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0",
                     20),
         true},
        {"a PNG header", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), true},
        {"a text without a section", "just text\r\n", true},
        {"a configuration", "[Incoming_1]\r\nName=a\r\n", false},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) {
        const std::string file = (dir / "in.def").string();
        writeFileBytes(file, c.bytes);
        const auto check = runTool({"check", file});
        ASSERT_EQ(check.exitCode, 0) << c.name;
        // check's finding about the whole text is its first line.
        const std::string finding = check.out.substr(0, check.out.find('\n') + 1);
        ASSERT_EQ(finding.rfind("warning not-a-configuration: ", 0) == 0, c.warned)
            << c.name << ": " << check.out;
        for (const char* command : {"show", "matrix"}) {
            const auto r = runTool({command, file});
            EXPECT_EQ(r.exitCode, 0) << c.name << " " << command;
            // The expected text is check's own line with the command's prefix in front, so the
            // wording need not be repeated here, and show and matrix cannot drift away from check.
            EXPECT_EQ(r.err, c.warned ? "ats-config " + std::string(command) + ": " + finding : "")
                << c.name << " " << command;
            EXPECT_TRUE(json::accept(r.out)) << c.name << " " << command;
        }
    }
}

// After "--" no word is an option: files whose names begin with "-", a mask
// line too; before it such a name is an unknown option.
TEST(AtsConfig, TwoDashesEndTheOptionsOfEveryCommand) {
    TempDir dir;
    // The names must reach the tool as given, so they are relative to here.
    struct InFolder {
        // The member initializer runs before the constructor body, so `before` holds the old
        // folder when the body changes it. The object is declared after `dir` and so destroyed
        // first: the process has left the temporary folder by the time `dir` is destroyed, also
        // when an ASSERT returns early.
        std::filesystem::path before = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
        ~InFolder() { std::filesystem::current_path(before); }
    } inFolder(dir.path());
    writeFileBytes("-a.def", "[Incoming_1]\r\nName=a\r\n");
    writeFileBytes("-b.def", "[Incoming_1]\r\nName=b\r\n");
    writeFileBytes("--help", "[Incoming_1]\r\nName=h\r\n");
    // Input for the build case, made from -a.def, so the file that build writes must show the name
    // "a" as the saved one does.
    writeFileBytes("-in.json", runTool({"show", "--", "-a.def"}).out);
    // `out` is searched for anywhere in the output and an empty one matches all output; `err` is
    // compared as a prefix, so an empty one also accepts any text. `written` names the file the
    // command has to create, and stays null for commands that write none.
    const struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;  // what the output holds
        std::string err;  // what standard error begins with
        const char* written = nullptr;
    } cases[] = {
        {{"show", "--", "-a.def"}, 0, "\"Name\": \"a\"", ""},
        {{"show", "--", "--help"}, 0, "\"Name\": \"h\"", ""},
        {{"show", "-a.def"}, 2, "", "ats-config show: unknown option -a..."},
        {{"check", "--", "-a.def"}, 0, "", ""},
        {{"check", "-a.def"}, 2, "", "ats-config check: unknown option -a..."},
        {{"matrix", "--csv", "--", "-a.def"}, 0, "a\r\n", ""},
        {{"matrix", "--", "-a.def", "--csv"}, 2, "", "ats-config matrix: matrix takes one file"},
        {{"diff", "--json", "--", "-a.def", "-b.def"}, 1, "\"change\": \"added\"", ""},
        {{"save", "--force", "--", "-a.def", "-saved.def"}, 0, "", "", "-saved.def"},
        {{"build", "--", "-in.json", "-built.def"}, 0, "", "", "-built.def"},
        {{"mask", "--", "-x", "--help"}, 0, "{\"line\":\"--help\"", ""},
        {{"mask", "--"}, 2, "", "ats-config mask: mask takes at least one line"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        // Removed before the run, so that the file read back below can only come from this
        // command.
        if (c.written != nullptr) std::filesystem::remove(c.written);
        const auto r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.code) << what << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << what << r.out;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << what;
        if (c.written != nullptr) {
            // The exit code alone would not show that the words after "--" were taken as input and
            // output in that order; reading the written file back does.
            EXPECT_NE(runTool({"show", "--", c.written}).out.find("\"Name\": \"a\""),
                      std::string::npos)
                << what;
        }
    }
}

// The db commands take identifiers that begin with "-" or "--" after "--",
// over a real database.
TEST(AtsConfig, TwoDashesLetAnIdentifierBeginWithADash) {
    test::PrepareEmbeddedFirebird();
    TempDir dir;
    // The two identifiers differ by a single dash and are stored with different contents. If a
    // dash were stripped on the way, the two would meet in one record, or a get would return the
    // wrong text.
    const std::string db = (dir / "office.fdb").string();
    ASSERT_EQ(runTool({"db", "create", db}).exitCode, 0);
    const std::string a = (dir / "a.def").string();
    const std::string b = (dir / "b.def").string();
    writeFileBytes(a, "[Incoming_1]\r\nName=a\r\n");
    writeFileBytes(b, "[Incoming_1]\r\nName=b\r\n");
    auto r = runTool({"db", "put", db, "--", "-id", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Options still count before "--": here --if-absent is the option and --id, after the dashes,
    // the identifier.
    r = runTool({"db", "put", db, "--if-absent", "--", "--id", b});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // get returns the bytes that were put, with no [Common] section or further keys added, unlike
    // a file written by save.
    EXPECT_EQ(runTool({"db", "get", db, "--", "-id"}).out, "[Incoming_1]\r\nName=a\r\n");
    EXPECT_EQ(runTool({"db", "get", db, "--", "--id"}).out, "[Incoming_1]\r\nName=b\r\n");
    r = runTool({"db", "list", db});
    // Either order is accepted, because the order of the listing is not what this test is about.
    EXPECT_TRUE(r.out == "-id\n--id\n" || r.out == "--id\n-id\n") << r.out << r.err;
    // Without "--" the word is an option the command does not know.
    r = runTool({"db", "get", db, "--id"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("ats-config db: unknown option --id\n", 0), 0u) << r.err;
}

std::string checkFixture(const std::string& name) {
    return fixturePath("config/check/" + name).string();
}

TEST(AtsConfigCheck, TextJsonAndExitCodes) {
    // One finding of level error is enough for exit code 1; files whose first line is a warning
    // exit with 0. Only the first line is spelt out here, since a fixture may give more, and the
    // loop below ties the rest to the JSON.
    struct Case {
        const char* file;
        int code;
        const char* firstLine;  // of the text output, "" for none
    } cases[] = {
        {"clean.def", 0, ""},
        {"short_table.def", 0,
         "warning short-table Outgoing_2: Строк масок 1, а входящих направлений 2: недостающим "
         "парам "
         "при показе будет разрешён маршрут «[1](1-)»"},
        {"dropped_key.def", 1,
         "error dropped-key Incoming_1/Name: Повторный ключ: читается последний, этот будет удалён "
         "при "
         "сохранении"},
        {"lost_on_save.def", 1,
         "error lost-on-save Incoming_2/Name: Направление с пустым именем и следующие за ним "
         "направления (2) не будут записаны при сохранении"},
        {"no_header.def", 0,
         "warning not-a-configuration: В тексте нет ни одного заголовка секции: это не "
         "конфигурация"},
        {"comments.def", 0,
         "warning comments: В файле 3 строки комментариев: формат их не хранит, при сохранении "
         "они пропадут"},
    };
    for (const auto& c : cases) {
        const auto text = runTool({"check", checkFixture(c.file)});
        EXPECT_EQ(text.exitCode, c.code) << c.file << ": " << text.err;
        // With no line feed in the output, find returns npos and substr takes the whole text, so a
        // clean file compares as "" with "".
        EXPECT_EQ(text.out.substr(0, text.out.find('\n')), c.firstLine) << c.file;

        const auto js = runTool({"check", "--json", checkFixture(c.file)});
        EXPECT_EQ(js.exitCode, c.code) << c.file;
        const json list = json::parse(js.out);
        ASSERT_TRUE(list.is_array()) << c.file;
        // One object per text line, the same findings in the same order.
        const auto lines =
            static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n'));
        // The count catches findings that only one of the two forms reports; the loop below
        // compares their contents.
        EXPECT_EQ(list.size(), lines) << c.file;
        for (const json& f : list) {
            EXPECT_EQ(f.size(), 5u);
            // Rebuilds the text line from the five JSON fields: "error", "lost-on-save",
            // "Incoming_2" and "Name" give "error lost-on-save Incoming_2/Name: " and the message.
            // A finding about the whole file has an empty section, and one without a key has null
            // there, so each of these parts is left out when it is missing.
            std::string line = f["level"].get<std::string>() + " " + f["kind"].get<std::string>();
            if (!f["section"].get<std::string>().empty())
                line += " " + f["section"].get<std::string>();
            if (!f["key"].is_null()) line += "/" + f["key"].get<std::string>();
            line += ": " + f["message"].get<std::string>() + "\n";
            EXPECT_NE(text.out.find(line), std::string::npos) << c.file << ": " << line;
        }
    }
    // This fixture gives both forms of a finding: one about a key, and one about a section as a
    // whole, whose key is null and not an empty string.
    const json lost =
        json::parse(runTool({"check", "--json", checkFixture("lost_on_save.def")}).out);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0]["key"], "Name");
    EXPECT_TRUE(lost[1]["key"].is_null());
    EXPECT_EQ(lost[1]["section"], "Outgoing_2");

    // A file that cannot be read gives 1, the same code as a finding of level error; no file, an
    // unknown option and a second file are usage errors and give 2.
    EXPECT_EQ(runTool({"check", "/nonexistent/x.def"}).exitCode, 1);
    EXPECT_EQ(runTool({"check"}).exitCode, 2);
    EXPECT_EQ(runTool({"check", checkFixture("clean.def"), "--yaml"}).exitCode, 2);
    EXPECT_EQ(runTool({"check", checkFixture("clean.def"), checkFixture("clean.def")}).exitCode, 2);
}

TEST(AtsConfigDiff, TextJsonAndExitCodes) {
    TempDir dir;
    const std::string a = (dir / "a.def").string();
    const std::string b = (dir / "b.def").string();
    // The second file swaps the first two directions and changes the case of one name, so matching
    // by position would report the wrong changes. Directions are paired by name without regard to
    // case: "Город" goes with "ГОРОД" although it moved from 1 to 2. "Old" and "New" both stand at
    // 3 and are still not paired.
    writeFileBytes(
        a, cp1251::FromUtf8("[Incoming_1]\r\nName=Город\r\nNodes=1\r\n[Incoming_2]\r\nName=Село\r\n"
                            "[Incoming_3]\r\nName=Old\r\n"
                            "[Outgoing_1]\r\nName=Сота\r\nMasksCount=3\r\nMasks_1=[1](1-)\r\n"
                            "Masks_2=DISABLED\r\nMasks_3=[1](1-)\r\n"));
    writeFileBytes(b,
                   cp1251::FromUtf8(
                       "[Incoming_1]\r\nName=Село\r\n[Incoming_2]\r\nName=ГОРОД\r\nNodes=\"2\"\r\n"
                       "[Incoming_3]\r\nName=New\r\n"
                       "[Outgoing_1]\r\nName=Сота\r\nMasksCount=2\r\nMasks_1=[1](2-)\r\n"
                       "Masks_2=[1](1-)\r\n"));
    auto r = runTool({"diff", a, b});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out,
              "~ incoming \"Город\": position 1 -> 2\n"
              "~ incoming \"Город\": Name \"Город\" -> \"ГОРОД\"\n"
              "~ incoming \"Город\": Nodes \"1\" -> \"\\\"2\\\"\"\n"
              "~ incoming \"Село\": position 2 -> 1\n"
              "- incoming \"Old\"\n"
              "+ incoming \"New\"\n"
              "~ route \"Село\" -> \"Сота\": \"DISABLED\" -> \"[1](2-)\"\n");

    r = runTool({"diff", "--json", a, b});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const json j = json::parse(r.out);
    // Compared as parsed JSON, so spacing and key order do not matter. Positions count from 1, and
    // null stands for the side where the direction is absent. A direction that only moved is
    // "changed" with empty fields.
    EXPECT_EQ(j, json::parse(R"js({
      "incoming": [
        {"name": "Город", "change": "changed", "from": 1, "to": 2,
         "fields": {"Name": ["Город", "ГОРОД"], "Nodes": ["1", "\"2\""]}},
        {"name": "Село", "change": "changed", "from": 2, "to": 1, "fields": {}},
        {"name": "Old", "change": "removed", "from": 3, "to": null, "fields": {}},
        {"name": "New", "change": "added", "from": null, "to": 3, "fields": {}}
      ],
      "outgoing": [],
      "routes": [{"incoming": "Село", "outgoing": "Сота", "from": "DISABLED", "to": "[1](2-)"}]
    })js"))
        << r.out;
}

TEST(AtsConfigDiff, ExitCodes) {
    TempDir dir;
    writeFileBytes(dir / "a.def", "[Incoming_1]\r\nName=a\r\n");
    // Differs from a.def in its bytes only: a foreign section, a lower-case key and blanks around
    // "=". Read as configurations the two are equal, so diff must exit with 0.
    writeFileBytes(dir / "b.def", "[Other]\r\nk=v\r\n[Incoming_1]\r\nname = a\r\n");
    writeFileBytes(
        dir / "c.def",
        "[Incoming_1]\r\nName=a\r\n[Outgoing_1]\r\nName=o\r\nMasksCount=1\r\nMasks_1=x\r\n");
    // Same directions as c.def but no mask line, which tells a missing line (null) from a line
    // with text.
    writeFileBytes(dir / "d.def", "[Incoming_1]\r\nName=a\r\n[Outgoing_1]\r\nName=o\r\n");
    const auto a = (dir / "a.def").string();
    // A file that cannot be read gives 2 here and not 1 as in the other commands, because 1
    // already means that the files differ.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* errContains;
    } cases[] = {
        {"same as configurations", {"diff", a, (dir / "b.def").string()}, 0, "", ""},
        {"same, JSON",
         {"diff", a, a, "--json"},
         0,
         "{\n  \"incoming\": [],\n  \"outgoing\": [],\n  \"routes\": []\n}\n",
         ""},
        {"a line against none",
         {"diff", (dir / "c.def").string(), (dir / "d.def").string()},
         1,
         "~ route \"a\" -> \"o\": \"x\" -> null\n",
         ""},
        {"missing file", {"diff", a, (dir / "none.def").string()}, 2, "", "Файл не найден!"},
        {"one file", {"diff", a}, 2, "", "Usage: ats-config diff"},
        {"unknown option", {"diff", a, a, "--brief"}, 2, "", "unknown option --brief"},
    };
    for (const auto& c : cases) {
        const auto r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_NE(r.err.find(c.errContains), std::string::npos) << c.name << ": " << r.err;
    }
}

// Uses EXPECT and not ASSERT because an ASSERT macro returns without a value and so does not
// compile in a function that returns json. After a failed run the parse still happens, and throws
// if the output is no JSON.
json showJson(const std::string& file) {
    const auto r = runTool({"show", file});
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    return json::parse(r.out);
}

// Valid input for build: two incoming, one outgoing direction.
json smallConfiguration() {
    TempDir dir;
    // The input goes through show, so the JSON has every field that build demands, not only the
    // few written here. Other tests rely on its shape: incoming[1] is the plain direction "b", and
    // the outgoing direction has exactly as many mask lines as there are incoming directions, 2,
    // so that one more is too many.
    writeFileBytes(dir / "x.def",
                   cp1251::FromUtf8("[Incoming_1]\r\nName=Город\r\nMasksCount=1\r\nMasks_1=x\r\n"
                                    "[Incoming_2]\r\nName=b\r\n[Outgoing_1]\r\nName=o\r\n"
                                    "MasksCount=2\r\nMasks_1=[1](1-)\r\nMasks_2=DISABLED\r\n"));
    return showJson((dir / "x.def").string());
}

TEST(AtsConfigBuild, RefusalsNameThePlaceAndWriteNothing) {
    struct Case {
        const char* name;
        // Each edit breaks one thing in otherwise valid input, so the refusal can only be about
        // that. Places in the messages count from 0, as in JSON: incoming[1] is the section
        // Incoming_2.
        std::function<void(json&)> edit;  // applied to a valid configuration
        const char* err;
    } cases[] = {
        {"unknown key at the top", [](json& j) { j["Common"] = json::object(); },
         "Common: неизвестное поле"},
        {"missing table", [](json& j) { j.erase("outgoing"); }, "outgoing: поле отсутствует"},
        {"table not an array", [](json& j) { j["incoming"] = json::object(); },
         "incoming: ожидается массив"},
        {"direction not an object", [](json& j) { j["incoming"][1] = "b"; },
         "incoming[1]: ожидается объект"},
        {"unknown field", [](json& j) { j["incoming"][1]["Comment"] = "x"; },
         "incoming[1].Comment: неизвестное поле"},
        {"missing field", [](json& j) { j["outgoing"][0].erase("DialDelayTimeOut"); },
         "outgoing[0].DialDelayTimeOut: поле отсутствует"},
        {"text for a number", [](json& j) { j["incoming"][0]["IncomingTimeOut"] = "31"; },
         "incoming[0].IncomingTimeOut: ожидается целое число"},
        {"fraction for a number", [](json& j) { j["outgoing"][0]["AlertTimeOut"] = 1.5; },
         "outgoing[0].AlertTimeOut: ожидается целое число"},
        {"number beyond 32 bits", [](json& j) { j["outgoing"][0]["AlertTimeOut"] = 2147483648LL; },
         "outgoing[0].AlertTimeOut: число вне диапазона"},
        {"number for a flag", [](json& j) { j["incoming"][0]["IgnoreMask"] = 1; },
         "incoming[0].IgnoreMask: ожидается true или false"},
        {"number for text", [](json& j) { j["incoming"][0]["Prefix"] = 9; },
         "incoming[0].Prefix: ожидается строка"},
        {"text for lines", [](json& j) { j["incoming"][0]["Masks"] = "x"; },
         "incoming[0].Masks: ожидается массив строк"},
        {"number among lines", [](json& j) { j["outgoing"][0]["Masks"][1] = 5; },
         "outgoing[0].Masks[1]: ожидается строка"},
        {"character CP1251 lacks", [](json& j) { j["outgoing"][0]["Masks"][1] = "[1](日-)"; },
         "outgoing[0].Masks[1]: Символ «日»"},
        {"line feed in a value", [](json& j) { j["incoming"][1]["Nodes"] = "1\n[Incoming_9]"; },
         "incoming[1].Nodes: текст содержит перевод строки"},
        {"blank name", [](json& j) { j["incoming"][1]["Name"] = " \t"; },
         "incoming[1].Name: пустое имя"},
        {"blank at the end of a value", [](json& j) { j["incoming"][0]["Masks"][0] = "x "; },
         "incoming[0].Masks[0]: пробелы и управляющие символы в начале и в конце"},
        {"end marker as a name", [](json& j) { j["outgoing"][0]["Name"] = "_noname_"; },
         "outgoing[0].Name: имя «_noname_» означает конец списка"},
        {"more lines than incoming directions",
         [](json& j) { j["outgoing"][0]["Masks"].push_back("[1](1-)"); },
         "outgoing[0].Masks: 3 строк, а входящих направлений 2"},
        {"more than 1000 directions",
         [](json& j) {
             // The element is copied first, because push_back may move the array's storage and
             // leave a reference into it dangling. The 2 directions already there and 1000 copies
             // make the 1002 in the message.
             json one = j["incoming"][1];
             for (int k = 0; k < 1000; ++k) j["incoming"].push_back(one);
         },
         "incoming: 1002 направлений"},
    };
    TempDir dir;
    const auto out = dir / "out.def";
    // The target holds a foreign section and a direction of its own, so a partial write of either
    // kind would change the bytes compared below.
    const std::string before = "[Other]\r\nk=v\r\n[Incoming_1]\r\nName=kept\r\n";
    for (const auto& c : cases) {
        // A new configuration for every case, since the edit changes it in place and must not
        // carry over to the next one.
        json j = smallConfiguration();
        c.edit(j);
        writeFileBytes(dir / "in.json", j.dump());
        writeFileBytes(out, before);
        const auto r = runTool({"build", (dir / "in.json").string(), out.string()});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find(std::string("ats-config build: ") + c.err), std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_EQ(readFileBytes(out), before) << c.name;
    }
    // "-" makes build read the JSON from standard input, which is the second argument of runTool.
    // The text breaks off inside an array, so it fails as JSON before any field is looked at.
    const auto invalid = runTool({"build", "-", out.string()}, "{\"incoming\": [");
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_NE(invalid.err.find("неверный JSON"), std::string::npos) << invalid.err;
    const auto missing =
        runTool({"build", (dir / "none.json").string(), (dir / "new.def").string()});
    EXPECT_EQ(missing.exitCode, 1);
    // A failed build must not leave an empty or half-made output where there was no file before.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.def"));
    EXPECT_EQ(runTool({"build", "-"}).exitCode, 2);
}

TEST(AtsConfigBuild, WritesAsTheEditorSaves) {
    // build of show's output into a file gives the bytes that save gives.
    TempDir dir;
    const std::string source = fixturePath("config/writer_in.def").string();
    const std::string foreign =
        "[Other]\r\nk=v\r\n[Incoming_1]\r\nName=old\r\n[Incoming_7]\r\nName=x\r\n";
    // Both targets begin with the same bytes, so the final comparison also covers the merge:
    // [Other] has to stay, and Incoming_1 and Incoming_7 are dealt with the same way by both
    // commands.
    writeFileBytes(dir / "saved.def", foreign);
    writeFileBytes(dir / "built.def", foreign);
    // The fixture holds what a save drops (check's errors): saved all the same.
    ASSERT_EQ(runTool({"save", source, (dir / "saved.def").string(), "--force"}).exitCode, 0);
    const auto shown = runTool({"show", source});
    const auto r = runTool({"build", "-", (dir / "built.def").string()}, shown.out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFileBytes(dir / "built.def"), readFileBytes(dir / "saved.def"));
}

// show, build, show gives the same JSON for every fixture that check finds
// no error in; a fixture with errors may be refused, but what build accepts
// must show the same too.
TEST(AtsConfigBuild, ShowBuildShowRoundTripsOverTheFixtures) {
    TempDir dir;
    int clean = 0;
    int total = 0;
    // Walks the whole fixture tree, so a new .def file is covered without being listed here. The
    // order of the walk is unspecified; the running number in the output name keeps the built
    // files apart even when fixtures in different folders share a name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixturePath(""))) {
        if (entry.path().extension() != ".def") continue;
        ++total;
        const std::string file = entry.path().string();
        const bool noError = runTool({"check", file}).exitCode == 0;
        const auto shown = runTool({"show", file});
        ASSERT_EQ(shown.exitCode, 0) << file;
        const auto out = (dir / ("built" + std::to_string(total) + ".def")).string();
        const auto built = runTool({"build", "-", out}, shown.out);
        if (noError) {
            ++clean;
            ASSERT_EQ(built.exitCode, 0) << file << ": " << built.err;
        }
        // Only a fixture with errors can get here with a refusal, since for the others the ASSERT
        // above has already demanded success.
        if (built.exitCode != 0) continue;
        EXPECT_EQ(showJson(out), json::parse(shown.out)) << file;
        // What build wrote must itself be free of errors, even when the fixture it came from was
        // not.
        EXPECT_EQ(runTool({"check", out}).exitCode, 0) << file;
    }
    // Keeps the test from passing on nothing: with the fixtures moved or the filter wrong, the
    // loop would check no file and report success.
    EXPECT_GE(clean, 6) << "of " << total;
}

// Hostile JSON gets a short, clear refusal and nothing is written: no
// crash on deep nesting, no silent choice between repeated keys, no echo of
// a megabyte of input.
TEST(AtsConfigBuild, HostileJsonIsRefusedBriefly) {
    const std::string small = smallConfiguration().dump();
    // Cuts off the closing brace and adds a second "incoming" before a new one. The text stays
    // well-formed JSON, so only a check for repeated keys can refuse it.
    const std::string repeated =
        small.substr(0, small.size() - 1) + ",\"incoming\":" + json::array().dump() + "}";
    std::string nameTwice = small;
    // Replaces the 6 characters of the first "Name" key, quotes included, by a whole field and the
    // key again, so that this object names the field twice.
    nameTwice.replace(nameTwice.find("\"Name\""), 6, "\"Name\":\"x\",\"Name\"");
    // The places in the messages can be counted from the input: {"incoming": and the blank after
    // it take 13 bytes, so the value starts at offset 13, counted from 0, which is column 14,
    // counted from 1. The nesting cases stand far beyond the limit of 64 and exactly one above it.
    struct Case {
        const char* name;
        std::string input;
        const char* err;
    } cases[] = {
        {"arrays nested 100 000 deep", std::string(100000, '[') + std::string(100000, ']'),
         "вложенность JSON глубже 64"},
        {"objects nested 65 deep",
         [] {
             std::string deep;
             for (int k = 0; k < 65; ++k) deep += "{\"a\":";
             return deep + "1" + std::string(65, '}');
         }(),
         "вложенность JSON глубже 64"},
        {"a table named twice", repeated, "повторный ключ «incoming»"},
        {"a field named twice", nameTwice, "повторный ключ «Name»"},
        {"a million-digit number", "{\"incoming\": " + std::string(1000000, '7') + "}",
         "число длиннее 64 знаков (смещение 13, строка 1, столбец 14)"},
        {"a string left open for a megabyte", "{\"incoming\": \"" + std::string(1000000, 's'),
         "строка, открытая кавычкой (смещение 13, строка 1, столбец 14), не закрыта"},
        {"a million-character key", "{\"" + std::string(1000000, 'k') + "\": 1}",
         "неизвестное поле"},
        {"a million-character broken token", "{\"incoming\": t" + std::string(1000000, 'r') + "}",
         "неверный JSON"},
    };
    TempDir dir;
    const auto out = dir / "out.def";
    for (const auto& c : cases) {
        writeFileBytes(out, "[Other]\r\nk=v\r\n");
        const auto r = runTool({"build", "-", out.string()}, c.input);
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.err.substr(0, 300);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err.substr(0, 300);
        // The limit is in bytes, and a Cyrillic letter takes two in UTF-8, so the message has
        // about 300 letters at most. An echo of the input would be a million bytes.
        EXPECT_LT(r.err.size(), 600u) << c.name << ": the input echoed";
        EXPECT_EQ(readFileBytes(out), "[Other]\r\nk=v\r\n") << c.name;
    }
    // 64 levels are plenty and still taken (refused for their shape only).
    std::string deep64;
    // 63 arrays inside the outer object make 64 levels, the deepest still accepted. The input is
    // refused for other reasons, so the test only asks that the message does not speak of nesting.
    for (int k = 0; k < 63; ++k) deep64 += "[";
    const auto r = runTool({"build", "-", out.string()},
                           "{\"incoming\":" + deep64 + std::string(63, ']') + "}");
    EXPECT_EQ(r.err.find("вложенность"), std::string::npos) << r.err;
}

// Only blanks may follow the JSON value, and a NUL byte is refused wherever
// it stands (the parser would take it for the end of the text and ignore the
// rest); a NUL inside a key is named as JSON writes it, with the reason.
TEST(AtsConfigBuild, NothingButBlanksFollowsTheValueAndNoNulIsTaken) {
    // Written with an indent of 2, so the value spans many lines and the line numbers in the
    // messages are put to the test.
    const std::string small = smallConfiguration().dump(2);
    std::string nulInKey = small;
    nulInKey.replace(nulInKey.find("\"Nodes\""), 7, "\"No\\u0000des\"");
    // dump ends without a line feed, so the last line is a lone "}" and a NUL right after it
    // stands in column 2, at offset small.size(). In the next case a line feed comes first: the
    // line number is one higher, and the "x" after one blank is again in column 2.
    const struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> err;  // what the message holds; nothing: built
    } cases[] = {
        {"blanks and line ends after the value", small + " \r\n\t\n", {}},
        {"a NUL and garbage after the value",
         small + std::string("\0garbage", 8),
         {"ats-config build: неверный JSON: нулевой байт (смещение " +
          std::to_string(small.size()) + ", строка " +
          std::to_string(std::count(small.begin(), small.end(), '\n') + 1) +
          ", столбец 2): JSON его не допускает, и всё после него не было бы прочитано\n"}},
        {"text after the value",
         small + "\n x",
         {"ats-config build: неверный JSON: ",
          "at line " + std::to_string(std::count(small.begin(), small.end(), '\n') + 2) +
              ", column 2: syntax error",
          "expected end of input\n"}},
        {"a NUL inside a key",
         nulInKey,
         {"ats-config build: incoming[0].No\\u0000des: неизвестное поле\n"}},
    };
    TempDir dir;
    const auto out = dir / "out.def";
    for (const Case& c : cases) {
        // Removed before each run, so the file's existence afterwards tells whether this input was
        // built.
        std::filesystem::remove(out);
        const auto r = runTool({"build", "-", out.string()}, c.input);
        for (const std::string& piece : c.err)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": " << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        }
        EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(std::filesystem::exists(out), c.err.empty()) << c.name;
    }
}

// The table holds 1000 directions: exactly that many are built, one more
// is refused.
TEST(AtsConfigBuild, AThousandDirectionsFitAndOneMoreIsRefused) {
    TempDir dir;
    for (const int n : {1000, 1001}) {
        // The library turns a braced list into an object when every element is a pair that starts
        // with a string, so this is an object with two empty tables and not an array of arrays.
        json j = {{"incoming", json::array()}, {"outgoing", json::array()}};
        const json one = smallConfiguration()["incoming"][1];
        for (int k = 0; k < n; ++k) {
            json d = one;
            // Each direction gets a name of its own, so the number of directions is the only thing
            // that differs between the run that is built and the one that is refused.
            d["Name"] = "d" + std::to_string(k);
            j["incoming"].push_back(d);
        }
        const auto out = dir / ("out" + std::to_string(n) + ".def");
        const auto r = runTool({"build", "-", out.string()}, j.dump());
        if (n == 1000) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Exit code 0 alone would not show a table cut short, so the file is read back and its
            // directions counted.
            EXPECT_EQ(showJson(out.string())["incoming"].size(), 1000u);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("incoming: 1001 направлений"), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// Comments are a warning: save takes such a file without --force, and what
// it writes holds none of them; a "#" line of another program's section stays.
TEST(AtsConfigSave, SavesAFileWithCommentsWithoutThem) {
    TempDir dir;
    const auto file = dir / "comments.def";
    // Works on a copy, because the save below writes over its own input and would otherwise change
    // the fixture.
    std::filesystem::copy_file(checkFixture("comments.def"), file);
    const auto r = runTool({"save", file.string(), file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string saved = readFileBytes(file);
    // Looks for ";" in the whole file, so a comment left in any section would be found. The "#"
    // line, which lies in a foreign section, is checked separately together with its neighbours.
    EXPECT_EQ(saved.find(';'), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Billing]\r\nTariff=5\r\n# a line of another program, kept\r\n"),
              std::string::npos)
        << saved;
    const auto checked = runTool({"check", file.string()});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.out, "");
}

// save takes only what reads as a configuration and loses nothing that
// check calls an error, unless told; what is no regular file is said so.
TEST(AtsConfigSave, RefusesWhatIsNoConfigurationOrWouldLoseUnlessForced) {
    TempDir dir;
    const std::string target = "[Other]\r\nk=v\r\n";
    // Nobody writes to this FIFO, and opening one for reading normally blocks until a writer
    // comes. The tool has to look at the kind of file first, or the test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // --force gives way on contents that are no configuration or would lose something. It does not
    // help with a FIFO, a folder or a device, for which the second run has to fail like the first.
    struct Case {
        const char* name;
        std::string in;    // written to in.def; empty: `path` as it is
        std::string path;  // the IN given
        const char* err;   // what the refusal says
        bool forceSaves;   // --force saves it
    } cases[] = {
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10) +
             "[x]",
         "", "не похож на файл конфигурации", true},
        {"text without a section", "just text\r\n", "", "не похож на файл конфигурации", true},
        {"a stray NUL byte",
         std::string("[Incoming_1]\r\nName=a\r\n\0[Incoming_2]\r\nName=b\r\n", 40), "", "байт NUL",
         true},
        {"a key the program does not read", "[Incoming_1]\r\nName=a\r\nComment=x\r\n", "",
         "error dropped-key Incoming_1/Comment", true},
        {"a blank name", "[Incoming_1]\r\nName=a\r\n[Incoming_2]\r\nName= \r\n", "",
         "error lost-on-save Incoming_2/Name", true},
        {"a FIFO", "", (dir / "fifo").string(), "не обычный файл", false},
        {"a directory", "", (dir / "folder").string(), "не обычный файл (каталог)", false},
        {"/dev/null", "", "/dev/null", "не обычный файл", false},
    };
    for (const auto& c : cases) {
        const std::string in = c.path.empty() ? (dir / "in.def").string() : c.path;
        if (c.path.empty()) writeFileBytes(in, c.in);
        const auto out = dir / "out.def";
        writeFileBytes(out, target);
        auto r = runTool({"save", in, out.string()});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        // These inputs exist, so the message must not claim that they are missing.
        EXPECT_EQ(r.err.find("Файл не найден"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(readFileBytes(out), target) << c.name;
        // The same input and the same untouched target as before, so the option is the only
        // difference. The target must change exactly in the cases that --force is meant to save.
        r = runTool({"save", in, out.string(), "--force"});
        EXPECT_EQ(r.exitCode, c.forceSaves ? 0 : 1) << c.name << ": " << r.err;
        EXPECT_EQ(readFileBytes(out) != target, c.forceSaves) << c.name;
    }
    // Saved over itself, a file with a NUL keeps what follows the NUL.
    const std::string withNul("[Incoming_1]\r\nName=a\r\n\0[Incoming_2]\r\nName=b\r\n", 40);
    writeFileBytes(dir / "self.def", withNul);
    EXPECT_EQ(runTool({"save", (dir / "self.def").string(), (dir / "self.def").string()}).exitCode,
              1);
    EXPECT_EQ(readFileBytes(dir / "self.def"), withNul);
    // /dev/zero has no end, so reading it until the end would never finish; like the FIFO it has
    // to be refused by its kind. show has the same rule as save here.
    for (const std::string& special : {(dir / "fifo").string(), std::string("/dev/zero")}) {
        const auto shown = runTool({"show", special});
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_NE(shown.err.find("не обычный файл"), std::string::npos) << shown.err;
    }
}

// A backup left by an interrupted in-place save stops the next save of that
// file, naming both, and neither changes.
TEST(AtsConfigSave, ALeftoverBackupStopsTheSave) {
    TempDir dir;
    const auto out = dir / "out.def";
    writeFileBytes(out, "[Incoming_1]\r\nName=mixed\r\n");
    // A second hard link gives the file another name. Replacing out.def by a rename would leave
    // link.def with the old contents, which is what writing in place avoids.
    ASSERT_EQ(::link(out.c_str(), (dir / "link.def").c_str()), 0);
    // The backup's path comes from the function itself, so the test does not repeat how it is
    // formed; at(0) throws if there is no such place.
    const std::filesystem::path backup = SaveBackupPlaces(out).at(0);
    writeFileBytes(backup, "[Incoming_1]\r\nName=whole\r\n");
    // --force is given because the fixture holds findings that would stop the save anyway. With
    // those out of the way the backup is the only reason left to refuse, and the option must not
    // override it.
    const auto r =
        runTool({"save", fixturePath("config/writer_in.def").string(), out.string(), "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(backup.string()), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(out), "[Incoming_1]\r\nName=mixed\r\n");
    EXPECT_EQ(readFileBytes(backup), "[Incoming_1]\r\nName=whole\r\n");
}

// Cells a spreadsheet would run as formulas are marked as text; --raw writes
// them exactly; a record of one empty field stays a record.
TEST(AtsConfig, MatrixCsvIsSafeForSpreadsheets) {
    TempDir dir;
    const auto file = dir / "m.def";
    // The four names begin with the four characters that can start a formula: "=", "@", "+" and
    // "-". In "Name==" the first "=" ends the key and the second belongs to the value. The mask
    // line starts with "-", so cells are covered as well as names.
    writeFileBytes(
        file,
        "[Incoming_1]\r\nName==HYPERLINK(\"http://x\")\r\n[Incoming_2]\r\nName=@SUM(1)\r\n"
        "[Incoming_3]\r\nName=+1\r\n[Incoming_4]\r\nName=-1\r\n"
        "[Outgoing_1]\r\nName=ok\r\nMasksCount=1\r\nMasks_1=-[1](1-)\r\n");
    auto r = runTool({"matrix", file.string(), "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The apostrophe is put in before the CSV quoting, so in the first name it stands inside the
    // quotes. Only the first direction has a mask line; the other rows end with an empty cell,
    // which gets no apostrophe.
    EXPECT_EQ(
        r.out,
        ",ok\r\n\"'=HYPERLINK(\"\"http://x\"\")\",'-[1](1-)\r\n'@SUM(1),\r\n'+1,\r\n'-1,\r\n");
    r = runTool({"matrix", file.string(), "--csv", "--raw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              ",ok\r\n\"=HYPERLINK(\"\"http://x\"\")\",-[1](1-)\r\n@SUM(1),\r\n+1,\r\n-1,\r\n");
    // --raw changes only how CSV is written, so without --csv it is a usage error.
    EXPECT_EQ(runTool({"matrix", file.string(), "--raw"}).exitCode, 2);

    // No outgoing directions: the header and a nameless direction are each
    // one empty field.
    writeFileBytes(file, "[Incoming_1]\r\nName=\r\nNodes=1\r\n[Incoming_2]\r\nName=b\r\n");
    r = runTool({"matrix", file.string(), "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With no outgoing columns a record is a single field. Written plainly, an empty one would be
    // a blank line, which many readers skip, so it is written as a pair of quotes: once for the
    // corner cell and once for the direction without a name, which counts as a row because the
    // list goes on after it.
    EXPECT_EQ(r.out, "\"\"\r\n\"\"\r\nb\r\n");
}

}  // namespace
}  // namespace ats
