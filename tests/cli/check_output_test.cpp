// The findings as `check` prints them, written as they come, against the
// text line and the JSON library's printing of the same findings: byte for
// byte, escapes and indentation included.
#include "cli/check_output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/cp1251.h"

namespace ats::cli {
namespace {

using nlohmann::ordered_json;

// Builds the expected text without the writer. A text line reads level, kind, then a section and a
// key where present, so key "k" in section "S" gives "S/k" before the colon. Section and key go
// through cp1251::ToUtf8, while the message is put out as it is.
std::string printedByTheLibrary(const std::vector<ConfigurationFinding>& findings, bool json) {
    std::ostringstream out;
    if (!json) {
        for (const ConfigurationFinding& f : findings) {
            std::string line =
                std::string(FindingLevelName(f.level)) + ' ' + std::string(FindingKindName(f.kind));
            // An empty section leaves out its space too, but a key is left out only when it is
            // absent: a key that is present and empty still prints its slash.
            if (!f.section.empty()) line += ' ' + cp1251::ToUtf8(f.section);
            if (f.key) line += '/' + cp1251::ToUtf8(*f.key);
            out << line << ": " << f.message << '\n';
        }
        return out.str();
    }
    // Starting from array() makes an empty list print as [], where a default-constructed value
    // would print null.
    ordered_json all = ordered_json::array();
    for (const ConfigurationFinding& f : findings)
        all.push_back(ordered_json{
            {"level", FindingLevelName(f.level)},
            {"kind", FindingKindName(f.kind)},
            {"section", cp1251::ToUtf8(f.section)},
            {"key", f.key ? ordered_json(cp1251::ToUtf8(*f.key)) : ordered_json(nullptr)},
            {"message", f.message}});
    out << all.dump(2) << '\n';
    return out.str();
}

std::string streamed(const std::vector<ConfigurationFinding>& findings, bool json) {
    std::ostringstream out;
    FindingWriter writer(out, json);
    for (const ConfigurationFinding& f : findings) writer.write(f);
    // The text is taken only after finish(), so the comparison covers the closing output too. With
    // no findings, finish() is the only call the writer gets.
    writer.finish();
    return out.str();
}

ConfigurationFinding finding(FindingLevel level, FindingKind kind, std::string section,
                             std::optional<std::string> key, std::string message) {
    ConfigurationFinding f;
    f.level = level;
    f.kind = kind;
    f.section = std::move(section);
    f.key = std::move(key);
    f.message = std::move(message);
    return f;
}

TEST(FindingOutput, StreamedTextIsTheLibrarysPrinting) {
    std::string everyByte;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    // A message in UTF-8 with every character below 0x80 and Cyrillic.
    std::string message = cp1251::ToUtf8(everyByte);
    // More than the writer's buffer holds, with escapes on both sides of its edge.
    std::string long_(200000, '1');
    // Puts quotes at 0, 65535, 131070 and 196605. In JSON each takes two characters, so the text
    // after it shifts by one more.
    for (std::size_t i = 0; i < long_.size(); i += 65535) long_[i] = '"';

    struct Case {
        const char* name;
        std::vector<ConfigurationFinding> findings;
    } cases[] = {
        {"no findings", {}},
        {"one of each level, with and without a key and a section",
         {finding(FindingLevel::Error, FindingKind::DroppedKey, "Incoming_1", "Junk",
                  "Ключ не читается"),
          finding(FindingLevel::Warning, FindingKind::NotAConfiguration, "", std::nullopt,
                  "В тексте нет ни одного заголовка секции"),
          finding(FindingLevel::Warning, FindingKind::ShortTable, "Outgoing_1", std::nullopt,
                  "Строк масок 1")}},
        {"every byte in the section and the key, every character in the message",
         {finding(FindingLevel::Error, FindingKind::DroppedKey, everyByte.substr(1), everyByte,
                  message)}},
        {"texts longer than the buffer",
         {finding(FindingLevel::Warning, FindingKind::NonCanonicalMask, long_, long_,
                  "Строка маски «" + long_ + "»"),
          finding(FindingLevel::Error, FindingKind::DroppedMask, "S", "k", long_)}},
    };
    // Each case runs in both forms. EXPECT_EQ lets the rest go on after a mismatch, and the name
    // tells which one failed.
    for (const Case& c : cases)
        for (const bool json : {false, true})
            EXPECT_EQ(streamed(c.findings, json), printedByTheLibrary(c.findings, json))
                << c.name << (json ? ", JSON" : ", text");
}

}  // namespace
}  // namespace ats::cli
