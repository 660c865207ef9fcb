/*
 * Translates errno values into the Windows error codes used by the registration code, and turns
 * such a code into CP1251 message text without trailing blanks, line breaks or full stops.
 */
#include "registration/win_error.h"

#include <cerrno>
#include <string_view>

#include "config/cp1251.h"
#include "config/system_text.h"

namespace ats::registration {

std::string SystemErrorMessage(int code) {
    std::string result = cp1251::FromUtf8(WindowsErrorText(code));
    // Removes any mix of these characters from the end, so "Access is denied.\r\n" becomes "Access
    // is denied". A text made only of them becomes empty.
    while (!result.empty()) {
        char c = result.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '.') break;
        result.pop_back();
    }
    return result;
}

int ErrorCodeFromErrno(int err, bool fileStep) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        // A folder standing where a value file should go is reported as denied access.
        case EISDIR:
        case ETXTBSY:
            return win_error::kAccessDenied;
        case ENOENT:
            // When a folder is being made, ENOENT means that a parent is missing, so the path is
            // named as the problem instead of the file.
            return fileStep ? win_error::kFileNotFound : win_error::kPathNotFound;
        case ENOTDIR:
        case ELOOP:
            return win_error::kPathNotFound;
        case ENOSPC:
        case EDQUOT:
            return win_error::kDiskFull;
        case ENAMETOOLONG:
            return win_error::kFilenameExcedRange;
        case EINVAL:
            return win_error::kInvalidParameter;
        case ENOMEM:
            return win_error::kNotEnoughMemory;
        case EMFILE:
        case ENFILE:
            return win_error::kTooManyOpenFiles;
        case EXDEV:
            return win_error::kNotSameDevice;
        case EEXIST:
            return win_error::kFileExists;
        case EBUSY:
            return win_error::kSharingViolation;
        // A share whose server went away reports these.
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case ETIMEDOUT:
        case ECONNREFUSED:
        case ECONNRESET:
        case ENOTCONN:
        case ESTALE:
            return win_error::kBadNetPath;
        // An errno not listed above still comes back as a general device error, so the failed step
        // is not taken for success.
        default:
            return win_error::kIoDevice;
    }
}

}  // namespace ats::registration
