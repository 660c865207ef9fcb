/*
 * Keeps one file for a running process in a Recovery folder and later finds the files whose
 * process is gone. The process id is part of the file name, so the scan tells whose a copy is
 * without opening it; only the read looks at the contents. Writer and reader must agree on one
 * layout: the magic line, "db" or "file", the name's length in bytes, the name, then the text up
 * to the end of the file.
 */
#include "app/recovery.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

#include "config/file_io.h"
#include "platform/app_paths.h"

namespace ats::gui {
namespace {

constexpr std::string_view kMagic = "ATSPELLAR-RECOVERY 1\n";
constexpr std::string_view kPrefix = "atspellar-";
constexpr std::string_view kSuffix = ".recovery";

// The process a copy's name belongs to; nothing for a name of another kind.
std::optional<pid_t> ownerOf(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return std::nullopt;
    // "atspellar-412.recovery" leaves "412". The view points into `name`, so it must not outlive
    // it.
    const std::string_view digits(name.data() + kPrefix.size(),
                                  name.size() - kPrefix.size() - kSuffix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The number must reach the suffix: "12x" stops early and is refused. Zero and negative
    // numbers are refused too, because kill() takes them as process groups.
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::filesystem::path RecoveryFolder(const std::filesystem::path& programFolder) {
    const std::filesystem::path state = UserStateFolder(CurrentPlacementFacts(programFolder));
    return (state.empty() ? programFolder : state) / "Recovery";
}

std::filesystem::path OwnRecoveryFile(const std::filesystem::path& folder) {
    return folder / (std::string(kPrefix) + std::to_string(::getpid()) + std::string(kSuffix));
}

void WriteRecoveryCopy(const std::filesystem::path& file, const RecoveryCopy& copy) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    // The length goes before the name, so a name that holds a line end still reads back whole. For
    // "a.ini" the head after the magic is "file", "5" and "a.ini", each on its own line.
    const std::string head = std::string(kMagic) + (copy.fromDatabase ? "db\n" : "file\n") +
                             std::to_string(copy.name.size()) + "\n" + copy.name + "\n";
    const std::string_view pieces[] = {head, copy.text};
    SaveFile(file, pieces);
}

std::optional<RecoveryCopy> ReadRecoveryCopy(const std::filesystem::path& file) {
    std::string all;
    try {
        all = ReadWholeFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string_view rest(all);
    if (!rest.starts_with(kMagic)) return std::nullopt;
    rest.remove_prefix(kMagic.size());
    RecoveryCopy copy;
    if (rest.starts_with("db\n")) {
        copy.fromDatabase = true;
        rest.remove_prefix(3);
    } else if (rest.starts_with("file\n")) {
        rest.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const std::size_t eol = rest.find('\n');
    std::size_t length = 0;
    if (eol == std::string_view::npos) return std::nullopt;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + eol, length);
    // An empty line or trailing characters after the digits mean the file is not a copy.
    if (ec != std::errc() || end != rest.data() + eol) return std::nullopt;
    rest.remove_prefix(eol + 1);
    if (rest.size() < length + 1 || rest[length] != '\n') return std::nullopt;
    copy.name = std::string(rest.substr(0, length));
    rest.remove_prefix(length + 1);
    copy.text = std::string(rest);
    return copy;
}

std::vector<std::filesystem::path> LeftRecoveryCopies(const std::filesystem::path& folder) {
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
    std::error_code ec;
    // A folder that cannot be opened sets `ec` and gives an empty range, so the result is an empty
    // list and not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::optional<pid_t> pid = ownerOf(entry.path());
        if (!pid || !entry.is_regular_file(ec)) continue;
        // A window still running keeps its own copy; only the gone ones are left.
        if (*pid == ::getpid() || ::kill(*pid, 0) == 0 || errno == EPERM) continue;
        found.emplace_back(entry.last_write_time(ec), entry.path());
    }
    // Pairs compare by time first; the path decides between equal times.
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> copies;
    for (auto& f : found) copies.push_back(std::move(f.second));
    return copies;
}

}  // namespace ats::gui
