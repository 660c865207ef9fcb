#include "config/outgoing_mask.h"

#include <gtest/gtest.h>

namespace ats {
namespace {

struct MaskCase {
    const char* line;
    bool disabled;
    TAONTransferType type;
    // In order: the text before the parentheses, inside them and after them, so "[1]p(t x)s" gives
    // "p", "t x", "s". The ani array has the same layout.
    const char* number[3];
    const char* ani[3];
    // The canonical line, which may differ from the input: "[2](1-)" without an ANI part comes
    // back as "[1](1-)".
    const char* formatted;
};

void expectParsed(const MaskCase& c) {
    const TOutgoingMask m = ParseOutgoingMask(c.line);
    SCOPED_TRACE(std::string("line \"") + c.line + "\"");
    EXPECT_EQ(m.Disabled, c.disabled);
    EXPECT_EQ(m.AONType, c.type);
    EXPECT_EQ(m.NumberPref, c.number[0]);
    EXPECT_EQ(m.NumberText, c.number[1]);
    EXPECT_EQ(m.NumberSuff, c.number[2]);
    EXPECT_EQ(m.AONPref, c.ani[0]);
    EXPECT_EQ(m.AONText, c.ani[1]);
    EXPECT_EQ(m.AONSuff, c.ani[2]);
    EXPECT_EQ(FormatOutgoingMask(m), c.formatted);
    // The canonical line reads back to the same fields.
    EXPECT_EQ(ParseOutgoingMask(FormatOutgoingMask(m)), m);
    // A line is told canonical, without its canonical form being made, when it is that form.
    EXPECT_EQ(IsCanonicalOutgoingMask(c.line), std::string_view(c.formatted) == c.line);
    EXPECT_TRUE(IsCanonicalOutgoingMask(c.formatted));
}

// These lines are already canonical, so each must be reproduced exactly.
TEST(OutgoingMask, ExamplesRoundTrip) {
    const MaskCase cases[] = {
        {"[1](1-)", false, atIndex, {"", "1-", ""}, {"", "", ""}, "[1](1-)"},
        {"DISABLED", true, atIndex, {"", "", ""}, {"", "", ""}, "DISABLED"},
        {"[2](1-);[1]()", false, atPacketAhead, {"", "1-", ""}, {"", "", ""}, "[2](1-);[1]()"},
        {"[1](1-);[2](1-)",
         false,
         atPacketBehind,
         {"", "1-", ""},
         {"", "1-", ""},
         "[1](1-);[2](1-)"},
        {"[1](1-);[!](1-)", false, atInternal, {"", "1-", ""}, {"", "1-", ""}, "[1](1-);[!](1-)"},
    };
    for (const auto& c : cases) expectParsed(c);
}

// Malformed input raises no error and falls back to empty fields of the index type. The first ";"
// separates the parts, so "[1](a;b)" leaves "[1](a" with no ")" and yields nothing, while later
// ones stay in the ANI part.
TEST(OutgoingMask, IrregularLines) {
    const MaskCase cases[] = {
        {"disabled", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {" DISABLED", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"DISABLED;", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"[2](1-)", false, atIndex, {"", "1-", ""}, {"", "", ""}, "[1](1-)"},
        {"[1](1-);[x](5)", false, atPacketBehind, {"", "1-", ""}, {"", "5", ""}, "[1](1-);[2](5)"},
        {"[1](1-);[1]", false, atIndex, {"", "1-", ""}, {"", "", ""}, "[1](1-)"},
        {"[1]1-", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"[1]a)b(c", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"[1]  p ( t x )  s ", false, atIndex, {"p", "t x", "s"}, {"", "", ""}, "[1]p(t x)s"},
        {"[1]()", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"[1](", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"[1](a)b)c", false, atIndex, {"", "a", "b)c"}, {"", "", ""}, "[1](a)b)c"},
        {"[1](a;b)", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
        {"[1](1);[!]p(x;y)s;z",
         false,
         atInternal,
         {"", "1", ""},
         {"p", "x;y", "s;z"},
         "[1](1);[!]p(x;y)s;z"},
        {"[9](1-);[1](2)", false, atPacketAhead, {"", "1-", ""}, {"", "2", ""}, "[2](1-);[1](2)"},
        {"x[1](1-)", false, atIndex, {"", "", ""}, {"", "", ""}, "[1]()"},
    };
    for (const auto& c : cases) expectParsed(c);
}

TEST(OutgoingMask, FormatTrimsAndIgnoresAniFieldsOfTheIndexType) {
    TOutgoingMask m;
    m.NumberPref = " 8 ";
    m.NumberText = "\t1-";
    m.AONText = "ignored";
    EXPECT_EQ(FormatOutgoingMask(m), "[1]8(1-)");
    // The same fields now produce an ANI part, and the number marker changes from [1] to [2].
    m.AONType = atPacketAhead;
    m.AONPref = " 7";
    EXPECT_EQ(FormatOutgoingMask(m), "[2]8(1-);[1]7(ignored)");
}

TEST(OutgoingMask, SeparatorsTypedIntoFieldsShiftTheSplit) {
    TOutgoingMask m;
    m.AONType = atPacketBehind;
    m.NumberText = "1;2";  // a ";" in a number field splits the line there on reading
    m.AONText = "5";
    // "[1](1;2);[2](5)": the number part "[1](1" has no ")", and the ANI part
    // "2);[2](5)" has no marker, so nothing of either is recognised.
    const TOutgoingMask back = ParseOutgoingMask(FormatOutgoingMask(m));
    EXPECT_EQ(back.NumberText, "");
    EXPECT_EQ(back.AONType, atIndex);
    EXPECT_EQ(back.AONText, "");

    m.NumberText = "1";
    // The line becomes "[1]a)(1);[2](5)", where the first ")" stands before the "(", so neither
    // prefix nor text is recognised.
    m.NumberPref = "a)";  // a ")" in the prefix moves the split points
    const TOutgoingMask shifted = ParseOutgoingMask(FormatOutgoingMask(m));
    EXPECT_EQ(shifted.NumberPref, "");
    EXPECT_EQ(shifted.NumberText, "");
}

TEST(OutgoingMask, PadAndRemoveKeepLinesAligned) {
    auto out = std::make_unique<OutgoingTable>();
    // The arrow calls the table's own reset; a dot would free the table instead.
    out->reset();
    (*out)[1].Name = "a";
    (*out)[1].Masks = "L1\r\nL2\r\nL3\r\n";
    (*out)[2].Name = "b";
    (*out)[2].Masks = "M1\r\nM2\r\nM3\r\nM4\r\nM5\r\n";
    (*out)[3].Name = "c";
    (*out)[3].Masks = "N1";  // last line without its line end
    (*out)[5].Name = "beyond the end marker";

    // Four is a minimum: the five lines of entry 2 are not cut. Entry 4 has no name, so entry 5 is
    // not reached.
    PadOutgoingMasks(*out, 4);
    EXPECT_EQ((*out)[1].Masks, "L1\r\nL2\r\nL3\r\n[1](1-)\r\n");
    EXPECT_EQ((*out)[2].Masks, "M1\r\nM2\r\nM3\r\nM4\r\nM5\r\n");
    EXPECT_EQ((*out)[3].Masks, "N1\r\n[1](1-)\r\n[1](1-)\r\n[1](1-)\r\n");
    EXPECT_EQ((*out)[5].Masks, "");

    // Lines count from 1, so this removes L2 and M2 and the later lines move up.
    RemoveOutgoingMaskLine(*out, 2);
    EXPECT_EQ((*out)[1].Masks, "L1\r\nL3\r\n[1](1-)\r\n");
    EXPECT_EQ((*out)[2].Masks, "M1\r\nM3\r\nM4\r\nM5\r\n");

    RemoveOutgoingMaskLine(*out, 5);  // only tables with five lines change
    EXPECT_EQ((*out)[1].Masks, "L1\r\nL3\r\n[1](1-)\r\n");
    // M5 is the fourth line of entry 2 by now.
    RemoveOutgoingMaskLine(*out, 4);
    EXPECT_EQ((*out)[2].Masks, "M1\r\nM3\r\nM4\r\n");

    (*out)[2].Name = "";  // an empty name ends the walk
    PadOutgoingMasks(*out, 10);
    EXPECT_EQ((*out)[2].Masks, "M1\r\nM3\r\nM4\r\n");
}

}  // namespace
}  // namespace ats
