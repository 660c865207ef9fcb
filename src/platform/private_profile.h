#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ats {

/// The longest value the private-profile reader returns, in characters.
inline constexpr std::size_t kPrivateProfileMaxValue = 2047;

/// Reads one value of an INI file the way the platform's private-profile
/// reader does, which differs from IniDocument where names repeat:
/// - the FIRST section whose name matches is the only one searched, and the
///   first line with a matching key in it wins (a later duplicate section or
///   key is never seen);
/// - section names and keys compare without regard to case (CP1251 Latin and
///   Cyrillic letters), both trimmed of blanks;
/// - the value is the text after the first "=", trimmed; when it is at least
///   two characters long and begins and ends with the same quote character
///   (" or '), those two quotes are removed;
/// - a line without "=" is a key with an empty value; lines before the first
///   section belong to no section;
/// - the result holds at most kPrivateProfileMaxValue characters, the rest is
///   cut off.
/// The file is read anew on every call (nothing is cached). A missing or
/// unreadable file, section or key gives `defaultValue` (cut the same way).
std::string ReadPrivateProfileString(const std::filesystem::path& file, std::string_view section,
                                     std::string_view key, std::string_view defaultValue = {});

/// The same rules applied to INI text already in memory (CP1251 bytes).
std::string ReadPrivateProfileStringFromText(std::string_view text, std::string_view section,
                                             std::string_view key,
                                             std::string_view defaultValue = {});

}  // namespace ats
