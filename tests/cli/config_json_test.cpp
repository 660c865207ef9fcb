// The JSON of `show`, written as it goes, against the library's own printing
// of the same configuration: byte for byte, escapes and indentation included.
#include "cli/config_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace ats::cli {
namespace {

// The tables are filled from index 1, so counts {1, 1} means incoming[1] and outgoing[1], which
// stand at index 0 of the JSON arrays.
std::string streamed(const TransitConfiguration& c, DirectionCounts counts) {
    std::ostringstream out;
    WriteConfigurationJson(out, c.incoming, c.outgoing, counts);
    return out.str();
}

// The expected side: the whole tree is built first and then printed with an indent of two. No line
// end is added, so the streamed text must not end in one either.
std::string printed(const TransitConfiguration& c, DirectionCounts counts) {
    return ConfigurationToJson(c.incoming, c.outgoing, counts).dump(2);
}

TEST(ConfigurationJson, StreamedTextIsTheLibrarysPrinting) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));

    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which is why the byte
        // string comes in as an argument.
        void (*fill)(TransitConfiguration&, const std::string& everyByte);
        DirectionCounts counts;
    } cases[] = {
        {"no directions", [](TransitConfiguration&, const std::string&) {}, {0, 0}},
        {"every byte in texts",
         [](TransitConfiguration& c, const std::string& all) {
             c.incoming[1].Name = all;
             // Of these five characters JSON requires an escape only for the quote and the
             // backslash. The slash and 0x7F may stand as they are, and 0x98 is the byte CP1251
             // assigns no character.
             c.incoming[1].Prefix = "\"\\/\x7f\x98";
             c.outgoing[1].Nodes = all;
         },
         {1, 1}},
        {"mask lines: empty ones, a last one without its line end, every byte",
         [](TransitConfiguration& c, const std::string& all) {
             // The bytes 0 and 10 to 13 are left out, so no line end falls inside the last line.
             // The text is two empty lines, "x", and one line of 251 bytes (9 + 242) that has no
             // line end after it.
             c.incoming[1].Masks = "\r\n\r\nx\r\n" + all.substr(1, 9) + all.substr(14);
             c.outgoing[1].Masks = "[1](1-)\r\nDISABLED";
             c.outgoing[2].Masks = "";
         },
         {1, 2}},
        {"numbers and flags at their limits",
         [](TransitConfiguration& c, const std::string&) {
             // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit
             // int, so its negation would not be an int literal.
             c.incoming[1].IncomingTimeOut = -2147483647 - 1;
             c.incoming[1].Author_Type = 2147483647;
             c.incoming[1].IgnoreMask = true;
             c.outgoing[1].AlertTimeOut = -1;
             c.outgoing[1].UniDeleayTimeOut = true;
         },
         {1, 1}},
        {"more text than one piece of output",
         [](TransitConfiguration& c, const std::string&) {
             // Index 0 is skipped here as well: the counts {300, 300} cover the entries 1 to 300.
             for (int k = 1; k <= 300; ++k) {
                 c.incoming[k].Name = "\xc2\xf5\xee\xe4 " + std::to_string(k);
                 // One mask line is 19 bytes with its line end, so each direction gets 5700 bytes
                 // and all 300 together 1,710,000 before any JSON punctuation.
                 for (int j = 0; j < 300; ++j) c.outgoing[k].Masks += "[1]9(1-)7;[!](5-)\r\n";
             }
         },
         {300, 300}},
    };
    for (const Case& c : cases) {
        auto config = std::make_unique<TransitConfiguration>();
        // The reset has to come before fill: the cases set only a few fields, and the one that
        // appends to Masks builds on what is already there. A new configuration per case keeps one
        // case's texts out of the next.
        ResetConfiguration(config->incoming, config->outgoing);
        c.fill(*config, everyByte);
        EXPECT_EQ(streamed(*config, c.counts), printed(*config, c.counts)) << c.name;
    }
}

// What a reader made of a JSON text: the refusal's message, or the tables as
// show prints them.
struct Outcome {
    bool refused = false;
    std::string text;
    // Both members are compared, so a refusal never equals a successful read, even if the texts
    // were the same.
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    // Only the printed form is cut to 400 bytes, to keep a failure readable. Equality still looks
    // at the whole text, so two outcomes can differ and yet print alike.
    return os << (o.refused ? "refused: " : "read: ") << o.text.substr(0, 400);
}

// Turns a read into a comparable value: the tables are printed again with the counts the reader
// returned. Only JsonShapeError counts as a refusal; another exception leaves the function and
// fails the test.
Outcome readInOnePass(const std::string& input) {
    auto c = std::make_unique<TransitConfiguration>();
    try {
        const DirectionCounts counts = ReadConfigurationJson(input, c->incoming, c->outgoing);
        return {false, streamed(*c, counts)};
    } catch (const JsonShapeError& e) {
        // The tables go away with this call, so whatever was filled in before the fault is not
        // compared, only the message.
        return {true, e.what()};
    }
}

Outcome readAsTree(const std::string& input) {
    auto c = std::make_unique<TransitConfiguration>();
    try {
        // Parsing and conversion share one try block, as either step may refuse. The caller sees
        // one message and not which of the two steps gave it, just as with the one-pass reader.
        const auto json = ParseConfigurationJson(input);
        const DirectionCounts counts = ConfigurationFromJson(json, c->incoming, c->outgoing);
        return {false, streamed(*c, counts)};
    } catch (const JsonShapeError& e) {
        return {true, e.what()};
    }
}

// Two incoming directions and one outgoing with two mask lines, as show
// prints them but without blanks, so that a case can splice text in.
std::string validText() {
    auto c = std::make_unique<TransitConfiguration>();
    ResetConfiguration(c->incoming, c->outgoing);
    c->incoming[1].Name = "\xc3\xee\xf0\xee\xe4";  // "Город"
    // Each mask line ends in CR LF in the record and becomes one array element, so this is ["x"]
    // in the JSON, and the two outgoing lines become ["[1](1-)","DISABLED"].
    c->incoming[1].Masks = "x\r\n";
    c->incoming[2].Name = "b";
    c->outgoing[1].Name = "o";
    c->outgoing[1].Masks = "[1](1-)\r\nDISABLED\r\n";
    // Without an indent argument dump() puts no blanks between tokens. The cases search for exact
    // pieces such as "Name":"b", so a change to these values or to the printing breaks their
    // edits.
    return ConfigurationToJson(c->incoming, c->outgoing, {2, 1}).dump();
}

// The text with the first `from` after position `after` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to,
                   const std::string& after = "") {
    const std::size_t at = text.find(from, after.empty() ? 0 : text.find(after));
    // A piece that is not found must fail the test: otherwise the case would run on the unedited
    // text, and both readers would agree on it without the fault ever being tried.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A value of the field's type other than its default, within its range.
template <class Rec>
FieldValue notTheDefault(const DirectionField<Rec>& f) {
    switch (f.type) {
        case FieldType::Text:
            return std::string(f.textDefault) + "v";
        case FieldType::Integer:
            // Steps down only from the maximum, where adding one would leave the range: a default
            // of -1 becomes 0, while a default equal to the maximum becomes one less.
            return f.readDefault == f.maximum ? f.readDefault - 1 : f.readDefault + 1;
        case FieldType::Flag:
            // The comparison gives the opposite flag: true for a default of 0, false for another
            // default.
            return f.readDefault == 0;
        case FieldType::Lines:
            return std::vector<std::string>{"[1](1-)"};
    }
    return {};
}

// Each key left out of one direction, for both readers: a key always
// written is refused as missing; a key added to the format later reads as
// its default, as JSON printed before it existed leaves it out.
template <class Rec>
void checkEachKeyLeftOut(const char* table) {
    // Each pass builds its own configuration and drops a single key, so a result can be laid to
    // that key alone.
    for (const DirectionField<Rec>& left : FieldsOf<Rec>()) {
        auto c = std::make_unique<TransitConfiguration>();
        ResetConfiguration(c->incoming, c->outgoing);
        c->incoming[1].Name = "in";
        c->outgoing[1].Name = "out";
        // The explicit return type makes the lambda yield a reference, so the loop below writes
        // into the configuration and not into a copy. The branch is chosen with if constexpr
        // because the two records are different types, and only the matching return would compile.
        Rec& rec = [&]() -> Rec& {
            if constexpr (std::is_same_v<Rec, TIncomingRec>)
                return c->incoming[1];
            else
                return c->outgoing[1];
        }();
        // Every field but Name is moved off its default. If a reader then fills in a default for
        // the wrong key, or drops a neighbour's value, the comparison at the end shows it.
        for (const DirectionField<Rec>& f : FieldsOf<Rec>())
            if (f.name != "Name") SetField(rec, f, notTheDefault(f));
        auto json = ConfigurationToJson(c->incoming, c->outgoing, {1, 1});
        // The record at index 1 is element 0 of the JSON array, and the messages count as the
        // array does.
        json[table][0].erase(std::string(left.name));
        const std::string text = json.dump();
        for (const bool onePass : {false, true}) {
            const std::string at = std::string(table) + "[0]." + std::string(left.name) + " " +
                                   (onePass ? "one pass" : "tree");
            auto read = std::make_unique<TransitConfiguration>();
            const auto readText = [&] {
                if (onePass)
                    ReadConfigurationJson(text, read->incoming, read->outgoing);
                else
                    ConfigurationFromJson(ParseConfigurationJson(text), read->incoming,
                                          read->outgoing);
            };
            // The field's own description decides what is expected, so a field marked Always must
            // be refused by name and the others must read as their default.
            if (left.written == Written::Always) {
                try {
                    readText();
                    // Reached only when nothing was thrown. Without it, a reader that accepted the
                    // text would pass unnoticed.
                    ADD_FAILURE() << at << ": read without the key";
                } catch (const JsonShapeError& e) {
                    EXPECT_EQ(
                        std::string(e.what()),
                        std::string(table) + "[0]." + std::string(left.name) + ": поле отсутствует")
                        << at;
                }
                // Goes on to the other reader: after a refusal there are no values to compare.
                continue;
            }
            // A fatal assertion returns from this function, so a reader that throws here ends the
            // check of this table's remaining keys.
            ASSERT_NO_THROW(readText()) << at;
            const Rec& got = [&]() -> const Rec& {
                if constexpr (std::is_same_v<Rec, TIncomingRec>)
                    return read->incoming[1];
                else
                    return read->outgoing[1];
            }();
            // The field left out is known by its address, which works only while FieldsOf gives
            // the same storage on each call. For that field the default is expected, for the
            // others the value set above.
            for (const DirectionField<Rec>& f : FieldsOf<Rec>())
                EXPECT_EQ(GetField(got, f), &f == &left ? DefaultOf(f) : GetField(rec, f))
                    << at << ": " << f.name;
        }
    }
}

// The name picks the JSON array and the type picks the fields, so the two must be changed
// together.
TEST(ConfigurationJson, AKeyLeftOutIsRefusedUnlessAddedToTheFormatLater) {
    checkEachKeyLeftOut<TIncomingRec>("incoming");
    checkEachKeyLeftOut<TOutgoingRec>("outgoing");
}

// Reading in one pass fills the tables as it goes and meets the faults in
// the text's order, while the tree is checked as a whole, top first, key
// by key in the record's order. Both must refuse with the same message, or
// read the same tables, whatever order the faults come in.
TEST(ConfigurationJson, OnePassReadingRefusesAndReadsAsTheTree) {
    const std::string ok = validText();
    const std::string in0 = "{\"Name\":";  // the first incoming direction
    // Gives 1001 elements: the number 5 first, then a thousand empty objects. The text thus has a
    // bad element at its start and an excess that shows only at its end.
    std::string many = R"({"incoming":[)";
    for (int k = 0; k < 1001; ++k) many += (k > 0 ? ",{}" : "5");
    many += R"(],"outgoing":[]})";
    std::string wide = R"({"incoming":[],"outgoing":[],"x":{)";
    for (int k = 0; k < 5000; ++k) wide += (k > 0 ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
    // The copy is taken while the inner object is still open, so that "k4999" can be added to it
    // again. Only then is the other text closed, with one brace for "x" and one for the top
    // object.
    const std::string wideTwice = wide + R"(,"k4999":1}})";
    wide += "}}";
    const std::string deep = std::string(64, '[') + std::string(64, ']');

    // No expected outcome is stored: a case is only a name and a text, most of them the valid text
    // with a piece replaced. The offset 12 in the second case is the length of {"incoming": at the
    // start of that text, so the cut takes just the incoming array.
    const struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"valid", ok},
        {"the tables in the other order",
         R"({"outgoing":[],"incoming":)" + ok.substr(12, ok.find(",\"outgoing\"") - 12) + "}"},
        {"no directions", R"({"incoming":[],"outgoing":[]})"},
        {"empty text", ""},
        {"blanks only", " \r\n"},
        {"text after the object", ok + "x"},
        {"a second object", ok + "{}"},
        {"an array at the top", "[]"},
        {"a number at the top", "5"},
        {"a string at the top", "\"x\""},
        {"nothing but an open object", "{"},
        {"a table that is an object, a fault in the other",
         R"({"outgoing":[7],"incoming":{"a":[]}})"},
        {"a table that is a string", R"({"incoming":"x","outgoing":[]})"},
        {"a number for a name", edited(ok, "\"Name\":\"b\"", "\"Name\":5")},
        {"an unknown top key last", ok.substr(0, ok.size() - 1) + R"(,"Common":1})"},
        {"an unknown top key after a fault in a direction",
         [&] {
             // Two changes are needed here, so a lambda called on the spot makes them: first a
             // number for a flag inside a direction, then an unknown key at the top.
             const std::string t = edited(ok, "\"IgnoreMask\":false", "\"IgnoreMask\":0");
             // The closing brace of the top object is taken off and written again after the added
             // key.
             return t.substr(0, t.size() - 1) + R"(,"Common":1})";
         }()},
        {"a missing table after a faulty one", R"({"incoming":[1]})"},
        {"the outgoing fault first in the text, the incoming one named",
         R"({"outgoing":[7],"incoming":[8]})"},
        {"a fault of shape, then invalid JSON", R"({"incoming":[5],"outgoing":[}])"},
        {"a fault of shape, then a key named twice out of the way",
         R"({"incoming":[5],"outgoing":[],"x":{"a":1,"a":2}})"},
        {"a key named twice after unescaping", R"({"incoming":[],"incoming":[]})"},
        {"a fault of shape, then nesting too deep", R"({"incoming":[5],"outgoing":[],"x":)" +
                                                        std::string(65, '[') +
                                                        std::string(65, ']') + "}"},
        {"64 levels of nesting out of the way",
         R"({"incoming":[],"outgoing":[],"x":)" + deep.substr(2, deep.size() - 4) + "}"},
        {"an element that is not an object", edited(ok, in0, "[],{\"Name\":")},
        {"an element that is null", edited(ok, "}],\"outgoing\"", "},null],\"outgoing\"")},
        {"an unknown key after a missing one in a direction",
         edited(edited(ok, "\"Nodes\":\"\",", ""), "\"UseBridge\":false",
                "\"UseBridge\":false,\"Zed\":1")},
        {"a missing key and a wrong type",
         edited(edited(ok, "\"Nodes\":\"\",", ""), "\"IgnoreMask\":false", "\"IgnoreMask\":1")},
        {"a later field's fault first in the text",
         edited(edited(edited(ok, ",\"UseBridge\":false}", "}"), in0, "{\"UseBridge\":2,\"Name\":"),
                "\"Prefix\":\"\"", "\"Prefix\":[]")},
        {"the fields in another order",
         edited(edited(ok, in0 + "\"\xd0\x93\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb4\",", "{"),
                "\"UseBridge\":false}",
                "\"UseBridge\":false,\"Name\":\"\xd0\x93\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb4\"}")},
        {"an unknown key's value is an object", edited(ok, in0, "{\"x\":{\"Name\":[]},\"Name\":")},
        {"mask lines: a number after a character CP1251 lacks",
         edited(ok, "[\"[1](1-)\",\"DISABLED\"]", "[\"\xe6\x97\xa5\",5]")},
        {"mask lines: an array among them", edited(ok, "\"DISABLED\"", "[\"x\"]")},
        {"mask lines: an object for them", edited(ok, "[\"x\"]", "{\"a\":\"x\"}")},
        {"mask lines: more than incoming directions",
         edited(ok, "\"DISABLED\"", "\"DISABLED\",\"x\"")},
        {"mask lines: empty ones", edited(ok, "\"DISABLED\"", "\"\"")},
        {"a line end in a value", edited(ok, "\"Nodes\":\"\"", "\"Nodes\":\"1\\r\"")},
        {"a NUL in a mask line", edited(ok, "\"DISABLED\"", "\"a\\u0000b\"")},
        {"a blank at a value's end", edited(ok, "\"Prefix\":\"\"", "\"Prefix\":\"9 \"")},
        {"the end marker as a name", edited(ok, "\"Name\":\"o\"", "\"Name\":\"_noname_\"")},
        {"a blank name", edited(ok, "\"Name\":\"b\"", "\"Name\":\"\\t\"")},
        {"bytes that are not UTF-8", edited(ok, "\"Name\":\"b\"", "\"Name\":\"\xff\"")},
        {"2147483647", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":2147483647")},
        {"-2147483648", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":-2147483648")},
        {"2147483648", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":2147483648")},
        {"-2147483649", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":-2147483649")},
        {"beyond 64 bits",
         edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":1" + std::string(30, '0'))},
        {"beyond a double", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":1e999")},
        {"1.0", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":1.0")},
        {"-0", edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":-0")},
        {"null for a flag", edited(ok, "\"UseBridge\":false", "\"UseBridge\":null")},
        {"1001 directions, the first of them faulty", many},
        {"five thousand keys in one object", wide},
        {"the last of five thousand keys named twice", wideTwice},
    };
    // Only agreement between the readers is asked for here. The exact messages are pinned by the
    // tests that follow.
    for (const Case& c : cases) EXPECT_EQ(readInOnePass(c.input), readAsTree(c.input)) << c.name;
}

// Every field of a direction is needed, the last of the record ("Masks" of
// an outgoing direction) as much as the first: a direction read without its
// mask lines would route every pairing by the default line. Both readers
// refuse, naming the field.
TEST(ConfigurationJson, EachMissingFieldIsRefusedByBothReaders) {
    const nlohmann::ordered_json valid = nlohmann::ordered_json::parse(validText());
    // The field lists are taken as auto because the two records have field descriptions of
    // different types.
    const auto each = [&](const char* table, const auto& fields) {
        for (const auto& f : fields) {
            const std::string name(f.name);
            // A fresh copy for each field keeps the other keys in place, so the message can name
            // only the one that was erased.
            nlohmann::ordered_json j = valid;
            j[table][0].erase(name);
            const std::string want = std::string(table) + "[0]." + name + ": поле отсутствует";
            // The parentheses keep the comma inside the braces from being taken as a separator of
            // macro arguments.
            EXPECT_EQ(readInOnePass(j.dump()), (Outcome{true, want})) << name;
            EXPECT_EQ(readAsTree(j.dump()), (Outcome{true, want})) << name;
        }
    };
    each("incoming", IncomingFields());
    each("outgoing", OutgoingFields());
}

// An integer field takes the whole 32-bit range, its two ends included, and
// nothing beyond them: each integer field of both records, by both readers.
TEST(ConfigurationJson, IntegerFieldsTakeTheirWholeRangeAndNoMore) {
    const nlohmann::ordered_json valid = nlohmann::ordered_json::parse(validText());
    const struct {
        const char* text;
        // An empty value means that both readers must refuse the number. The last entry,
        // 4294967295, would turn into -1 if it were merely cut to 32 bits, so it tells a range
        // check from a silent conversion.
        std::optional<std::int32_t> read;  // nothing: refused
    } values[] = {
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0", 0},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"4294967295", std::nullopt},
    };
    const auto each = [&](const char* table, const auto& fields, auto record) {
        for (const auto& f : fields) {
            if (f.type != FieldType::Integer) continue;
            for (const auto& v : values) {
                SCOPED_TRACE(std::string(table) + "." + std::string(f.name) + " = " + v.text);
                // Spliced as text: the library would print the number it holds.
                nlohmann::ordered_json j = valid;
                // A string stands in for the number first, so that its place can be found in the
                // printed text.
                j[table][0][std::string(f.name)] = "@";
                std::string text = j.dump();
                // Three characters are replaced, the quotes included, which leaves a bare number:
                // "AlertTimeOut":"@" becomes "AlertTimeOut":2147483648.
                text.replace(text.find("\"@\""), 3, v.text);
                auto onePass = std::make_unique<TransitConfiguration>();
                auto tree = std::make_unique<TransitConfiguration>();
                if (!v.read) {
                    const std::string want = std::string(table) + "[0]." + std::string(f.name) +
                                             ": число вне диапазона 32-битного целого";
                    EXPECT_EQ(readInOnePass(text), (Outcome{true, want}));
                    EXPECT_EQ(readAsTree(text), (Outcome{true, want}));
                    continue;
                }
                // Inside a lambda a fatal assertion returns from the lambda only: the rest of this
                // table is skipped, but the other table is still checked.
                ASSERT_NO_THROW(ReadConfigurationJson(text, onePass->incoming, onePass->outgoing));
                ASSERT_NO_THROW(ConfigurationFromJson(ParseConfigurationJson(text), tree->incoming,
                                                      tree->outgoing));
                // The field description holds a pointer to a member, and record picks the
                // direction it is applied to. This reads the stored integer itself, without going
                // through the JSON printing.
                EXPECT_EQ(record(*onePass).*f.integer, *v.read);
                EXPECT_EQ(record(*tree).*f.integer, *v.read);
            }
        }
    };
    // The explicit reference return type avoids a copy of the record. Index 1 is the direction
    // that stands at [0] in the edited text.
    each("incoming", IncomingFields(),
         [](TransitConfiguration& c) -> TIncomingRec& { return c.incoming[1]; });
    each("outgoing", OutgoingFields(),
         [](TransitConfiguration& c) -> TOutgoingRec& { return c.outgoing[1]; });
}

// What the parser would misread (a NUL ends its text) or hold whole only
// to refuse it is refused at its byte, offset, line and column, by both
// readers alike, whatever else the text holds before or after.
TEST(ConfigurationJson, BytesTheParserWouldMisreadAreRefusedAtTheirPlace) {
    const std::string ok = validText();
    const std::string nulAt = "неверный JSON: нулевой байт ";
    const std::string nulWhy = ": JSON его не допускает, и всё после него не было бы прочитано";
    // Offsets count from 0 and columns from 1, so a byte right after a one-line text of n bytes is
    // at offset n, column n + 1. Both count bytes: the name in the text has five Cyrillic letters
    // that take ten bytes. The bracket is left open for the cases to close.
    const std::string where = "(смещение " + std::to_string(ok.size());
    const struct Case {
        const char* name;
        // Inputs with a NUL are built with an explicit length or count, since a string made from a
        // bare literal would end at the NUL. For example, "\0garbage" is given as 8 bytes.
        std::string input;
        std::string refusal;
    } cases[] = {
        {"a NUL and garbage after the object", ok + std::string("\0garbage", 8),
         nulAt + where + ", строка 1, столбец " + std::to_string(ok.size() + 1) + ")" + nulWhy},
        {"a NUL after blanks and a line end", ok + std::string("\r\n \0", 4),
         nulAt + "(смещение " + std::to_string(ok.size() + 3) + ", строка 2, столбец 2)" + nulWhy},
        {"a NUL inside a string",
         "{\"incoming\":[],\n\"outgoing\":[],\"x\":\"a" + std::string(1, '\0') + "\"}",
         nulAt + "(смещение 36, строка 2, столбец 21)" + nulWhy},
        {"a NUL right after an escaping backslash", std::string("{\"a\\\0\"}", 6),
         nulAt + "(смещение 4, строка 1, столбец 5)" + nulWhy},
        {"a NUL before a fault of the parser's", std::string("{\0x", 3),
         nulAt + "(смещение 1, строка 1, столбец 2)" + nulWhy},
        {"a string left open", "{\"incoming\":[],\"outgoing\":[],\"x\":\"abc\\\"",
         "неверный JSON: строка, открытая кавычкой (смещение 33, строка 1, столбец 34), не "
         "закрыта до конца текста"},
        {"a string left open after a backslash", "{\"x\\",
         "неверный JSON: строка, открытая "
         "кавычкой (смещение 1, строка 1, столбец "
         "2), не закрыта до конца текста"},
        {"a number of 65 characters",
         "{\"incoming\":[],\"outgoing\":[],\"x\":-" + std::string(61, '1') + ".5e1}",
         "число длиннее 64 знаков (смещение 33, строка 1, столбец 34): поля конфигурации — "
         "32-битные целые"},
        {"a NUL in a key, escaped", edited(ok, "\"Nodes\"", "\"No\\u0000des\""),
         "incoming[0].No\\u0000des: неизвестное поле"},
        {"a line feed in a key, escaped", edited(ok, "\"Nodes\"", "\"No\\ndes\""),
         "incoming[0].No\\u000ades: неизвестное поле"},
        {"a number of 64 characters, not an integer",
         edited(ok, "\"AlertTimeOut\":-1", "\"AlertTimeOut\":1" + std::string(63, '0')),
         "outgoing[0].AlertTimeOut: ожидается целое число"},
        {"a quote escaped in a string is no end of it",
         "{\"incoming\":[],\"outgoing\":[],\"x\":\"\\\" 1" + std::string(70, '0') + "\"}",
         "x: неизвестное поле"},
    };
    for (const Case& c : cases) {
        // Here the message itself is fixed, so two readers that agree on a different wording still
        // fail.
        EXPECT_EQ(readInOnePass(c.input), (Outcome{true, c.refusal})) << c.name;
        // Compares the readers with each other, which shows after a changed message whether one of
        // them moved or both.
        EXPECT_EQ(readAsTree(c.input), readInOnePass(c.input)) << c.name;
    }
}

}  // namespace
}  // namespace ats::cli
