// The difference as `diff` and `db diff` print it, written as it goes,
// against the JSON library's own printing of the same difference: byte for
// byte, escapes and indentation included, in both forms.
#include "cli/diff_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/config_json.h"
#include "config/cp1251.h"

namespace ats::cli {
namespace {

using nlohmann::ordered_json;

// The library dumps strings as UTF-8 and by default throws on invalid bytes, so stored CP1251 text
// is converted before it enters a tree.
ordered_json text(std::string_view cp1251Text) {
    return cp1251::ToUtf8(cp1251Text);
}

// Position 0 means the direction is absent on that side and becomes null in JSON: the added "new",
// with positions 0 and 3, gives "from": null, "to": 3.
ordered_json position(int p) {
    return p == 0 ? ordered_json(nullptr) : ordered_json(p);
}

// A missing line and an empty one stay distinct: nullopt dumps as null, an empty string as "". The
// route from "c" to "d" below goes from the one to the other.
ordered_json line(const std::optional<std::string>& l) {
    return l ? text(*l) : ordered_json(nullptr);
}

const char* changeName(DirectionChange c) {
    return c == DirectionChange::Added     ? "added"
           : c == DirectionChange::Removed ? "removed"
                                           : "changed";
}

// The difference as a tree of the library, each value converted and dumped
// whole.
std::string printedByTheLibrary(const ConfigurationDifference& diff, bool json) {
    std::ostringstream out;
    if (json) {
        // ordered_json keeps keys in insertion order, so the order of the initializers here and
        // below is part of the expected bytes.
        const auto directions = [](const std::vector<DirectionDifference>& list) {
            ordered_json a = ordered_json::array();
            for (const DirectionDifference& d : list) {
                // Starting from an explicit object makes a direction without field differences
                // print {}; a default-constructed value would print null.
                ordered_json fields = ordered_json::object();
                // The explicit array() matters for list values: in a plain braced list, two lists
                // of two strings each would be taken for key and value pairs and become an object.
                for (const FieldDifference& f : d.fields)
                    fields[std::string(f.field)] =
                        ordered_json::array({FieldValueToJson(f.from), FieldValueToJson(f.to)});
                a.push_back(ordered_json{{"name", text(d.name)},
                                         {"change", changeName(d.change)},
                                         {"from", position(d.from)},
                                         {"to", position(d.to)},
                                         {"fields", std::move(fields)}});
            }
            return a;
        };
        // Only the two names and the two lines of a route are printed; the numbers a
        // RouteDifference also carries appear in neither form.
        ordered_json routes = ordered_json::array();
        for (const RouteDifference& r : diff.routes)
            routes.push_back(ordered_json{{"incoming", text(r.incoming)},
                                          {"outgoing", text(r.outgoing)},
                                          {"from", line(r.from)},
                                          {"to", line(r.to)}});
        // dump(2) indents by two spaces and adds no final newline, so one is written after it. An
        // empty difference still prints all three keys, each with [].
        out << ordered_json{{"incoming", directions(diff.incoming)},
                            {"outgoing", directions(diff.outgoing)},
                            {"routes", std::move(routes)}}
                   .dump(2)
            << '\n';
        return out.str();
    }
    const auto directions = [&](const char* table, const std::vector<DirectionDifference>& list) {
        for (const DirectionDifference& d : list) {
            // Dumping the name as a JSON string escapes quotes and control characters, so a name
            // holding a line feed still takes one output line.
            const std::string name = text(d.name).dump();
            if (d.change == DirectionChange::Added) out << "+ " << table << ' ' << name << '\n';
            if (d.change == DirectionChange::Removed) out << "- " << table << ' ' << name << '\n';
            // An added or removed direction is one line, without its positions or fields.
            if (d.change != DirectionChange::Changed) continue;
            // A move and each changed field get separate lines. For "out" below: position 3 -> 2,
            // then AlertTimeOut -1 -> 0, then UniDeleayTimeOut true -> false.
            if (d.from != d.to)
                out << "~ " << table << ' ' << name << ": position " << d.from << " -> " << d.to
                    << '\n';
            for (const FieldDifference& f : d.fields)
                out << "~ " << table << ' ' << name << ": " << f.field << ' '
                    << FieldValueToJson(f.from).dump() << " -> " << FieldValueToJson(f.to).dump()
                    << '\n';
        }
    };
    directions("incoming", diff.incoming);
    directions("outgoing", diff.outgoing);
    for (const RouteDifference& r : diff.routes)
        out << "~ route " << text(r.incoming).dump() << " -> " << text(r.outgoing).dump() << ": "
            << line(r.from).dump() << " -> " << line(r.to).dump() << '\n';
    return out.str();
}

std::string streamed(const ConfigurationDifference& diff, bool json) {
    std::ostringstream out;
    WriteDifference(out, diff, json);
    return out.str();
}

TEST(DifferenceOutput, StreamedTextIsTheLibrarysPrinting) {
    std::string everyByte;
    // The counter is an int because an unsigned char would wrap before 256 and never end the loop.
    // The zero byte is kept, as the string is built by length.
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    // More than the writer's buffer holds, with escapes on both sides of its edge.
    std::string long_(200000, '\xdf');
    // Quotes land at 0, 65535, 131070 and 196605. Byte 0xDF takes two bytes in UTF-8 and an
    // escaped quote also two, so the printed string passes 400000 bytes.
    for (std::size_t i = 0; i < long_.size(); i += 65535) long_[i] = '"';

    struct Case {
        const char* name;
        ConfigurationDifference diff;
    } cases[] = {
        {"no difference", {}},
        {"added and removed, every byte in a name",
         {{{everyByte, DirectionChange::Removed, 1, 0, {}},
           {"new", DirectionChange::Added, 0, 3, {}}},
          {{"\\/\x7f\x98", DirectionChange::Added, 0, 1, {}}},
          {}}},
        {"a move alone, and fields of every type",
         {{{"moved", DirectionChange::Changed, 2, 1, {}},
           {"in",
            DirectionChange::Changed,
            1,
            1,
            {{"Nodes", std::string("1-30"), everyByte},
             {"IncomingTimeOut", std::int32_t{-2147483647 - 1}, std::int32_t{2147483647}},
             {"IgnoreMask", false, true},
             {"Masks", std::vector<std::string>{}, std::vector<std::string>{"x", "", "\t\r"}},
             {"Prefix", std::string(), std::string("\"")}}}},
          {{"out",
            DirectionChange::Changed,
            3,
            2,
            {{"AlertTimeOut", std::int32_t{-1}, std::int32_t{0}},
             {"UniDeleayTimeOut", true, false}}}},
          {}}},
        {"routes, a missing line on either side",
         {{},
          {},
          {{"a", "b", 1, 1, 1, 1, std::string("[1](1-)"), std::string("DISABLED")},
           {everyByte, "\xc0", 2, 3, 1, 1, std::nullopt, std::string("\"\\")},
           {"c", "d", 3, 2, 2, 2, std::string(""), std::nullopt}}}},
        {"names and lines longer than the buffer",
         {{{long_, DirectionChange::Changed, 1, 2, {{"Name", long_, std::string("x")}}}},
          {{long_, DirectionChange::Removed, 1, 0, {}}},
          {{long_, long_, 1, 1, 1, 1, long_, std::nullopt}}}},
    };
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            const std::string expected = printedByTheLibrary(c.diff, json);
            // EXPECT rather than ASSERT lets the remaining cases and forms run after a mismatch.
            EXPECT_EQ(streamed(c.diff, json), expected) << c.name << (json ? ", JSON" : ", text");
        }
    }
}

}  // namespace
}  // namespace ats::cli
