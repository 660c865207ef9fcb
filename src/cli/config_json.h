#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/configuration_io.h"
#include "config/direction_fields.h"
#include "config/transit_model.h"

// The configuration as the tool's JSON and back: one mapping, so that what
// `show` prints `build` takes, and the result shows the same again.
namespace ats::cli {

/// {"incoming": [...], "outgoing": [...]}: the used directions, each an
/// object with the record's fields in the record's order; text as UTF-8,
/// Masks as an array of lines.
nlohmann::ordered_json ConfigurationToJson(const IncomingTable& incoming,
                                           const OutgoingTable& outgoing, DirectionCounts counts);

/// Writes exactly the text ConfigurationToJson(...).dump(2) gives, without
/// building the JSON value in memory: the largest configuration holds a
/// million mask lines. No line end is written after the closing brace.
void WriteConfigurationJson(std::ostream& out, const IncomingTable& incoming,
                            const OutgoingTable& outgoing, DirectionCounts counts);

/// JSON text written through a buffer that goes out to the stream whenever
/// it fills, so that no text is ever held whole: strings escaped exactly as
/// the library's dump() escapes them. flush() before the stream is used
/// otherwise, and at the end.
class JsonTextWriter {
public:
    explicit JsonTextWriter(std::ostream& out);
    ~JsonTextWriter();
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    /// Text as it is.
    void raw(std::string_view text);
    /// Two blanks per level.
    void indent(int level);
    /// A CP1251 text as a JSON string of UTF-8.
    void string(std::string_view cp1251Text);
    void integer(std::int32_t value);
    void flush();

private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    void escaped(std::string_view cp1251Text);

    std::ostream& out_;
    std::string buf_;
};

/// One field value as in ConfigurationToJson.
nlohmann::ordered_json FieldValueToJson(const FieldValue& value);

/// Input that does not describe a configuration that can be written and
/// read back unchanged. The message (UTF-8, Russian) begins with the place,
/// e.g. "outgoing[3].Masks[2]: " (indexes from 0, as in JSON).
class JsonShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// How deep arrays and objects may nest in the JSON `build` takes: the
/// configuration's own shape is three levels deep.
inline constexpr int kMaxJsonDepth = 64;

/// The longest number the JSON `build` takes may hold, in characters: its
/// fields are 32-bit integers, and a longer number would only be held whole
/// to be refused.
inline constexpr std::size_t kMaxJsonNumberLength = 64;

/// Parses the JSON text `build` takes. Refuses, with JsonShapeError, what
/// would only harm: nesting deeper than kMaxJsonDepth, and an object that
/// names one key twice (naming it; which one would win is not for the input
/// to leave open). Invalid JSON is refused likewise, its message quoting at
/// most a short piece of the input; only blanks may follow the value. Before
/// any of that, naming the byte's offset, line and column: a NUL byte
/// anywhere, a string left open to the end of the text, and a number longer
/// than kMaxJsonNumberLength.
nlohmann::ordered_json ParseConfigurationJson(std::string_view input);

/// At most `limit` bytes of `text`, cut at a UTF-8 character's start, with
/// "…" when something was cut, and each control character written as its
/// JSON escape ("\u0000"): what a message may quote of the input.
std::string ShortPiece(std::string_view text, std::size_t limit = 40);

/// Resets the tables and fills them from JSON in the shape ConfigurationToJson
/// gives: every key present, no other key, the types as printed, text that
/// CP1251 holds and that no line end or NUL splits, names that do not end the
/// list (blank or the end marker), at most 1000 directions a table, and no
/// outgoing direction with more mask lines than incoming directions (reading
/// would not take them). Throws JsonShapeError at the first fault.
DirectionCounts ConfigurationFromJson(const nlohmann::ordered_json& json, IncomingTable& incoming,
                                      OutgoingTable& outgoing);

/// ParseConfigurationJson and ConfigurationFromJson in one pass over the
/// text, filling the tables as it reads instead of building the JSON value
/// first (a node per value: many times the text's size): what `build` reads
/// with. Those two stay the plain statement of the rules, which the tests and
/// the fuzzer hold this reader to. Refuses what those
/// two refuse, with the same message: an invalid text, nesting or a repeated
/// key before any fault of shape, and of the faults of shape the one
/// ConfigurationFromJson would name, even where it is only known once an
/// object or an array has ended (a missing key, a table's length).
DirectionCounts ReadConfigurationJson(std::string_view input, IncomingTable& incoming,
                                      OutgoingTable& outgoing);

}  // namespace ats::cli
