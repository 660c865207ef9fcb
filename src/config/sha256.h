#pragma once

#include <string>
#include <string_view>

// The strong hash this program records of every text it stores, so that a
// text handed back altered is told from the one stored even where the
// engine's own checksum collides.
namespace ats {

/// SHA-256 of the bytes, as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace ats
