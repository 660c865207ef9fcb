#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/file_io.h"

namespace ats {

/// True when a line, already trimmed, is a section header "[name]": the rule
/// by which parsing starts a section.
bool IsSectionHeader(std::string_view trimmedLine);

/// One line of a section as parsed: "key=value" (key and value trimmed), or a
/// line without "=" kept whole in `text`. `key` and `value` stay valid until
/// the document changes, `text` only while the visit that handed it out runs.
struct IniLine {
    std::string_view text;  ///< the whole stored line
    std::string_view key;   ///< empty when `hasKey` is false
    std::string_view value;
    bool hasKey = false;
};

/// The lines of one section, "key=value" each, gathered for
/// IniDocument::replaceSection: a section written as a whole is handed over
/// in one piece instead of line by line. Reusable after clear().
class IniSectionLines {
public:
    void clear();
    /// Appends the line key "=" value, both as they are.
    void add(std::string_view key, std::string_view value);
    /// Appends the line key "=" value in decimal digits ("-" before a negative one).
    void addInteger(std::string_view key, std::int32_t value);
    /// Appends stem j "=" line j for each line of `text` under the line rules
    /// of splitLines, j from 1 in decimal digits; returns the number of lines.
    int addNumberedLines(std::string_view stem, std::string_view text);
    std::size_t size() const { return lengths_.size(); }
    /// The lines as `produce` writes them, each followed by CR LF.
    std::string_view text() const { return text_; }

private:
    friend class IniDocument;
    std::string text_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths_;  // of each key and value
    // Parsing text_ gives back exactly these lines: no line end, NUL or "="
    // inside a key, no blanks at the ends that parsing would trim, no line
    // that would read as a comment or a section header.
    bool reparses_ = true;
};

/// An INI text in memory: ordered sections of lines, normally "key=value".
/// Section names and keys compare case-insensitively (CP1251 upper case);
/// where names repeat, lookups find the last section and the last line.
/// Finding a section is a hash probe. The parsed text is kept as one block of
/// bytes: a section stays text there until a key of it is looked up or
/// written, which takes it apart and indexes its keys once; from then on
/// every lookup in it is a hash probe too. So even lookups change the
/// document's inner state: one document is never used by two threads at once.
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
    /// As parse(other.produce()), without holding the produced text twice.
    void parseTextOf(const IniDocument& other);

    /// The text: per section "[name]", its lines, one empty line; every line
    /// followed by CR LF.
    std::string produce() const;

    /// The lines of the parsed text skipped as comments (";" first after the
    /// blanks), wherever they stood. The document keeps none of them: what
    /// it produces holds none, and neither does a document parsed from that.
    std::size_t commentLines() const;
    /// commentLines() is 0 from now on: for a document made to be written
    /// over the file it was read from, which then holds none.
    void forgetCommentLines();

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

    /// As eraseSection(section) followed by writeText(section, key, value) for
    /// each of `lines` in order, whose keys must differ from each other (a
    /// repeated key stays a line of its own, lookups finding the last). When
    /// the section already holds exactly these lines as the text it was
    /// parsed from, that text is kept and only moved to the end.
    void replaceSection(std::string_view section, const IniSectionLines& lines);
    /// As replaceSection(section, lines), taking over a long text of `lines`
    /// instead of copying it; `lines` is then left to be cleared.
    void replaceSection(std::string_view section, IniSectionLines&& lines);

    /// The values (text after the first "=", empty for a line without one) of
    /// all lines of the section, in order, whatever their keys.
    std::vector<std::string> sectionValues(std::string_view section) const;

    /// Names of the live sections in document order.
    std::vector<std::string> sectionNames() const;

    /// Calls `visit` with the name of every live section in document order,
    /// as sectionNames() gives them, without gathering them, and whether the
    /// section holds a line (as forEachSection would show).
    void forEachSectionName(
        const std::function<void(std::string_view name, bool holdsLines)>& visit) const;

    /// Calls `visit` for every live section in document order with its name
    /// as written and every line it holds, repeated keys and lines without
    /// "=" included. The views are valid during the call only.
    void forEachSection(const std::function<void(std::string_view name,
                                                 const std::vector<IniLine>& lines)>& visit) const;

    /// Calls `visit` for every line of the (last) section of that name, as
    /// forEachSection shows it; false when there is no such section.
    bool forEachLine(std::string_view section,
                     const std::function<void(const IniLine& line)>& visit) const;

    /// The file the document is tied to, empty when none.
    const std::filesystem::path& fileName() const;

    /// Writes `produce()` to the tied file, replacing it atomically: a failed
    /// save leaves the previous file whole. Throws std::runtime_error.
    void save() const;

    /// As save(), with what `tail` makes written after the document's text,
    /// as it is made: text that is never held by the document.
    void save(const ContentProducer& tail) const;

private:
    void replaceSection(std::string_view section, const IniSectionLines& lines,
                        std::string* movable);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ats
