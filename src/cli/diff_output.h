#pragma once

#include <iosfwd>

#include "config/configuration_diff.h"

namespace ats::cli {

/// Prints a difference as `diff` and `db diff` do. Text, one line each:
///   + incoming "NAME"            - outgoing "NAME"
///   ~ incoming "NAME": position 3 -> 4
///   ~ incoming "NAME": FIELD "OLD" -> "NEW"
///   ~ route "IN" -> "OUT": "OLD" -> "NEW"
/// (every value in its JSON form: text quoted and escaped, a missing line
/// null). JSON: {"incoming": [...], "outgoing": [...], "routes": [...]}.
void WriteDifference(std::ostream& out, const ConfigurationDifference& diff, bool json);

}  // namespace ats::cli
