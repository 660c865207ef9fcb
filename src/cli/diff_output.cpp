/*
 * Prints the difference of two configurations, either as one JSON document or as lines of text.
 * Both forms build names, field values and route lines with the same small helpers, which convert
 * CP1251 text to UTF-8 and turn an absent value into JSON null. Nothing is kept between calls, and
 * entries come out in the order of the lists handed in.
 */
#include "cli/diff_output.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/config_json.h"
#include "config/cp1251.h"

namespace ats::cli {
namespace {

using nlohmann::ordered_json;

ordered_json text(std::string_view cp1251Text) {
    return cp1251::ToUtf8(cp1251Text);
}

// Position 0 means none on that side: from 0 to 4 becomes null and 4.
ordered_json position(int p) {
    return p == 0 ? ordered_json(nullptr) : ordered_json(p);
}

// A line that is present but empty gives "", which stays distinct from the null of a missing one.
ordered_json line(const std::optional<std::string>& l) {
    return l ? text(*l) : ordered_json(nullptr);
}

const char* changeName(DirectionChange c) {
    switch (c) {
        case DirectionChange::Added:
            return "added";
        case DirectionChange::Removed:
            return "removed";
        case DirectionChange::Changed:
            return "changed";
    }
    // Reached only by a value outside the enumerators above.
    return "";
}

ordered_json directionsJson(const std::vector<DirectionDifference>& list) {
    ordered_json a = ordered_json::array();
    for (const DirectionDifference& d : list) {
        // An object from the start, so a direction without field differences gives {} and not
        // null.
        ordered_json fields = ordered_json::object();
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
}

void directionsText(std::ostream& out, const char* table,
                    const std::vector<DirectionDifference>& list) {
    for (const DirectionDifference& d : list) {
        // dump() quotes and escapes, so a quote or line break inside a name cannot split the
        // output line.
        const std::string name = text(d.name).dump();
        switch (d.change) {
            case DirectionChange::Added:
                out << "+ " << table << ' ' << name << '\n';
                break;
            case DirectionChange::Removed:
                out << "- " << table << ' ' << name << '\n';
                break;
            case DirectionChange::Changed:
                // Position and fields are independent: a direction moved from 3 to 4 with two
                // changed fields takes three lines.
                if (d.from != d.to)
                    out << "~ " << table << ' ' << name << ": position " << d.from << " -> " << d.to
                        << '\n';
                for (const FieldDifference& f : d.fields)
                    out << "~ " << table << ' ' << name << ": " << f.field << ' '
                        << FieldValueToJson(f.from).dump() << " -> "
                        << FieldValueToJson(f.to).dump() << '\n';
                break;
        }
    }
}

}  // namespace

void WriteDifference(std::ostream& out, const ConfigurationDifference& diff, bool json) {
    if (json) {
        // Declared as an array so that no route differences print as [] and not null.
        ordered_json routes = ordered_json::array();
        for (const RouteDifference& r : diff.routes)
            routes.push_back(ordered_json{{"incoming", text(r.incoming)},
                                          {"outgoing", text(r.outgoing)},
                                          {"from", line(r.from)},
                                          {"to", line(r.to)}});
        out << ordered_json{{"incoming", directionsJson(diff.incoming)},
                            {"outgoing", directionsJson(diff.outgoing)},
                            {"routes", std::move(routes)}}
                   .dump(2)
            << '\n';
        return;
    }
    directionsText(out, "incoming", diff.incoming);
    directionsText(out, "outgoing", diff.outgoing);
    for (const RouteDifference& r : diff.routes)
        out << "~ route " << text(r.incoming).dump() << " -> " << text(r.outgoing).dump() << ": "
            << line(r.from).dump() << " -> " << line(r.to).dump() << '\n';
}

}  // namespace ats::cli
