/*
 * Checks the message of a store and gathers who makes it. NoteOfThisProcess asks the system for
 * the user and host names and passes each through StorableSystemName, so a name that cannot be
 * recorded becomes nothing instead of an error. The message is taken as given: StoreMessageProblem
 * has to be asked separately.
 */
#include "db/store_note.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <vector>

#include "config/cp1251.h"

namespace ats::db {

namespace {

// The columns of the user and the computer.
constexpr std::size_t kMaxSystemNameLength = 255;

// The entry's strings lie in the local buffer, so the name is copied out before returning. A user
// id without an account is no error to the call, only a null result, hence the pointer check.
std::optional<std::string> userName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return std::nullopt;
    return std::string(found->pw_name);
}

std::optional<std::string> hostName() {
    // Zeroed and offered one byte short, so that a cut name still ends in a zero.
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

std::optional<std::string> StoreMessageProblem(std::string_view message) {
    if (message.size() > kMaxStoreMessageLength)
        return "Комментарий к сохранению длиннее " + std::to_string(kMaxStoreMessageLength) +
               " символов (" + std::to_string(message.size()) +
               "): столько не вмещает поле комментария в БД";
    // Unsigned, because Cyrillic bytes from 0x80 up are negative in a signed char and would pass
    // for control characters.
    for (unsigned char c : message)
        if (c < ' ' || c == 0x7F)
            return "Комментарий к сохранению содержит управляющий символ (код " +
                   std::to_string(c) + "): комментарий пишется одной строкой";
    return std::nullopt;
}

std::optional<std::string> StorableSystemName(std::string_view systemBytes) {
    if (systemBytes.empty()) return std::nullopt;
    std::string name;
    try {
        name = cp1251::FromUtf8(systemBytes);
    } catch (const cp1251::Unrepresentable&) {
        return std::nullopt;
    }
    // Measured after the conversion: 200 Cyrillic letters are 400 bytes in UTF-8 but 200 here, and
    // fit.
    if (name.size() > kMaxSystemNameLength) return std::nullopt;
    return name;
}

StoreNote NoteOfThisProcess(std::string message) {
    StoreNote note;
    note.message = std::move(message);
    if (const auto user = userName()) note.osUser = StorableSystemName(*user);
    if (const auto host = hostName()) note.computer = StorableSystemName(*host);
    return note;
}

namespace detail {

std::string UtcTimestampNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::array<char, 32> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(buffer.data(), n);
}

}  // namespace detail

}  // namespace ats::db
