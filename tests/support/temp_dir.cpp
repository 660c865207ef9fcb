/*
 * Gives tests a scratch folder tied to an object's lifetime, whole-file reads and writes through
 * strings, and paths to fixtures.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ats::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ats-test-XXXXXX").string();
    // Overwrites the X's inside the buffer, so pattern holds the real folder name only after this
    // succeeds.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Takes filesystem errors that would otherwise be thrown out of the destructor and end the
    // program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::filesystem::path fixturePath(const std::string& name) {
    // An absolute name would replace the whole prefix, so pass a relative one.
    return std::filesystem::path(ATS_SOURCE_DIR) / "tests" / "fixtures" / name;
}

}  // namespace ats::test
