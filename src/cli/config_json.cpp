#include "cli/config_json.h"

#include <limits>

#include "config/cp1251.h"
#include "config/text_util.h"

namespace ats::cli {
namespace {

using nlohmann::ordered_json;

std::string utf8(std::string_view cp1251Text) {
    return cp1251::toUtf8(cp1251Text);
}

template <class Rec>
ordered_json directionToJson(const Rec& rec) {
    ordered_json o = ordered_json::object();
    for (const DirectionField<Rec>& f : FieldsOf<Rec>())
        o[std::string(f.name)] = FieldValueToJson(GetField(rec, f));
    return o;
}

[[noreturn]] void refuse(const std::string& place, const std::string& problem) {
    throw JsonShapeError(place + ": " + problem);
}

std::string_view typeName(FieldType type) {
    switch (type) {
        case FieldType::Text:
            return "ожидается строка";
        case FieldType::Integer:
            return "ожидается целое число";
        case FieldType::Flag:
            return "ожидается true или false";
        case FieldType::Lines:
            return "ожидается массив строк";
    }
    return "";
}

// Text of the JSON as CP1251 bytes that one value of the file can hold; a
// direction's name must not end the list either.
std::string storedText(const ordered_json& value, const std::string& place, bool name = false) {
    if (!value.is_string()) refuse(place, "ожидается строка");
    std::string text;
    try {
        text = cp1251::fromUtf8(value.get_ref<const std::string&>());
    } catch (const cp1251::Unrepresentable& e) {
        refuse(place, e.what());
    }
    if (auto problem = name ? DirectionNameProblem(text) : std::nullopt) refuse(place, *problem);
    if (auto problem = ValueTextProblem(text)) refuse(place, *problem);
    return text;
}

template <class Rec>
FieldValue fieldFromJson(const DirectionField<Rec>& field, const ordered_json& value,
                         const std::string& place) {
    const FieldType type = field.type;
    switch (type) {
        case FieldType::Text:
            return storedText(value, place, field.text == &Rec::Name);
        case FieldType::Integer: {
            if (value.is_number_integer()) {
                // Unsigned values above the signed range come as number_unsigned.
                if (value.is_number_unsigned()) {
                    const auto u = value.get<std::uint64_t>();
                    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                        return static_cast<std::int32_t>(u);
                } else {
                    const auto i = value.get<std::int64_t>();
                    if (i >= std::numeric_limits<std::int32_t>::min() &&
                        i <= std::numeric_limits<std::int32_t>::max())
                        return static_cast<std::int32_t>(i);
                }
                refuse(place, "число вне диапазона 32-битного целого");
            }
            refuse(place, std::string(typeName(type)));
        }
        case FieldType::Flag:
            if (!value.is_boolean()) refuse(place, std::string(typeName(type)));
            return value.get<bool>();
        case FieldType::Lines: {
            if (!value.is_array()) refuse(place, std::string(typeName(type)));
            std::vector<std::string> lines;
            lines.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i)
                lines.push_back(storedText(value[i], place + "[" + std::to_string(i) + "]"));
            return lines;
        }
    }
    return {};
}

// Every key of `object` known and every known key present.
template <class Rec>
void checkKeys(const ordered_json& object, const std::string& place) {
    if (!object.is_object()) refuse(place, "ожидается объект");
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const DirectionField<Rec>& f : FieldsOf<Rec>()) known = known || it.key() == f.name;
        if (!known) refuse(place + "." + it.key(), "неизвестное поле");
    }
    for (const DirectionField<Rec>& f : FieldsOf<Rec>())
        if (!object.contains(std::string(f.name)))
            refuse(place + "." + std::string(f.name), "поле отсутствует");
}

template <class Rec>
int tableFromJson(const ordered_json& root, const char* name, DirectionTable<Rec>& table) {
    const ordered_json& list = root.at(name);
    if (!list.is_array()) refuse(name, "ожидается массив");
    if (list.size() > static_cast<std::size_t>(kMaxDirections))
        refuse(name, std::to_string(list.size()) + " направлений, а в таблице их не больше " +
                         std::to_string(kMaxDirections));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string place = std::string(name) + "[" + std::to_string(i) + "]";
        checkKeys<Rec>(list[i], place);
        Rec& rec = table[static_cast<int>(i) + 1];
        for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
            const std::string at = place + "." + std::string(f.name);
            SetField(rec, f, fieldFromJson(f, list[i].at(std::string(f.name)), at));
        }
    }
    return static_cast<int>(list.size());
}

}  // namespace

ordered_json FieldValueToJson(const FieldValue& value) {
    struct Visitor {
        ordered_json operator()(const std::string& s) const { return utf8(s); }
        ordered_json operator()(std::int32_t i) const { return i; }
        ordered_json operator()(bool b) const { return b; }
        ordered_json operator()(const std::vector<std::string>& lines) const {
            ordered_json a = ordered_json::array();
            for (const std::string& l : lines) a.push_back(utf8(l));
            return a;
        }
    };
    return std::visit(Visitor{}, value);
}

ordered_json ConfigurationToJson(const IncomingTable& incoming, const OutgoingTable& outgoing,
                                 DirectionCounts counts) {
    ordered_json in = ordered_json::array();
    for (int k = 1; k <= counts.incoming; ++k) in.push_back(directionToJson(incoming[k]));
    ordered_json out = ordered_json::array();
    for (int k = 1; k <= counts.outgoing; ++k) out.push_back(directionToJson(outgoing[k]));
    return ordered_json{{"incoming", std::move(in)}, {"outgoing", std::move(out)}};
}

DirectionCounts ConfigurationFromJson(const ordered_json& json, IncomingTable& incoming,
                                      OutgoingTable& outgoing) {
    if (!json.is_object())
        throw JsonShapeError("ожидается объект {\"incoming\": [...], \"outgoing\": [...]}");
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.key() != "incoming" && it.key() != "outgoing") refuse(it.key(), "неизвестное поле");
    for (const char* name : {"incoming", "outgoing"})
        if (!json.contains(name)) refuse(name, "поле отсутствует");

    ResetConfiguration(incoming, outgoing);
    DirectionCounts counts;
    counts.incoming = tableFromJson(json, "incoming", incoming);
    counts.outgoing = tableFromJson(json, "outgoing", outgoing);
    // Reading takes no more lines of an outgoing table than there are
    // incoming directions: more would be written and silently lost.
    for (int k = 1; k <= counts.outgoing; ++k) {
        const std::size_t lines = countLines(outgoing[k].Masks);
        if (lines > static_cast<std::size_t>(counts.incoming))
            refuse("outgoing[" + std::to_string(k - 1) + "].Masks",
                   std::to_string(lines) + " строк, а входящих направлений " +
                       std::to_string(counts.incoming) + ": лишние строки не будут прочитаны");
    }
    return counts;
}

}  // namespace ats::cli
