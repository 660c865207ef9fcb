#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// File names are the operating system's own (bytes as the system gives
// them, UTF-8 on Linux), from where they enter to where a file is opened:
// they never pass through code page 1251. Messages of the exceptions raised
// here, as of every exception in this program, are UTF-8 and Russian.
namespace ats {

/// A failed file operation: the Russian message and the errno of the step
/// that failed.
class FileError : public std::runtime_error {
public:
    FileError(std::string message, int err) : std::runtime_error(std::move(message)), err_(err) {}
    int error() const { return err_; }

private:
    int err_;
};

/// True when a regular file (or a link to one) exists at the path.
bool fileExists(const std::filesystem::path& path);

/// The whole file. Throws std::runtime_error with the system's message.
std::string readWholeFile(const std::filesystem::path& path);

/// Replaces the file with `bytes` atomically: a temporary file in the same
/// folder is written, flushed and renamed over the old one, whose permissions
/// it keeps. On any failure the old file is left whole. Throws FileError.
void replaceFileAtomically(std::filesystem::path path, std::string_view bytes);

/// The message for a failed file operation: `what` "path": the system's
/// reason in Russian, e.g. Не удалось записать файл "a.def": Отказано в доступе.
std::string FileErrorMessage(std::string_view what, const std::filesystem::path& path, int err);

}  // namespace ats
