#pragma once

#include <string>

// The registry layer reports failures as the numeric codes the exchange's
// administrators know from the original platform, with the system's Russian
// texts for them; this is where those codes and texts live.
namespace ats::registration {

namespace win_error {
inline constexpr int kSuccess = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kWriteProtect = 19;
inline constexpr int kSharingViolation = 32;
inline constexpr int kBadNetPath = 53;
inline constexpr int kBadNetName = 67;
inline constexpr int kFileExists = 80;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kDiskFull = 112;
inline constexpr int kInvalidName = 123;
inline constexpr int kFilenameExcedRange = 206;
inline constexpr int kIoDevice = 1117;
}  // namespace win_error

/// The system's text for an error code (the role of FormatMessage with the
/// system message table), as CP1251 bytes, with trailing blanks, line breaks
/// and full stops removed: 2 gives "Не удается найти указанный файл". A code
/// with no text of its own gives a generic "Неизвестная ошибка".
std::string SystemErrorMessage(int code);

/// The error code for a failed system call's errno. `fileStep` tells whether
/// the call worked on the value's file (ENOENT then means 2, file not found)
/// or on a folder of the key path (ENOENT then means 3, path not found).
/// Never 0: an errno of 0 or one without a better match gives 1117, a device
/// I/O failure.
int ErrorCodeFromErrno(int err, bool fileStep);

}  // namespace ats::registration
