#include "config/configuration_check.h"

#include <gtest/gtest.h>

#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::fixturePath;
using test::readFileBytes;

// Returns the raw bytes of a file under config/check. Nothing is converted here, so the names stay
// in the encoding of the file, and summary() has to convert them.
std::string fixture(const std::string& name) {
    return readFileBytes(fixturePath("config/check/" + name));
}

// "level kind section[/key]" in UTF-8, as compact as the tool's text line.
std::vector<std::string> summary(const std::vector<ConfigurationFinding>& findings) {
    std::vector<std::string> out;
    for (const ConfigurationFinding& f : findings) {
        // Section and key are CP1251 and the expected strings are UTF-8, hence the conversion. The
        // space before the section is added even when the section is empty, which is why the line
        // expected for no_header.def ends in a space.
        std::string s = std::string(FindingLevelName(f.level)) + " " +
                        std::string(FindingKindName(f.kind)) + " " + cp1251::ToUtf8(f.section);
        // A finding about a whole section has no key and gets no slash: "error lost-on-save
        // Outgoing_2" against "error lost-on-save Incoming_2/Name".
        if (f.key) s += "/" + cp1251::ToUtf8(*f.key);
        out.push_back(s);
    }
    return out;
}

struct FixtureCase {
    const char* file;
    // The exact summary() lines in the order the check must report them; an empty list means that
    // the file must give no findings.
    std::vector<std::string> findings;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter. It
// must stay in the same namespace as FixtureCase, or failures would show the bytes of the struct
// instead of the file name.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class CheckFixture : public ::testing::TestWithParam<FixtureCase> {};

// Compares the whole list, so a missing, extra or misplaced finding fails the test. Messages are
// not part of summary(), so here they are only required not to be empty; their wording is tested
// by MessagesSayWhatAndHowMuch.
TEST_P(CheckFixture, FindingsInFileOrder) {
    const FixtureCase& c = GetParam();
    const auto findings = CheckConfigurationText(fixture(c.file));
    EXPECT_EQ(summary(findings), c.findings);
    for (const ConfigurationFinding& f : findings) EXPECT_FALSE(f.message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckFixture,
    ::testing::Values(
        FixtureCase{"clean.def", {}},
        FixtureCase{"lost_on_save.def",
                    {"error lost-on-save Incoming_2/Name", "error lost-on-save Outgoing_2"}},
        FixtureCase{"dropped_key.def",
                    {"error dropped-key Incoming_1/Name", "error dropped-key Incoming_1/Comment",
                     "error dropped-key Incoming_1/a line of lost 3",
                     "error dropped-key Outgoing_1/masks"}},
        FixtureCase{
            "dropped_mask.def",
            {"error dropped-mask Incoming_1/Masks_3", "error dropped-mask Incoming_2/Masks_3",
             "error dropped-mask Incoming_3/Masks_1", "error dropped-mask Incoming_4/Masks_1",
             "error dropped-mask Outgoing_1/masks_1", "error dropped-mask Outgoing_1/Masks_5"}},
        FixtureCase{"unread_section.def",
                    {"error unread-section Incoming_1", "error unread-section Incoming_3",
                     "error unread-section Outgoing_3"}},
        FixtureCase{"short_table.def",
                    {"warning short-table Outgoing_2", "warning short-table Outgoing_3"}},
        FixtureCase{"non_canonical_mask.def",
                    {"warning non-canonical-mask Outgoing_1/Masks_1",
                     "warning non-canonical-mask Outgoing_1/Masks_2",
                     "warning non-canonical-mask Outgoing_1/Masks_4"}},
        FixtureCase{"duplicate_name.def",
                    {"warning duplicate-name incoming_3/name", "warning short-table Outgoing_1",
                     "warning short-table Outgoing_2", "warning duplicate-name Outgoing_2/Name",
                     "warning short-table Outgoing_3", "warning duplicate-name Outgoing_3/Name"}},
        FixtureCase{
            "count_mismatch.def",
            {"warning count-mismatch common/incoming", "warning count-mismatch common/Outgoing"}},
        FixtureCase{"no_header.def", {"warning not-a-configuration "}},
        FixtureCase{"comments.def", {"warning comments "}}),
    [](const auto& param) {
        std::string name = param.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(CheckConfiguration, MessagesSayWhatAndHowMuch) {
    struct Case {
        const char* file;
        std::size_t index;
        const char* contains;
    } cases[] = {
        {"lost_on_save.def", 0,
         "Направление с пустым именем и следующие за ним направления (2) не будут записаны"},
        {"lost_on_save.def", 1, "Направление с пустым именем не будет записано при сохранении"},
        {"dropped_mask.def", 0, "за пределами MasksCount = 2"},
        {"dropped_mask.def", 1, "нет ключа Masks_2"},
        {"dropped_mask.def", 2, "нет ключа MasksCount"},
        {"dropped_mask.def", 3, "MasksCount «two» не число"},
        {"dropped_mask.def", 4, "повторный ключ"},
        {"dropped_mask.def", 5, "для входящего направления 5, а входящих направлений 4"},
        {"unread_section.def", 0, "Повторная секция"},
        {"unread_section.def", 1, "останавливается на Incoming_2"},
        {"unread_section.def", 2, "останавливается на Outgoing_2"},
        {"short_table.def", 0, "Строк масок 1, а входящих направлений 2"},
        {"non_canonical_mask.def", 1, "«[1]p ( t )s» при изменении будет записана как «[1]p(t)s»"},
        {"duplicate_name.def", 0, "«ГОРОД» совпадает без учёта регистра с именем направления 1"},
        {"count_mismatch.def", 0, "incoming = «3», а прочитано входящих направлений: 1"},
        {"comments.def", 0,
         "В файле 3 строки комментариев: формат их не хранит, при сохранении они пропадут"},
    };
    for (const auto& c : cases) {
        const auto findings = CheckConfigurationText(fixture(c.file));
        ASSERT_LT(c.index, findings.size()) << c.file;
        EXPECT_NE(findings[c.index].message.find(c.contains), std::string::npos)
            << c.file << " #" << c.index << ": " << findings[c.index].message;
    }
}

// The count in the form the number takes, first among the findings; a text
// without a section has its not-a-configuration warning before it.
TEST(CheckConfiguration, CommentLinesAreOneWarningWithTheirCount) {
    const struct {
        int lines;
        const char* message;
    } cases[] = {
        {1, "В файле 1 строка комментария: формат её не хранит, при сохранении она пропадёт"},
        {2, "В файле 2 строки комментариев: формат их не хранит, при сохранении они пропадут"},
        {5, "В файле 5 строк комментариев: формат их не хранит, при сохранении они пропадут"},
        {11, "В файле 11 строк комментариев: формат их не хранит, при сохранении они пропадут"},
        {14, "В файле 14 строк комментариев: формат их не хранит, при сохранении они пропадут"},
        {21, "В файле 21 строка комментария: формат их не хранит, при сохранении они пропадут"},
        {104, "В файле 104 строки комментариев: формат их не хранит, при сохранении они пропадут"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string text = "[Incoming_1]\r\nName=a\r\nComment=x\r\n";
        for (int i = 0; i < c.lines; ++i) text += "; note\r\n";
        const auto findings = CheckConfigurationText(text);
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_EQ(findings[0].kind, FindingKind::Comments);
        EXPECT_EQ(findings[0].level, FindingLevel::Warning);
        EXPECT_EQ(findings[0].message, c.message);
        EXPECT_TRUE(findings[0].section.empty());
        EXPECT_FALSE(findings[0].key);
        EXPECT_EQ(findings[0].table, FindingTable::None);
        EXPECT_EQ(findings[1].kind, FindingKind::DroppedKey);
    }
    const auto noHeader = CheckConfigurationText("; only a comment\r\nand a line\r\n");
    ASSERT_EQ(noHeader.size(), 2u);
    EXPECT_EQ(noHeader[0].kind, FindingKind::NotAConfiguration);
    EXPECT_EQ(noHeader[1].kind, FindingKind::Comments);
    // A save's text holds none: checked again, it reports nothing.
    IniDocument doc;
    doc.parse(fixture("comments.def"));
    IniDocument saved;
    saved.parse(doc.produce());
    EXPECT_TRUE(CheckConfiguration(saved).empty());
}

TEST(CheckConfiguration, FindingsPointAtTheDirectionRead) {
    const auto lost = CheckConfigurationText(fixture("lost_on_save.def"));
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].table, FindingTable::Incoming);
    // Slots count from 1, as the section numbers do: this is the direction read from Incoming_2.
    EXPECT_EQ(lost[0].slot, 2);
    EXPECT_EQ(lost[1].table, FindingTable::Outgoing);
    EXPECT_EQ(lost[1].slot, 2);
    const auto unread = CheckConfigurationText(fixture("unread_section.def"));
    // A section that was not read has no direction in the tables, and slot 0 stands for that.
    for (const auto& f : unread) EXPECT_EQ(f.slot, 0) << f.message;
}

// The errors name exactly what a save loses: every line marked "lost" in
// these fixtures is named by a finding, and gone after a save.
TEST(CheckConfiguration, ErrorsNameWhatASaveLoses) {
    for (const char* file : {"dropped_key.def", "dropped_mask.def", "lost_on_save.def"}) {
        const std::string text = fixture(file);
        IniDocument doc;
        doc.parse(text);
        // The findings are taken before WriteConfiguration changes the same document further down;
        // after that call the lines they name would be gone.
        const auto findings = CheckConfiguration(doc);
        EXPECT_TRUE(HasErrorFindings(findings)) << file;

        // Counts occurrences of the word, not lines. A marked line in a fixture must therefore
        // hold "lost" exactly once, in lower case, or the comparison with the number of findings
        // fails.
        std::size_t marked = 0;
        for (std::size_t p = text.find("lost"); p != std::string::npos;
             p = text.find("lost", p + 1))
            ++marked;
        ASSERT_GT(marked, 0u) << file;
        // One finding per marked line, except that a blank name names them all.
        if (std::string_view(file) != "lost_on_save.def") {
            EXPECT_EQ(findings.size(), marked) << file;
        }

        // Both tables have room for kMaxDirections records each, so the object is kept on the heap
        // rather than on the stack.
        auto config = std::make_unique<TransitConfiguration>();
        ReadConfiguration(doc, config->incoming, config->outgoing);
        // Writes back into the document that was parsed, as a save does. A marked line that
        // survived in it would show up in produce().
        WriteConfiguration(doc, config->incoming, config->outgoing);
        EXPECT_EQ(doc.produce().find("lost"), std::string::npos) << file << "\n" << doc.produce();
    }
}

TEST(CheckConfiguration, WhatTheEditorWritesChecksClean) {
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    // The numbers depend on each other: three incoming directions need three mask rows in each
    // outgoing one, or short-table warnings would appear. The number in each name keeps the names
    // distinct, so no duplicate-name warning arises either.
    for (int k = 1; k <= 3; ++k) {
        TIncomingRec& in = config->incoming[k];
        in.Name = "in " + std::to_string(k);
        in.Masks = "x\r\n\r\n8495\r\n";
        in.Author_Type = -1;
        in.IgnoreMask = true;
        TOutgoingRec& out = config->outgoing[k];
        out.Name = "out " + std::to_string(k);
        out.Masks = "[1](1-)\r\nDISABLED\r\n[1]9(1-)7;[!](5-)\r\n";
    }
    IniDocument doc;
    // The starting document already has a foreign section and a Common section with a key of its
    // own, so the result is tested for a write over existing content, not only into an empty
    // document.
    doc.parse("[Foreign]\r\nx=1\r\n[Common]\r\nVersion=7\r\n");
    WriteConfiguration(doc, config->incoming, config->outgoing);
    EXPECT_TRUE(CheckConfigurationText(doc.produce()).empty());
}

TEST(CheckConfiguration, NulAndHeaderlessText) {
    // Texts with a NUL inside are built with an explicit length, because a string made from a
    // plain literal would end at the NUL. The length must follow any change of the literal: "[A",
    // the NUL, "]" and the line end make 6.
    struct Case {
        const char* name;
        std::string text;
        bool looksLike;
    } cases[] = {
        {"empty", "", true},
        {"header only", "[A]", true},
        {"header after junk", "junk\r\n  [A]  \r\n", true},
        {"header after a lone CR", "x\r[A]", true},
        {"no header", "k=v\r\n", false},
        {"blank lines only", "\r\n \r\n", false},
        {"a bracket that is not a header", "[A\r\n", false},
        {"NUL after a header", std::string("[Incoming_1]\r\nName=a\r\n\0x", 24), false},
        {"NUL alone", std::string(1, '\0'), false},
        {"header split by a NUL", std::string("[A\0]\r\n", 6), false},
        {"header last, without a line end", "k=v\r\n [Outgoing_1] ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LooksLikeConfiguration(c.text), c.looksLike) << c.name;
        // Read in pieces, as a file is: the same answer wherever the text is cut.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
            for (std::size_t second = cut; second <= c.text.size(); ++second) {
                // A sniffer gathers state from feed to feed, so each split needs a new one. The
                // two cuts take every pair of positions, including equal ones and both ends, so
                // empty pieces are fed as well and a CR is parted from its LF. A text of 24 bytes
                // gives 25 * 26 / 2 = 325 splits.
                ConfigurationSniffer sniffer;
                const std::string_view text(c.text);
                sniffer.feed(text.substr(0, cut));
                sniffer.feed(text.substr(cut, second - cut));
                sniffer.feed(text.substr(second));
                EXPECT_EQ(sniffer.looksLikeConfiguration(), c.looksLike)
                    << c.name << " cut at " << cut << " and " << second;
            }
        const auto findings = CheckConfigurationText(c.text);
        // When the text is not taken for a configuration, that finding must come first. Empty text
        // counts as a configuration and may give no findings at all, hence the test for empty()
        // before the index.
        const bool flagged =
            !findings.empty() && findings[0].kind == FindingKind::NotAConfiguration;
        EXPECT_EQ(flagged, !c.looksLike) << c.name;
        if (flagged) {
            EXPECT_EQ(findings[0].level, FindingLevel::Warning) << c.name;
        }
    }
    // The offset counts bytes from 0: the header takes 12, its line end 2, "Name=a" 6 and its line
    // end 2, so the NUL is at 22. It must be the only finding, although a readable section stands
    // before it.
    const auto nul = CheckConfigurationText(std::string("[Incoming_1]\r\nName=a\r\n\0x", 24));
    ASSERT_EQ(nul.size(), 1u);
    EXPECT_NE(nul[0].message.find("смещение 22"), std::string::npos) << nul[0].message;
}

TEST(CheckConfiguration, UnreadBeyondOneThousand) {
    std::string text;
    // One section more than a table can take. The names all differ and there are no incoming
    // directions, so neither duplicate names nor short mask tables add findings, and only section
    // 1001 is left to report.
    for (int k = 1; k <= 1001; ++k)
        text += "[Outgoing_" + std::to_string(k) + "]\r\nName=o" + std::to_string(k) + "\r\n";
    const auto findings = CheckConfigurationText(text);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, FindingKind::UnreadSection);
    EXPECT_EQ(findings[0].section, "Outgoing_1001");
    EXPECT_NE(findings[0].message.find("не больше 1000"), std::string::npos);
}

TEST(CheckConfiguration, OnlyTheFirstBlankNameOfATableIsNamed) {
    const auto findings = CheckConfigurationText(
        "[Incoming_1]\r\nName=_noname_\r\n[Incoming_2]\r\nName=\r\n[Incoming_3]\r\nName=c\r\n");
    // The name "_noname_" ends the list just as an empty one does. The blank name of Incoming_2
    // gets no finding of its own, because it is among the 2 directions that the first finding
    // counts as lost with it.
    ASSERT_EQ(summary(findings), std::vector<std::string>{"error lost-on-save Incoming_1/Name"});
    EXPECT_NE(findings[0].message.find("конец списка"), std::string::npos);
    EXPECT_NE(findings[0].message.find("(2)"), std::string::npos);
}

TEST(CheckConfiguration, BinaryJunkGivesAResult) {
    std::string junk;
    // A fixed formula makes the junk the same in every run. The largest product, 199999 * 7919 =
    // 1583792081, still fits a 32-bit int; a much longer text would overflow it.
    for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>((i * 7919 + i / 13) % 256));
    // Replaces the zero byte that i = 0 gives, so the text opens like a header. Zero bytes remain
    // further on, the next at i = 121: 121 * 7919 + 9 = 958208 = 3743 * 256.
    junk[0] = '[';
    const auto findings = CheckConfigurationText(junk);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].kind, FindingKind::NotAConfiguration);
}

// A number that reads as its key's default is written as that default:
// the value the text holds is lost, so the check says which key, what it
// read and what a save writes. Numbers that read, in any notation, are not
// findings.
TEST(CheckConfiguration, NumbersASaveRewritesAreErrors) {
    // The limits are tried from both sides: -2147483648 is the lowest 32-bit value and reads,
    // -2147483649 does not, and 4294967296 is 2 to the power 32. The default written in place of a
    // bad value depends on the key: 0 for IncomingTimeOut, -1 for AlertTimeOut.
    struct Case {
        const char* line;  // in [Incoming_1] or [Outgoing_1], after its name
        bool outgoing;
        const char* message;  // empty: no finding
    } cases[] = {
        {"IncomingTimeOut=4294967296", false,
         "IncomingTimeOut = «4294967296» не читается как 32-битное целое число: при сохранении "
         "будет записано «0»"},
        {"AlertTimeOut=12abc", true,
         "AlertTimeOut = «12abc» не читается как 32-битное целое число: при сохранении будет "
         "записано «-1»"},
        {"Author_Type=", false, "Author_Type = «» не читается"},
        {"DialDelayTimeOut=-2147483649", true, "при сохранении будет записано «0»"},
        {"IgnoreMask=yes", false,
         "IgnoreMask = «yes» не читается как флаг (целое число): при сохранении будет записано "
         "«0»"},
        {"UniDeleayTimeOut=1x", true, "при сохранении будет записано «0»"},
        {"IncomingTimeOut=0x1F", false, ""},
        {"AlertTimeOut=-2147483648", true, ""},
        {"Author_Type=$FFFFFFFF", false, ""},
        {"IgnoreMask=2", false, ""},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.outgoing ? "[Outgoing_1]" : "[Incoming_1]") +
                                 "\r\nName=a\r\n" + c.line + "\r\n";
        std::vector<ConfigurationFinding> rewritten;
        // Keeps only the kind under test, so that other findings about so small a text cannot
        // disturb the count. The loop owns the returned vector, which lets the findings be moved
        // out of it.
        for (ConfigurationFinding& f : CheckConfigurationText(text))
            if (f.kind == FindingKind::RewrittenNumber) rewritten.push_back(std::move(f));
        if (*c.message == '\0') {
            // front() is evaluated only if the expectation fails, and then the vector has an
            // element.
            EXPECT_TRUE(rewritten.empty()) << c.line << ": " << rewritten.front().message;
            continue;
        }
        ASSERT_EQ(rewritten.size(), 1u) << c.line;
        EXPECT_EQ(rewritten[0].level, FindingLevel::Error) << c.line;
        // The expected key is the part of the line before the equals sign, "IncomingTimeOut" for
        // the first case.
        EXPECT_EQ(rewritten[0].key, std::string(c.line).substr(0, std::string(c.line).find('=')));
        EXPECT_NE(rewritten[0].message.find(c.message), std::string::npos)
            << c.line << ": " << rewritten[0].message;
    }
    // An earlier repeat of the key is dropped, not rewritten: only the line
    // read can be rewritten.
    const auto findings = CheckConfigurationText(
        "[Incoming_1]\r\nName=a\r\nIncomingTimeOut=x\r\nIncomingTimeOut=5\r\n");
    EXPECT_EQ(summary(findings),
              std::vector<std::string>{"error dropped-key Incoming_1/IncomingTimeOut"});
}

}  // namespace
}  // namespace ats

namespace ats {
namespace {

// Findings about names are known before the lines are walked; handed out one
// at a time they still come in file order among the lines' findings, and a
// file checked from disk gives what its text gives.
TEST(CheckConfiguration, FindingsHandedOutOneAtATimeComeInFileOrder) {
    // Each kind of finding is placed to upset a wrong order. Junk and Other stand on both sides of
    // a name, and the duplicate name comes before the Junk of its section. Outgoing_1 has one mask
    // row for two incoming directions, so the warning belongs to its header, ahead of its masks.
    // The first Masks_1 is dropped because a later line repeats it, and Masks_2 because MasksCount
    // is 1.
    const std::string text =
        "[Common]\r\nOutgoing=7\r\nIncoming=9\r\n\r\n"
        "[Incoming_1]\r\nJunk=1\r\nName=Same\r\nOther=2\r\n\r\n"
        "[Incoming_2]\r\nName=same\r\nJunk=3\r\n\r\n"
        "[Outgoing_1]\r\nName=o\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\nMasks_2=[1](1-)\r\n"
        "Masks_1=[1](2-)\r\n";
    const std::vector<std::string> expected = {
        "warning count-mismatch Common/Outgoing", "warning count-mismatch Common/Incoming",
        "error dropped-key Incoming_1/Junk",      "error dropped-key Incoming_1/Other",
        "warning duplicate-name Incoming_2/Name", "error dropped-key Incoming_2/Junk",
        "warning short-table Outgoing_1",         "error dropped-mask Outgoing_1/Masks_1",
        "error dropped-mask Outgoing_1/Masks_2",
    };
    std::vector<ConfigurationFinding> streamed;
    // This overload hands each finding to the callback as an rvalue and returns no list, so the
    // callback has to move it somewhere to keep it.
    CheckConfigurationText(text,
                           [&](ConfigurationFinding&& f) { streamed.push_back(std::move(f)); });
    EXPECT_EQ(summary(streamed), expected);
    EXPECT_EQ(summary(CheckConfigurationText(text)), expected);

    test::TempDir dir;
    const auto path = dir.path() / "order.def";
    SaveFile(path, text);
    std::vector<ConfigurationFinding> fromFile;
    CheckConfigurationFile(path,
                           [&](ConfigurationFinding&& f) { fromFile.push_back(std::move(f)); });
    EXPECT_EQ(summary(fromFile), expected);
    // The loop is bounded by both sizes because a failed EXPECT_EQ above does not stop the test.
    // Messages are compared here since summary() leaves them out.
    for (std::size_t i = 0; i < fromFile.size() && i < streamed.size(); ++i)
        EXPECT_EQ(fromFile[i].message, streamed[i].message);
}

// Two findings about one whole section, one known before the walk (a name
// lost on save, here with no Name line to point at) and one the walk meets
// (a short table): they keep one order, the walk's first, before those about
// the section's lines.
TEST(CheckConfiguration, FindingsAboutOneSectionKeepTheirOrder) {
    const std::string text =
        "[Incoming_1]\r\nName=a\r\n\r\n[Incoming_2]\r\nName=b\r\n\r\n"
        "[Outgoing_1]\r\nJunk=1\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n";
    const std::vector<std::string> expected = {
        "warning short-table Outgoing_1",
        "error lost-on-save Outgoing_1",
        "error dropped-key Outgoing_1/Junk",
    };
    EXPECT_EQ(summary(CheckConfigurationText(text)), expected);
    IniDocument doc;
    doc.parse(text);
    std::vector<ConfigurationFinding> streamed;
    CheckConfiguration(doc, [&](ConfigurationFinding&& f) { streamed.push_back(std::move(f)); });
    EXPECT_EQ(summary(streamed), expected);
}

// A line longer than the sniffer keeps, fed in pieces, is still told apart:
// only its first and last bytes that are not blanks make it a header.
TEST(ConfigurationSniffer, LongLinesFedInPieces) {
    // One MiB between the brackets. The cases then vary only the ends: blanks around the brackets
    // are ignored, an "x" outside them spoils the header, and 500 spaces before the closing
    // bracket must not be taken for the end of the line.
    const std::string middle(std::size_t{1} << 20, 'a');
    const struct {
        std::string text;
        bool header;
    } cases[] = {
        {"  [" + middle + "]  \r\n", true},
        {"[" + middle + "] x", false},
        {"x[" + middle + "]", false},
        {"[" + middle + std::string(500, ' ') + "]", true},
        {std::string(1000, ' ') + "[" + middle, false},
    };
    for (const auto& c : cases) {
        ConfigurationSniffer sniffer;
        // 4093 does not divide the lengths evenly, so the last piece is short: the first text has
        // 1048584 bytes, which makes 256 full pieces and one of 776. substr() cuts that last piece
        // to what is left.
        for (std::size_t at = 0; at < c.text.size(); at += 4093)
            sniffer.feed(std::string_view(c.text).substr(at, 4093));
        EXPECT_EQ(sniffer.looksLikeConfiguration(), c.header) << c.text.substr(0, 40);
        EXPECT_EQ(LooksLikeConfiguration(c.text), c.header) << c.text.substr(0, 40);
    }
}

// A save checks what it reads and then writes the tables the check read
// into: they must be what ReadConfiguration reads, and the findings those
// of the check with tables of its own, for every fixture.
TEST(CheckConfiguration, IntoGivenTablesReadsAsReadConfiguration) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixturePath(""))) {
        if (entry.path().extension() != ".def") continue;
        ++files;
        IniDocument doc;
        doc.parse(readFileBytes(entry.path()));
        auto read = std::make_unique<TransitConfiguration>();
        const DirectionCounts expected = ReadConfiguration(doc, read->incoming, read->outgoing);
        auto checked = std::make_unique<TransitConfiguration>();
        std::vector<ConfigurationFinding> findings;
        const DirectionCounts counts = CheckConfiguration(
            doc, [&](ConfigurationFinding&& f) { findings.push_back(std::move(f)); }, *checked);
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(counts.incoming, expected.incoming) << name;
        EXPECT_EQ(counts.outgoing, expected.outgoing) << name;
        // Compares all slots, not just those within the counts, so that a record left behind past
        // the last direction is noticed too.
        for (int k = 1; k <= kMaxDirections; ++k) {
            EXPECT_EQ(checked->incoming[k], read->incoming[k]) << name << " incoming " << k;
            EXPECT_EQ(checked->outgoing[k], read->outgoing[k]) << name << " outgoing " << k;
        }
        EXPECT_EQ(summary(findings), summary(CheckConfiguration(doc))) << name;
    }
    // Without this the test would pass having compared nothing if the walk found no fixtures.
    EXPECT_GE(files, 6);
}

}  // namespace
}  // namespace ats
