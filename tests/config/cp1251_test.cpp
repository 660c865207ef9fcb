/*
 * Checks the conversion between CP1251 bytes, Unicode code points and UTF-8 text from several
 * sides. A sweep over the byte values shows that nothing is lost on the way out and back, and a
 * table of fixed pairs ties the mapping to real characters, which a round trip alone would not.
 * Input the code page cannot hold must be refused with its place and cause.
 */
#include "config/cp1251.h"

#include <gtest/gtest.h>

namespace ats::cp1251 {
namespace {

TEST(Cp1251, EveryByteSurvivesTheRoundTripThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(FromUtf8(ToUtf8(all)), all);
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(FromUnicode(ToUnicode(static_cast<unsigned char>(b))), b) << "byte " << b;
}

TEST(Cp1251, KnownCodePoints) {
    struct Case {
        unsigned char byte;
        char32_t cp;
    } cases[] = {{0x41, U'A'}, {0x98, 0x0098}, {0xA8, U'Ё'}, {0xB8, U'ё'},
                 {0xC0, U'А'}, {0xFF, U'я'},   {0xB9, U'№'}, {0x88, U'€'},
                 {0x96, U'–'}, {0xA0, 0x00A0}, {0xB2, U'І'}, {0x80, U'Ђ'}};
    for (const auto& c : cases) EXPECT_EQ(ToUnicode(c.byte), c.cp) << int(c.byte);
    EXPECT_EQ(ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

TEST(Cp1251, TextOutsideTheCodePageIsRefusedNeverReplaced) {
    struct Case {
        const char* name;
        std::string utf8;
        // Counted in bytes, not letters: "офис" is four letters of two bytes each, so the emoji
        // behind it is at 8.
        std::size_t offset;   // where the refusal points
        char32_t codePoint;   // 0: malformed UTF-8
        const char* mention;  // what the message names
    } cases[] = {
        {"Chinese", "a\xE4\xB8\xADz", 1, 0x4E2D, "U+4E2D"},
        {"emoji after Cyrillic", "офис\xF0\x9F\x98\x80", 8, 0x1F600, "U+1F600"},
        {"Latin-1 letter", "caf\xC3\xA9", 3, 0xE9, "U+00E9"},
        {"stray byte", "x\xFFy", 1, 0, "0xFF"},
        {"cut sequence", "ab\xC3", 2, 0, "0xC3"},
        {"lone surrogate", "\xED\xA0\x80", 0, 0, "0xED"},
        {"overlong slash", "\xC0\xAF", 0, 0, "0xC0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Representable(c.utf8));
        try {
            (void)FromUtf8(c.utf8);
            ADD_FAILURE() << "converted without a word";
        } catch (const Unrepresentable& e) {
            EXPECT_EQ(e.offset(), c.offset);
            EXPECT_EQ(e.codePoint(), c.codePoint);
            EXPECT_EQ(e.malformed(), c.codePoint == 0);
            EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
        }
        // None of the inputs holds a question mark, so one found here could only be a replacement.
        EXPECT_EQ(FromUtf8ForLog(c.utf8).find('?'), std::string::npos);
    }
    // A question mark that was in the input is the only one that comes out.
    EXPECT_EQ(FromUtf8("a?b ЁЎЇІҐЄ"), "a?b \xA8\xA1\xAF\xB2\xA5\xAA");
    EXPECT_TRUE(Representable("ЁёЎўЇїІіҐґЄє€№"));
    EXPECT_EQ(FromUtf8ForLog("a\xE4\xB8\xADz\xFF"), "a<U+4E2D>z<0xFF>");
    // -1 lies outside 0..255, so a refusal cannot be taken for a byte.
    EXPECT_EQ(FromUnicode(U'\u4E2D'), -1);
    // The length is given explicitly, since a plain literal would end at the NUL and test an empty
    // string.
    EXPECT_EQ(ToUtf8(std::string(1, '\0')), std::string(1, '\0'));
}

TEST(Cp1251, UpperCaseCoversLatinAndCyrillic) {
    EXPECT_EQ(Upper("abc xyz 019_[]"), "ABC XYZ 019_[]");
    EXPECT_EQ(ToUtf8(Upper(FromUtf8("привет ёж їі ґ ў"))), "ПРИВЕТ ЁЖ ЇІ Ґ Ў");
    EXPECT_TRUE(EqualsNoCase(FromUtf8("Входящие_1"), FromUtf8("ВХОДЯЩИЕ_1")));
    // The first name is a prefix of the second, so a comparison that stops at the shorter length
    // would fail here.
    EXPECT_FALSE(EqualsNoCase("Incoming_1", "Incoming_10"));
    // Letters only: no other byte changes.
    for (int b = 0; b < 256; ++b) {
        const unsigned char u = Upper(static_cast<unsigned char>(b));
        if (u != b) {
            EXPECT_NE(ToUnicode(u), ToUnicode(static_cast<unsigned char>(b)));
            EXPECT_EQ(Upper(u), u) << b;
        }
    }
}

}  // namespace
}  // namespace ats::cp1251
