/*
 * Turns an errno value into a Russian message by searching a constant table, falling back to a
 * generic text that carries the number.
 */
#include "config/system_text.h"

#include <cerrno>
#include <string_view>

namespace ats {
namespace {

// One table entry. The view points at a string literal, which lives as long as the program, so the
// table owns no memory. Entries use the errno macros because their numeric values differ between
// platforms.
struct ErrnoRow {
    int err;
    std::string_view text;
};

// The texts the Russian C library gives for these values.
constexpr ErrnoRow kErrnoTexts[] = {
    {EPERM, "Операция не позволена"},
    {ENOENT, "Нет такого файла или каталога"},
    {EINTR, "Прерван системный вызов"},
    {EIO, "Ошибка ввода/вывода"},
    {ENXIO, "Нет такого устройства или адреса"},
    {EBADF, "Неправильный дескриптор файла"},
    {EAGAIN, "Ресурс временно недоступен"},
    {ENOMEM, "Невозможно выделить память"},
    {EACCES, "Отказано в доступе"},
    {EBUSY, "Устройство или ресурс занято"},
    {EEXIST, "Файл существует"},
    {EXDEV, "Неверная ссылка между устройствами"},
    {ENODEV, "Нет такого устройства"},
    {ENOTDIR, "Это не каталог"},
    {EISDIR, "Это каталог"},
    {EINVAL, "Недопустимый аргумент"},
    {ENFILE, "Слишком много открытых файлов в системе"},
    {EMFILE, "Слишком много открытых файлов"},
    {ETXTBSY, "Текстовый файл занят"},
    {EFBIG, "Файл слишком велик"},
    {ENOSPC, "На устройстве не осталось свободного места"},
    {ESPIPE, "Недопустимое смещение"},
    {EROFS, "Файловая система доступна только для чтения"},
    {EMLINK, "Слишком много ссылок"},
    {EPIPE, "Обрыв канала"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {ENOTEMPTY, "Каталог не пуст"},
    {ELOOP, "Слишком много уровней символических ссылок"},
    {EDQUOT, "Превышена дисковая квота"},
    {ESTALE, "Устаревший дескриптор файла"},
    {ETIMEDOUT, "Время ожидания соединения истекло"},
    {ECONNREFUSED, "В соединении отказано"},
    {ECONNRESET, "Соединение разорвано другой стороной"},
    {ENOTCONN, "Конечная точка передачи не подсоединена"},
    {EHOSTDOWN, "Узел недоступен"},
    {EHOSTUNREACH, "Нет маршрута до узла"},
    {ENETDOWN, "Сеть не работает"},
    {ENETUNREACH, "Сеть недоступна"},
    {EOPNOTSUPP, "Операция не поддерживается"},
    {ECANCELED, "Операция отменена"},
};

}  // namespace

// Scans the table from the top and copies the first match into a new string, so the caller owns
// the result. The order of rows matters only if two macros share a value, in which case the upper
// row wins.
std::string ErrnoText(int err) {
    for (const ErrnoRow& row : kErrnoTexts)
        if (row.err == err) return std::string(row.text);
    // Zero and negative values have no row either and end here, so 0 gives "Системная ошибка 0".
    return "Системная ошибка " + std::to_string(err);
}

}  // namespace ats
