/*
 * Finds one value in INI text by a single forward pass over its lines, with no document built in
 * memory. The file variant loads the bytes and hands them to the text variant, so one set of
 * matching rules serves both. A header line switches the in-section state, and key lines are
 * compared only while that state is on. A value found after "=" and the default go through the
 * same length cut.
 */
#include "platform/private_profile.h"

#include <fstream>
#include <iterator>

#include "config/cp1251.h"
#include "config/text_util.h"

namespace ats {

namespace {

std::string cut(std::string_view value) {
    return std::string(value.substr(0, kPrivateProfileMaxValue));
}

std::string_view unquote(std::string_view value) {
    // The size check keeps a lone quote from serving as both opening and closing quote: a value of
    // one " stays as it is, while "" becomes empty.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The section name of a "[name]" line, or false when the line opens no section.
bool sectionName(std::string_view line, std::string_view& name) {
    if (line.empty() || line.front() != '[') return false;
    // Searching from the right lets a name hold brackets: "[a]b]" names the section "a]b". Text
    // after the last bracket is ignored.
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return false;
    name = TrimView(line.substr(1, close - 1));
    return true;
}

}  // namespace

std::string ReadPrivateProfileStringFromText(std::string_view text, std::string_view section,
                                             std::string_view key, std::string_view defaultValue) {
    const std::string_view wantedSection = TrimView(section);
    const std::string_view wantedKey = TrimView(key);
    bool inSection = false;
    bool sectionSeen = false;
    for (std::string_view raw : SplitLines(text)) {
        const std::string_view line = TrimView(raw);
        std::string_view name;
        if (sectionName(line, name)) {
            // Only the first section of that name counts: leaving it ends the search.
            if (sectionSeen) break;
            inSection = cp1251::EqualsNoCase(name, wantedSection);
            sectionSeen = inSection;
            continue;
        }
        if (!inSection || line.empty()) continue;
        const std::size_t eq = line.find('=');
        const std::string_view lineKey =
            TrimView(eq == std::string_view::npos ? line : line.substr(0, eq));
        if (!cp1251::EqualsNoCase(lineKey, wantedKey)) continue;
        // A bare key counts as found, so the result is empty and the default is not used.
        if (eq == std::string_view::npos) return {};
        // The cut comes last, so the closing quote of an overlong value is still seen and the
        // enclosing quotes do not use up the limit.
        return cut(unquote(TrimView(line.substr(eq + 1))));
    }
    return cut(defaultValue);
}

std::string ReadPrivateProfileString(const std::filesystem::path& file, std::string_view section,
                                     std::string_view key, std::string_view defaultValue) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return cut(defaultValue);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return cut(defaultValue);
    return ReadPrivateProfileStringFromText(text, section, key, defaultValue);
}

}  // namespace ats
