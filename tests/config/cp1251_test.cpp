#include "config/cp1251.h"

#include <gtest/gtest.h>

namespace ats::cp1251 {
namespace {

TEST(Cp1251, EveryByteSurvivesTheRoundTripThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(fromUtf8(toUtf8(all)), all);
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(fromUnicode(toUnicode(static_cast<unsigned char>(b))), b) << "byte " << b;
}

TEST(Cp1251, KnownCodePoints) {
    struct Case {
        unsigned char byte;
        char32_t cp;
    } cases[] = {{0x41, U'A'},     {0x98, 0x0098},   {0xA8, U'Ё'},     {0xB8, U'ё'},
                 {0xC0, U'А'},     {0xFF, U'я'},     {0xB9, U'№'},     {0x88, U'€'},
                 {0x96, U'–'},     {0xA0, 0x00A0},   {0xB2, U'І'},     {0x80, U'Ђ'}};
    for (const auto& c : cases) EXPECT_EQ(toUnicode(c.byte), c.cp) << int(c.byte);
    EXPECT_EQ(toUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(fromUtf8("a\xE4\xB8\xADz"), "a?z");          // a Chinese character
    EXPECT_EQ(fromUtf8("\xF0\x9F\x98\x80"), "?");          // outside the BMP
    EXPECT_EQ(fromUtf8("x\xFFy\xC3"), "x?y?");             // malformed UTF-8
    EXPECT_EQ(fromUnicode(U'\u4E2D'), -1);
}

TEST(Cp1251, UpperCaseCoversLatinAndCyrillic) {
    EXPECT_EQ(upper("abc xyz 019_[]"), "ABC XYZ 019_[]");
    EXPECT_EQ(toUtf8(upper(fromUtf8("привет ёж їі ґ ў"))), "ПРИВЕТ ЁЖ ЇІ Ґ Ў");
    EXPECT_TRUE(equalsNoCase(fromUtf8("Входящие_1"), fromUtf8("ВХОДЯЩИЕ_1")));
    EXPECT_FALSE(equalsNoCase("Incoming_1", "Incoming_10"));
    // Letters only: no other byte changes.
    for (int b = 0; b < 256; ++b) {
        const unsigned char u = upper(static_cast<unsigned char>(b));
        if (u != b) {
            EXPECT_NE(toUnicode(u), toUnicode(static_cast<unsigned char>(b)));
            EXPECT_EQ(upper(u), u) << b;
        }
    }
}

}  // namespace
}  // namespace ats::cp1251
