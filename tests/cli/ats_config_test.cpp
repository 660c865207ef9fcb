#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/cp1251.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using nlohmann::json;
using test::fixturePath;
using test::readFileBytes;
using test::runProgram;
using test::TempDir;
using test::writeFileBytes;

TEST(AtsConfig, ShowPrintsTheDirectionsRead) {
    const auto r = runProgram("ats-config", {"show", fixturePath("config/writer_in.def").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json j = json::parse(r.out);
    ASSERT_EQ(j.size(), 2u);
    ASSERT_EQ(j["incoming"].size(), 5u);
    ASSERT_EQ(j["outgoing"].size(), 3u);

    const json& in = j["incoming"][0];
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
    EXPECT_EQ(out.size(), 6u);
    EXPECT_EQ(out["AlertTimeOut"], -1);
    EXPECT_EQ(out["UniDeleayTimeOut"], true);
    EXPECT_EQ(out["Masks"].size(), 5u);
    EXPECT_EQ(out["Masks"][1], "DISABLED");
}

TEST(AtsConfig, SaveKeepsForeignSectionsOfTheTarget) {
    TempDir dir;
    writeFileBytes(dir / "in.def", "[Incoming_1]\r\nName=a\r\n");
    writeFileBytes(dir / "out.def",
                   "[Other]\r\nk=v\r\n[Incoming_1]\r\nName=old\r\n[Incoming_2]\r\nName=old\r\n");
    const auto r =
        runProgram("ats-config", {"save", (dir / "in.def").string(), (dir / "out.def").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string saved = readFileBytes(dir / "out.def");
    EXPECT_EQ(saved.rfind("[Other]\r\nk=v\r\n\r\n[Common]\r\nIncoming=1\r\nOutgoing=0\r\n\r\n["
                          "Incoming_1]\r\nName=a\r\n",
                          0),
              0u)
        << saved;
    EXPECT_EQ(saved.find("Incoming_2"), std::string::npos);
}

TEST(AtsConfig, MaskPrintsOneObjectPerLine) {
    const auto r =
        runProgram("ats-config", {"mask", "[1](1-);[x](5)", "DISABLED", "[1]  p ( т x )  s "});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<json> lines;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        const std::size_t nl = r.out.find('\n', pos);
        lines.push_back(json::parse(r.out.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["AONType"], 2);
    EXPECT_EQ(lines[0]["AONText"], "5");
    EXPECT_EQ(lines[0]["formatted"], "[1](1-);[2](5)");
    EXPECT_EQ(lines[1]["Disabled"], true);
    EXPECT_EQ(lines[1]["formatted"], "DISABLED");
    EXPECT_EQ(lines[2]["NumberText"], "т x");
    EXPECT_EQ(lines[2]["formatted"], "[1]p(т x)s");
    EXPECT_EQ(lines[2].size(), 10u);
}

TEST(AtsConfig, ExitCodes) {
    TempDir dir;
    writeFileBytes(dir / "dir-not-file.def", "");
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
    EXPECT_EQ(missing.err, "Файл не найден!\n" + (dir / "missing.def").string() + "\n");
    EXPECT_NE(runProgram("ats-config", {"--help"}).out.find("show FILE"), std::string::npos);
}

TEST(AtsConfig, BinaryInputGivesAResultNotACrash) {
    TempDir dir;
    std::string junk;
    for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char>((i * 7919) % 256));
    writeFileBytes(dir / "junk.def", junk);
    const auto r = runProgram("ats-config", {"show", (dir / "junk.def").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(json::accept(r.out));
}

}  // namespace
}  // namespace ats
