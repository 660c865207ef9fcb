// The scripts as files and as compiled-in resources; no database needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/res_utils.h"
#include "db/sql_literal.h"
#include "db/sql_script.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

// Reads script n from the source tree, byte for byte, as the reference the compiled-in copies are
// compared with.
std::string scriptFile(int n) {
    return test::readFileBytes(std::filesystem::path(ATS_SOURCE_DIR) / "src" / "db" / "sql" /
                               ("SQL" + std::to_string(n) + ".sql"));
}

// The loop includes test::kRequiredRelease itself, because release 0 has a script too: a required
// release of n means n + 1 scripts. The emptiness check comes first, since LoadSqlScript returns
// an empty text for a script it lacks.
TEST(SqlScripts, CompiledInBytesEqualTheFiles) {
    for (int n = 0; n <= test::kRequiredRelease; ++n) {
        SCOPED_TRACE("SQL" + std::to_string(n));
        const std::string text = LoadSqlScript(n, false);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text, scriptFile(n));
    }
}

TEST(SqlScripts, ByteRules) {
    // Carets in SQL0 to SQL4, in that order. The loop bound below is fixed to these five entries,
    // so a further script needs both a new count here and a higher bound.
    const int expectedCounts[] = {22, 14, 38, 45, 20};
    for (int n = 0; n <= 4; ++n) {
        SCOPED_TRACE("SQL" + std::to_string(n));
        const std::string text = LoadSqlScript(n, false);
        EXPECT_NE(text.substr(0, 3), "\xef\xbb\xbf") << "byte-order mark";
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Together the two checks let CR and LF appear only as a pair. The index tests come
            // first in each condition, so a line end at the very start or end of the text is
            // reported without reading outside it.
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
            }
            if (text[i] == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
            }
        }
        // The cast matters where char is signed: a byte such as 0xCD would be negative there, and
        // so less than 0x80.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ(ascii, n != 3) << "only SQL3 leaves ASCII";
        // Each caret closes one statement, so the count pins how many statements a script runs;
        // one lost or added by an edit shows here.
        EXPECT_EQ(std::count(text.begin(), text.end(), '^'), expectedCounts[n]);
        // SET TERM is a command of the isql tool, not SQL the server accepts, and the splitter
        // cuts at carets without it.
        EXPECT_EQ(text.find("SET TERM"), std::string::npos);
        for (const std::string& statement : SplitSqlStatements(text)) {
            EXPECT_FALSE(statement.empty()) << "empty statement";
        }
    }
}

// Cuts the two quoted names out of a copy of SQL3 and requires the rest to be plain ASCII. Only
// the first occurrence of each is erased, so a repeated name fails the final check as well.
TEST(SqlScripts, OnlyTheDataTypeNamesLeaveAscii) {
    std::string text = LoadSqlScript(3, false);
    for (const std::string name :
         {"\xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8 \xf1\xf6\xe5\xed\xe0\xf0\xe8\xff "
          "\xcc\xe8\xed\xe8\xc0\xd2\xd1",
          "\xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8 \xf1\xf6\xe5\xed\xe0\xf0\xe8\xff "
          "\xd2\xf0\xe0\xed\xe7\xe8\xf2"}) {
        const std::size_t at = text.find("'" + name + "'");
        ASSERT_NE(at, std::string::npos);
        // The 2 covers the quotes around the name, which are part of the text searched for.
        text.erase(at, name.size() + 2);
    }
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

// Later scripts must leave DBOPTIONS alone because ScriptTextForRelease appends the statement that
// raises DBRELEASE. Script 0 gets no such addition and has to insert the row the later updates
// change.
TEST(SqlScripts, ScriptZeroRecordsReleaseZeroAndTheOthersNothing) {
    EXPECT_NE(LoadSqlScript(0, false).find(
                  "INSERT INTO DBOPTIONS (OPTIONNAME, MINVALUE) VALUES ('DBRELEASE', 0)^"),
              std::string::npos);
    for (int n = 1; n <= test::kRequiredRelease; ++n) {
        EXPECT_EQ(LoadSqlScript(n, false).find("DBOPTIONS"), std::string::npos) << n;
    }
}

TEST(ResUtils, LookupByTypeAndName) {
    struct Case {
        const char* name;
        std::string type;
        std::string resource;
        // Asks only whether the resource exists: a hit gives a text of one byte instead of the
        // content, a miss an empty text.
        bool existenceOnly;
        bool found;
    };
    const Case cases[] = {
        {"script by its name", "sqldata", "SQL2", false, true},
        {"type and name ignore letter case", "SQLDATA", "sql2", false, true},
        {"existence only", "sqldata", "SQL0", true, true},
        {"the fifth script", "sqldata", "SQL4", false, true},
        {"no sixth script", "sqldata", "SQL5", false, false},
        {"no sixth script, existence only", "sqldata", "SQL5", true, false},
        {"other type", "rcdata", "SQL0", false, false},
        {"empty name", "sqldata", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = LoadResourceText(c.type, c.resource, c.existenceOnly);
        if (!c.found) {
            EXPECT_EQ(text, "");
        } else if (c.existenceOnly) {
            EXPECT_EQ(text.size(), 1u);
        } else {
            // Takes the script number from the last character, "sql2" giving 2, which works for
            // single-digit scripts only.
            EXPECT_EQ(text, scriptFile(c.resource.back() - '0'));
        }
    }
    EXPECT_EQ(LoadSqlScript(1, false), scriptFile(1));
    EXPECT_EQ(LoadSqlScript(1, true).size(), 1u);
    EXPECT_EQ(LoadSqlScript(-1, false), "");
}

// Other tests here loop up to test::kRequiredRelease; this equality ties their range to the
// release the program works out for itself.
TEST(ResUtils, RequiredReleaseIsTheEndOfTheUnbrokenRun) {
    EXPECT_EQ(RequiredRelease(), test::kRequiredRelease);
}

TEST(SqlScript, TextForReleaseAppendsTheReleaseUpdateAboveZero) {
    EXPECT_EQ(ScriptTextForRelease(0), LoadSqlScript(0, false));
    EXPECT_EQ(ScriptTextForRelease(2),
              LoadSqlScript(2, false) +
                  "\r\nUPDATE DBOPTIONS SET MINVALUE=2 WHERE (OPTIONNAME='DBRELEASE')^");
    // Past the last script the result is empty, not a lone UPDATE that would record a release
    // whose changes were never made.
    EXPECT_EQ(ScriptTextForRelease(test::kRequiredRelease + 1), "");
    const std::vector<std::string> last = SplitSqlStatements(ScriptTextForRelease(3));
    // The 45 statements of SQL3 and the appended release update.
    ASSERT_EQ(last.size(), 46u);
    EXPECT_EQ(last.back(), "UPDATE DBOPTIONS SET MINVALUE=3 WHERE (OPTIONNAME='DBRELEASE')");
}

// A statement counts only once its caret is reached, so a script must end its last one with a
// caret too. Bytes from 0x80 up must survive trimming: compared as signed chars, 0xA0 and 0xFF
// would fall below the space and be cut off.
TEST(SqlScript, SplitAtCaretsTrimmed) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"no caret", "SELECT 1 FROM RDB$DATABASE", {}},
        {"text after the last caret is ignored", "A^\r\nB^\r\n/* tail */\r\n", {"A", "B"}},
        {"blanks and control characters trimmed", " \t\r\n A ;\r\n\x01^", {"A ;"}},
        {"semicolons stay inside", "BEGIN\r\n  X = 1;\r\nEND^", {"BEGIN\r\n  X = 1;\r\nEND"}},
        {"comment goes with its statement", "/* c */\r\nA^", {"/* c */\r\nA"}},
        {"empty statement kept", "A^ \r\n^B^", {"A", "", "B"}},
        {"CP1251 bytes are not blanks", "\xa0X\xff^", {"\xa0X\xff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitSqlStatements(c.text), c.statements);
    }
}

// Only the single quote is changed. Two of them become four, and the enclosing pair makes six.
TEST(SqlLiteral, QuotesWithDoubledSingleQuotes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "''"},          {"plain", "'plain'"},
        {"it's", "'it''s'"}, {"''", "''''''"},
        {"a\"b", "'a\"b'"},  {"\xc8\xe2\xe0\xed\xee\xe2", "'\xc8\xe2\xe0\xed\xee\xe2'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteSqlLiteral(c.text), c.quoted) << c.text;
    }
}

// Path, user and password each pass through as quoted literals. In the second case the quotes
// inside the path are doubled, so its USER stays part of the file name and adds no clause.
TEST(SqlLiteral, CreateDatabaseStatement) {
    EXPECT_EQ(BuildCreateDatabaseSql("srv:/data/ats.fdb", "SYSDBA", "pa'ss"),
              "CREATE DATABASE 'srv:/data/ats.fdb' USER 'SYSDBA' PASSWORD 'pa''ss' PAGE_SIZE 4096 "
              "DEFAULT CHARACTER SET WIN1251");
    EXPECT_EQ(BuildCreateDatabaseSql("x' USER 'y", "u", ""),
              "CREATE DATABASE 'x'' USER ''y' USER 'u' PASSWORD '' PAGE_SIZE 4096 DEFAULT "
              "CHARACTER SET WIN1251");
}

}  // namespace
}  // namespace ats::db
