#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/transit_model.h"

// The fields of the direction records by name. One table per record serves
// every place that walks the fields: the file's reader and writer, the
// tool's JSON, the comparison of two configurations.
namespace ats {

enum class FieldType {
    Text,     ///< one line of text
    Integer,  ///< 32-bit signed
    Flag,     ///< boolean, "1"/"0" in the file
    Lines,    ///< text of lines, each followed by CR LF (the Masks field)
};

template <class Rec>
struct DirectionField {
    std::string_view name;  ///< the key in the file and in the tool's JSON
    FieldType type;
    std::string Rec::*text = nullptr;  ///< Text and Lines
    std::int32_t Rec::*integer = nullptr;
    bool Rec::*flag = nullptr;
    std::int32_t readDefault = 0;  ///< Integer and Flag: the value read when the key is missing
};

using IncomingField = DirectionField<TIncomingRec>;
using OutgoingField = DirectionField<TOutgoingRec>;

/// The fields in the record's order, which is also the order of the keys in
/// a written section and of the tool's JSON objects.
std::span<const IncomingField> IncomingFields();
std::span<const OutgoingField> OutgoingFields();

template <class Rec>
std::span<const DirectionField<Rec>> FieldsOf();
template <>
inline std::span<const IncomingField> FieldsOf<TIncomingRec>() {
    return IncomingFields();
}
template <>
inline std::span<const OutgoingField> FieldsOf<TOutgoingRec>() {
    return OutgoingFields();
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
