/*
 * Checks that the field tables of incoming and outgoing directions agree with the records, with
 * what is written to and read from the ini text, and with the range check. The templated helpers
 * loop over `FieldsOf<Rec>()`, so a row added to a table is tested without a new case; a test
 * passes the record type together with its section stem, and the two must belong together.
 * Configurations and documents are built afresh for a check, so the tests share no state and may
 * run in any order. Record coverage and the name and text rules use hand-written values instead.
 */
#include "config/direction_fields.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "config/configuration_check.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

// A value of the field's type that differs from every reset and read default.
template <class Rec>
FieldValue distinctValue(const DirectionField<Rec>& f, int i) {
    // The number keeps texts, integers and lines of different fields apart: field 3 gets "v3" or
    // 1003, so two members swapped by the table show up. Flags have only one value to give, so a
    // swap between two flags would not.
    switch (f.type) {
        case FieldType::Text:
            return "v" + std::to_string(i);
        case FieldType::Integer:
            return std::int32_t{1000 + i};
        case FieldType::Flag:
            return true;
        case FieldType::Lines:
            // The empty middle line shows that a gap inside the list is kept. The length is tied
            // to the three incoming directions set up in checkRoundTrip; a longer list here needs
            // more of them there.
            return std::vector<std::string>{"m" + std::to_string(i), "", "z"};
    }
    return {};
}

// Every field set through the table, written, read back: each value lands in
// its own member, under its own key, and survives the file.
template <class Rec>
void checkRoundTrip(std::string_view stem) {
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    // Three incoming directions, so that an outgoing direction keeps three lines.
    for (int k = 1; k <= 3; ++k) config->incoming[k].Name = "in" + std::to_string(k);
    config->outgoing[1].Name = "out";
    // `if constexpr` drops the branch for the other record type, whose return would not convert to
    // `Rec&`. The result is a reference, so SetField changes the configuration itself and not a
    // copy.
    Rec& rec = [&]() -> Rec& {
        if constexpr (std::is_same_v<Rec, TIncomingRec>)
            return config->incoming[1];
        else
            return config->outgoing[1];
    }();
    int i = 0;
    // Name is a table field too, so the slot's name is replaced here by a distinct text and stays
    // non-empty. The numbering starts at 1 and follows the table's order.
    for (const auto& f : FieldsOf<Rec>()) SetField(rec, f, distinctValue(f, ++i));

    IniDocument doc;
    WriteConfiguration(doc, config->incoming, config->outgoing);
    const std::string section = std::string(stem) + "1";
    auto back = std::make_unique<TransitConfiguration>();
    ReadConfiguration(doc, back->incoming, back->outgoing);
    const Rec& read = [&]() -> const Rec& {
        if constexpr (std::is_same_v<Rec, TIncomingRec>)
            return back->incoming[1];
        else
            return back->outgoing[1];
    }();
    std::set<std::string_view> names;
    // Counting restarts so that the same table order gives each field the value it was set to
    // above.
    i = 0;
    for (const auto& f : FieldsOf<Rec>()) {
        const FieldValue expected = distinctValue(f, ++i);
        EXPECT_EQ(GetField(read, f), expected) << f.name;
        // GetField is compared with a freshly made value, SameField with the record that was
        // written, so an accessor and the comparison are tested separately.
        EXPECT_TRUE(SameField(read, rec, f)) << f.name;
        EXPECT_TRUE(names.insert(f.name).second) << "repeated field " << f.name;
        if (f.type != FieldType::Lines) {
            EXPECT_TRUE(doc.keyExists(section, f.name)) << f.name;
        }
    }
}

TEST(DirectionFields, EveryFieldReachesItsMemberAndKey) {
    checkRoundTrip<TIncomingRec>(kIncomingStem);
    checkRoundTrip<TOutgoingRec>(kOutgoingStem);
}

TEST(DirectionFields, TheTableCoversTheRecord) {
    // A member the table missed keeps its reset value through a copy made
    // field by field, so the whole records differ.
    TIncomingRec a = TIncomingRec::resetState();
    // Each value must differ from the reset state. A member left at its reset value would be equal
    // in both records even if the table lacked it, so a member added to the record needs a line
    // here for this test to notice it.
    a.Name = "n";
    a.Nodes = "1";
    a.Masks = "x\r\n";
    a.Synthez_Buzy = "b";
    a.Synthez_Call = "c";
    a.Synthez_Dial = "d";
    a.Synthez_Free = "f";
    a.Synthez_NoRoot = "r";
    a.IncomingTimeOut = 5;
    a.Author_Type = 2;
    a.Author_Param = "p";
    a.Prefix = "9";
    a.IgnoreMask = true;
    a.UseBridge = true;
    TIncomingRec b = TIncomingRec::resetState();
    for (const auto& f : IncomingFields()) SetField(b, f, GetField(a, f));
    EXPECT_TRUE(a == b);

    TOutgoingRec o = TOutgoingRec::resetState();
    o.Name = "o";
    o.Nodes = "2";
    o.AlertTimeOut = 7;
    o.DialDelayTimeOut = 8;
    o.UniDeleayTimeOut = true;
    o.Masks = "DISABLED\r\n";
    TOutgoingRec p = TOutgoingRec::resetState();
    for (const auto& f : OutgoingFields()) SetField(p, f, GetField(o, f));
    EXPECT_TRUE(o == p);
}

// The section of slot 1 in a one-in, one-out configuration whose slot-1
// record of `Rec` holds `value` in `field` and defaults elsewhere, written
// by both writers over `base` (the target's text before the save); the two
// must give the same text.
template <class Rec>
std::string writtenOver(const std::string& base, const DirectionField<Rec>& field,
                        const FieldValue& value, std::string_view stem) {
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    config->incoming[1].Name = "in";
    config->outgoing[1].Name = "out";
    Rec& rec = [&]() -> Rec& {
        if constexpr (std::is_same_v<Rec, TIncomingRec>)
            return config->incoming[1];
        else
            return config->outgoing[1];
    }();
    // Name is passed over because its default would replace "in" or "out", and a direction without
    // a name is not written.
    for (const auto& f : FieldsOf<Rec>())
        if (f.name != "Name") SetField(rec, f, DefaultOf(f));
    // Set after the defaults, which would otherwise overwrite it.
    SetField(rec, field, value);

    IniDocument doc;
    // Both writers must start from the same text, since a key already held there changes whether
    // it is written: this one has it parsed in memory, the other reads it from the file.
    doc.parse(base);
    WriteConfiguration(doc, config->incoming, config->outgoing);
    test::TempDir dir;
    test::writeFileBytes(dir / "c.def", base);
    IniDocument saved(dir / "c.def");
    SaveConfiguration(saved, config->incoming, config->outgoing);
    const std::string text = test::readFileBytes(dir / "c.def");
    EXPECT_EQ(text, doc.produce()) << field.name;
    IniDocument back;
    back.parse(text);
    std::string section;
    // Only the one section is collected, because incoming and outgoing records share field names
    // such as Nodes; a search of the whole text could find the other direction's key.
    back.forEachLine(std::string(stem) + "1",
                     [&](const IniLine& l) { section.append(l.text).append("\n"); });
    return section;
}

template <class Rec>
void checkWhereKeysAreWritten(std::string_view stem) {
    const std::string section = std::string(stem) + "1";
    for (const auto& f : FieldsOf<Rec>()) {
        // MasksCount is in every section, and a direction without a name is not written.
        if (f.type == FieldType::Lines || f.name == "Name") continue;
        // The equals sign ends the name, so a longer key that begins with the same letters does
        // not match.
        const std::string key = std::string(f.name) + "=";
        // A value next to the default that stays within the field's limits: with a maximum of 10,
        // a default of 5 gives 6 and a default of 10 gives 9. Stepping down at the maximum also
        // avoids overflow when it is the largest 32-bit number. A flag takes the opposite of its
        // default.
        const FieldValue other =
            f.type == FieldType::Text ? FieldValue(std::string(f.textDefault) + "v")
            : f.type == FieldType::Integer
                ? FieldValue(f.readDefault == f.maximum ? f.readDefault - 1 : f.readDefault + 1)
                : FieldValue(f.readDefault == 0);
        const bool always = f.written == Written::Always;
        // Into a file that never held the key: at its default only when
        // always written, another value always.
        EXPECT_EQ(writtenOver<Rec>("", f, DefaultOf(f), stem).find(key) != std::string::npos,
                  always)
            << f.name;
        EXPECT_NE(writtenOver<Rec>("", f, other, stem).find(key), std::string::npos) << f.name;
        // A section that held it keeps it at its default.
        const std::string held = "[" + section + "]\r\nName=x\r\n" + key +
                                 (f.type == FieldType::Text      ? std::string(f.textDefault)
                                  : f.type == FieldType::Integer ? std::to_string(f.readDefault)
                                  : f.readDefault != 0           ? std::string("1")
                                                                 : std::string("0")) +
                                 "\r\n";
        EXPECT_NE(writtenOver<Rec>(held, f, DefaultOf(f), stem).find(key), std::string::npos)
            << f.name;
    }
}

TEST(DirectionFields, AKeyAddedLaterIsWrittenOnlyWhereHeldOrNotAtItsDefault) {
    checkWhereKeysAreWritten<TIncomingRec>(kIncomingStem);
    checkWhereKeysAreWritten<TOutgoingRec>(kOutgoingStem);
}

// A number that reads is reported only when its key has a range and the
// number lies outside it.
template <class Rec>
void checkRanges(std::string_view stem) {
    for (const auto& f : FieldsOf<Rec>()) {
        if (f.type != FieldType::Integer) continue;
        // The first two rows expect a finding whenever the field has a range, so such a range must
        // end short of both 32-bit limits; otherwise one number would be expected both to pass and
        // to be reported.
        std::vector<std::pair<std::int64_t, bool>> values = {
            {std::numeric_limits<std::int32_t>::min(), f.hasRange()},
            {std::numeric_limits<std::int32_t>::max(), f.hasRange()},
            {f.minimum, false},
            {f.maximum, false}};
        if (f.hasRange()) {
            // Widened to 64 bits before the step, so that it cannot overflow. A range of 0 to 60
            // adds -1 and 61, the nearest numbers that must be reported.
            values.emplace_back(std::int64_t{f.minimum} - 1, true);
            values.emplace_back(std::int64_t{f.maximum} + 1, true);
        }
        for (const auto& [value, reported] : values) {
            // Numbers that do not fit 32 bits are left out, as this test is about numbers that
            // read.
            if (value < std::numeric_limits<std::int32_t>::min() ||
                value > std::numeric_limits<std::int32_t>::max())
                continue;
            const std::string line = std::string(f.name) + "=" + std::to_string(value) + "\r\n";
            const std::string text =
                "[Incoming_1]\r\nName=a\r\n" +
                (stem == kIncomingStem ? line : "[Outgoing_1]\r\nName=b\r\n" + line);
            bool found = false;
            // Findings of other kinds are ignored, so the sparse text may draw them without
            // failing the test.
            for (const ConfigurationFinding& finding : CheckConfigurationText(text))
                if (finding.kind == FindingKind::OutOfRange) {
                    found = true;
                    EXPECT_EQ(finding.key, std::optional<std::string>(std::string(f.name)));
                    EXPECT_EQ(finding.level, FindingLevel::Warning);
                }
            EXPECT_EQ(found, reported) << f.name << "=" << value;
        }
    }
}

TEST(DirectionFields, TheCheckHoldsNumbersToTheRangeOfTheirKey) {
    checkRanges<TIncomingRec>(kIncomingStem);
    checkRanges<TOutgoingRec>(kOutgoingStem);
}

TEST(DirectionFields, NameAndTextProblems) {
    // The two checks are independent: " a " passes as a name but not as a value's text, while an
    // empty string does the reverse. The table pins the end marker as case-sensitive and a tab as
    // harmful to a value only at its ends. The NUL case gives its length, since a string built
    // from the bare literal would stop after "a".
    struct Case {
        const char* name;
        std::string text;
        bool nameRefused;
        bool textRefused;
    } cases[] = {
        {"ordinary", cp1251::FromUtf8("Город"), false, false},
        {"empty", "", true, false},
        {"blanks and a tab", " \t ", true, true},
        {"control characters only", "\x01\x1f", true, true},
        {"end marker", std::string(kEndMarker), true, false},
        {"end marker in other case", "_NONAME_", false, false},
        {"blank around a letter", " a ", false, true},
        {"blank at the end", "a ", false, true},
        {"tab inside", "a\tb c", false, false},
        {"line feed", "a\nb", false, true},
        {"carriage return", "a\r", false, true},
        {"NUL", std::string("a\0b", 3), false, true},
    };
    for (const auto& c : cases) {
        // Only whether a problem is reported is compared, so its wording may change freely.
        EXPECT_EQ(DirectionNameProblem(c.text).has_value(), c.nameRefused) << c.name;
        EXPECT_EQ(ValueTextProblem(c.text).has_value(), c.textRefused) << c.name;
    }
}

}  // namespace
}  // namespace ats
