#pragma once

#include <string>

// The operating system's error texts in the interface's language. The
// program's messages are Russian; the C library's strerror speaks whatever
// locale the process got, usually English, so the texts live here, in one
// table that the file commands and the registration commands share.
namespace ats {

/// The Russian text (UTF-8) of an errno value, without a full stop:
/// ENOSPC gives "На устройстве не осталось свободного места". A value
/// without a text of its own gives "Системная ошибка N".
std::string ErrnoText(int err);

/// The Russian system text (UTF-8) of a Windows error code, as that system
/// spells it, full stop included: 5 gives "Отказано в доступе." The registry
/// commands report their failures in these codes. A code without a text of
/// its own gives "Неизвестная ошибка."
std::string WindowsErrorText(int code);

}  // namespace ats
