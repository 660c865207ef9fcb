#include "config/ini_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

std::string parsed(std::string_view text) {
    IniDocument doc;
    doc.parse(text);
    return doc.produce();
}

TEST(IniDocument, ParseAndProduce) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"empty", "", ""},
        {"crlf", "[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n\r\n"},
        {"lf and cr alone", "[A]\nk=v\rx=y\n", "[A]\r\nk=v\r\nx=y\r\n\r\n"},
        {"trim and blanks round =", " \t[ A b ] \r\n  k  =  v w  \r\n", "[A b]\r\nk=v w\r\n\r\n"},
        {"comments and empty lines dropped", "[A]\r\n;c\r\n\r\n  ;d\r\nk=v\r\n",
         "[A]\r\nk=v\r\n\r\n"},
        {"lines before the first section dropped", "k=v\r\njunk\r\n[A]\r\n", "[A]\r\n\r\n"},
        {"line without = kept", "[A]\r\n just text \r\n", "[A]\r\njust text\r\n\r\n"},
        {"only the first = splits", "[A]\r\nk = a=b \r\n", "[A]\r\nk=a=b\r\n\r\n"},
        {"NUL ends the text", std::string("[A]\r\nk=v\r\n\0[B]\r\nx=y\r\n", 22),
         "[A]\r\nk=v\r\n\r\n"},
        {"duplicate sections kept in order", "[A]\r\na=1\r\n[B]\r\n[a]\r\na=2\r\n",
         "[A]\r\na=1\r\n\r\n[B]\r\n\r\n[a]\r\na=2\r\n\r\n"},
        {"control characters trimmed", "\x01[A]\x1f\r\n\x02k=v\x03", "[A]\r\nk=v\r\n\r\n"},
        {"bracket line that is not a header", "[A]\r\n[x\r\n", "[A]\r\n[x\r\n\r\n"},
        {"key without value", "[A]\r\nk=\r\n=v\r\n", "[A]\r\nk=\r\n=v\r\n\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.in), c.out) << c.name;
}

// Comments are the lines parsing skips for their ";": counted wherever they
// stand, never kept, so the text a document produces holds none.
TEST(IniDocument, CountsTheCommentLinesItSkips) {
    const struct {
        const char* name;
        std::string text;
        std::size_t comments;
    } cases[] = {
        {"none", "[A]\r\nk=v\r\n", 0},
        {"before the first section", ";a\r\n;b\r\n[A]\r\n", 2},
        {"inside sections, after blanks", "[A]\r\n  ;c\r\nk=v\r\n[B]\r\n\t;d\r\n", 2},
        {"last line without a line end", "[A]\r\n;e", 1},
        {"lone CR and LF line ends", "[A]\r;f\n;g\r\n", 2},
        {"a \";\" inside a value or key is no comment", "[A]\r\nk=;v\r\nx;y=1\r\n", 0},
        {"a \"#\" line is kept as a line", "[A]\r\n# note\r\n", 0},
        {"after a NUL nothing is read", std::string("[A]\r\n;h\r\n\0;i\r\n", 13), 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument doc;
        doc.parse(c.text);
        EXPECT_EQ(doc.commentLines(), c.comments);
        writeFileBytes(dir / "c.ini", c.text);
        EXPECT_EQ(IniDocument(dir / "c.ini").commentLines(), c.comments);
        IniDocument copy;
        copy.parseTextOf(doc);
        EXPECT_EQ(copy.commentLines(), 0u);
        EXPECT_EQ(doc.produce().find("\r\n;"), std::string::npos);
    }
    // A parse starts the count again.
    IniDocument doc;
    doc.parse(";a\r\n[A]\r\n");
    doc.parse("[A]\r\n");
    EXPECT_EQ(doc.commentLines(), 0u);
    // Saved, the file holds what the document produces: no comment is left.
    writeFileBytes(dir / "saved.ini", ";a\r\n[A]\r\n;b\r\nk=v\r\n");
    IniDocument tied(dir / "saved.ini");
    ASSERT_EQ(tied.commentLines(), 2u);
    tied.forgetCommentLines();
    EXPECT_EQ(tied.commentLines(), 0u);
    tied.save();
    EXPECT_EQ(readFileBytes(dir / "saved.ini"), "[A]\r\nk=v\r\n\r\n");
    EXPECT_EQ(IniDocument(dir / "saved.ini").commentLines(), 0u);
}

// The copy reads what the original would produce, edits included, and stays
// tied to its own file.
TEST(IniDocument, ParsingTheTextOfAnotherDocumentCopiesItsEdits) {
    TempDir dir;
    IniDocument original;
    original.parse("[A]\r\n k = 1 \r\n;note\r\n[B]\r\nx=1\r\n[C]\r\ny=2\r\n");
    original.writeText("A", "k", "2");
    original.eraseSection("B");
    IniSectionLines lines;
    lines.add("z", "3");
    original.replaceSection("D", lines);
    IniDocument copy(dir / "copy.ini");
    copy.parse("[Old]\r\nq=1\r\n");
    copy.parseTextOf(original);
    EXPECT_EQ(copy.produce(), original.produce());
    EXPECT_EQ(copy.readText("a", "K", ""), "2");
    EXPECT_FALSE(copy.sectionExists("Old"));
    EXPECT_EQ(copy.fileName(), dir / "copy.ini");
    copy.parseTextOf(copy);  // its own text, read before it is replaced
    EXPECT_EQ(copy.produce(), original.produce());
}

TEST(IniDocument, LookupsIgnoreCaseAndFindTheLastMatch) {
    IniDocument doc;
    doc.parse(
        cp1251::FromUtf8("[Секция]\r\nКлюч=1\r\nkey=a\r\nKEY=b\r\n[other]\r\nx=1\r\n"
                         "[СЕКЦИЯ]\r\nключ=2\r\n[empty]\r\n"));
    EXPECT_EQ(doc.readText(cp1251::FromUtf8("секция"), cp1251::FromUtf8("КЛЮЧ"), "-"), "2");
    // The last section of the name is the one found, even without the key.
    EXPECT_FALSE(doc.keyExists(cp1251::FromUtf8("секция"), "key"));
    EXPECT_TRUE(doc.sectionExists("OTHER"));
    EXPECT_FALSE(doc.sectionExists("empty"));  // a header without lines counts as missing
    EXPECT_FALSE(doc.sectionExists("none"));
    EXPECT_EQ(doc.readText("none", "x", "dflt"), "dflt");

    IniDocument dup;
    dup.parse("[A]\r\nkey=a\r\nKey=b\r\nline\r\n");
    EXPECT_EQ(dup.readText("a", "KEY", ""), "b");
    EXPECT_FALSE(dup.keyExists("A", "line"));  // a line without "=" has no key
}

TEST(IniDocument, ReadIntegerAndFlag) {
    struct Case {
        const char* value;
        std::int32_t expected;
    } cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$FF", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"$100000000", -99},
        {"", -99},
        {"abc", -99},
        {"12a", -99},
        {"0x", -99},
        {"-", -99},
        {"1 2", -99},
        {"99999999999999999999", -99},
    };
    for (const auto& c : cases) {
        IniDocument doc;
        doc.parse(std::string("[S]\r\nk=") + c.value + "\r\n");
        EXPECT_EQ(doc.readInteger("S", "k", -99), c.expected) << '"' << c.value << '"';
    }
    IniDocument doc;
    doc.parse("[S]\r\nt=2\r\nz=0\r\nbad=yes\r\n");
    EXPECT_TRUE(doc.readFlag("S", "t", false));
    EXPECT_FALSE(doc.readFlag("S", "z", true));
    EXPECT_TRUE(doc.readFlag("S", "bad", true));
    EXPECT_FALSE(doc.readFlag("S", "bad", false));
    EXPECT_TRUE(doc.readFlag("S", "missing", true));
}

TEST(IniDocument, WritesReplaceOrAppend) {
    IniDocument doc;
    doc.parse("[A]\r\nk=1\r\nK=2\r\nz=3\r\n[B]\r\n");
    doc.writeText("a", "k", "new");  // replaces the line lookups find (the last)
    doc.writeInteger("A", "n", -5);  // appended to the section
    doc.writeFlag("B", "f", true);   // an empty header is still found for writing
    doc.writeFlag("C", "g", false);  // a missing section goes to the end
    EXPECT_EQ(doc.produce(),
              "[A]\r\nk=1\r\nk=new\r\nz=3\r\nn=-5\r\n\r\n[B]\r\nf=1\r\n\r\n[C]\r\ng=0\r\n\r\n");
}

TEST(IniDocument, EraseSectionRevealsAnEarlierOneOfTheSameName) {
    IniDocument doc;
    doc.parse("[A]\r\nk=1\r\n[B]\r\nx=1\r\n[a]\r\nk=2\r\n");
    doc.eraseSection("A");
    EXPECT_EQ(doc.readText("A", "k", ""), "1");
    doc.eraseSection("A");
    EXPECT_FALSE(doc.sectionExists("a"));
    doc.eraseSection("A");  // nothing when missing
    doc.writeText("A", "k", "3");
    EXPECT_EQ(doc.produce(), "[B]\r\nx=1\r\n\r\n[A]\r\nk=3\r\n\r\n");
}

TEST(IniDocument, ManyErasuresAndRewritesStayConsistent) {
    IniDocument doc;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 500; ++i) {
            const std::string name = "S" + std::to_string(i);
            doc.eraseSection(name);
            doc.writeInteger(name, "v", round * 1000 + i);
        }
    }
    auto names = doc.sectionNames();
    ASSERT_EQ(names.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(names[static_cast<std::size_t>(i)], "S" + std::to_string(i));
        EXPECT_EQ(doc.readInteger("s" + std::to_string(i), "V", -1), 2000 + i);
    }
}

TEST(IniDocument, WalkShowsEveryLineAsParsed) {
    IniDocument doc;
    doc.parse("[A]\r\nk=1\r\nK = 2\r\nfree text\r\n[gone]\r\nx=1\r\n[ B ]\r\n[a]\r\n=v\r\n");
    doc.eraseSection("gone");
    std::string seen;
    doc.forEachSection([&](std::string_view name, const std::vector<IniLine>& lines) {
        seen.append("[").append(name).append("]");
        for (const IniLine& l : lines) {
            if (l.hasKey)
                seen.append(" ").append(l.key).append("|").append(l.value);
            else
                seen.append(" <").append(l.text).append(">");
        }
        seen.append(";");
    });
    EXPECT_EQ(seen, "[A] k|1 K|2 <free text>;[B];[a] |v;");
}

std::string walked(const IniDocument& doc) {
    std::string seen;
    doc.forEachSection([&](std::string_view name, const std::vector<IniLine>& lines) {
        seen.append("[").append(name).append("]");
        for (const IniLine& l : lines)
            seen.append(" <").append(l.text).append(">").append(l.key).append("|").append(l.value);
        seen.append(";");
    });
    return seen;
}

TEST(IniDocument, ForEachLineWalksTheLastSectionOfTheName) {
    IniDocument doc;
    doc.parse("[A]\r\nk=0\r\n[B]\r\nx=1\r\n[a]\r\n k = 1 \r\n;c\r\nfree text\r\nK=2\r\n");
    std::string seen;
    EXPECT_TRUE(doc.forEachLine("A", [&](const IniLine& l) {
        seen.append("<").append(l.text).append(">");
        if (l.hasKey) seen.append(l.key).append("|").append(l.value);
        seen.append(";");
    }));
    EXPECT_EQ(seen, "<k=1>k|1;<free text>;<K=2>K|2;");
    EXPECT_FALSE(doc.forEachLine("C", [](const IniLine&) { ADD_FAILURE(); }));
}

// replaceSection against what it stands for: eraseSection, then writeText of
// each line. Both documents must produce the same text, show the same lines
// and find every value as written.
TEST(IniDocument, ReplaceSectionIsEraseThenWrites) {
    using Lines = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string text;
        std::string section;
        Lines lines;
    } cases[] = {
        {"missing section appended", "[A]\r\nk=1\r\n", "B", {{"x", "1"}, {"y", "2"}}},
        {"changed section moved to the end", "[B]\r\nold=1\r\n[A]\r\nk=1\r\n", "B", {{"x", "1"}}},
        {"section already holding the lines moved, named as written",
         "[B]\r\nx=1\r\ny=2\r\n\r\n[A]\r\nk=1\r\n",
         "b",
         {{"x", "1"}, {"y", "2"}}},
        {"the same lines written differently",
         "[B]\r\nx = 1\ny=2\r\n;c\r\n[A]\r\n",
         "B",
         {{"x", "1"}, {"y", "2"}}},
        {"the same lines and one more after them",
         "[B]\r\nx=1\r\ny=2\r\nz=3\r\n[A]\r\n",
         "B",
         {{"x", "1"}, {"y", "2"}}},
        {"an earlier section of the name takes the lines",
         "[B]\r\nx=0\r\nz=9\r\n[A]\r\n[b]\r\nx=1\r\ny=2\r\n",
         "B",
         {{"x", "1"}, {"y", "2"}}},
        {"values that parsing would change stay as written",
         "[S]\r\n k = v \r\n",
         "S",
         {{" k ", " v "},
          {"a=b", "c"},
          {";c", "d"},
          {"[h", "t]"},
          {"n", "line\r\nend"},
          {"z", std::string("nul\0in", 6)},
          {"", ""}}},
        // Each alone among lines that read back: one that parsing would
        // change must not be taken for one that it gives back.
        {"a key that begins with \";\" alone", "[S]\r\n", "S", {{"x", "1"}, {";c", "d"}}},
        {"a value's trailing blank alone", "[S]\r\n", "S", {{"x", "1"}, {"k", "v "}}},
        {"a value's leading blank alone", "[S]\r\n", "S", {{"x", "1"}, {"k", "\tv"}}},
        {"a key's trailing blank alone", "[S]\r\n", "S", {{"x", "1"}, {"k ", "v"}}},
        {"no lines remove the section", "[B]\r\nx=1\r\n[A]\r\n", "B", {}},
    };
    for (const Case& c : cases) {
        IniDocument replaced;
        replaced.parse(c.text);
        IniSectionLines lines;
        for (const auto& [key, value] : c.lines) lines.add(key, value);
        replaced.replaceSection(c.section, lines);

        IniDocument written;
        written.parse(c.text);
        written.eraseSection(c.section);
        for (const auto& [key, value] : c.lines) written.writeText(c.section, key, value);

        EXPECT_EQ(replaced.produce(), written.produce()) << c.name;
        EXPECT_EQ(walked(replaced), walked(written)) << c.name;
        for (const auto& [key, value] : c.lines)
            EXPECT_EQ(replaced.readText(c.section, key, "-"), value) << c.name << ": " << key;
        // Later writes land where they would in the other document.
        replaced.writeText(c.section, "x", "new");
        written.writeText(c.section, "x", "new");
        EXPECT_EQ(replaced.produce(), written.produce()) << c.name;
    }
}

// Numbered lines, as a direction's mask lines are written: stem j = line j,
// the text split by the line rules, the same as writing each line.
TEST(IniDocument, NumberedLinesAreWrittenAsEachLineWouldBe) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t lines;
    } cases[] = {
        {"every kind of line", std::string("a\r\n\r\n b \nc]\r[d]\0ignored", 22), 5},
        // One line that parsing would change, for one reason alone.
        {"a trailing blank alone", "a\r\nb \r\nc", 3},
        {"a leading tab alone", "a\r\n\tb\r\nc", 3},
        // Lines that read back under the stems that do: a stem that begins
        // with ";" must decide alone.
        {"lines that read back", "a\r\nb]\r\nc", 3},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> split = SplitLines(c.text);
        ASSERT_EQ(split.size(), c.lines) << c.name;
        for (const std::string stem : {"Masks_", "[M_", "", ";M_"}) {
            IniDocument replaced;
            replaced.parse("[S]\r\nMasks_1=a\r\n[T]\r\n");
            IniSectionLines lines;
            EXPECT_EQ(lines.addNumberedLines(stem, c.text), static_cast<int>(c.lines))
                << c.name << ", " << stem;
            lines.addInteger("Count", -5);
            replaced.replaceSection("S", lines);

            IniDocument written;
            written.parse("[S]\r\nMasks_1=a\r\n[T]\r\n");
            written.eraseSection("S");
            for (std::size_t j = 0; j < split.size(); ++j)
                written.writeText("S", stem + std::to_string(j + 1), split[j]);
            written.writeInteger("S", "Count", -5);

            EXPECT_EQ(replaced.produce(), written.produce()) << c.name << ", " << stem;
            EXPECT_EQ(walked(replaced), walked(written)) << c.name << ", " << stem;
            for (std::size_t j = 0; j < split.size(); ++j)
                EXPECT_EQ(replaced.readText("S", stem + std::to_string(j + 1), "-"), split[j])
                    << c.name << ", " << stem;
        }
    }
}

// A file is read, and a text copied, in pieces of 256 KiB that are scanned as
// they come: a line end, a CR LF split between two pieces, a NUL or a line
// longer than several pieces at any place must read as in one piece.
TEST(IniDocument, TextReadInPiecesReadsAsAWhole) {
    TempDir dir;
    const std::size_t piece = std::size_t{256} << 10;
    const std::string head = "[A]\r\nk=";
    for (const std::string& end :
         {std::string("\r\n"), std::string("\n"), std::string("\r"), std::string(1, '\0')}) {
        for (std::size_t at = piece - 3; at <= piece + 3; ++at) {
            const std::string value(at - head.size(), 'x');
            const std::string text = head + value + end + "[B]" + end + "z=1" + end;
            const std::string expected =
                "[A]\r\nk=" + value + "\r\n\r\n" + (end[0] == '\0' ? "" : "[B]\r\nz=1\r\n\r\n");
            EXPECT_EQ(parsed(text), expected)
                << "line end " << static_cast<int>(end[0]) << " at " << at;
            writeFileBytes(dir / "p.ini", text);
            EXPECT_EQ(IniDocument(dir / "p.ini").produce(), expected)
                << "line end " << static_cast<int>(end[0]) << " at " << at;
        }
    }
    const std::string longValue(3 * piece + 17, 'v');
    const std::string text = "[A]\r\nk=" + longValue + "\r[B]\r\nz=1";
    writeFileBytes(dir / "long.ini", text);
    const IniDocument doc(dir / "long.ini");
    EXPECT_EQ(doc.readText("A", "k", ""), longValue);
    EXPECT_EQ(doc.readText("B", "z", ""), "1");
    EXPECT_EQ(doc.produce(), parsed(text));
}

// Erasing a section gives its part of a large parsed text back to the system:
// the sections beside it keep every byte.
TEST(IniDocument, ErasingSectionsOfALargeTextLeavesTheOthersWhole) {
    TempDir dir;
    std::string text;
    std::string kept;
    for (int i = 0; i < 400; ++i) {
        // Sections of a few pages each, not on page boundaries.
        std::string section = "[S" + std::to_string(i) + "]\r\n";
        for (int j = 0; j < 100 + i % 7; ++j)
            section +=
                "key" + std::to_string(j) + "=" + std::string(50 + i % 13, 'a' + i % 26) + "\r\n";
        section += "\r\n";
        text += section;
        if (i % 2 == 1) kept += section;
    }
    writeFileBytes(dir / "big.ini", text);
    IniDocument fromFile(dir / "big.ini");
    IniDocument fromText;
    fromText.parse(text);
    for (IniDocument* doc : {&fromFile, &fromText}) {
        for (int i = 0; i < 400; i += 2) doc->eraseSection("S" + std::to_string(i));
        EXPECT_EQ(doc->produce(), kept);
        EXPECT_EQ(doc->readText("S399", "key99", ""), std::string(50 + 399 % 13, 'a' + 399 % 26));
    }
}

// A rewrite kills sections one after another in file order, each smaller than
// what is worth giving back alone, and their text is given back as one run.
// Whatever lives between two dead sections must read as it did: a header with
// blanks before its "[", a section of blank lines only, one looked into.
TEST(IniDocument, SectionsErasedInRunsLeaveTheLiveOnesBetweenThemWhole) {
    constexpr int kSections = 600;
    std::vector<std::string> sections;
    std::string text;
    for (int i = 0; i < kSections; ++i) {
        std::string section = (i % 9 == 4 ? " \t [ S" : "[S") + std::to_string(i) +
                              (i % 9 == 4 ? " ]  \r\n" : "]\r\n");
        if (i % 50 != 7) {
            // About five pages: a run of them is worth giving back, one alone is not.
            for (int j = 0; j < 10 + i % 3; ++j)
                section += "k" + std::to_string(j) + "=" + std::string(2000, 'a' + i % 26) + "\r\n";
        }
        section += "\r\n";
        sections.push_back(section);
        text += section;
    }
    struct Case {
        const char* name;
        bool (*keep)(int);
        bool backwards;
    };
    const Case cases[] = {
        {"every section", [](int) { return false; }, false},
        {"one in ten kept", [](int i) { return i % 10 == 0; }, false},
        {"blank-only sections kept", [](int i) { return i % 50 == 7; }, false},
        {"blank-led headers kept", [](int i) { return i % 9 == 4; }, false},
        {"one in ten kept, erased from the end", [](int i) { return i % 10 == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keptText;
        for (int i = 0; i < kSections; ++i)
            if (c.keep(i)) keptText += sections[static_cast<std::size_t>(i)];
        IniDocument doc;
        doc.parse(text);
        // Looked into first, as a reading of the configuration does.
        EXPECT_EQ(doc.readText("S30", "k1", ""), std::string(2000, 'a' + 30 % 26));
        for (int n = 0; n < kSections; ++n) {
            const int i = c.backwards ? kSections - 1 - n : n;
            if (!c.keep(i)) doc.eraseSection("S" + std::to_string(i));
        }
        EXPECT_EQ(doc.produce(), parsed(keptText));
        if (c.keep(31)) {
            EXPECT_EQ(doc.readText("S31", "k9", ""), std::string(2000, 'a' + 31 % 26));
        }
    }
}

// Tens of thousands of sections, every name twice: erasing the later ones
// (enough to compact what is left many times over) reveals the earlier ones
// in lookups and in the produced text, in file order.
TEST(IniDocument, ARepeatedNameSurvivesErasuresOfManySections) {
    constexpr int kNames = 20000;
    std::string text;
    std::string earlier;
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < kNames; ++i) {
            const std::string section = "[S" + std::to_string(i) +
                                        "]\r\nv=" + std::to_string(half * kNames + i) + "\r\n\r\n";
            text += section;
            if (half == 0) earlier += section;
        }
    IniDocument doc;
    doc.parse(text);
    EXPECT_EQ(doc.readInteger("s19999", "V", -1), 2 * kNames - 1);
    for (int i = kNames - 1; i >= 0; --i) doc.eraseSection("S" + std::to_string(i));
    for (int i = 0; i < kNames; i += 997)
        EXPECT_EQ(doc.readInteger("s" + std::to_string(i), "v", -1), i) << i;
    EXPECT_EQ(doc.produce(), earlier);
    EXPECT_EQ(doc.sectionNames().size(), static_cast<std::size_t>(kNames));
    // A section moved to the end by a rewrite of what it holds keeps its text.
    IniSectionLines lines;
    lines.add("v", "7");
    doc.replaceSection("S7", lines);
    const std::string s7 = "[S7]\r\nv=7\r\n\r\n";
    std::string moved = earlier;
    moved.erase(moved.find(s7), s7.size());
    EXPECT_EQ(doc.produce(), moved + s7);
    EXPECT_EQ(doc.readInteger("S7", "v", -1), 7);
}

// A document is saved in pieces: its own text where it already stands as
// produced, copies of what does not. The file must hold exactly what
// produce gives, however the pieces fall.
TEST(IniDocument, SaveWritesWhatProduceGives) {
    TempDir dir;
    std::string unchanged;  // as this program writes it
    std::string untidy;     // LF alone, blanks round "=", comments
    for (int i = 0; i < 2000; ++i) {
        unchanged += "[S" + std::to_string(i) + "]\r\nk=" + std::string(i % 300, 'v') + "\r\n\r\n";
        untidy += " [S" + std::to_string(i) + "]\n; note\nk = " + std::to_string(i) + " \n";
    }
    struct Case {
        const char* name;
        std::string text;
        void (*change)(IniDocument&);
    } cases[] = {
        {"saved as opened", unchanged, [](IniDocument&) {}},
        {"untidy text", untidy, [](IniDocument&) {}},
        {"sections erased, rewritten and replaced", unchanged,
         [](IniDocument& doc) {
             for (int i = 0; i < 2000; i += 3) doc.eraseSection("S" + std::to_string(i));
             for (int i = 1; i < 2000; i += 3) doc.writeText("S" + std::to_string(i), "k", "w");
             IniSectionLines lines;
             for (int i = 2; i < 2000; i += 3) {
                 lines.clear();
                 lines.add("k", std::string(400, 'r'));
                 doc.replaceSection("s" + std::to_string(i), lines);
             }
         }},
    };
    for (const Case& c : cases) {
        writeFileBytes(dir / "doc.ini", c.text);
        IniDocument doc(dir / "doc.ini");
        c.change(doc);
        const std::string expected = doc.produce();
        doc.save();
        EXPECT_EQ(readFileBytes(dir / "doc.ini"), expected) << c.name;
    }
}

TEST(IniDocument, SectionHeaderRule) {
    EXPECT_TRUE(IsSectionHeader("[A]"));
    EXPECT_TRUE(IsSectionHeader("[]"));
    EXPECT_FALSE(IsSectionHeader("["));
    EXPECT_FALSE(IsSectionHeader("]"));
    EXPECT_FALSE(IsSectionHeader("[A] x"));
    EXPECT_FALSE(IsSectionHeader(""));
}

TEST(IniDocument, TiedToAFile) {
    TempDir dir;
    const std::string name = (dir / "a.ini").string();
    IniDocument missing(name);
    EXPECT_EQ(missing.produce(), "");
    missing.writeText("S", "k", "v");
    missing.save();
    EXPECT_EQ(readFileBytes(dir / "a.ini"), "[S]\r\nk=v\r\n\r\n");

    IniDocument again(name);
    EXPECT_EQ(again.readText("s", "K", ""), "v");
    EXPECT_EQ(again.fileName(), name);
}

TEST(IniDocument, CyrillicFileNamesReachTheSystemAsUtf8) {
    TempDir dir;
    const std::filesystem::path name = dir / "Станция.def";
    IniDocument doc(name);
    doc.writeText("S", "k", "v");
    doc.save();
    EXPECT_EQ(readFileBytes(dir / "Станция.def"), "[S]\r\nk=v\r\n\r\n");
}

TEST(IniDocument, SaveKeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    writeFileBytes(dir / "p.ini", "[A]\r\n");
    ASSERT_EQ(chmod((dir / "p.ini").c_str(), 0640), 0);
    IniDocument doc((dir / "p.ini").string());
    doc.writeText("A", "k", "v");
    doc.save();
    struct stat st {};
    ASSERT_EQ(stat((dir / "p.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniDocument, AFailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string old = "[Old]\r\nk=v\r\n\r\n";
    writeFileBytes(dir / "c.def", old);
    IniDocument doc((dir / "c.def").string());
    for (int i = 0; i < 20000; ++i)
        doc.writeText("Big", "k" + std::to_string(i), std::string(40, 'x'));

    // A file-size limit makes the write fail part way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        doc.save();
    } catch (const FileError& e) {
        message = e.what();
        EXPECT_EQ(e.error(), EFBIG);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The system's reason in the interface's language, not the C library's English.
    EXPECT_EQ(message,
              "Не удалось записать файл \"" + (dir / "c.def").string() + "\": Файл слишком велик");

    EXPECT_EQ(readFileBytes(dir / "c.def"), old);
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "the temporary file was left behind";

    IniDocument nowhere((dir / "no-such-folder" / "x.def").string());
    nowhere.writeText("A", "k", "v");
    try {
        nowhere.save();
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find(": Нет такого файла или каталога"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace ats
