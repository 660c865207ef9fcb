#pragma once

#include <string>
#include <string_view>

// Code page 1251 is the text of files, the database and the model; everything
// else (the widgets, the operating system's file names, JSON) speaks Unicode.
// All conversions between the two go through here.
namespace ats::cp1251 {

/// The Unicode code point of one CP1251 byte. Every byte maps to a distinct
/// code point (0x98, undefined in CP1251, maps to U+0098) so text survives a
/// round trip unchanged.
char32_t toUnicode(unsigned char byte);

/// The CP1251 byte of a code point, or -1 when CP1251 cannot hold it.
int fromUnicode(char32_t codePoint);

/// CP1251 bytes as UTF-8. A NUL byte becomes U+0000.
std::string toUtf8(std::string_view text);

/// UTF-8 as CP1251 bytes; a character CP1251 cannot hold, or a malformed
/// UTF-8 sequence, becomes "?".
std::string fromUtf8(std::string_view utf8);

/// Upper case of one byte for Latin and Cyrillic letters (Ё/ё included);
/// other bytes are returned unchanged.
unsigned char upper(unsigned char byte);

/// Upper case of a whole text, byte by byte as `upper`.
std::string upper(std::string_view text);

/// Case-insensitive equality under `upper`.
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace ats::cp1251
