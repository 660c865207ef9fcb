/*
 * Checks how direction tables are read from ini text, written back into it and saved to a file.
 * read turns a text into a configuration and written turns a configuration into text; the round
 * trip tests feed the result of writing to ReadConfiguration again. Both tables count from 1, and
 * a run of directions ends at the first missing or empty section when reading and at the first
 * blank name when writing. The tests that need files work in a temporary directory and compare
 * whole files byte by byte.
 */
#include "config/configuration_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/cp1251.h"
#include "config/text_util.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::fixturePath;
using test::readFileBytes;
using test::TempDir;

// The configuration is held by pointer, so handing a Loaded on moves the pointer and not the two
// tables.
struct Loaded {
    std::unique_ptr<TransitConfiguration> config = std::make_unique<TransitConfiguration>();
    DirectionCounts counts;
};

Loaded read(std::string_view text) {
    IniDocument doc;
    doc.parse(text);
    Loaded l;
    l.counts = ReadConfiguration(doc, l.config->incoming, l.config->outgoing);
    return l;
}

// existing is the text already in the target. It is parsed first, so the result shows how the
// written directions merge with older sections; the default stands for a new document.
std::string written(const TransitConfiguration& config, std::string_view existing = "") {
    IniDocument doc;
    doc.parse(existing);
    WriteConfiguration(doc, config.incoming, config.outgoing);
    return doc.produce();
}

// A section counts when it holds at least one key, whether or not that is Name. An empty
// Incoming_2 therefore hides Incoming_3, and Outgoing_2 is not found without Outgoing_1.
TEST(ReadConfiguration, Counts) {
    struct Case {
        const char* name;
        const char* text;
        int incoming;
        int outgoing;
    } cases[] = {
        {"empty file", "", 0, 0},
        {"empty section ends the run", "[Incoming_1]\nName=a\n[Incoming_2]\n[Incoming_3]\nName=c\n",
         1, 0},
        {"gap ends the run", "[Incoming_1]\nName=a\n[Incoming_3]\nName=c\n[Outgoing_2]\nName=x\n",
         1, 0},
        {"Common is not read", "[Common]\nIncoming=5\nOutgoing=5\n[Outgoing_1]\nNodes=1\n", 0, 1},
        {"names in other case", "[incoming_1]\nname=a\n[OUTGOING_1]\nNAME=b\n", 1, 1},
        {"section without Name", "[Incoming_1]\nNodes=1\n", 1, 0},
    };
    for (const auto& c : cases) {
        const Loaded l = read(c.text);
        EXPECT_EQ(l.counts.incoming, c.incoming) << c.name;
        EXPECT_EQ(l.counts.outgoing, c.outgoing) << c.name;
        // The entry after the last direction must carry the end marker in its Name. With no
        // directions at all that is entry 1.
        EXPECT_EQ(l.config->incoming[c.incoming + 1].Name, kEndMarker) << c.name;
    }
}

// A missing key or a value that is not a number gives the default of its field: 0 for Author_Type
// but -1 for AlertTimeOut. Hexadecimal is accepted, 0x1F being 31, and a flag is true for numbers
// other than 1 as well, such as 2 or 7.
TEST(ReadConfiguration, FieldsAndDefaults) {
    const Loaded l = read(
        "[Incoming_1]\nName=a\nIncomingTimeOut=0x1F\nIgnoreMask=2\nAuthor_Type=x\n"
        "[Incoming_2]\nName=b\n"
        "[Outgoing_1]\nName=o\nAlertTimeOut=letters\n"
        "[Outgoing_2]\nName=p\nAlertTimeOut=0x1F\nUniDeleayTimeOut=7\n");
    EXPECT_EQ(l.config->incoming[1].IncomingTimeOut, 31);
    EXPECT_TRUE(l.config->incoming[1].IgnoreMask);
    EXPECT_EQ(l.config->incoming[1].Author_Type, 0);
    EXPECT_EQ(l.config->incoming[2].Prefix, "");
    EXPECT_FALSE(l.config->incoming[2].UseBridge);
    EXPECT_EQ(l.config->outgoing[1].AlertTimeOut, -1);
    EXPECT_EQ(l.config->outgoing[1].DialDelayTimeOut, 0);
    EXPECT_EQ(l.config->outgoing[2].AlertTimeOut, 31);
    EXPECT_TRUE(l.config->outgoing[2].UniDeleayTimeOut);
}

// MasksCount bounds the keys looked at, and the first missing number ends the lines: a count of 3
// with Masks_1 and Masks_3 gives only a. A key with an empty value is not a gap and yields an
// empty line. The order of the keys in the section does not matter, and when a number occurs twice
// the later one wins, also when the two differ in case.
TEST(ReadConfiguration, MaskLines) {
    struct Case {
        const char* name;
        const char*
            section;  // the lines of Incoming_1, or of Outgoing_1 after two incoming sections
        bool outgoing;
        // Each line taken ends in CR LF, the last one too, so "" means no lines while a leading CR
        // LF is an empty first line.
        const char* masks;
    } cases[] = {
        {"count with a gap", "MasksCount=3\nMasks_1=a\nMasks_3=c\n", false, "a\r\n"},
        {"no count", "Masks_1=a\n", false, ""},
        {"count zero", "MasksCount=0\nMasks_1=a\n", false, ""},
        {"count negative", "MasksCount=-2\nMasks_1=a\n", false, ""},
        {"keys above the count ignored", "MasksCount=1\nMasks_1=a\nMasks_2=b\n", false, "a\r\n"},
        {"blanks of a value do not survive", "MasksCount=1\nMasks_1=  a b  \n", false, "a b\r\n"},
        {"empty line kept", "MasksCount=2\nMasks_1=\nMasks_2=b\n", false, "\r\nb\r\n"},
        {"lines out of order", "MasksCount=3\nMasks_3=c\nMasks_1=a\nMasks_2=b\n", false,
         "a\r\nb\r\nc\r\n"},
        {"the last line of a number counts",
         "MasksCount=3\nMasks_2=x\nMasks_1=a\nMasks_2=b\nMasks_3=c\nmasks_3=d\n", false,
         "a\r\nb\r\nd\r\n"},
        {"an early line replaced by one in its turn",
         "MasksCount=3\nMasks_2=early\nMasks_3=c\nMasks_1=a\nMasks_2=late\n", false,
         "a\r\nlate\r\nc\r\n"},
        {"keys in any case", "MasksCount=2\nmasks_1=a\nMASKS_2=b\n", false, "a\r\nb\r\n"},
        {"outgoing capped at incoming count",
         "MasksCount=5\nMasks_1=1\nMasks_2=2\nMasks_3=3\nMasks_4=4\nMasks_5=5\n", true,
         "1\r\n2\r\n"},
        {"outgoing under the incoming count", "MasksCount=1\nMasks_1=1\nMasks_2=2\n", true,
         "1\r\n"},
    };
    for (const auto& c : cases) {
        // An outgoing direction has one mask line per incoming direction, so two incoming sections
        // are put in front and a count of 5 is cut to 2.
        if (c.outgoing) {
            const Loaded l = read(
                std::string("[Incoming_1]\nName=a\n[Incoming_2]\nName=b\n[Outgoing_1]\nName=o\n") +
                c.section);
            EXPECT_EQ(l.config->outgoing[1].Masks, c.masks) << c.name;
        } else {
            const Loaded l = read(std::string("[Incoming_1]\nName=a\n") + c.section);
            EXPECT_EQ(l.config->incoming[1].Masks, c.masks) << c.name;
        }
    }
    // Without incoming directions an outgoing direction takes no lines at all.
    const Loaded none = read("[Outgoing_1]\nName=o\nMasksCount=1\nMasks_1=x\n");
    EXPECT_EQ(none.config->outgoing[1].Masks, "");
}

// masksCount is the number as given, or -1 when it is missing or unreadable. limit is that count
// after the cap by the incoming directions, and taken is the number of lines before the first gap.
// With a count of 3 and two incoming directions the values are 3, 2 and 2; with Masks_1 missing
// the limit stays 2 but nothing is taken.
TEST(ReadConfiguration, ExtentTellsWhatTheMaskLinesTook) {
    struct Case {
        const char* name;
        const char* section;  // the lines of Outgoing_1 after two incoming sections
        std::int32_t masksCount;
        int limit;
        int taken;
    } cases[] = {
        {"all taken", "MasksCount=2\nMasks_1=a\nMasks_2=b\n", 2, 2, 2},
        {"gap", "MasksCount=2\nMasks_2=b\n", 2, 2, 0},
        {"count missing", "Masks_1=a\n", -1, 0, 0},
        {"count not a number", "MasksCount=many\nMasks_1=a\n", -1, 0, 0},
        {"capped by the incoming directions", "MasksCount=3\nMasks_1=a\nMasks_2=b\nMasks_3=c\n", 3,
         2, 2},
    };
    for (const auto& c : cases) {
        IniDocument doc;
        // The incoming part is the same for each row: one section with a full mask line and one
        // without MasksCount, which give the fixed values expected below.
        doc.parse(std::string("[Incoming_1]\nMasksCount=1\nMasks_1=x\n[Incoming_2]\nName=b\n"
                              "[Outgoing_1]\n") +
                  c.section);
        auto config = std::make_unique<TransitConfiguration>();
        ReadExtent extent;
        ReadConfiguration(doc, config->incoming, config->outgoing, &extent);
        // The extent vectors count from 0 while the direction tables count from 1, so
        // extent.outgoing[0] describes outgoing[1]. The sizes are asserted first because the lines
        // below index into the vectors.
        ASSERT_EQ(extent.incoming.size(), 2u) << c.name;
        EXPECT_EQ(extent.incoming[0].taken, 1) << c.name;
        EXPECT_EQ(extent.incoming[1].masksCount, -1) << c.name;
        ASSERT_EQ(extent.outgoing.size(), 1u) << c.name;
        EXPECT_EQ(extent.outgoing[0].masksCount, c.masksCount) << c.name;
        EXPECT_EQ(extent.outgoing[0].limit, c.limit) << c.name;
        EXPECT_EQ(extent.outgoing[0].taken, c.taken) << c.name;
        // Ties the reported number to the text really stored in the direction.
        EXPECT_EQ(CountLines(config->outgoing[1].Masks), static_cast<std::size_t>(c.taken))
            << c.name;
    }
}

// 0 means that the name is not a numbered section of this stem. Case is ignored, but a leading
// zero, a sign, a blank, trailing letters or a number too large for an int are refused. The result
// is not cut at the reading limit: Incoming_1001 gives 1001.
TEST(NumberOfName, OnlyTheNamesReadingProbes) {
    struct Case {
        const char* name;
        int number;
    } cases[] = {
        {"Incoming_1", 1},       {"incoming_12", 12},         {"INCOMING_1000", 1000},
        {"Incoming_1001", 1001}, {"Incoming_0", 0},           {"Incoming_01", 0},
        {"Incoming_", 0},        {"Incoming_1a", 0},          {"Incoming_+1", 0},
        {"Incoming_ 1", 0},      {"Incoming_99999999999", 0}, {"Outgoing_1", 0},
        {"Incoming1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberOfName(c.name, kIncomingStem), c.number) << c.name;
}

// Two sections more than the limit are supplied, so the count of 1000 comes from the limit and not
// from the end of the text.
TEST(ReadConfiguration, StopsAtOneThousand) {
    std::string text;
    for (int k = 1; k <= 1002; ++k) text += "[Incoming_" + std::to_string(k) + "]\nName=n\n";
    const Loaded l = read(text);
    EXPECT_EQ(l.counts.incoming, 1000);
    EXPECT_EQ(l.config->incoming[1000].Name, "n");
}

// The whole text is compared, so a change in key order, blank lines or defaults shows up here.
// Fields absent from the input are written out with their defaults, flags as 0 or 1, and
// MasksCount follows the mask lines although it precedes them in the input.
TEST(WriteConfiguration, KeyOrderOfANewDocument) {
    const Loaded l = read(
        "[Incoming_1]\nName=a\nMasksCount=2\nMasks_1=x\nMasks_2=y\n"
        "[Outgoing_1]\nName=o\nMasksCount=1\nMasks_1=[1](1-)\n");
    EXPECT_EQ(
        written(*l.config),
        "[Common]\r\nIncoming=1\r\nOutgoing=1\r\n\r\n"
        "[Incoming_1]\r\nName=a\r\nNodes=\r\nMasks_1=x\r\nMasks_2=y\r\nMasksCount=2\r\n"
        "Synthez_Buzy=\r\nSynthez_Call=\r\nSynthez_Dial=\r\nSynthez_Free=\r\nSynthez_NoRoot=\r\n"
        "IncomingTimeOut=0\r\nAuthor_Type=0\r\nAuthor_Param=\r\nPrefix=\r\nIgnoreMask=0\r\n"
        "UseBridge=0\r\n\r\n"
        "[Outgoing_1]\r\nName=o\r\nNodes=\r\nAlertTimeOut=-1\r\nDialDelayTimeOut=0\r\n"
        "UniDeleayTimeOut=0\r\nMasks_1=[1](1-)\r\nMasksCount=1\r\n\r\n");
}

// Incoming 2 holds only a blank and a tab and counts as unnamed, so c behind it is not written and
// the count is 1. The empty first outgoing name gives a count of 0 even though entry 2 has a name.
TEST(WriteConfiguration, ABlankNameStopsTheWriting) {
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    config->incoming[1].Name = "a";
    config->incoming[2].Name = " \t";
    config->incoming[3].Name = "c";
    config->outgoing[1].Name = "";
    config->outgoing[2].Name = "x";
    // The target already holds sections 2 and 3, so their absence below shows that old sections
    // past the new count are removed, not merely left unwritten.
    const std::string text =
        written(*config, "[Incoming_2]\r\nName=old\r\n[Incoming_3]\r\nName=old\r\n");
    IniDocument doc;
    doc.parse(text);
    EXPECT_EQ(doc.readInteger("Common", "Incoming", -1), 1);
    EXPECT_EQ(doc.readInteger("Common", "Outgoing", -1), 0);
    EXPECT_FALSE(doc.sectionExists("Incoming_2"));
    EXPECT_FALSE(doc.sectionExists("Incoming_3"));
    EXPECT_FALSE(doc.sectionExists("Outgoing_1"));
}

// Both CR LF and a lone LF end a line, and the last line needs no end, so the text makes four
// lines: " x ", an empty one, y and z. Read back, each has a CR LF.
TEST(WriteConfiguration, MaskTextIsWrittenLineByLine) {
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    config->incoming[1].Name = "a";
    config->incoming[1].Masks = " x \r\n\r\ny\nz";
    IniDocument doc;
    doc.parse(written(*config));
    EXPECT_EQ(doc.readInteger("Incoming_1", "MasksCount", -1), 4);
    auto back = std::make_unique<TransitConfiguration>();
    ReadConfiguration(doc, back->incoming, back->outgoing);
    EXPECT_EQ(back->incoming[1].Masks, "x\r\n\r\ny\r\nz\r\n");
    // The blanks around x do reach the text; it is reading that drops them, which is why the text
    // read back above starts with a bare x.
    EXPECT_NE(written(*config).find(
                  "Masks_1= x \r\nMasks_2=\r\nMasks_3=y\r\nMasks_4=z\r\nMasksCount=4\r\n"),
              std::string::npos);
}

// A file of another program's sections, extra keys, a longer earlier
// configuration and irregular values, edited and saved over itself.
TEST(WriteConfiguration, GoldenFile) {
    TempDir dir;
    const auto target = dir / "station.def";
    // Works on a copy, because the test saves over its input and the fixture must stay as it is.
    std::filesystem::copy_file(fixturePath("config/writer_in.def"), target);

    auto config = std::make_unique<TransitConfiguration>();
    {
        const IniDocument in(target.string());
        const DirectionCounts counts = ReadConfiguration(in, config->incoming, config->outgoing);
        ASSERT_EQ(counts.incoming, 5);
        ASSERT_EQ(counts.outgoing, 3);
    }
    // Five incoming directions allow five mask lines, one for each.
    EXPECT_EQ(config->outgoing[1].Masks,
              "[1](1-);[!](5)\r\nDISABLED\r\n[2](1-);[1]()\r\n[1](1-)\r\n[1](1-)\r\n");
    // Three removals at index 3 bring five incoming directions down to two. The second argument
    // equals the number present before each call, 5, 4 and 3, so it has to fall along with them.
    config->incoming.remove(3, 5);
    config->incoming.remove(3, 4);
    config->incoming.remove(3, 3);
    config->outgoing.remove(3, 3);
    // The text read ends in CR LF, so the addition starts a mask line of its own instead of
    // lengthening the last one.
    config->outgoing[2].Masks += " blank ends \r\n";

    // Loads the file again, since the configuration holds only the directions; the foreign
    // sections and extra keys have to come from the document that is saved.
    IniDocument out(target.string());
    const DirectionCounts counts = WriteConfiguration(out, config->incoming, config->outgoing);
    EXPECT_EQ(counts.incoming, 2);
    EXPECT_EQ(counts.outgoing, 2);
    out.save();
    EXPECT_EQ(readFileBytes(target), readFileBytes(fixturePath("config/writer_out.def")));
}

// Names and masks have to pass through writing and reading as raw bytes. A detour through a text
// conversion could alter bytes such as 0x98, which CP1251 leaves unassigned.
TEST(ConfigurationRoundTrip, UntouchedBytesSurvive) {
    std::string name;
    // Covers the bytes 33 to 255 except three that have a meaning in ini text; starting at 33
    // keeps out control characters and the blank. The counter is an int because a char could not
    // reach 256.
    for (int b = 33; b < 256; ++b)
        if (b != '=' && b != ';' && b != '[') name.push_back(static_cast<char>(b));
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    config->incoming[1].Name = name;
    config->incoming[1].Masks = "\x98\xff\r\n";
    IniDocument doc;
    doc.parse(written(*config));
    auto back = std::make_unique<TransitConfiguration>();
    ReadConfiguration(doc, back->incoming, back->outgoing);
    EXPECT_EQ(back->incoming[1].Name, name);
    EXPECT_EQ(back->incoming[1].Masks, "\x98\xff\r\n");
}

}  // namespace
}  // namespace ats

namespace ats {
namespace {

TEST(ReadConfiguration, OddAndLargeInputsGiveAResult) {
    std::string many;
    // Each of these sections holds a line without "=" and a line whose key is empty, next to the
    // sheer number of sections.
    for (int i = 0; i < 100000; ++i) many += "[S" + std::to_string(i) + "]\nk\n=\n";
    many += "[Incoming_1]\nName=" + std::string(1 << 20, 'n') +
            "\nMasksCount=1\nMasks_1=" + std::string(1 << 20, 'm') +
            "\n[Outgoing_1]\nName\nNodes=\n";
    const Loaded l = read(many);
    EXPECT_EQ(l.counts.incoming, 1);
    // Outgoing_1 still counts, because "Nodes=" is a key even though its value is empty.
    EXPECT_EQ(l.counts.outgoing, 1);
    EXPECT_EQ(l.config->incoming[1].Name.size(), 1u << 20);
    // 1 << 20 characters plus the two of the CR LF that closes the line.
    EXPECT_EQ(l.config->incoming[1].Masks.size(), (1u << 20) + 2);
    EXPECT_EQ(l.config->outgoing[1].Name, "");  // "Name" without "=" is no key

    // Writes over the very text that was read, so the last foreign section must still be there
    // afterwards.
    const std::string out = written(*l.config, many);
    IniDocument doc;
    doc.parse(out);
    EXPECT_TRUE(doc.sectionExists("S99999"));
    EXPECT_EQ(doc.readInteger("Common", "Outgoing", -1), 0);  // the empty name stops the writing
}

// SaveConfiguration makes the direction sections while the file is written
// instead of putting them into the document first: the file must hold the
// bytes WriteConfiguration and save give, whatever the target holds before
// (sections moved, repeated, of other case, a longer earlier configuration).
TEST(SaveConfiguration, SavesWhatWriteConfigurationAndSaveSave) {
    // Covers an empty mask line, a section with a name only and, with three incoming directions,
    // three outgoing lines that are all within the cap.
    const std::string source =
        "[Incoming_1]\r\nName=a\r\nNodes=1-3\r\nMasksCount=2\r\nMasks_1=x\r\nMasks_2=\r\n"
        "[Incoming_2]\r\nName=b\r\n"
        "[Incoming_3]\r\nName=c\r\nPrefix=7\r\n"
        "[Outgoing_1]\r\nName=o\r\nMasksCount=3\r\nMasks_1=[1](1-)\r\nMasks_2=DISABLED\r\n"
        "Masks_3=[2](1-);[1](8495)\r\n"
        "[Outgoing_2]\r\nName=p\r\nAlertTimeOut=30\r\n";
    const struct Case {
        const char* name;
        std::string target;  // empty: no file
    } cases[] = {
        {"no file", ""},
        {"the same text as written", "same"},
        {"other programs' sections around old ones",
         "[Other]\r\nk=v\r\n[Incoming_1]\r\nName=old\r\n[Z]\r\nx=1\r\n"},
        {"Common in the middle, counts missing", "[A]\r\na=1\r\n[Common]\r\nX=1\r\n[B]\r\n"},
        {"a longer earlier configuration, a gap and an empty one",
         "[Incoming_4]\r\nName=d\r\n[Incoming_5]\r\nName=e\r\n[Incoming_7]\r\nName=g\r\n"
         "[Outgoing_3]\r\n[Outgoing_4]\r\nName=q\r\n"},
        {"sections named twice",
         "[Incoming_2]\r\nName=first\r\nComment=kept\r\n[Other]\r\nk=v\r\n"
         "[INCOMING_2]\r\nName=second\r\n[Outgoing_1]\r\n[outgoing_1]\r\nName=x\r\n"
         "[Incoming_3]\r\nName=once\r\n"},
        {"names of other case and with leading zeros",
         "[incoming_1]\r\nNAME=a\r\n[Incoming_01]\r\nName=z\r\n[OUTGOING_2]\r\nName=p\r\n"},
        {"line feeds, comments and lines without a key",
         "[Other]\n;note\nplain line\n[Incoming_1]\nName=a\n"},
    };
    // A section of megabytes is written as it stands, the others gathered.
    const std::string longSource = source +
                                   "[Outgoing_3]\r\nName=long\r\nMasksCount=1\r\nMasks_1=" +
                                   std::string(std::size_t{3} << 19, 'x') + "\r\n";
    TempDir dir;
    const auto expected = dir / "expected.def";
    const auto actual = dir / "actual.def";
    // Each target is tried with both sources. The long one adds a third outgoing direction whose
    // single mask line has 3 << 19 = 1572864 characters.
    for (const std::string& text : {source, longSource}) {
        IniDocument in;
        in.parse(text);
        auto config = std::make_unique<TransitConfiguration>();
        ReadConfiguration(in, config->incoming, config->outgoing);
        const std::string same = written(*config);
        for (const Case& c : cases) {
            const std::string name =
                std::string(c.name) + (text == source ? "" : ", a long section");
            // Clears what the previous case left behind; "no file" depends on both paths being
            // absent. Removing a file that does not exist is no error.
            std::filesystem::remove(expected);
            std::filesystem::remove(actual);
            // "same" is a marker and not file content: it is replaced by the text this source
            // produces, which tries a save over an identical configuration.
            const std::string target = c.target == "same" ? same : c.target;
            if (!target.empty()) {
                // Both files start from the same bytes, so a difference at the end can only come
                // from the way of saving.
                test::writeFileBytes(expected, target);
                test::writeFileBytes(actual, target);
            }
            IniDocument before(expected);
            const DirectionCounts wrote =
                WriteConfiguration(before, config->incoming, config->outgoing);
            // The two-step way needs this save to reach the disk, whereas SaveConfiguration below
            // writes the file itself.
            before.save();
            IniDocument doc(actual);
            const DirectionCounts saved =
                SaveConfiguration(doc, config->incoming, config->outgoing);
            EXPECT_EQ(saved.incoming, wrote.incoming) << name;
            EXPECT_EQ(saved.outgoing, wrote.outgoing) << name;
            EXPECT_EQ(readFileBytes(actual), readFileBytes(expected)) << name;
        }
    }
}

}  // namespace
}  // namespace ats
