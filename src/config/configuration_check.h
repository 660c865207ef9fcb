#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration_io.h"
#include "config/ini_document.h"

// What a configuration text holds that the program would not read, would
// lose on the next save, or would change once it is shown or edited.
namespace ats {

enum class FindingLevel {
    Error,    ///< a save loses something the text holds
    Warning,  ///< the text reads, but not quite as it looks
};

enum class FindingKind {
    LostOnSave,         ///< a blank (or end-marker) name: the writer stops there
    DroppedKey,         ///< a key of a direction section that is not read, erased on save
    DroppedMask,        ///< a Masks_j key that reading does not take
    UnreadSection,      ///< an Incoming_k / Outgoing_k section that reading never reaches
    ShortTable,         ///< an outgoing direction with fewer mask lines than incoming directions
    NonCanonicalMask,   ///< a mask line that parse-then-format does not give back unchanged
    DuplicateName,      ///< two directions of one table with equal names (case-insensitive)
    CountMismatch,      ///< [Common] counts differ from the directions read
    NotAConfiguration,  ///< a NUL byte, or no section header at all
    RewrittenNumber,    ///< a number or flag that reads as its default: a save writes another value
    OutOfRange,         ///< a number that reads, outside the range its key allows
    Comments,           ///< comment lines: the format keeps none, a save drops them
};

/// The table of the direction a finding concerns, for going to it.
enum class FindingTable { None, Incoming, Outgoing };

struct ConfigurationFinding {
    FindingLevel level = FindingLevel::Warning;
    FindingKind kind = FindingKind::NotAConfiguration;
    std::string section;             ///< as written in the file (CP1251); empty for the whole text
    std::optional<std::string> key;  ///< as written in the file (CP1251), when one line is meant
    std::string message;             ///< Russian, UTF-8
    FindingTable table = FindingTable::None;  ///< the direction read from `section`, if any
    int slot = 0;                             ///< its slot (from 1); 0 when none
};

/// "error", "warning".
std::string_view FindingLevelName(FindingLevel level);
/// "lost-on-save", "dropped-key", ... as the tool prints them.
std::string_view FindingKindName(FindingKind kind);

/// False for a non-empty text that holds a NUL byte or no section header
/// (the parser's rule); true otherwise, the empty text included.
bool LooksLikeConfiguration(std::string_view bytes);

/// LooksLikeConfiguration of a file's whole content, read in pieces. Throws
/// FileError when the file cannot be read.
bool FileLooksLikeConfiguration(const std::filesystem::path& path);

/// The not-a-configuration finding of a file, naming where its first NUL
/// byte is, or nothing when the file looks like a configuration. Reads it in
/// pieces; throws FileError when it cannot be read.
std::optional<ConfigurationFinding> FileNotAConfiguration(const std::filesystem::path& path);

/// LooksLikeConfiguration over a text given in pieces (a file as it is read),
/// holding no more of it than the line in progress.
class ConfigurationSniffer {
public:
    /// The next piece of the text.
    void feed(std::string_view piece);
    /// The answer for all pieces fed so far.
    bool looksLikeConfiguration() const;

private:
    /// Appends to the line in progress what decides whether it is a header.
    std::string_view keepEnds(std::string_view more);
    std::string line_;  ///< the line in progress (its ends), while no header was seen
    bool empty_ = true;
    bool nul_ = false;
    bool header_ = false;
};

/// Receives findings one at a time, in file order.
using FindingSink = std::function<void(ConfigurationFinding&& finding)>;

/// The findings of a configuration text in file order: not-a-configuration
/// first, then those of `CheckConfiguration` of the parsed text.
std::vector<ConfigurationFinding> CheckConfigurationText(std::string_view bytes);

/// The findings of a parsed document in file order (by section, then by
/// line; a finding about a whole section before those about its lines),
/// after the one about the text's comment lines, when it had any. The
/// document is read with ReadConfiguration into tables of the check's own,
/// and what was read is compared with what the document holds.
std::vector<ConfigurationFinding> CheckConfiguration(const IniDocument& doc);

/// As CheckConfiguration, each finding handed to `sink` as soon as its place
/// in file order is reached: a text with a million findings never holds them.
void CheckConfiguration(const IniDocument& doc, const FindingSink& sink);

/// As CheckConfiguration(doc, sink), the document read into `config`, which
/// then holds what ReadConfiguration(doc, ...) gives, and those counts
/// returned: a save of what was checked need not read it again.
DirectionCounts CheckConfiguration(const IniDocument& doc, const FindingSink& sink,
                                   TransitConfiguration& config);
/// As CheckConfigurationText, each finding handed to `sink` in order.
void CheckConfigurationText(std::string_view bytes, const FindingSink& sink);
/// As CheckConfigurationText of the file's content, the file read into the
/// document without a second copy. Throws FileError when it cannot be read.
void CheckConfigurationFile(const std::filesystem::path& path, const FindingSink& sink);

/// True when a finding is of the error level: a save would lose something.
bool HasErrorFindings(const std::vector<ConfigurationFinding>& findings);

}  // namespace ats
