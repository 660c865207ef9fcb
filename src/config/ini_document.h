#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ats {

/// An INI text in memory: ordered sections of lines, normally "key=value".
/// Section names and keys compare case-insensitively (CP1251 upper case);
/// where names repeat, lookups find the last section and the last line.
/// Every lookup is a hash probe: no operation scans a section or the document.
class IniDocument {
public:
    /// An empty document tied to no file.
    IniDocument();
    /// A document tied to the file (a system path): when that file exists its text
    /// is parsed, otherwise the document starts empty. Throws std::runtime_error
    /// with the system's message when the file exists but cannot be read.
    explicit IniDocument(std::filesystem::path fileName);
    ~IniDocument();
    IniDocument(IniDocument&&) noexcept;
    IniDocument& operator=(IniDocument&&) noexcept;
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    /// Empties the document and parses `text` into it (line ends CR LF, LF or
    /// CR; a NUL byte ends the text; lines before the first section dropped).
    void parse(std::string_view text);

    /// The text: per section "[name]", its lines, one empty line; every line
    /// followed by CR LF.
    std::string produce() const;

    /// True when a section of that name exists and holds at least one line.
    bool sectionExists(std::string_view section) const;
    /// True when the section holds a line with that key.
    bool keyExists(std::string_view section, std::string_view key) const;
    /// Sets `value` to the key's value and returns true, or returns false when
    /// the section or key is missing. The view is valid until the next change.
    bool findValue(std::string_view section, std::string_view key, std::string_view& value) const;

    std::string readText(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    bool readFlag(std::string_view section, std::string_view key, bool defaultValue) const;

    /// Replaces the line of that key with key "=" value, or appends it to the
    /// section; a missing section is appended at the end of the document.
    void writeText(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    void writeFlag(std::string_view section, std::string_view key, bool value);

    /// Removes the (last) section of that name with all its lines.
    void eraseSection(std::string_view section);

    /// The values (text after the first "=", empty for a line without one) of
    /// all lines of the section, in order, whatever their keys.
    std::vector<std::string> sectionValues(std::string_view section) const;

    /// Names of the live sections in document order.
    std::vector<std::string> sectionNames() const;

    /// The file the document is tied to, empty when none.
    const std::filesystem::path& fileName() const;

    /// Writes `produce()` to the tied file, replacing it atomically: a failed
    /// save leaves the previous file whole. Throws std::runtime_error.
    void save() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ats
