#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/transit_model.h"

// The fields of the direction records by name. One table per record serves
// every place that walks the fields: the file's reader and writer, the
// tool's JSON, the comparison of two configurations and the words the
// window's lists name the fields by.
namespace ats {

enum class FieldType {
    Text,     ///< one line of text
    Integer,  ///< 32-bit signed
    Flag,     ///< boolean, "1"/"0" in the file
    Lines,    ///< text of lines, each followed by CR LF (the Masks field)
};

/// Which sections a key is written into.
enum class Written {
    /// Every section: the keys of the format as the exchange's software
    /// first read it.
    Always,
    /// A key added later: written only where the section already held it or
    /// the value is not the key's default, so that a file saved unchanged
    /// keeps its bytes; the tool's build takes the default when its JSON
    /// leaves the key out.
    WhenNeeded,
};

template <class Rec>
struct DirectionField {
    std::string_view name;  ///< the key in the file and in the tool's JSON
    /// The field as the page names it (UTF-8): the word every list of the
    /// window that names the field uses ("Каналы", "Таймаут").
    std::string_view caption;
    FieldType type;
    std::string Rec::*text = nullptr;  ///< Text and Lines
    std::int32_t Rec::*integer = nullptr;
    bool Rec::*flag = nullptr;
    /// Integer and Flag (0 or 1): the value read when the key is missing.
    std::int32_t readDefault = 0;
    /// Text: the value read when the key is missing (Lines: always none).
    std::string_view textDefault = {};
    Written written = Written::Always;
    /// Integer: the values the check takes without a finding.
    std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    std::int32_t maximum = std::numeric_limits<std::int32_t>::max();

    /// True when the check reports values outside [minimum, maximum].
    constexpr bool hasRange() const {
        return type == FieldType::Integer && (minimum != std::numeric_limits<std::int32_t>::min() ||
                                              maximum != std::numeric_limits<std::int32_t>::max());
    }
};

using IncomingField = DirectionField<TIncomingRec>;
using OutgoingField = DirectionField<TOutgoingRec>;

namespace field_decl {

template <class Rec>
constexpr DirectionField<Rec> Text(std::string_view name, std::string_view caption,
                                   std::string Rec::*member) {
    return {name, caption, FieldType::Text, member};
}
template <class Rec>
constexpr DirectionField<Rec> Integer(std::string_view name, std::string_view caption,
                                      std::int32_t Rec::*member, std::int32_t readDefault) {
    return {name, caption, FieldType::Integer, nullptr, member, nullptr, readDefault};
}
template <class Rec>
constexpr DirectionField<Rec> Flag(std::string_view name, std::string_view caption,
                                   bool Rec::*member) {
    return {name, caption, FieldType::Flag, nullptr, nullptr, member};
}
template <class Rec>
constexpr DirectionField<Rec> Lines(std::string_view name, std::string_view caption,
                                    std::string Rec::*member) {
    return {name, caption, FieldType::Lines, member};
}
/// `field` as a key added later (Written::WhenNeeded).
template <class Rec>
constexpr DirectionField<Rec> Later(DirectionField<Rec> field) {
    field.written = Written::WhenNeeded;
    return field;
}
/// `field` (Integer) with the range the check takes.
template <class Rec>
constexpr DirectionField<Rec> InRange(DirectionField<Rec> field, std::int32_t minimum,
                                      std::int32_t maximum) {
    field.minimum = minimum;
    field.maximum = maximum;
    return field;
}

using In = TIncomingRec;
using Out = TOutgoingRec;

// The fields in the record's order, which is also the order of the keys in
// a written section and of the tool's JSON objects. A key added to the
// format after these goes at the end of its table as Later(...), with its
// default, so that files without it read and save as before.
inline constexpr auto kIncoming = std::to_array<IncomingField>({
    Text("Name", "Имя", &In::Name),
    Text("Nodes", "Каналы", &In::Nodes),
    Lines("Masks", "Маски", &In::Masks),
    Text("Synthez_Buzy", "Синтезатор Buzy", &In::Synthez_Buzy),
    Text("Synthez_Call", "Синтезатор Call", &In::Synthez_Call),
    Text("Synthez_Dial", "Синтезатор Dial", &In::Synthez_Dial),
    Text("Synthez_Free", "Синтезатор Free", &In::Synthez_Free),
    Text("Synthez_NoRoot", "Синтезатор No Route", &In::Synthez_NoRoot),
    Integer("IncomingTimeOut", "Таймаут", &In::IncomingTimeOut, 0),
    Integer("Author_Type", "Метод авторизации", &In::Author_Type, 0),
    Text("Author_Param", "Параметр авторизации", &In::Author_Param),
    Text("Prefix", "Префикс", &In::Prefix),
    Flag("IgnoreMask", "Игнорировать маски", &In::IgnoreMask),
    Flag("UseBridge", "Использовать мостовое соедиение для транзита", &In::UseBridge),
});

inline constexpr auto kOutgoing = std::to_array<OutgoingField>({
    Text("Name", "Имя", &Out::Name),
    Text("Nodes", "Каналы", &Out::Nodes),
    Integer("AlertTimeOut", "Время до состояния \"свободен\", мс", &Out::AlertTimeOut, -1),
    Integer("DialDelayTimeOut", "Задержать дозвон на, мс", &Out::DialDelayTimeOut, 0),
    Flag("UniDeleayTimeOut", "Задержать дозвон: случайно", &Out::UniDeleayTimeOut),
    Lines("Masks", "Маски", &Out::Masks),
});

}  // namespace field_decl

/// The fields in the record's order.
constexpr std::span<const IncomingField> IncomingFields() {
    return field_decl::kIncoming;
}
constexpr std::span<const OutgoingField> OutgoingFields() {
    return field_decl::kOutgoing;
}

template <class Rec>
constexpr std::span<const DirectionField<Rec>> FieldsOf();
template <>
constexpr std::span<const IncomingField> FieldsOf<TIncomingRec>() {
    return IncomingFields();
}
template <>
constexpr std::span<const OutgoingField> FieldsOf<TOutgoingRec>() {
    return OutgoingFields();
}

/// The index of the field of that key (compared exactly), or -1.
template <class Rec>
constexpr int FieldIndex(std::string_view name) {
    const auto fields = FieldsOf<Rec>();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

/// The caption of the field of that key (compared exactly): the word its
/// page names it by; empty when there is no such field.
template <class Rec>
constexpr std::string_view FieldCaption(std::string_view name) {
    const int i = FieldIndex<Rec>(name);
    return i < 0 ? std::string_view() : FieldsOf<Rec>()[static_cast<std::size_t>(i)].caption;
}

/// True when the record has a key written only where needed.
template <class Rec>
constexpr bool HasLaterKeys() {
    for (const auto& f : FieldsOf<Rec>())
        if (f.written == Written::WhenNeeded) return true;
    return false;
}

/// A field's value: Text as CP1251 text, Lines as its lines without line ends.
using FieldValue = std::variant<std::string, std::int32_t, bool, std::vector<std::string>>;

template <class Rec>
FieldValue GetField(const Rec& rec, const DirectionField<Rec>& field);

/// Stores `value`, which must hold the alternative of the field's type
/// (std::bad_variant_access otherwise). Lines are joined, each followed by CR LF.
template <class Rec>
void SetField(Rec& rec, const DirectionField<Rec>& field, const FieldValue& value);

/// True when the field holds the same value in both records (byte for byte).
template <class Rec>
bool SameField(const Rec& a, const Rec& b, const DirectionField<Rec>& field);

/// The field's default: what reading takes when the key is missing.
template <class Rec>
FieldValue DefaultOf(const DirectionField<Rec>& field);

/// True when the record holds the field's default.
template <class Rec>
bool HoldsDefault(const Rec& rec, const DirectionField<Rec>& field);

/// Why a name cannot be stored as a direction's name without changing the
/// configuration on the next read (Russian, UTF-8), or nothing: a blank name
/// (blanks and control characters only) and the end marker both end the
/// list of directions.
std::optional<std::string> DirectionNameProblem(std::string_view name);

/// Why a text cannot be stored as one value of the file and read back
/// unchanged (Russian, UTF-8), or nothing: a line end or a NUL byte would
/// break the file's lines, and blanks or control characters at either end
/// are trimmed when the file is read.
std::optional<std::string> ValueTextProblem(std::string_view text);

}  // namespace ats
