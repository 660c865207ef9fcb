/*
 * Writes a configuration difference to a stream, either as indented JSON or as text with one line
 * for each change. WriteDifference builds a single JsonTextWriter over the stream and hands it by
 * reference to the helpers, so the order of the calls is the order of the output. The JSON path
 * goes through objectList, which owns the brackets and the commas between objects, while the
 * callbacks write the members. Both paths share the value writers, and the level passed to them
 * decides between the indented and the one-line layout.
 */
#include "cli/diff_output.h"

#include <ostream>
#include <variant>

#include "cli/config_json.h"

namespace ats::cli {
namespace {

// Everything is written as it goes, in the layout the JSON library's dump()
// and dump(2) give: a name or a field may be megabytes long, and a text
// converted, then escaped, then printed would stand in memory three times.

const char* changeName(DirectionChange c) {
    // A value outside the three cases yields an empty string; directionsJson writes the quotes
    // itself, so the JSON stays well formed.
    switch (c) {
        case DirectionChange::Added:
            return "added";
        case DirectionChange::Removed:
            return "removed";
        case DirectionChange::Changed:
            return "changed";
    }
    return "";
}

// `level` is the indentation of the value's own line for dump(2), or -1 for
// dump()'s compact form.
void writeLines(JsonTextWriter& w, const std::vector<std::string>& lines, int level) {
    if (lines.empty()) {
        w.raw("[]");
        return;
    }
    // With level 5 the items stand at indent 6 and the closing bracket at 5; with -1 two items
    // come out as ["a","b"] on one line.
    w.raw(level < 0 ? "[" : "[\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (level >= 0) w.indent(level + 1);
        w.string(lines[i]);
        if (i + 1 < lines.size()) w.raw(level < 0 ? "," : ",\n");
    }
    if (level >= 0) {
        w.raw("\n");
        w.indent(level);
    }
    w.raw("]");
}

// The alternative held by the variant picks the overload. Only a list of strings uses `level`; the
// scalars look the same in both layouts.
void writeValue(JsonTextWriter& w, const FieldValue& value, int level) {
    struct Visitor {
        JsonTextWriter& w;
        int level;
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(std::int32_t i) const { w.integer(i); }
        void operator()(bool b) const { w.raw(b ? "true" : "false"); }
        void operator()(const std::vector<std::string>& lines) const {
            writeLines(w, lines, level);
        }
    };
    std::visit(Visitor{w, level}, value);
}

// Zero means no position here and becomes null. The text output does not pass through this
// function and prints its positions as plain integers.
void writePosition(JsonTextWriter& w, int p) {
    if (p == 0)
        w.raw("null");
    else
        w.integer(p);
}

// A missing line is a bare null, distinct from a line whose text is "null", which comes out
// quoted.
void writeLine(JsonTextWriter& w, const std::optional<std::string>& l) {
    if (l)
        w.string(*l);
    else
        w.raw("null");
}

// "  \"key\": " at the level of an object's members.
void member(JsonTextWriter& w, int level, const char* key) {
    // The key is written without escaping, so it must be text that needs none, as the literals
    // passed here are.
    w.indent(level);
    w.raw("\"");
    w.raw(key);
    w.raw("\": ");
}

// A list of objects laid out as dump(2) lays it out under a top-level key;
// `members` writes one object's members, each but the last ending ",\n".
template <class T, class Members>
void objectList(JsonTextWriter& w, const std::vector<T>& list, const Members& members) {
    if (list.empty()) {
        w.raw("[]");
        return;
    }
    w.raw("[\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
        w.indent(2);
        w.raw("{\n");
        // The callback must leave its last member without a comma or newline, because the newline
        // is added right after it.
        members(list[i]);
        w.raw("\n");
        w.indent(2);
        w.raw(i + 1 < list.size() ? "},\n" : "}\n");
    }
    // Objects stand at indent 2 and the list closes at 1, which is why the callbacks use 3 for
    // their members.
    w.indent(1);
    w.raw("]");
}

void directionsJson(JsonTextWriter& w, const std::vector<DirectionDifference>& list) {
    objectList(w, list, [&w](const DirectionDifference& d) {
        member(w, 3, "name");
        w.string(d.name);
        w.raw(",\n");
        member(w, 3, "change");
        w.raw("\"");
        w.raw(changeName(d.change));
        w.raw("\",\n");
        member(w, 3, "from");
        writePosition(w, d.from);
        w.raw(",\n");
        member(w, 3, "to");
        writePosition(w, d.to);
        w.raw(",\n");
        member(w, 3, "fields");
        // This return leaves the callback for one direction only; objectList still closes the
        // object and goes on with the next.
        if (d.fields.empty()) {
            w.raw("{}");
            return;
        }
        w.raw("{\n");
        // Each field is a key at indent 4 holding a two-element array, the old value first and the
        // new one second, both at indent 5.
        for (std::size_t f = 0; f < d.fields.size(); ++f) {
            w.indent(4);
            w.string(d.fields[f].field);
            w.raw(": [\n");
            w.indent(5);
            writeValue(w, d.fields[f].from, 5);
            w.raw(",\n");
            w.indent(5);
            writeValue(w, d.fields[f].to, 5);
            w.raw("\n");
            w.indent(4);
            w.raw(f + 1 < d.fields.size() ? "],\n" : "]\n");
        }
        w.indent(3);
        w.raw("}");
    });
}

void routesJson(JsonTextWriter& w, const std::vector<RouteDifference>& routes) {
    objectList(w, routes, [&w](const RouteDifference& r) {
        member(w, 3, "incoming");
        w.string(r.incoming);
        w.raw(",\n");
        member(w, 3, "outgoing");
        w.string(r.outgoing);
        w.raw(",\n");
        member(w, 3, "from");
        writeLine(w, r.from);
        w.raw(",\n");
        member(w, 3, "to");
        writeLine(w, r.to);
    });
}

void directionsText(JsonTextWriter& w, const char* table,
                    const std::vector<DirectionDifference>& list) {
    const auto head = [&](const char* mark, const DirectionDifference& d) {
        w.raw(mark);
        w.raw(table);
        w.raw(" ");
        w.string(d.name);
    };
    for (const DirectionDifference& d : list) {
        switch (d.change) {
            case DirectionChange::Added:
                head("+ ", d);
                w.raw("\n");
                break;
            case DirectionChange::Removed:
                head("- ", d);
                w.raw("\n");
                break;
            case DirectionChange::Changed:
                // A changed direction can give several lines: a move from 3 to 4 with two changed
                // fields prints three. The position line is left out when both positions are
                // equal.
                if (d.from != d.to) {
                    head("~ ", d);
                    w.raw(": position ");
                    w.integer(d.from);
                    w.raw(" -> ");
                    w.integer(d.to);
                    w.raw("\n");
                }
                for (const FieldDifference& f : d.fields) {
                    head("~ ", d);
                    w.raw(": ");
                    w.raw(f.field);
                    w.raw(" ");
                    // Level -1 keeps a list value on this line, so one change never spreads over
                    // several.
                    writeValue(w, f.from, -1);
                    w.raw(" -> ");
                    writeValue(w, f.to, -1);
                    w.raw("\n");
                }
                break;
        }
    }
}

}  // namespace

void WriteDifference(std::ostream& out, const ConfigurationDifference& diff, bool json) {
    JsonTextWriter w(out);
    if (json) {
        // All three keys are written even when their lists are empty, whereas the text form of an
        // empty difference prints nothing.
        w.raw("{\n");
        member(w, 1, "incoming");
        directionsJson(w, diff.incoming);
        w.raw(",\n");
        member(w, 1, "outgoing");
        directionsJson(w, diff.outgoing);
        w.raw(",\n");
        member(w, 1, "routes");
        routesJson(w, diff.routes);
        w.raw("\n}\n");
        w.flush();
        return;
    }
    directionsText(w, "incoming", diff.incoming);
    directionsText(w, "outgoing", diff.outgoing);
    // Routes have no added or removed mark: a line that appears or disappears shows as null on one
    // side of the arrow.
    for (const RouteDifference& r : diff.routes) {
        w.raw("~ route ");
        w.string(r.incoming);
        w.raw(" -> ");
        w.string(r.outgoing);
        w.raw(": ");
        writeLine(w, r.from);
        w.raw(" -> ");
        writeLine(w, r.to);
        w.raw("\n");
    }
    w.flush();
}

}  // namespace ats::cli
