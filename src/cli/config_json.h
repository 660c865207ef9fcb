#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>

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

/// One field value as in ConfigurationToJson.
nlohmann::ordered_json FieldValueToJson(const FieldValue& value);

/// Input that does not describe a configuration that can be written and
/// read back unchanged. The message (UTF-8, Russian) begins with the place,
/// e.g. "outgoing[3].Masks[2]: " (indexes from 0, as in JSON).
class JsonShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Resets the tables and fills them from JSON in the shape ConfigurationToJson
/// gives: every key present, no other key, the types as printed, text that
/// CP1251 holds and that no line end or NUL splits, names that do not end the
/// list (blank or the end marker), at most 1000 directions a table, and no
/// outgoing direction with more mask lines than incoming directions (reading
/// would not take them). Throws JsonShapeError at the first fault.
DirectionCounts ConfigurationFromJson(const nlohmann::ordered_json& json, IncomingTable& incoming,
                                      OutgoingTable& outgoing);

}  // namespace ats::cli
