/*
 * Turns sections of the settings file into plain structures and back, converting between the
 * CP1251 bytes of the file and the UTF-8 text its callers use. The history, recent-file and window
 * functions work through an IniDocument built anew in each call, while the startup, timeout, log
 * and registry readers fetch a single key by the private-profile rules. Each writer that stores
 * values erases its section, writes it again from the start and ends with save(). The functions
 * share no state but the file itself, so a load after a save sees what the save left there.
 */
#include "settings/app_settings.h"

#include <algorithm>
#include <optional>

#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/ini_document.h"
#include "config/text_util.h"
#include "platform/private_profile.h"

namespace ats::settings {
namespace {

constexpr const char* kDbHistory = "DBHistory";
constexpr const char* kRecentFiles = "RecentFiles";
constexpr const char* kWindow = "Window";

std::string numbered(const char* stem, std::size_t n) {
    return stem + std::to_string(n);
}

// The file holds CP1251 text while the names it keeps are the system's: a
// name CP1251 cannot hold is left out rather than written damaged.
std::optional<std::string> storable(std::string_view systemName) {
    if (!cp1251::Representable(systemName)) return std::nullopt;
    return cp1251::FromUtf8(systemName);
}

}  // namespace

DbHistory LoadDbHistory(const std::filesystem::path& settingsFile) {
    const IniDocument doc(settingsFile);
    DbHistory h;
    std::string_view value;
    // A present but empty key is skipped without ending the loop: DB1=a, DB2=, DB3=b gives a and
    // b, whereas with no DB2 key at all only a is read.
    for (std::size_t n = 1; doc.findValue(kDbHistory, numbered("DB", n), value); ++n)
        if (!value.empty()) h.list.push_back(cp1251::ToUtf8(value));
    h.text = cp1251::ToUtf8(doc.readText(kDbHistory, "DB0", ""));
    h.user = cp1251::ToUtf8(doc.readText(kDbHistory, "DBUser", ""));
    return h;
}

void SaveDbHistory(const std::filesystem::path& settingsFile, const DbHistory& history) {
    IniDocument doc(settingsFile);
    // Erasing first keeps old numbers from surviving a shorter list: if five entries became two,
    // DB3 to DB5 would otherwise be read back as history.
    doc.eraseSection(kDbHistory);
    // The user and the text have fixed keys, so one that cannot be stored becomes an empty value
    // here, unlike a list entry, which is skipped.
    doc.writeText(kDbHistory, "DBUser", storable(history.user).value_or(""));
    doc.writeText(kDbHistory, "DB0", storable(history.text).value_or(""));
    std::size_t n = 0;
    for (const std::string& entry : history.list)
        if (const auto value = storable(entry))
            doc.writeText(kDbHistory, numbered("DB", ++n), *value);
    doc.save();
}

std::vector<std::string> LoadRecentFiles(const std::filesystem::path& settingsFile) {
    const IniDocument doc(settingsFile);
    std::vector<std::string> files;
    std::string_view value;
    for (std::size_t n = 0; doc.findValue(kRecentFiles, numbered("File", n), value); ++n)
        if (!value.empty()) files.push_back(cp1251::ToUtf8(value));
    // AddRecentFile appends the newest at the end, so the order is turned round for display.
    std::reverse(files.begin(), files.end());
    return files;
}

bool AddRecentFile(const std::filesystem::path& settingsFile, std::string_view path) {
    // Tested before the document is opened, so a refused path leaves the file untouched.
    const std::optional<std::string> stored = storable(path);
    if (!stored) return false;
    const std::string& name = *stored;
    IniDocument doc(settingsFile);
    std::vector<std::string> values = doc.sectionValues(kRecentFiles);
    // The front is the oldest entry. This runs before the search for a duplicate: with 20 values,
    // adding one that is already in the middle drops the oldest and the duplicate and leaves 19.
    if (values.size() >= kMaxRecentFiles) values.erase(values.begin());
    const auto same = std::find_if(values.begin(), values.end(), [&](const std::string& v) {
        return cp1251::EqualsNoCase(v, name);
    });
    if (same != values.end()) values.erase(same);
    values.push_back(name);
    doc.eraseSection(kRecentFiles);
    for (std::size_t i = 0; i < values.size(); ++i)
        doc.writeText(kRecentFiles, numbered("File", i), values[i]);
    doc.save();
    return true;
}

void ClearRecentFiles(const std::filesystem::path& settingsFile) {
    IniDocument doc(settingsFile);
    doc.eraseSection(kRecentFiles);
    doc.save();
}

WindowPlaces LoadWindowPlaces(const std::filesystem::path& settingsFile) {
    WindowPlaces places;
    if (!FileExists(settingsFile)) return places;
    const IniDocument doc(settingsFile);
    places.geometry = doc.readText(kWindow, "Geometry", "");
    places.state = doc.readText(kWindow, "State", "");
    places.page = doc.readInteger(kWindow, "Page", -1);
    places.folder = cp1251::ToUtf8(doc.readText(kWindow, "Folder", ""));
    places.screen = cp1251::ToUtf8(doc.readText(kWindow, "Screen", ""));
    return places;
}

void SaveWindowPlaces(const std::filesystem::path& settingsFile, const WindowPlaces& places) {
    IniDocument doc(settingsFile);
    // A folder or screen skipped below must not leave its previous value behind, which the erase
    // ensures.
    doc.eraseSection(kWindow);
    doc.writeText(kWindow, "Geometry", places.geometry);
    doc.writeText(kWindow, "State", places.state);
    doc.writeText(kWindow, "Page", std::to_string(places.page));
    if (const auto folder = storable(places.folder)) doc.writeText(kWindow, "Folder", *folder);
    if (const auto screen = storable(places.screen); screen && !screen->empty())
        doc.writeText(kWindow, "Screen", *screen);
    doc.save();
}

std::string ReadStartupFile(const std::filesystem::path& settingsFile) {
    if (!FileExists(settingsFile)) return {};
    return cp1251::ToUtf8(ReadPrivateProfileString(settingsFile, "Initialization", "ATSFile", ""));
}

int ReadConnectTimeout(const std::filesystem::path& settingsFile) {
    if (!FileExists(settingsFile)) return kDefaultConnectTimeout;
    const auto seconds =
        ParseInt32(ReadPrivateProfileString(settingsFile, "Database", "ConnectTimeout", ""));
    // Text that is no number, zero and negatives all fall back to the default: "30" gives 30, "0"
    // and "-5" give kDefaultConnectTimeout.
    return seconds && *seconds > 0 ? *seconds : kDefaultConnectTimeout;
}

int ReadCallTimeout(const std::filesystem::path& settingsFile) {
    if (!FileExists(settingsFile)) return kDefaultCallTimeout;
    const auto seconds =
        ParseInt32(ReadPrivateProfileString(settingsFile, "Database", "CallTimeout", ""));
    return seconds && *seconds > 0 ? *seconds : kDefaultCallTimeout;
}

std::string ReadLogServerSetting(const std::filesystem::path& settingsFile,
                                 std::string_view moduleFileName) {
    if (!cp1251::Representable(moduleFileName)) return {};
    // The value is returned as the file's bytes, without the conversion to UTF-8 that
    // ReadStartupFile makes.
    return ReadPrivateProfileString(settingsFile, "Debug", cp1251::FromUtf8(moduleFileName), "");
}

std::string ReadRegistrySetting(const std::filesystem::path& settingsFile,
                                const std::string& section, const std::string& key) {
    return ReadPrivateProfileString(settingsFile, section, key);
}

}  // namespace ats::settings
