/*
 * Pins down how a value is looked up in an INI file: which section and key win, how the value is
 * trimmed, unquoted and cut, and when the default is returned. Section, key and value are CP1251
 * bytes, so the first test converts its UTF-8 table on the way in and the result on the way back.
 * The file tests go through ReadPrivateProfileString, while the length test passes its text
 * straight to ReadPrivateProfileStringFromText.
 */
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "config/cp1251.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::fixturePath;
using test::TempDir;
using test::writeFileBytes;

// Only one matching pair of quotes around the whole value is removed, so a lone quote and a pair
// of unlike quotes stay. Sections of the same name are not merged: a key found only in the second
// one counts as missing.
TEST(PrivateProfile, FirstSectionAndKeyWinAndValuesAreTrimmedAndUnquoted) {
    struct Case {
        const char* name;
        std::string section;  // UTF-8 here, CP1251 when asked
        std::string key;
        // The marker <default> separates a key that is missing from one that is present but empty,
        // as with emptyquotes.
        std::string expected;
    };
    const Case cases[] = {
        {"first of two keys, trimmed, quotes removed", "Debug", "atspellar", "first value"},
        {"names compare without case", "DEBUG", "AtsPellar", "first value"},
        {"single quotes removed", "Debug", "quoted", "single"},
        {"a lone quote stays", "Debug", "onequote", "\""},
        {"two quotes give empty", "Debug", "emptyquotes", ""},
        {"unlike quotes stay", "Debug", "mixed", "\"abc'"},
        {"inner quotes stay", "Debug", "inner", "a \"b\" c"},
        {"value after the first equals sign", "Debug", "equals", "x=y"},
        {"line without equals is a key with no value", "Debug", "nokey line", ""},
        {"key only in a later duplicate section is not found", "Debug", "later", "<default>"},
        {"missing key", "Debug", "absent", "<default>"},
        {"missing section", "Nothing", "atspellar", "<default>"},
        {"lines before the first section belong to none", "", "stray", "<default>"},
        {"Cyrillic names compare without case", "ОТЛАДКА", "КЛЮЧ", "кириллица"},
        {"Ё and ё are one letter", "ёЛКА", "ЁЖ", "Ёж"},
    };
    const auto file = fixturePath("platform/repeated_names.ini");
    for (const Case& c : cases) {
        const std::string value = ReadPrivateProfileString(file, cp1251::FromUtf8(c.section),
                                                           cp1251::FromUtf8(c.key), "<default>");
        EXPECT_EQ(cp1251::ToUtf8(value), c.expected) << c.name;
    }
}

TEST(PrivateProfile, MissingFileGivesTheDefault) {
    TempDir dir;
    EXPECT_EQ(ReadPrivateProfileString(dir / "none.ini", "Debug", "x", "fallback"), "fallback");
    // Leaving out the default gives an empty string.
    EXPECT_EQ(ReadPrivateProfileString(dir / "none.ini", "Debug", "x"), "");
}

// The second write must show in the next call, so a cache of the parsed file would break this.
TEST(PrivateProfile, ReadsTheFileAnewOnEveryCall) {
    TempDir dir;
    const auto file = dir / "prog.ini";
    writeFileBytes(file, "[Debug]\nprog=one\n");
    EXPECT_EQ(ReadPrivateProfileString(file, "Debug", "prog"), "one");
    writeFileBytes(file, "[Debug]\nprog=two\n");
    EXPECT_EQ(ReadPrivateProfileString(file, "Debug", "prog"), "two");
}

// The limit applies after the quotes are removed: 3000 letters in quotes give 2047 letters and no
// quote. A default is cut in the same way as a stored value.
TEST(PrivateProfile, ValuesAreCutTo2047Characters) {
    const std::string longValue(3000, 'v');
    struct Case {
        const char* name;
        std::string text;
        std::string defaultValue;
        std::size_t expectedLength;
    };
    const Case cases[] = {
        {"exactly the limit", "[S]\nk=" + std::string(2047, 'v') + "\n", "", 2047},
        {"over the limit", "[S]\nk=" + longValue + "\n", "", 2047},
        {"quoted, over the limit", "[S]\nk=\"" + longValue + "\"\n", "", 2047},
        {"default over the limit", "[S]\n", longValue, 2047},
    };
    for (const Case& c : cases) {
        const std::string value =
            ReadPrivateProfileStringFromText(c.text, "S", "k", c.defaultValue);
        EXPECT_EQ(value.size(), c.expectedLength) << c.name;
        EXPECT_EQ(value, std::string(c.expectedLength, 'v')) << c.name;
    }
}

}  // namespace
}  // namespace ats
