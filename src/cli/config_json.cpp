/*
 * Turns the direction tables into JSON and JSON back into tables, led in both directions by the
 * field table of the record types. Writing either streams text through JsonTextWriter or builds a
 * tree with ConfigurationToJson. Reading either fills the tables while the parser runs, in
 * ReadConfigurationJson, or goes through a tree with ParseConfigurationJson and then
 * ConfigurationFromJson. The two ways of reading are meant to refuse the same input with the same
 * words, so a rule, message or order of checks changed in one has to be changed in the other.
 * Refusals are thrown as JsonShapeError and can leave the tables partly filled.
 */
#include "cli/config_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "config/cp1251.h"
#include "config/text_util.h"

namespace ats::cli {
namespace {

using nlohmann::ordered_json;

std::string utf8(std::string_view cp1251Text) {
    return cp1251::ToUtf8(cp1251Text);
}

// A key added to the format later is shown, as it is written, only where it
// is not at its default: the JSON of a configuration that does not use it is
// the JSON earlier releases printed.
template <class Rec>
bool shown(const Rec& rec, const DirectionField<Rec>& f) {
    // The tree and the streamed writer both ask here, so they leave out the same keys. Nothing is
    // lost by it: both readers put the default back when a key that is written on need is absent.
    return f.written == Written::Always || !HoldsDefault(rec, f);
}

// Keys come out in the order of the field table, which ordered_json preserves.
template <class Rec>
ordered_json directionToJson(const Rec& rec) {
    ordered_json o = ordered_json::object();
    for (const DirectionField<Rec>& f : FieldsOf<Rec>())
        if (shown(rec, f)) o[std::string(f.name)] = FieldValueToJson(GetField(rec, f));
    return o;
}

// Gives refusals of shape one form, the place first: "outgoing[3].Masks[2]: ...". Being marked as
// not returning, it may end a branch of a function that has to return a value.
[[noreturn]] void refuse(const std::string& place, const std::string& problem) {
    throw JsonShapeError(place + ": " + problem);
}

// Reading takes no more lines of an outgoing table than there are incoming
// directions: more would be written and silently lost.
void refuseUnreadMaskLines(const OutgoingTable& outgoing, DirectionCounts counts) {
    for (int k = 1; k <= counts.outgoing; ++k) {
        const std::size_t lines = CountLines(outgoing[k].Masks);
        // As many lines as incoming directions is still accepted. With 3 incoming directions, 5
        // lines in the first outgoing record are refused at outgoing[0].Masks: records count from
        // 1, places in messages from 0.
        if (lines > static_cast<std::size_t>(counts.incoming))
            refuse("outgoing[" + std::to_string(k - 1) + "].Masks",
                   std::to_string(lines) + " строк, а входящих направлений " +
                       std::to_string(counts.incoming) + ": лишние строки не будут прочитаны");
    }
}

// Both readers take their words for a wrong type from here, which keeps the two messages alike.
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
    // The switch covers the four types, so this is reached just for a value outside the
    // enumeration.
    return "";
}

// Why a JSON text cannot be a value of the file, or nothing, with `text`
// then its CP1251 bytes; a direction's name must not end the list either.
std::optional<std::string> storedTextProblem(const std::string& utf8Text, bool name,
                                             std::string& text) {
    // Encoding is tested first because the other two tests work on CP1251 bytes. When the
    // conversion throws, the assignment has not happened and `text` keeps what it held before.
    try {
        text = cp1251::FromUtf8(utf8Text);
    } catch (const cp1251::Unrepresentable& e) {
        return std::string(e.what());
    }
    // The name test runs before the general one, so a name that fails both is refused with the
    // message about names.
    if (auto problem = name ? DirectionNameProblem(text) : std::nullopt) return problem;
    return ValueTextProblem(text);
}

// Text of the JSON as CP1251 bytes that one value of the file can hold; a
// direction's name must not end the list either.
std::string storedText(const ordered_json& value, const std::string& place, bool name = false) {
    // The throwing form, for the reader that walks a tree. The streaming reader calls
    // storedTextProblem itself, because it has to note a fault and read on.
    if (!value.is_string()) refuse(place, "ожидается строка");
    std::string text;
    if (auto problem = storedTextProblem(value.get_ref<const std::string&>(), name, text))
        refuse(place, *problem);
    return text;
}

// A JSON integer as a field's 32-bit value, or nothing when out of its range.
std::optional<std::int32_t> fieldInteger(bool isUnsigned, std::uint64_t u, std::int64_t i) {
    // The unsigned value is compared as unsigned, before any cast: 2147483647 passes, while
    // 2147483648 and 4294967295 give nothing, where a cast made first would turn the latter into
    // -1. Signed values pass from -2147483648 up.
    if (isUnsigned) {
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(u);
    } else if (i >= std::numeric_limits<std::int32_t>::min() &&
               i <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

constexpr std::string_view kOutOfRange = "число вне диапазона 32-битного целого";

template <class Rec>
FieldValue fieldFromJson(const DirectionField<Rec>& field, const ordered_json& value,
                         const std::string& place) {
    const FieldType type = field.type;
    switch (type) {
        case FieldType::Text:
            // The name field is recognised by its member pointer and not by its key, so the
            // stricter test for names follows the record member.
            return storedText(value, place, field.text == &Rec::Name);
        case FieldType::Integer: {
            if (value.is_number_integer()) {
                // Unsigned values above the signed range come as number_unsigned.
                const bool isUnsigned = value.is_number_unsigned();
                if (auto v = fieldInteger(isUnsigned, isUnsigned ? value.get<std::uint64_t>() : 0,
                                          isUnsigned ? 0 : value.get<std::int64_t>()))
                    return *v;
                refuse(place, std::string(kOutOfRange));
            }
            // Numbers with a fraction or an exponent end up here, and so do integers too long for
            // 64 bits, since the library hands both over as floating point. They are refused as a
            // wrong type; the range message is for integers the library could hold.
            refuse(place, std::string(typeName(type)));
        }
        case FieldType::Flag:
            if (!value.is_boolean()) refuse(place, std::string(typeName(type)));
            return value.get<bool>();
        case FieldType::Lines: {
            if (!value.is_array()) refuse(place, std::string(typeName(type)));
            std::vector<std::string> lines;
            lines.reserve(value.size());
            // The index goes into the place, so a bad third line of the fourth outgoing direction
            // is reported at outgoing[3].Masks[2].
            for (std::size_t i = 0; i < value.size(); ++i)
                lines.push_back(storedText(value[i], place + "[" + std::to_string(i) + "]"));
            return lines;
        }
    }
    return {};
}

// Every key of `object` known and every key that is always written present
// (JSON of an earlier release has no key added since).
template <class Rec>
void checkKeys(const ordered_json& object, const std::string& place) {
    // Unknown keys are refused before missing ones: the first unknown key in the order of the
    // text, then the first missing one in the order of the field table. endDirection of the
    // streaming reader keeps the same order.
    if (!object.is_object()) refuse(place, "ожидается объект");
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const DirectionField<Rec>& f : FieldsOf<Rec>()) known = known || it.key() == f.name;
        // A key is input of arbitrary length, so it is cut short before it goes into the message.
        if (!known) refuse(place + "." + ShortPiece(it.key()), "неизвестное поле");
    }
    for (const DirectionField<Rec>& f : FieldsOf<Rec>())
        if (f.written == Written::Always && !object.contains(std::string(f.name)))
            refuse(place + "." + std::string(f.name), "поле отсутствует");
}

template <class Rec>
int tableFromJson(const ordered_json& root, const char* name, DirectionTable<Rec>& table) {
    // at() finds the key because ConfigurationFromJson has refused a root without it.
    const ordered_json& list = root.at(name);
    if (!list.is_array()) refuse(name, "ожидается массив");
    // The length is tested before any element is read, so the loop below stays within the table's
    // records, and too long a list is refused for its length even when its elements have faults
    // too.
    if (list.size() > static_cast<std::size_t>(kMaxDirections))
        refuse(name, std::to_string(list.size()) + " направлений, а в таблице их не больше " +
                         std::to_string(kMaxDirections));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string place = std::string(name) + "[" + std::to_string(i) + "]";
        checkKeys<Rec>(list[i], place);
        // Element 0 of the list is record 1 of the table, hence the added one.
        Rec& rec = table[static_cast<int>(i) + 1];
        for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
            const std::string at = place + "." + std::string(f.name);
            const auto value = list[i].find(std::string(f.name));
            // A key that is still absent here is one written on need, since checkKeys has refused
            // the others; its field is set to the default explicitly.
            SetField(rec, f, value == list[i].end() ? DefaultOf(f) : fieldFromJson(f, *value, at));
        }
    }
    return static_cast<int>(list.size());
}

}  // namespace

namespace {

// How each byte of a CP1251 text is written inside a JSON string of UTF-8,
// as the library escapes: the quote, the backslash and the controls below
// 0x20 only.
struct JsonEscapes {
    // True for bytes copied unchanged: ASCII from 0x20 up, except the quote and the backslash.
    // 0x7F counts as plain as well. Each byte also has an entry in `pieces`, but the writer looks
    // there for the bytes that are not plain.
    std::array<bool, 256> plain{};
    std::array<std::string, 256> pieces;
    JsonEscapes() {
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
                        // Bytes from 0x80 up take their UTF-8 form here once, so the writer later
                        // just copies it.
                        piece = cp1251::ToUtf8(
                            std::string_view(reinterpret_cast<const char*>(&byte), 1));
                    }
            }
        }
    }
};

// Built at the first call and shared from then on; the language makes the initialisation of a
// local static happen once even with several threads.
const JsonEscapes& escapes() {
    static const JsonEscapes t;
    return t;
}

}  // namespace

// The room beyond kFlushAt takes a short append that crosses the mark, so ordinary writing does
// not make the buffer grow.
JsonTextWriter::JsonTextWriter(std::ostream& out) : out_(out) {
    buf_.reserve(kFlushAt + 4096);
}

// Nothing is written out here. Whoever uses the writer must end with flush(), or the part still in
// the buffer is lost.
JsonTextWriter::~JsonTextWriter() = default;

// Appends without escaping, so the argument has to be ready JSON text: punctuation, literals or an
// already quoted key.
void JsonTextWriter::raw(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kFlushAt) flush();
}

// Two blanks a level. There is no test of the buffer's size here or in integer(); the next raw()
// or string() makes it.
void JsonTextWriter::indent(int level) {
    buf_.append(static_cast<std::size_t>(level) * 2, ' ');
}

void JsonTextWriter::string(std::string_view cp1251Text) {
    buf_.push_back('"');
    // A piece at a time, so that a name of megabytes never stands whole in
    // the buffer: a byte's escape does not depend on its neighbours.
    while (!cp1251Text.empty()) {
        // The limit is on the bytes taken, not on those written: a control byte may become six
        // characters, so the buffer can pass kFlushAt by several times before it is written out.
        // Cutting anywhere is allowed because CP1251 has one byte for a character.
        const std::string_view piece = cp1251Text.substr(0, kFlushAt);
        cp1251Text.remove_prefix(piece.size());
        escaped(piece);
        if (buf_.size() >= kFlushAt) flush();
    }
    buf_.push_back('"');
    if (buf_.size() >= kFlushAt) flush();
}

// Alternates between a run of plain bytes, appended in one go, and a single byte replaced by its
// piece. For a"b it appends a, then the escaped quote, then b. A text that ends in a plain run
// leaves through the break.
void JsonTextWriter::escaped(std::string_view cp1251Text) {
    const JsonEscapes& e = escapes();
    const char* p = cp1251Text.data();
    const char* end = p + cp1251Text.size();
    while (p != end) {
        const char* plain = p;
        while (plain != end && e.plain[static_cast<unsigned char>(*plain)]) ++plain;
        buf_.append(p, static_cast<std::size_t>(plain - p));
        if (plain == end) break;
        // The cast to unsigned char matters: with a signed char a byte from 0x80 up would give a
        // negative index.
        buf_.append(e.pieces[static_cast<unsigned char>(*plain)]);
        p = plain + 1;
    }
}

void JsonTextWriter::integer(std::int32_t value) {
    char digits[16];
    // The longest value, -2147483648, takes 11 characters, so the 16 are enough and the error code
    // has nothing to report.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    buf_.append(digits, static_cast<std::size_t>(end - digits));
}

// Hands the buffer to the stream and empties it; the stream itself is not flushed.
void JsonTextWriter::flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
}

namespace {

// Lays a direction out as it stands inside its table: keys at level 3, lines of a list at level 4,
// closing brace at level 2. The caller has written the indent before the opening brace and adds
// the comma after the closing one.
template <class Rec>
void writeDirectionJson(JsonTextWriter& w, const Rec& rec) {
    w.raw("{\n");
    // A flag rather than the index decides about the comma, because fields may be left out: if the
    // first field of the table is not shown, the second must still come without a comma in front.
    bool first = true;
    for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
        if (!shown(rec, f)) continue;
        if (!first) w.raw(",\n");
        first = false;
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
                // The lines are taken one at a time from the stored text, so the list is not built
                // in memory.
                LineReader reader(rec.*f.text);
                std::string_view line;
                // Without a first line the value is [] on one line, as dump(2) would write it.
                if (!reader.next(line)) {
                    w.raw("[]");
                    break;
                }
                w.raw("[\n");
                for (;;) {
                    w.indent(4);
                    w.string(line);
                    // Looks one line ahead before writing the comma, since the reader does not
                    // tell in advance which line is the last.
                    if (!reader.next(line)) break;
                    w.raw(",\n");
                }
                w.raw("\n");
                w.indent(3);
                w.raw("]");
                break;
            }
        }
    }
    w.raw("\n");
    w.indent(2);
    w.raw("}");
}

template <class Rec>
void writeTableJson(JsonTextWriter& w, const DirectionTable<Rec>& table, int count) {
    // Writes records 1 to count. An empty table takes the short form, and the closing bracket
    // stands at the level of the key.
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

// Streams the shape that ConfigurationToJson builds as a tree. No line end follows the closing
// brace, so a caller that wants one adds it.
void WriteConfigurationJson(std::ostream& out, const IncomingTable& incoming,
                            const OutgoingTable& outgoing, DirectionCounts counts) {
    JsonTextWriter w(out);
    w.raw("{\n");
    w.indent(1);
    w.raw("\"incoming\": ");
    writeTableJson(w, incoming, counts.incoming);
    w.raw(",\n");
    w.indent(1);
    w.raw("\"outgoing\": ");
    writeTableJson(w, outgoing, counts.outgoing);
    w.raw("\n}");
    // The last part of the text is still in the buffer at this point, and the writer's destructor
    // would drop it.
    w.flush();
}

// Has one overload for each kind of value a field can have. Texts and lines are converted from
// CP1251, because the library expects UTF-8 in its strings; numbers and flags pass unchanged.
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

// Holds all directions as a tree in memory, unlike WriteConfigurationJson, and takes records 1 to
// the counts in both tables.
ordered_json ConfigurationToJson(const IncomingTable& incoming, const OutgoingTable& outgoing,
                                 DirectionCounts counts) {
    ordered_json in = ordered_json::array();
    for (int k = 1; k <= counts.incoming; ++k) in.push_back(directionToJson(incoming[k]));
    ordered_json out = ordered_json::array();
    for (int k = 1; k <= counts.outgoing; ++k) out.push_back(directionToJson(outgoing[k]));
    return ordered_json{{"incoming", std::move(in)}, {"outgoing", std::move(out)}};
}

// Makes a piece of UTF-8 input fit for a message. The limit is in bytes and the cut falls between
// characters: for "абв", six bytes, and a limit of 5, byte 5 is the second half of the last
// letter, so the cut moves back to 4 and the result is "аб…".
std::string ShortPiece(std::string_view text, std::size_t limit) {
    std::size_t cut = text.size();
    if (cut > limit) {
        cut = limit;
        // Back to the first byte of a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    // A control character (a key may hold "\u0000") is shown as JSON writes
    // it: a NUL would end the message where it stands, a line end split it.
    std::string piece;
    for (const char c : text.substr(0, cut)) {
        const auto byte = static_cast<unsigned char>(c);
        // 0x7F is replaced as well, although a JSON string may hold it as it stands. Since one
        // byte can become six characters, the result may be longer than the limit.
        if (byte >= 0x20 && byte != 0x7F) {
            piece.push_back(c);
            continue;
        }
        static const char hex[] = "0123456789abcdef";
        piece += "\\u00";
        piece.push_back(hex[byte >> 4]);
        piece.push_back(hex[byte & 15]);
    }
    // The ellipsis is added just when something was cut off; the loop that escapes does not change
    // `cut`.
    return cut < text.size() ? piece + "…" : piece;
}

namespace {

// The library's message with what it quotes of the input ("last read: '...'",
// a number it could not hold) cut short: a megabyte of digits is no message.
std::string shortenedLibraryMessage(const std::string& message) {
    std::string out;
    std::size_t pos = 0;
    while (pos < message.size()) {
        // The quoted part runs from the first apostrophe to the last one in the whole message,
        // because the quoted input may contain apostrophes itself. After one pass pos stands
        // behind the last of them, so the next search finds none and the loop ends.
        const std::size_t open = message.find('\'', pos);
        if (open == std::string::npos) break;
        const std::size_t close = message.rfind('\'');
        // A single apostrophe encloses nothing, so the message goes on unchanged from there.
        if (close == open) break;
        out += message.substr(pos, open + 1 - pos);
        out += ShortPiece(std::string_view(message).substr(open + 1, close - open - 1));
        out += '\'';
        pos = close + 1;
    }
    out += message.substr(pos);
    // A second limit for the message as a whole, counted in bytes as in the first cut.
    return ShortPiece(out, 300);
}

// "(смещение 12, строка 2, столбец 5)": where a byte of the input stands,
// the offset from 0 as check gives it, the line and column (in bytes) from 1
// as the parser's own messages do.
std::string placeOfByte(std::string_view input, std::size_t offset) {
    const std::string_view before = input.substr(0, offset);
    const std::size_t lineStart = before.rfind('\n') + 1;  // 0 when there is none
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    return "(смещение " + std::to_string(offset) + ", строка " + std::to_string(line) +
           ", столбец " + std::to_string(offset - lineStart + 1) + ")";
}

// The end of the number that starts at `p`, by the grammar's pieces: sign,
// digits, fraction, exponent.
const char* numberEnd(const char* p, const char* end) {
    // `p` must not be the end, since the first byte is read without a test; the caller comes with
    // a digit or a minus, so at least one byte is passed over. This measures and does not judge:
    // for "-12.5e+3," it stops at the comma after 8 characters, and a malformed number such as
    // "1.e" is left for the parser to refuse.
    const auto digits = [&] {
        while (p != end && *p >= '0' && *p <= '9') ++p;
    };
    if (*p == '-') ++p;
    digits();
    if (p != end && *p == '.') {
        ++p;
        digits();
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        digits();
    }
    return p;
}

// What the parser would misread or hold whole only to refuse it, refused at
// its byte before the parser runs: a NUL, which the parser takes for the
// end of the text (whatever follows would be ignored); a string left open,
// which it would grow to the end of the text in two copies; and a number
// longer than any field takes, which it would hold whole. Nothing of the
// text is held here.
void refuseBeforeParsing(std::string_view input) {
    const char* const begin = input.data();
    const char* const end = begin + input.size();
    const auto at = [&](const char* p) {
        return placeOfByte(input, static_cast<std::size_t>(p - begin));
    };
    const auto nul = [&](const char* p) {
        throw JsonShapeError("неверный JSON: нулевой байт " + at(p) +
                             ": JSON его не допускает, и всё после него не было бы прочитано");
    };
    // Has no step in its header: each branch moves p itself, past a whole string, past a whole
    // number or by one byte. A new branch has to do so too or the loop would not end.
    for (const char* p = begin; p != end;) {
        const char c = *p;
        if (c == '\0') nul(p);
        if (c == '"') {
            // Strings are passed over whole, so digits inside them are not measured as numbers.
            // The opening quote is remembered because a string left open is reported where it
            // began.
            const char* const open = p++;
            for (;;) {
                while (p != end && *p != '"' && *p != '\\' && *p != '\0') ++p;
                // Steps onto the byte after the backslash and past it, so an escaped quote does
                // not close the string. If the text ends there or a NUL stands there, the
                // condition fails and the tests below report it.
                if (p != end && *p == '\\' && ++p != end && *p != '\0') {
                    ++p;  // the escaped byte, a quote included
                    continue;
                }
                if (p == end)
                    throw JsonShapeError("неверный JSON: строка, открытая кавычкой " + at(open) +
                                         ", не закрыта до конца текста");
                if (*p == '\0') nul(p);
                ++p;  // the closing quote
                break;
            }
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const char* const start = p;
            p = numberEnd(p, end);
            // A number of exactly kMaxJsonNumberLength characters still passes. Sign, point and
            // exponent count as characters too.
            if (static_cast<std::size_t>(p - start) > kMaxJsonNumberLength)
                throw JsonShapeError("число длиннее " + std::to_string(kMaxJsonNumberLength) +
                                     " знаков " + at(start) +
                                     ": поля конфигурации — 32-битные целые");
            continue;
        }
        // Brackets, commas, literals and blanks are passed one byte at a time; whether they stand
        // in the right order is for the parser to say.
        ++p;
    }
}

}  // namespace

// Builds the tree while a callback watches the parser's events. The callback throws for nesting
// that is too deep and for a repeated key, two things the library would let through, and otherwise
// lets the parser carry on.
ordered_json ParseConfigurationJson(std::string_view input) {
    refuseBeforeParsing(input);
    int depth = 0;
    // The keys of every object still open, innermost last.
    std::vector<std::unordered_set<std::string>> keys;
    const ordered_json::parser_callback_t guard = [&](int, ordered_json::parse_event_t event,
                                                      ordered_json& parsed) {
        using Event = ordered_json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                // Objects and arrays count alike and the outermost is level 1, so exactly
                // kMaxJsonDepth levels are allowed. The streaming reader draws the same line in
                // enter().
                if (++depth > kMaxJsonDepth)
                    throw JsonShapeError("вложенность JSON глубже " +
                                         std::to_string(kMaxJsonDepth) + " уровней");
                // Arrays have no keys, so a set is opened and closed for objects alone, and the
                // last set belongs to the object whose key comes next.
                if (event == Event::object_start) keys.emplace_back();
                break;
            case Event::object_end:
            case Event::array_end:
                --depth;
                if (event == Event::object_end && !keys.empty()) keys.pop_back();
                break;
            case Event::key: {
                // At a key event the parser passes the key itself as a JSON string.
                const std::string& key = parsed.get_ref<const std::string&>();
                // insert reports false for a key the object already has. Unrefused, a repeated key
                // would leave one value in the tree and the other would vanish without a word.
                if (!keys.back().insert(key).second)
                    throw JsonShapeError("повторный ключ «" + ShortPiece(key) + "» в объекте");
                break;
            }
            case Event::value:
                break;
        }
        // True keeps the element; false would make the library leave it out of the tree.
        return true;
    };
    try {
        return ordered_json::parse(input, guard);
    } catch (const ordered_json::exception& e) {
        throw JsonShapeError("неверный JSON: " + shortenedLibraryMessage(e.what()));
    }
}

// Tests the root first, then each table, then what needs both tables: root type, unknown key,
// missing key, the incoming table, the outgoing table, surplus mask lines. The first fault in this
// order is the one thrown, and finish() of the streaming reader follows it.
DirectionCounts ConfigurationFromJson(const ordered_json& json, IncomingTable& incoming,
                                      OutgoingTable& outgoing) {
    if (!json.is_object())
        throw JsonShapeError("ожидается объект {\"incoming\": [...], \"outgoing\": [...]}");
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.key() != "incoming" && it.key() != "outgoing")
            refuse(ShortPiece(it.key()), "неизвестное поле");
    for (const char* name : {"incoming", "outgoing"})
        if (!json.contains(name)) refuse(name, "поле отсутствует");

    // A root of the wrong shape is refused before this and leaves the tables as they were. After
    // the reset a refusal may leave them partly filled.
    ResetConfiguration(incoming, outgoing);
    DirectionCounts counts;
    counts.incoming = tableFromJson(json, "incoming", incoming);
    counts.outgoing = tableFromJson(json, "outgoing", outgoing);
    // Comes last because it compares the lines of the outgoing table with the number of incoming
    // directions, which is known just after both tables are read.
    refuseUnreadMaskLines(outgoing, counts);
    return counts;
}

namespace {

// The keys of the objects still open, for refusing a key named twice: each
// object's in an open-addressing table of its own over one shared store of
// the key bytes, so an object of a million keys costs little more than the
// bytes of its keys, not a node and a string each.
class OpenObjectKeys {
public:
    // Sets above depth_ are kept when an object closes and taken up again by the next object at
    // that depth, with their memory.
    void open() {
        if (depth_ == sets_.size()) sets_.emplace_back();
        Set& s = sets_[depth_++];
        // Marks where this object's keys begin: they are appended behind those of the objects
        // around it.
        s.start = store_.size();
        s.count = 0;
        s.slots.assign(kFirstSlots, 0);
    }

    // Cuts the store back to where the object began and so drops exactly its keys. This works
    // because objects close innermost first, when nothing of an outer object can lie behind that
    // point.
    void close() {
        Set& s = sets_[--depth_];
        store_.resize(s.start);
        // A table that grew beyond kKeptSlots gives its memory back; a smaller one is kept for
        // reuse.
        if (s.slots.capacity() > kKeptSlots) std::vector<std::uint32_t>().swap(s.slots);
    }

    // False when the innermost open object holds the key already.
    bool insert(std::string_view key) {
        // Takes for granted that an object is open, which holds for a key reported by the parser.
        Set& s = sets_[depth_ - 1];
        // Growing before the search keeps the table at most half full, which guarantees the empty
        // slot that ends the search. With 32 slots the 16th key still fits, and the 17th makes 34
        // > 32 and doubles the table to 64.
        if ((s.count + 1) * 2 > s.slots.size()) grow(s);
        const std::size_t at = locate(s, key);
        if (s.slots[at] != 0) return false;
        // Offsets are kept in 32 bits with one added, so the store as a whole has to stay below
        // that limit.
        if (store_.size() + sizeof(std::uint32_t) + key.size() >=
            std::numeric_limits<std::uint32_t>::max())
            throw JsonShapeError("неверный JSON: ключи открытых объектов длиннее 4 ГБ");
        // The offset is raised by one so that a key at the very start of the store differs from 0,
        // the mark of an empty slot.
        s.slots[at] = static_cast<std::uint32_t>(store_.size() + 1);
        const auto length = static_cast<std::uint32_t>(key.size());
        // The length goes in front of the bytes, so a key may contain a NUL and still be read back
        // whole.
        store_.append(reinterpret_cast<const char*>(&length), sizeof length);
        store_.append(key);
        ++s.count;
        return true;
    }

private:
    // Must be a power of two, since the index is taken with a mask; grow() doubles and so keeps it
    // one.
    static constexpr std::size_t kFirstSlots = 32;
    static constexpr std::size_t kKeptSlots = 1024;

    struct Set {
        std::size_t start = 0;  // of its keys in store_
        std::size_t count = 0;
        std::vector<std::uint32_t> slots;  // 1 + offset of the key in store_; 0 empty
    };

    // The length is copied out with memcpy because it may stand at an unaligned offset. The view
    // points into store_ and holds until the store next changes.
    std::string_view keyAt(std::uint32_t slot) const {
        std::uint32_t length = 0;
        std::memcpy(&length, store_.data() + slot - 1, sizeof length);
        return {store_.data() + slot - 1 + sizeof length, length};
    }

    // Linear probing: starts at the hash and steps on, wrapping at the end, until it meets the key
    // or an empty slot. The caller tells the two apart by whether the slot is 0, and stores a new
    // key in the empty one.
    std::size_t locate(const Set& s, std::string_view key) const {
        const std::size_t mask = s.slots.size() - 1;
        for (std::size_t i = std::hash<std::string_view>{}(key)&mask;; i = (i + 1) & mask)
            if (s.slots[i] == 0 || keyAt(s.slots[i]) == key) return i;
    }

    void grow(Set& s) {
        std::vector<std::uint32_t> old(s.slots.size() * 2, 0);
        // After the swap `old` holds the previous slots and the set holds twice as many empty
        // ones.
        old.swap(s.slots);
        const std::size_t mask = s.slots.size() - 1;
        for (const std::uint32_t slot : old) {
            if (slot == 0) continue;
            // The keys are known to differ, so each looks for the next empty slot and is not
            // compared with the others. The store does not move; just the slots are dealt out
            // anew.
            std::size_t i = std::hash<std::string_view>{}(keyAt(slot)) & mask;
            while (s.slots[i] != 0) i = (i + 1) & mask;
            s.slots[i] = slot;
        }
    }

    // The keys of the outer objects come first, those of the innermost last, each as a length
    // followed by its bytes.
    std::string store_;
    std::vector<Set> sets_;
    // The number of objects open now; sets_ may be longer, with sets waiting to be used again.
    std::size_t depth_ = 0;
};

// The position in this array is the table number used throughout the reader: 0 for incoming and 1
// for outgoing, in awaited_ at the root, in tables_ and in Direction::table.
constexpr const char* kTableNames[2] = {"incoming", "outgoing"};

// The handler of nlohmann's SAX parser that fills the tables as the text is
// read. Faults of shape are only noted as they come, the one
// ConfigurationFromJson would name kept, and refused when the text has been
// read whole: what the text holds after a fault of shape may still be
// invalid JSON, and that is what ParseConfigurationJson refuses first.
class ConfigurationJsonReader {
public:
    using Json = ordered_json;

    // Keeps references to the tables and writes into them as the text is read, so the caller has
    // to reset them first and keep them alive until finish().
    ConfigurationJsonReader(IncomingTable& incoming, OutgoingTable& outgoing)
        : incoming_(incoming), outgoing_(outgoing) {}

    // A null is a scalar of a kind no field accepts, so it is noted as a wrong type where a known
    // field or a line should stand.
    bool null() { return scalar(Scalar{}); }
    bool boolean(bool value) {
        Scalar v;
        v.kind = Kind::Flag;
        v.flag = value;
        return scalar(v);
    }
    // The parser comes here with negative integers and goes to number_unsigned with the others;
    // fieldInteger needs to know which of the two it was.
    bool number_integer(Json::number_integer_t value) {
        Scalar v;
        v.kind = Kind::Integer;
        v.integer = value;
        return scalar(v);
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        Scalar v;
        v.kind = Kind::Unsigned;
        v.unsignedInteger = value;
        return scalar(v);
    }
    // Also receives integers that do not fit 64 bits. The value is not needed, as no field takes a
    // floating-point number.
    bool number_float(Json::number_float_t, const Json::string_t&) {
        Scalar v;
        v.kind = Kind::Other;
        return scalar(v);
    }
    bool string(Json::string_t& value) {
        Scalar v;
        v.kind = Kind::Text;
        // Points at the parser's own string, which is valid during this call alone; what has to
        // last is copied into a record before returning.
        v.text = &value;
        return scalar(v);
    }
    bool binary(Json::binary_t&) {
        Scalar v;
        v.kind = Kind::Other;
        return scalar(v);
    }

    bool start_object(std::size_t) {
        // container() decides from the state before the new object, so it has to run before the
        // frame is pushed. keys_ follows objects alone, while frames_ follows arrays as well.
        enter(container(true));
        keys_.open();
        return true;
    }
    bool start_array(std::size_t) {
        enter(container(false));
        return true;
    }
    bool end_object() {
        keys_.close();
        leave();
        return true;
    }
    bool end_array() {
        leave();
        return true;
    }

    bool key(Json::string_t& name) {
        // Repeated keys are refused at once and in every object, those being skipped included,
        // because the tree parser refuses them as invalid JSON before it looks at the shape.
        if (!keys_.insert(name))
            throw JsonShapeError("повторный ключ «" + ShortPiece(name) + "» в объекте");
        if (frames_.back() == Frame::Root) {
            awaited_ = -1;
            for (int t = 0; t < 2; ++t)
                if (name == kTableNames[t]) awaited_ = t;
            if (awaited_ >= 0)
                tables_[awaited_].seen = true;
            else if (!rootFault_)
                rootFault_ = ShortPiece(name) + ": неизвестное поле";
        } else if (frames_.back() == Frame::Direction) {
            // From now until the next key of this direction, awaited_ is a field index and no
            // longer a table number; -1 makes the value be passed over.
            awaited_ = direction_.table == 0 ? fieldIndex<TIncomingRec>(name)
                                             : fieldIndex<TOutgoingRec>(name);
            if (awaited_ >= 0)
                direction_.present |= std::uint32_t{1} << awaited_;
            else if (!direction_.unknown)
                direction_.unknown =
                    directionPlace() + "." + ShortPiece(name) + ": неизвестное поле";
        }
        return true;
    }

    // Throws instead of returning false, so invalid JSON ends the reading at once, in the words
    // ParseConfigurationJson uses.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw JsonShapeError("неверный JSON: " + shortenedLibraryMessage(e.what()));
    }

    // The refusal ConfigurationFromJson would give, or the counts.
    DirectionCounts finish() {
        // To be called once the text has been read to its end. The noted faults are thrown in the
        // order ConfigurationFromJson tests them, not in the order in which they came: a wrong
        // root, an unknown key, a missing key, then the incoming table before the outgoing one.
        if (rootNotObject_)
            throw JsonShapeError("ожидается объект {\"incoming\": [...], \"outgoing\": [...]}");
        if (rootFault_) throw JsonShapeError(*rootFault_);
        for (int t = 0; t < 2; ++t)
            if (!tables_[t].seen) refuse(kTableNames[t], "поле отсутствует");
        for (const Table& table : tables_)
            if (table.fault) throw JsonShapeError(*table.fault);
        DirectionCounts counts;
        counts.incoming = static_cast<int>(tables_[0].count);
        counts.outgoing = static_cast<int>(tables_[1].count);
        // Reached when neither table has a fault, so both counts are within kMaxDirections and the
        // records up to them are filled.
        refuseUnreadMaskLines(outgoing_, counts);
        return counts;
    }

private:
    // What an open container is to the configuration.
    enum class Frame : unsigned char { Root, Incoming, Outgoing, Direction, Lines, Skip };
    // Other stands for values that no field can take, so their content is not kept.
    enum class Kind : unsigned char { Null, Flag, Integer, Unsigned, Text, Other };

    // Just the member that matches `kind` has a meaning; the rest keep their initial values.
    struct Scalar {
        Kind kind = Kind::Null;
        bool flag = false;
        std::int64_t integer = 0;
        std::uint64_t unsignedInteger = 0;
        std::string* text = nullptr;
    };

    struct Table {
        bool seen = false;
        std::size_t count = 0;             // elements so far
        std::optional<std::string> fault;  // the first, until its length is known
    };

    // The direction being read: only one is open at a time.
    struct Direction {
        int table = 0;
        // Counts from 0 as in the messages; the record written to is index + 1.
        std::size_t index = 0;
        std::uint32_t present = 0;           // bit per field index
        std::optional<std::string> unknown;  // the first unknown key
        // The largest value means that no field has a fault yet, so the first one found is always
        // lower.
        std::size_t faultField = std::numeric_limits<std::size_t>::max();
        std::string fault;      // of the field faultField, the first in it
        std::size_t lines = 0;  // elements of Masks so far
    };

    template <class Rec>
    static int fieldIndex(std::string_view name) {
        // Gives the position in the field table, which serves as the field's number for the rest
        // of the direction, or -1 for an unknown key.
        const auto fields = FieldsOf<Rec>();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == name) return static_cast<int>(i);
        return -1;
    }

    template <class Rec>
    std::string_view fieldName(std::size_t field) const {
        return FieldsOf<Rec>()[field].name;
    }

    std::string directionPlace() const {
        return std::string(kTableNames[direction_.table]) + "[" + std::to_string(direction_.index) +
               "]";
    }

    std::string fieldPlace(std::size_t field) const {
        return directionPlace() + "." +
               std::string(direction_.table == 0 ? fieldName<TIncomingRec>(field)
                                                 : fieldName<TOutgoingRec>(field));
    }

    // ConfigurationFromJson names the fault of the first field, in the
    // record's order, that has one.
    void fieldFault(std::size_t field, const std::function<std::string()>& message) {
        // Keys may come in any order, so a fault replaces the one kept when its field stands
        // earlier in the record: after a fault in field 4, one in field 2 takes over and a later
        // one in field 3 is ignored. Equality returns too, which keeps the first fault within a
        // list. The message is a callable so that its text is built just when it is kept.
        if (field >= direction_.faultField) return;
        direction_.faultField = field;
        direction_.fault = message();
    }

    void tableFault(int table, std::string message) {
        // Directions arrive in order, so the first fault noted is also the one with the lowest
        // index, where the tree reader would stop.
        if (!tables_[table].fault) tables_[table].fault = std::move(message);
    }

    void enter(Frame frame) {
        // The root counts as one level, so kMaxJsonDepth containers may be open at once. Skipped
        // containers push a frame too and count alike.
        if (static_cast<int>(frames_.size()) >= kMaxJsonDepth)
            throw JsonShapeError("вложенность JSON глубже " + std::to_string(kMaxJsonDepth) +
                                 " уровней");
        frames_.push_back(frame);
    }

    void leave() {
        // The frame is taken off before it is dealt with, and what is due at its end depends on
        // its kind: a direction is settled, a table has its length judged, the rest need nothing.
        const Frame frame = frames_.back();
        frames_.pop_back();
        if (frame == Frame::Direction) {
            if (direction_.table == 0)
                endDirection<TIncomingRec>();
            else
                endDirection<TOutgoingRec>();
        } else if (frame == Frame::Incoming || frame == Frame::Outgoing) {
            const int t = frame == Frame::Incoming ? 0 : 1;
            // The length is looked at before any direction of the table.
            if (tables_[t].count > static_cast<std::size_t>(kMaxDirections))
                tables_[t].fault =
                    std::string(kTableNames[t]) + ": " + std::to_string(tables_[t].count) +
                    " направлений, а в таблице их не больше " + std::to_string(kMaxDirections);
        }
    }

    template <class Rec>
    void endDirection() {
        // Picks one fault in the order of the tree reader: an unknown key, a missing key, then the
        // fault of the earliest field. The loop ends at the first fault; until then it sets absent
        // fields that are written on need to their defaults.
        std::optional<std::string> fault = direction_.unknown;
        const auto fields = FieldsOf<Rec>();
        for (std::size_t f = 0; !fault && f < fields.size(); ++f) {
            if ((direction_.present & (std::uint32_t{1} << f)) != 0) continue;
            if (fields[f].written == Written::Always)
                fault = directionPlace() + "." + std::string(fields[f].name) + ": поле отсутствует";
            else
                SetField(direction<Rec>(), fields[f], DefaultOf(fields[f]));
        }
        // faultField is still the largest value when no field had a fault, so the comparison with
        // the number of fields tells whether there is a message.
        if (!fault && direction_.faultField < fields.size()) fault = direction_.fault;
        if (fault) tableFault(direction_.table, std::move(*fault));
    }

    // The record of the direction being read.
    template <class Rec>
    Rec& direction() {
        const int slot = static_cast<int>(direction_.index) + 1;
        if constexpr (std::is_same_v<Rec, TIncomingRec>)
            return incoming_[slot];
        else
            return outgoing_[slot];
    }

    // The frame a container opens, from where it stands.
    Frame container(bool object) {
        // Also notes the fault when a container stands where it may not. What such a container
        // holds is then skipped rather than refused at once, because the text behind it may still
        // turn out to be invalid JSON, which is reported first.
        if (frames_.empty()) {
            if (object) return Frame::Root;
            rootNotObject_ = true;
            return Frame::Skip;
        }
        switch (frames_.back()) {
            case Frame::Root:
                if (awaited_ < 0) return Frame::Skip;
                if (object) {
                    tableFault(awaited_, std::string(kTableNames[awaited_]) + ": ожидается массив");
                    return Frame::Skip;
                }
                return awaited_ == 0 ? Frame::Incoming : Frame::Outgoing;
            case Frame::Incoming:
            case Frame::Outgoing: {
                const int t = frames_.back() == Frame::Incoming ? 0 : 1;
                // Counts the elements beyond the limit as well, so the message at the end of the
                // array gives the true length.
                const std::size_t index = tables_[t].count++;
                // Skipping here keeps writes within the table; leave() turns the surplus into the
                // table's fault.
                if (index >= static_cast<std::size_t>(kMaxDirections)) return Frame::Skip;
                if (!object) {
                    tableFault(t, elementPlace(t, index) + ": ожидается объект");
                    return Frame::Skip;
                }
                // Clears what was noted about the direction before: its keys, its faults and its
                // line count.
                direction_ = Direction{};
                direction_.table = t;
                direction_.index = index;
                return Frame::Direction;
            }
            case Frame::Direction:
                if (awaited_ < 0) return Frame::Skip;
                // An array is right for a field of lines and wrong for the rest; an object is
                // wrong for all of them and falls through to the note below.
                if (!object && isLinesField(static_cast<std::size_t>(awaited_))) {
                    direction_.lines = 0;
                    return Frame::Lines;
                }
                wrongType(static_cast<std::size_t>(awaited_));
                return Frame::Skip;
            case Frame::Lines:
                // A container inside the list takes up the place of a line, so it is counted and
                // reported under its index.
                notALine();
                return Frame::Skip;
            case Frame::Skip:
                // Whatever lies inside a skipped container is skipped too, though its depth and
                // its repeated keys are still watched.
                return Frame::Skip;
        }
        return Frame::Skip;
    }

    static std::string elementPlace(int table, std::size_t index) {
        return std::string(kTableNames[table]) + "[" + std::to_string(index) + "]";
    }

    bool isLinesField(std::size_t field) const {
        return (direction_.table == 0 ? IncomingFields()[field].type
                                      : OutgoingFields()[field].type) == FieldType::Lines;
    }

    void wrongType(std::size_t field) {
        const FieldType type =
            direction_.table == 0 ? IncomingFields()[field].type : OutgoingFields()[field].type;
        fieldFault(field, [&] { return fieldPlace(field) + ": " + std::string(typeName(type)); });
    }

    // While a list is open awaited_ still holds the field of that list: key() changes it at the
    // root and in a direction, and not in the skipped containers a list may hold.
    std::size_t linesField() const { return static_cast<std::size_t>(awaited_); }

    void notALine() {
        // Takes the index and counts the element in one step, so the elements after a bad one keep
        // their right indexes.
        const std::size_t line = direction_.lines++;
        fieldFault(linesField(), [&] {
            return fieldPlace(linesField()) + "[" + std::to_string(line) + "]: ожидается строка";
        });
    }

    // Sends a value to where the innermost open container wants it, or notes that it does not
    // belong there. Returns true in every case, since false would make the parser stop before the
    // rest of the text has been judged.
    bool scalar(const Scalar& v) {
        if (frames_.empty()) {
            // No container is open, so the whole text is a single value such as a number or a
            // string.
            rootNotObject_ = true;
            return true;
        }
        switch (frames_.back()) {
            case Frame::Root:
                if (awaited_ >= 0)
                    tableFault(awaited_, std::string(kTableNames[awaited_]) + ": ожидается массив");
                break;
            case Frame::Incoming:
            case Frame::Outgoing: {
                const int t = frames_.back() == Frame::Incoming ? 0 : 1;
                const std::size_t index = tables_[t].count++;
                // Elements beyond the limit get no note of their own, because the fault of the
                // length replaces it when the array ends.
                if (index < static_cast<std::size_t>(kMaxDirections))
                    tableFault(t, elementPlace(t, index) + ": ожидается объект");
                break;
            }
            case Frame::Direction:
                if (awaited_ < 0) break;
                if (direction_.table == 0)
                    field(incoming_[static_cast<int>(direction_.index) + 1], v);
                else
                    field(outgoing_[static_cast<int>(direction_.index) + 1], v);
                break;
            case Frame::Lines:
                if (direction_.table == 0)
                    line(incoming_[static_cast<int>(direction_.index) + 1], v);
                else
                    line(outgoing_[static_cast<int>(direction_.index) + 1], v);
                break;
            case Frame::Skip:
                break;
        }
        return true;
    }

    template <class Rec>
    void field(Rec& rec, const Scalar& v) {
        const auto index = static_cast<std::size_t>(awaited_);
        const DirectionField<Rec>& f = FieldsOf<Rec>()[index];
        // In this switch `return` means the value was dealt with, stored or noted with its own
        // message; `break` means its type does not fit and leads to the common note at the end.
        switch (f.type) {
            case FieldType::Text:
                if (v.kind != Kind::Text) break;
                // The bytes go straight into the record, even those of a text then found unfit;
                // the noted fault makes finish() refuse, so such a record is not passed on as
                // read.
                if (auto problem = storedTextProblem(*v.text, f.text == &Rec::Name, rec.*f.text))
                    fieldFault(index, [&] { return fieldPlace(index) + ": " + *problem; });
                return;
            case FieldType::Integer:
                if (v.kind != Kind::Integer && v.kind != Kind::Unsigned) break;
                if (auto value =
                        fieldInteger(v.kind == Kind::Unsigned, v.unsignedInteger, v.integer))
                    rec.*f.integer = *value;
                else
                    fieldFault(index,
                               [&] { return fieldPlace(index) + ": " + std::string(kOutOfRange); });
                return;
            case FieldType::Flag:
                if (v.kind != Kind::Flag) break;
                rec.*f.flag = v.flag;
                return;
            case FieldType::Lines:
                // A list field that gets a single value, a string included, is a wrong type; its
                // lines come through the Lines frame.
                break;
        }
        wrongType(index);
    }

    template <class Rec>
    void line(Rec& rec, const Scalar& v) {
        if (v.kind != Kind::Text) {
            notALine();
            return;
        }
        // Counted before the text is tested, so a refused line still moves the index on for the
        // lines after it.
        const std::size_t line = direction_.lines++;
        // False because a mask line need not meet the rules for names. text_ is a member so that
        // its memory serves one line after another.
        if (auto problem = storedTextProblem(*v.text, false, text_)) {
            fieldFault(linesField(), [&] {
                return fieldPlace(linesField()) + "[" + std::to_string(line) + "]: " + *problem;
            });
            return;
        }
        // Appends to the record's text, which has to be empty when the list starts; the reset
        // before reading sees to that. The lines "a" and "b" give "a", CR LF, "b", CR LF, so the
        // last line is ended as well.
        std::string& masks = rec.*FieldsOf<Rec>()[linesField()].text;
        masks.append(text_).append("\r\n");
    }

    IncomingTable& incoming_;
    OutgoingTable& outgoing_;
    // The open containers, the innermost at the back. Empty before the root and again after it.
    std::vector<Frame> frames_;
    OpenObjectKeys keys_;
    int awaited_ = -1;  // the table or the field whose value comes next; -1 an unknown key
    bool rootNotObject_ = false;
    std::optional<std::string> rootFault_;
    Table tables_[2];
    Direction direction_;
    std::string text_;  // a line being stored
};

}  // namespace

DirectionCounts ReadConfigurationJson(std::string_view input, IncomingTable& incoming,
                                      OutgoingTable& outgoing) {
    // Runs before the tables are touched, so a NUL, an open string or an overlong number leaves
    // them as they were. Later refusals, syntax errors included, come after the reset.
    refuseBeforeParsing(input);
    ResetConfiguration(incoming, outgoing);
    ConfigurationJsonReader reader(incoming, outgoing);
    // The result needs no look: the handlers return true and parse_error throws, so a failure
    // arrives as an exception.
    ordered_json::sax_parse(input.begin(), input.end(), &reader);
    // Faults of shape come out here at the earliest, once the whole text is known to be valid
    // JSON.
    return reader.finish();
}

}  // namespace ats::cli
