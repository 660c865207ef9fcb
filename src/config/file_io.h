#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Messages of the exceptions raised here, as of every exception in this
// program, are UTF-8; names and data are CP1251.
namespace ats {

/// The operating system's path for a CP1251 file name. File names cross to
/// the system here and nowhere else.
std::filesystem::path osPath(std::string_view cp1251Name);
/// The CP1251 name of a system path (characters CP1251 lacks become "?").
std::string fromOsPath(const std::filesystem::path& path);

/// True when a regular file (or a link to one) exists at the CP1251 name.
bool fileExists(std::string_view cp1251Name);

/// The whole file. Throws std::runtime_error with the system's message.
std::string readWholeFile(std::string_view cp1251Name);

/// Replaces the file with `bytes` atomically: a temporary file in the same
/// folder is written, flushed and renamed over the old one, whose permissions
/// it keeps. On any failure the old file is left whole and std::runtime_error
/// carries the system's message.
void writeFileAtomically(std::string_view cp1251Name, std::string_view bytes);

/// The same for a system path. Throws std::system_error carrying the errno
/// of the step that failed (a std::runtime_error, so callers that only want
/// the message need not know).
void replaceFileAtomically(std::filesystem::path path, std::string_view bytes);

}  // namespace ats
