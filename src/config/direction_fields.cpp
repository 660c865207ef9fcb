/*
 * Moves single fields between a direction record and a FieldValue, and compares them with another
 * record or with the field's default. Each function template switches on the descriptor's type and
 * reaches the member through the pointer that type uses, so a descriptor whose type and pointer
 * disagree would dereference a null member pointer. The two functions at the end work on plain
 * text and return a message for the first problem found, or nothing.
 */
#include "config/direction_fields.h"

#include "config/text_util.h"

namespace ats {
namespace {

using In = TIncomingRec;
using Out = TOutgoingRec;

// The bits of "which fields" kept by the readers and writers.
static_assert(IncomingFields().size() <= 32 && OutgoingFields().size() <= 32);

}  // namespace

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
            // Copies each view into its own string, so the result does not point into the record.
            for (std::string_view l : SplitLines(rec.*field.text)) lines.emplace_back(l);
            return lines;
        }
    }
    // Reached only by a value outside the enumerators; gives the first alternative, an empty
    // string.
    return {};
}

// A value of the wrong alternative throws before the assignment, leaving the record unchanged.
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
        case FieldType::Lines: {
            std::string joined;
            // {"7", "8"} becomes "7\r\n8\r\n"; an empty list becomes "", which HoldsDefault takes
            // as the default, while one empty line becomes "\r\n", which it does not.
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
        // Lines are compared as stored text, not split: "7" and "7\r\n" differ.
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

template <class Rec>
FieldValue DefaultOf(const DirectionField<Rec>& field) {
    switch (field.type) {
        case FieldType::Text:
            return std::string(field.textDefault);
        case FieldType::Integer:
            return field.readDefault;
        case FieldType::Flag:
            // The comparison yields a bool, so the variant holds the alternative SetField expects
            // for a Flag.
            return field.readDefault != 0;
        case FieldType::Lines:
            return std::vector<std::string>{};
    }
    return {};
}

// Compares in place without building a FieldValue; its cases must agree with DefaultOf.
template <class Rec>
bool HoldsDefault(const Rec& rec, const DirectionField<Rec>& field) {
    switch (field.type) {
        case FieldType::Text:
            return rec.*field.text == field.textDefault;
        case FieldType::Integer:
            return rec.*field.integer == field.readDefault;
        case FieldType::Flag:
            return rec.*field.flag == (field.readDefault != 0);
        case FieldType::Lines:
            return (rec.*field.text).empty();
    }
    return false;
}

// The header only declares these templates, so other units link against these instantiations;
// another record type needs its own set here.
template FieldValue GetField(const In&, const IncomingField&);
template FieldValue GetField(const Out&, const OutgoingField&);
template void SetField(In&, const IncomingField&, const FieldValue&);
template void SetField(Out&, const OutgoingField&, const FieldValue&);
template bool SameField(const In&, const In&, const IncomingField&);
template bool SameField(const Out&, const Out&, const OutgoingField&);
template FieldValue DefaultOf(const IncomingField&);
template FieldValue DefaultOf(const OutgoingField&);
template bool HoldsDefault(const In&, const IncomingField&);
template bool HoldsDefault(const Out&, const OutgoingField&);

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
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // it.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "текст содержит перевод строки или нулевой байт: в файле он разорвал бы строку";
    // Only the ends matter: a shorter trimmed view means something would be lost, while inner
    // blanks and an empty text pass.
    if (TrimView(text).size() != text.size())
        return "пробелы и управляющие символы в начале и в конце значения при чтении файла "
               "отбрасываются";
    return std::nullopt;
}

}  // namespace ats
