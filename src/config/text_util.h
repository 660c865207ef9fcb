#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ats {

/// Removes characters with codes 0..32 at both ends.
std::string_view trimView(std::string_view s);
std::string trim(std::string_view s);

/// Splits text into lines: a line ends at CR LF, LF or CR, and a NUL byte ends
/// the text. A final line end adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text);

/// Number of lines `splitLines` would give, without building them.
std::size_t countLines(std::string_view text);

/// A 32-bit integer in the notation of configuration values: decimal with an
/// optional sign, or hexadecimal after "$", "0x" or "0X" (also after a sign).
/// Empty, invalid or out-of-range text gives nothing.
std::optional<std::int32_t> parseInt32(std::string_view s);

}  // namespace ats
