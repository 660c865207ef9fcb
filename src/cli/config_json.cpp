#include "cli/config_json.h"

#include <array>
#include <charconv>
#include <limits>
#include <unordered_set>
#include <vector>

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
        if (!known) refuse(place + "." + ShortPiece(it.key()), "неизвестное поле");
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

// The JSON text of ConfigurationToJson(...).dump(2), written piece by piece
// into a buffer that goes out whenever it fills.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
    ~JsonWriter() = default;
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void raw(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= kFlushAt) flush();
    }
    void indent(int level) { buf_.append(static_cast<std::size_t>(level) * 2, ' '); }

    // A CP1251 text as a JSON string of UTF-8, escaped as the library escapes:
    // the quote, the backslash and the controls below 0x20 only.
    void string(std::string_view cp1251Text) {
        const std::array<bool, 256>& plainByte = tables().plain;
        buf_.push_back('"');
        const char* p = cp1251Text.data();
        const char* end = p + cp1251Text.size();
        while (p != end) {
            const char* plain = p;
            while (plain != end && plainByte[static_cast<unsigned char>(*plain)]) ++plain;
            buf_.append(p, static_cast<std::size_t>(plain - p));
            if (plain == end) break;
            buf_.append(tables().pieces[static_cast<unsigned char>(*plain)]);
            p = plain + 1;
        }
        buf_.push_back('"');
        if (buf_.size() >= kFlushAt) flush();
    }

    void integer(std::int32_t value) {
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        (void)ec;
        buf_.append(digits, static_cast<std::size_t>(end - digits));
    }

    void flush() {
        out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        buf_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 16;

    struct Tables {
        std::array<bool, 256> plain{};
        std::array<std::string, 256> pieces;
        Tables() {
            for (int b = 0; b < 256; ++b) {
                const auto byte = static_cast<unsigned char>(b);
                std::string& piece = pieces[byte];
                plain[byte] = b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
                switch (b) {
                    case '"':
                        piece = "\\\"";
                        break;
                    case '\\':
                        piece = "\\\\";
                        break;
                    case '\b':
                        piece = "\\b";
                        break;
                    case '\t':
                        piece = "\\t";
                        break;
                    case '\n':
                        piece = "\\n";
                        break;
                    case '\f':
                        piece = "\\f";
                        break;
                    case '\r':
                        piece = "\\r";
                        break;
                    default:
                        if (b < 0x20) {
                            static const char hex[] = "0123456789abcdef";
                            piece = "\\u00";
                            piece.push_back(hex[b >> 4]);
                            piece.push_back(hex[b & 15]);
                        } else {
                            piece = cp1251::toUtf8(
                                std::string_view(reinterpret_cast<const char*>(&byte), 1));
                        }
                }
            }
        }
    };
    static const Tables& tables() {
        static const Tables t;
        return t;
    }

    std::ostream& out_;
    std::string buf_;
};

template <class Rec>
void writeDirectionJson(JsonWriter& w, const Rec& rec) {
    w.raw("{\n");
    const auto fields = FieldsOf<Rec>();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const DirectionField<Rec>& f = fields[i];
        w.indent(3);
        w.string(f.name);
        w.raw(": ");
        switch (f.type) {
            case FieldType::Text:
                w.string(rec.*f.text);
                break;
            case FieldType::Integer:
                w.integer(rec.*f.integer);
                break;
            case FieldType::Flag:
                w.raw(rec.*f.flag ? "true" : "false");
                break;
            case FieldType::Lines: {
                LineReader reader(rec.*f.text);
                std::string_view line;
                if (!reader.next(line)) {
                    w.raw("[]");
                    break;
                }
                w.raw("[\n");
                for (;;) {
                    w.indent(4);
                    w.string(line);
                    if (!reader.next(line)) break;
                    w.raw(",\n");
                }
                w.raw("\n");
                w.indent(3);
                w.raw("]");
                break;
            }
        }
        w.raw(i + 1 < fields.size() ? ",\n" : "\n");
    }
    w.indent(2);
    w.raw("}");
}

template <class Rec>
void writeTableJson(JsonWriter& w, const DirectionTable<Rec>& table, int count) {
    if (count == 0) {
        w.raw("[]");
        return;
    }
    w.raw("[\n");
    for (int k = 1; k <= count; ++k) {
        w.indent(2);
        writeDirectionJson(w, table[k]);
        w.raw(k < count ? ",\n" : "\n");
    }
    w.indent(1);
    w.raw("]");
}

}  // namespace

void WriteConfigurationJson(std::ostream& out, const IncomingTable& incoming,
                            const OutgoingTable& outgoing, DirectionCounts counts) {
    JsonWriter w(out);
    w.raw("{\n");
    w.indent(1);
    w.raw("\"incoming\": ");
    writeTableJson(w, incoming, counts.incoming);
    w.raw(",\n");
    w.indent(1);
    w.raw("\"outgoing\": ");
    writeTableJson(w, outgoing, counts.outgoing);
    w.raw("\n}");
    w.flush();
}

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

std::string ShortPiece(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

namespace {

// The library's message with what it quotes of the input ("last read: '...'",
// a number it could not hold) cut short: a megabyte of digits is no message.
std::string shortenedLibraryMessage(const std::string& message) {
    std::string out;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const std::size_t open = message.find('\'', pos);
        if (open == std::string::npos) break;
        const std::size_t close = message.rfind('\'');
        if (close == open) break;
        out += message.substr(pos, open + 1 - pos);
        out += ShortPiece(std::string_view(message).substr(open + 1, close - open - 1));
        out += '\'';
        pos = close + 1;
    }
    out += message.substr(pos);
    return ShortPiece(out, 300);
}

}  // namespace

ordered_json ParseConfigurationJson(std::string_view input) {
    int depth = 0;
    // The keys of every object still open, innermost last.
    std::vector<std::unordered_set<std::string>> keys;
    const ordered_json::parser_callback_t guard = [&](int, ordered_json::parse_event_t event,
                                                      ordered_json& parsed) {
        using Event = ordered_json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                if (++depth > kMaxJsonDepth)
                    throw JsonShapeError("вложенность JSON глубже " +
                                         std::to_string(kMaxJsonDepth) + " уровней");
                if (event == Event::object_start) keys.emplace_back();
                break;
            case Event::object_end:
            case Event::array_end:
                --depth;
                if (event == Event::object_end && !keys.empty()) keys.pop_back();
                break;
            case Event::key: {
                const std::string& key = parsed.get_ref<const std::string&>();
                if (!keys.back().insert(key).second)
                    throw JsonShapeError("повторный ключ «" + ShortPiece(key) + "» в объекте");
                break;
            }
            case Event::value:
                break;
        }
        return true;
    };
    try {
        return ordered_json::parse(input, guard);
    } catch (const ordered_json::exception& e) {
        throw JsonShapeError("неверный JSON: " + shortenedLibraryMessage(e.what()));
    }
}

DirectionCounts ConfigurationFromJson(const ordered_json& json, IncomingTable& incoming,
                                      OutgoingTable& outgoing) {
    if (!json.is_object())
        throw JsonShapeError("ожидается объект {\"incoming\": [...], \"outgoing\": [...]}");
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.key() != "incoming" && it.key() != "outgoing")
            refuse(ShortPiece(it.key()), "неизвестное поле");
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
