#pragma once

#include <string>
#include <string_view>

namespace ats::db {

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits. The
/// program records it beside every text it stores and every schema script it
/// runs: the engine's own checksum of a dialect-1 database is a double that
/// small changes collide in, good for finding damage only.
std::string Sha256Hex(std::string_view bytes);

}  // namespace ats::db
