#pragma once

#include <filesystem>
#include <string>

namespace ats::test {

/// A fresh folder under the system's temporary folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Whole file as bytes; throws when it cannot be read.
std::string readFileBytes(const std::filesystem::path& file);
/// Replaces the file with the bytes; throws when it cannot be written.
void writeFileBytes(const std::filesystem::path& file, const std::string& bytes);
/// A file of tests/fixtures, by its name relative to that folder.
std::filesystem::path fixturePath(const std::string& name);

}  // namespace ats::test
