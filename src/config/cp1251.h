#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// Code page 1251 is the text of files, the database and the model; everything
// else (the widgets, the operating system's file names, JSON) speaks Unicode.
// All conversions between the two go through here.
namespace ats::cp1251 {

/// The Unicode code point of one CP1251 byte. Every byte maps to a distinct
/// code point (0x98, undefined in CP1251, maps to U+0098) so text survives a
/// round trip unchanged.
char32_t ToUnicode(unsigned char byte);

/// The CP1251 byte of a code point, or -1 when CP1251 cannot hold it.
int FromUnicode(char32_t codePoint);

/// CP1251 bytes as UTF-8. A NUL byte becomes U+0000.
std::string ToUtf8(std::string_view text);

/// A text that CP1251 cannot hold: a character it lacks, or bytes that are
/// not UTF-8. The message (UTF-8, Russian) names the offending character.
class Unrepresentable : public std::runtime_error {
public:
    Unrepresentable(std::string message, std::size_t offset, char32_t codePoint, bool malformed)
        : std::runtime_error(std::move(message)),
          offset_(offset),
          codePoint_(codePoint),
          malformed_(malformed) {}
    /// Byte offset of the offending sequence in the UTF-8 input.
    std::size_t offset() const { return offset_; }
    /// The character CP1251 lacks (0 for a malformed sequence).
    char32_t codePoint() const { return codePoint_; }
    bool malformed() const { return malformed_; }

private:
    std::size_t offset_;
    char32_t codePoint_;
    bool malformed_;
};

/// UTF-8 as CP1251 bytes. Throws Unrepresentable at the first character
/// CP1251 cannot hold or the first malformed UTF-8 sequence: text that is
/// stored is refused, never damaged.
std::string FromUtf8(std::string_view utf8);

/// The Russian description of a character for messages: «日» (U+65E5).
std::string DescribeCharacter(char32_t codePoint);

/// True when the bytes are well-formed UTF-8.
bool ValidUtf8(std::string_view bytes);

/// True when every character of the UTF-8 text has a CP1251 byte.
bool Representable(std::string_view utf8);

/// UTF-8 as CP1251 for diagnostics only (log records of messages): a
/// character CP1251 lacks is written as "<U+XXXX>" and a malformed byte as
/// "<0xXX>", so nothing is passed off as a "?" that was not there.
std::string FromUtf8ForLog(std::string_view utf8);

/// Upper case of one byte for Latin and Cyrillic letters (Ё/ё included);
/// other bytes are returned unchanged.
unsigned char Upper(unsigned char byte);

/// Upper case of a whole text, byte by byte as `upper`.
std::string Upper(std::string_view text);

/// Case-insensitive equality under `upper`.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// A hash of the text under `upper`: texts equal without regard to case hash alike.
std::uint64_t HashNoCase(std::string_view text);

/// Hash and equality for unordered containers keyed by texts without regard
/// to case, with lookups by any text (views into the text kept elsewhere).
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return static_cast<std::size_t>(HashNoCase(text));
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};

}  // namespace ats::cp1251
