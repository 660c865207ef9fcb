#pragma once

// Resources carried inside the program: the SQL scripts of the settings database.

#include <string>
#include <string_view>

namespace ats::db {

/// Resource type of the SQL scripts.
inline constexpr std::string_view kSqlResourceType = "sqldata";

/// The bytes of the resource `name` of type `type`, unchanged, as an 8-bit string; type and name
/// are matched without regard to ASCII letter case. With `existenceOnly` set, a one-character
/// string when the resource exists, without reading it. A missing resource, or any other
/// failure, gives the empty string; nothing is reported.
std::string LoadResourceText(std::string_view type, std::string_view name, bool existenceOnly);

/// LoadResourceText(kSqlResourceType, "SQL<n>", existenceOnly).
std::string LoadSqlScript(int n, bool existenceOnly);

/// The schema release the program requires: the number of the last script of the unbroken run
/// "SQL0", "SQL1", ...; -1 when there is no "SQL0".
int RequiredRelease();

}  // namespace ats::db
