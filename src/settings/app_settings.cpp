#include "settings/app_settings.h"

#include <algorithm>

#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/ini_document.h"
#include "log/private_profile.h"

namespace ats::settings {
namespace {

constexpr const char* kDbHistory = "DBHistory";
constexpr const char* kRecentFiles = "RecentFiles";

std::string numbered(const char* stem, std::size_t n) { return stem + std::to_string(n); }

}  // namespace

DbHistory LoadDbHistory(const std::string& settingsFile) {
    const IniDocument doc(settingsFile);
    DbHistory h;
    std::string_view value;
    for (std::size_t n = 1; doc.findValue(kDbHistory, numbered("DB", n), value); ++n)
        if (!value.empty()) h.list.emplace_back(value);
    h.text = doc.readText(kDbHistory, "DB0", "");
    h.user = doc.readText(kDbHistory, "DBUser", "");
    return h;
}

void SaveDbHistory(const std::string& settingsFile, const DbHistory& history) {
    IniDocument doc(settingsFile);
    doc.eraseSection(kDbHistory);
    doc.writeText(kDbHistory, "DBUser", history.user);
    doc.writeText(kDbHistory, "DB0", history.text);
    for (std::size_t i = 0; i < history.list.size(); ++i)
        doc.writeText(kDbHistory, numbered("DB", i + 1), history.list[i]);
    doc.save();
}

std::vector<std::string> LoadRecentFiles(const std::string& settingsFile) {
    const IniDocument doc(settingsFile);
    std::vector<std::string> files;
    std::string_view value;
    for (std::size_t n = 0; doc.findValue(kRecentFiles, numbered("File", n), value); ++n)
        if (!value.empty()) files.emplace_back(value);
    std::reverse(files.begin(), files.end());
    return files;
}

void AddRecentFile(const std::string& settingsFile, const std::string& name) {
    IniDocument doc(settingsFile);
    std::vector<std::string> values = doc.sectionValues(kRecentFiles);
    if (values.size() >= kMaxRecentFiles) values.erase(values.begin());
    const auto same = std::find_if(values.begin(), values.end(), [&](const std::string& v) {
        return cp1251::equalsNoCase(v, name);
    });
    if (same != values.end()) values.erase(same);
    values.push_back(name);
    doc.eraseSection(kRecentFiles);
    for (std::size_t i = 0; i < values.size(); ++i)
        doc.writeText(kRecentFiles, numbered("File", i), values[i]);
    doc.save();
}

void ClearRecentFiles(const std::string& settingsFile) {
    IniDocument doc(settingsFile);
    doc.eraseSection(kRecentFiles);
    doc.save();
}

std::string ReadStartupFile(const std::string& settingsFile) {
    if (!fileExists(settingsFile)) return {};
    return ReadPrivateProfileString(osPath(settingsFile), "Initialization", "ATSFile", "");
}

}  // namespace ats::settings
