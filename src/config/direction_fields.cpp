/*
 * Holds one constant table per direction record, pairing each key name with a pointer to the
 * member that stores it. The reader, the writer and the accessors here walk these tables instead
 * of naming members, so a field's type decides which of the three member pointers is followed.
 * GetField and SetField move a value between a record and a variant, and SameField compares two
 * records in place. The two problem checks at the end touch no record: they return a message for
 * the user, or nothing when the text can be stored.
 */
#include "config/direction_fields.h"

#include <array>

#include "config/text_util.h"

namespace ats {
namespace {

using In = TIncomingRec;
using Out = TOutgoingRec;

// The initialisers are positional: text, integer and flag pointers, then the default. Only the
// pointer matching the type is set, since the accessors follow it without a null check.
constexpr IncomingField text(std::string_view name, std::string In::*member) {
    return {name, FieldType::Text, member, nullptr, nullptr, 0};
}
constexpr IncomingField integer(std::string_view name, std::int32_t In::*member,
                                std::int32_t readDefault) {
    return {name, FieldType::Integer, nullptr, member, nullptr, readDefault};
}
constexpr IncomingField flag(std::string_view name, bool In::*member) {
    return {name, FieldType::Flag, nullptr, nullptr, member, 0};
}

// The size must equal the number of entries: a spare slot would be a Text field with an empty name
// and a null member pointer. The strings are the keys looked up in existing files, so their
// spelling has to stay, odd as it is.
constexpr std::array<IncomingField, 14> kIncoming = {{
    text("Name", &In::Name),
    text("Nodes", &In::Nodes),
    {"Masks", FieldType::Lines, &In::Masks, nullptr, nullptr, 0},
    text("Synthez_Buzy", &In::Synthez_Buzy),
    text("Synthez_Call", &In::Synthez_Call),
    text("Synthez_Dial", &In::Synthez_Dial),
    text("Synthez_Free", &In::Synthez_Free),
    text("Synthez_NoRoot", &In::Synthez_NoRoot),
    integer("IncomingTimeOut", &In::IncomingTimeOut, 0),
    integer("Author_Type", &In::Author_Type, 0),
    text("Author_Param", &In::Author_Param),
    text("Prefix", &In::Prefix),
    flag("IgnoreMask", &In::IgnoreMask),
    flag("UseBridge", &In::UseBridge),
}};

constexpr std::array<OutgoingField, 6> kOutgoing = {{
    {"Name", FieldType::Text, &Out::Name, nullptr, nullptr, 0},
    {"Nodes", FieldType::Text, &Out::Nodes, nullptr, nullptr, 0},
    {"AlertTimeOut", FieldType::Integer, nullptr, &Out::AlertTimeOut, nullptr, -1},
    {"DialDelayTimeOut", FieldType::Integer, nullptr, &Out::DialDelayTimeOut, nullptr, 0},
    {"UniDeleayTimeOut", FieldType::Flag, nullptr, nullptr, &Out::UniDeleayTimeOut, 0},
    {"Masks", FieldType::Lines, &Out::Masks, nullptr, nullptr, 0},
}};

}  // namespace

std::span<const IncomingField> IncomingFields() {
    return kIncoming;
}
std::span<const OutgoingField> OutgoingFields() {
    return kOutgoing;
}

template <class Rec>
FieldValue GetField(const Rec& rec, const DirectionField<Rec>& field) {
    switch (field.type) {
        case FieldType::Text:
            return rec.*field.text;
        case FieldType::Integer:
            return rec.*field.integer;
        case FieldType::Flag:
            return rec.*field.flag;
        case FieldType::Lines: {
            std::vector<std::string> lines;
            // The pieces are views into the record, so each is copied to let the result outlive
            // it.
            for (std::string_view l : SplitLines(rec.*field.text)) lines.emplace_back(l);
            return lines;
        }
    }
    return {};
}

template <class Rec>
void SetField(Rec& rec, const DirectionField<Rec>& field, const FieldValue& value) {
    switch (field.type) {
        case FieldType::Text:
            rec.*field.text = std::get<std::string>(value);
            return;
        case FieldType::Integer:
            rec.*field.integer = std::get<std::int32_t>(value);
            return;
        case FieldType::Flag:
            rec.*field.flag = std::get<bool>(value);
            return;
        // The lines "7" and "8" become "7\r\n8\r\n"; an empty list gives an empty text. A wrong
        // alternative throws before the record is touched.
        case FieldType::Lines: {
            std::string joined;
            for (const std::string& l : std::get<std::vector<std::string>>(value))
                joined.append(l).append("\r\n");
            rec.*field.text = std::move(joined);
            return;
        }
    }
}

template <class Rec>
bool SameField(const Rec& a, const Rec& b, const DirectionField<Rec>& field) {
    switch (field.type) {
        case FieldType::Text:
        case FieldType::Lines:
            return a.*field.text == b.*field.text;
        case FieldType::Integer:
            return a.*field.integer == b.*field.integer;
        case FieldType::Flag:
            return a.*field.flag == b.*field.flag;
    }
    return true;
}

// The template bodies are visible only here, so other sources link against these instantiations; a
// new record type needs its own three.
template FieldValue GetField(const In&, const IncomingField&);
template FieldValue GetField(const Out&, const OutgoingField&);
template void SetField(In&, const IncomingField&, const FieldValue&);
template void SetField(Out&, const OutgoingField&, const FieldValue&);
template bool SameField(const In&, const In&, const IncomingField&);
template bool SameField(const Out&, const Out&, const OutgoingField&);

std::optional<std::string> DirectionNameProblem(std::string_view name) {
    if (name == kEndMarker)
        return "имя «" + std::string(kEndMarker) + "» означает конец списка направлений";
    // The writer stops at such a name: the list would end here on the next read.
    if (IncomingTable::endsRun(name, IncomingTable::RunEnd::BlankName))
        return "пустое имя (только пробелы и управляющие символы) закончит список направлений "
               "при сохранении";
    return std::nullopt;
}

std::optional<std::string> ValueTextProblem(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set, as a length taken from the literal
    // would stop before it.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "текст содержит перевод строки или нулевой байт: в файле он разорвал бы строку";
    if (TrimView(text).size() != text.size())
        return "пробелы и управляющие символы в начале и в конце значения при чтении файла "
               "отбрасываются";
    return std::nullopt;
}

}  // namespace ats
