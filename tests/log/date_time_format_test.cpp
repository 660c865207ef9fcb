/*
 * Pins down the format language that turns a LocalTime into text, the quoting that carries literal
 * text through it, and the conversion of a LocalTime to a fractional day count. Rendering uses one
 * fixed time with single-digit month, hour, minute and second, so padded and unpadded specifiers
 * differ.
 */
#include "log/date_time_format.h"

#include <gtest/gtest.h>

namespace ats::log {
namespace {

constexpr LocalTime kMorning{2008, 3, 14, 9, 5, 7, 42};

TEST(FormatDateTime, RendersSpecifiersAndLiterals) {
    struct Case {
        const char* name;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"time stamp", "HH:NN:SS.ZZZ ", "09:05:07.042 "},
        {"lower case letters", "hh:nn:ss.zzz", "09:05:07.042"},
        {"hourly file name", "\"/x/Logs/\"YYYY\"_\"MM\"_\"DD\"/\"HH\"_prog.log\"",
         "/x/Logs/2008_03_14/09_prog.log"},
        {"single letters unpadded", "d.m.yy h:n:s z", "14.3.08 9:5:7 42"},
        {"m right after an hour means minutes", "hh:mm", "09:05"},
        {"m after a date means month", "dd.mm", "14.03"},
        {"single-quoted literal", "'HH'HH", "HH09"},
        {"letters inside quotes are not specifiers", "\"yyyy\"", "yyyy"},
        {"unclosed quote runs to the end", "HH\"_mm", "09_mm"},
        {"unknown letters copied", "Q HH", "Q 09"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, kMorning), c.expected) << c.name;
}

TEST(FormatDateTime, QuotedLiteralRendersAsItself) {
    // Both quote characters, a lone double quote and specifier letters must survive quoting;
    // "HH_mm.log" may not come back with the hour filled in.
    const char* texts[] = {"/opt/ats/", "HH_mm.log", "a\"b", "\"", "it's"};
    for (const char* text : texts)
        EXPECT_EQ(FormatDateTime(QuoteFormatLiteral(text), kMorning), text) << text;
}

TEST(ToDateTimeValue, CountsDaysFrom30December1899) {
    struct Case {
        LocalTime time;
        double expected;
    };
    // Before day zero the time of day is subtracted: 29 December 1899 at 06:00 is -1 - 0.25 =
    // -1.25, not -0.75.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},     {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2008, 3, 14, 12, 0, 0, 0}, 39521.5}, {{2008, 3, 14, 18, 0, 0, 0}, 39521.75},
        {{2000, 3, 1, 6, 0, 0, 0}, 36586.25},  {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ToDateTimeValue(c.time), c.expected)
            << c.time.year << "-" << c.time.month << "-" << c.time.day;
    }
    // The tolerance of 1e-9 day is about 0.09 ms, so dropping the 999 ms would fail.
    const double withMs = ToDateTimeValue({2008, 3, 14, 9, 59, 59, 999});
    EXPECT_NEAR(withMs, 39521.0 + (35999.999 / 86400.0), 1e-9);
}

}  // namespace
}  // namespace ats::log
