#include "registration/win_error.h"

#include <cerrno>
#include <string_view>

#include "config/cp1251.h"

namespace ats::registration {

namespace {

struct MessageText {
    int code;
    std::string_view utf8;
};

// Spelled as the Russian system shows them, full stops included; the caller
// gets them trimmed like the original did.
constexpr MessageText kMessages[] = {
    {0, "Операция успешно завершена."},
    {1, "Неверная функция."},
    {2, "Не удается найти указанный файл."},
    {3, "Системе не удается найти указанный путь."},
    {4, "Системе не удается открыть файл."},
    {5, "Отказано в доступе."},
    {6, "Неверный дескриптор."},
    {8, "Недостаточно памяти для обработки команды."},
    {17, "Системе не удается переместить файл на другой диск."},
    {19, "Носитель защищен от записи."},
    {32,
     "Процесс не может получить доступ к файлу, так как этот файл занят другим "
     "процессом."},
    {53, "Не найден сетевой путь."},
    {67, "Не найдено сетевое имя."},
    {80, "Файл существует."},
    {87, "Параметр задан неверно."},
    {112, "Недостаточно места на диске."},
    {123, "Синтаксическая ошибка в имени файла, имени папки или метке тома."},
    {206, "Имя файла или его расширение имеет слишком большую длину."},
    {1117, "Запрос не был выполнен из-за ошибки ввода/вывода на устройстве."},
};

constexpr std::string_view kUnknown = "Неизвестная ошибка.";

}  // namespace

std::string SystemErrorMessage(int code) {
    std::string_view text = kUnknown;
    for (const auto& m : kMessages) {
        if (m.code == code) {
            text = m.utf8;
            break;
        }
    }
    std::string result = cp1251::fromUtf8(text);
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
        case EISDIR:
        case ETXTBSY:
            return win_error::kAccessDenied;
        case ENOENT:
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
        default:
            return win_error::kIoDevice;
    }
}

}  // namespace ats::registration
