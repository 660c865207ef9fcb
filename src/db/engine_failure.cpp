/*
 * Turns the status codes of a failed database call, together with a system error number, into one
 * Russian sentence for an administrator. The codes are searched as a set, so the order of the
 * tests decides which meaning wins when a failure carries several. A failure that no test
 * recognises gives no sentence, and the engine's own text then has to stand alone. Where the
 * system error arrived as text, SystemErrorNamedBy recovers the number beforehand, so that the
 * file tests can tell a missing file from missing rights.
 */
#include "db/engine_failure.h"

#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "db/engine_folder.h"

namespace ats::db {

namespace {

bool has(const std::vector<long>& codes, ISC_STATUS code) {
    return std::find(codes.begin(), codes.end(), static_cast<long>(code)) != codes.end();
}

}  // namespace

int SystemErrorNamedBy(std::string_view text) {
    // newlocale(…, "C", …) never fails for the C locale; the texts are the C
    // library's own, as the server's C library printed them.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c == locale_t{}) return 0;
    // The whole text must match: "No such file or directory" gives ENOENT, while the same words
    // with a path added give 0. These are the five numbers that the isc_io_error branch below
    // tells apart.
    for (const int number : {ENOENT, ENOTDIR, EACCES, EPERM, EROFS}) {
        if (text == ::strerror_l(number, c)) return number;
    }
    return 0;
}

std::optional<std::string> EngineFailureSentence(const std::vector<long>& codes, int systemError,
                                                 const EngineFolderChoice* engine) {
    // The most telling code first: a lock failure also carries isc_io_error,
    // and a broken link isc_network_error.
    if (has(codes, isc_login))
        return "Сервер БД не принял вход: неверное имя пользователя или пароль.";
    if (has(codes, isc_already_opened)) {
        // With a null `engine` the general sentence is used. Otherwise a process that found no
        // engine folder explains the lock by that; for the other sources the call yields nothing
        // and the general sentence stands.
        if (engine != nullptr)
            if (auto missing = MissingEngineFolderSentence(*engine)) return missing;
        return "Файл БД занят другой программой, которая открыла его только для себя; "
               "закройте её или подключайтесь к файлу через сервер БД.";
    }
    if (has(codes, isc_lock_conflict) || has(codes, isc_deadlock) ||
        has(codes, isc_update_conflict) || has(codes, isc_lock_timeout) ||
        has(codes, isc_obj_in_use))
        return "Данные в БД в этот момент заняты другим сеансом; повторите попытку позже.";
    // The engine's line that follows names the right and the object.
    if (has(codes, isc_no_priv))
        return "У пользователя БД нет права на это действие; права даёт администратор БД "
               "(GRANT).";
    if (has(codes, isc_shutdown) || has(codes, isc_shutinprog))
        return "БД закрыта администратором и не принимает подключений.";
    if (has(codes, isc_net_lookup_err))
        return "Сервер БД не найден: имя компьютера в строке подключения неизвестно.";
    if (has(codes, isc_net_connect_err) || has(codes, isc_net_connect_listen_err))
        return "Нет соединения с сервером БД: по этому адресу и порту сервер не запущен или "
               "недоступен.";
    if (has(codes, isc_net_read_err) || has(codes, isc_net_write_err) ||
        has(codes, isc_lost_db_connection))
        return "Связь с сервером БД прервалась.";
    // A failure with codes isc_network_error and isc_net_connect_err has already returned above,
    // so this catches what the finer network tests left over.
    if (has(codes, isc_network_error)) return "Нет связи с сервером БД.";
    // An I/O failure with some other system error, such as EIO, matches none of the inner tests
    // and falls through to the last one.
    if (has(codes, isc_io_error)) {
        if (systemError == ENOENT || systemError == ENOTDIR)
            return "Файл БД не найден: проверьте путь в строке подключения.";
        if (systemError == EACCES || systemError == EPERM || systemError == EROFS)
            return "Нет прав на доступ к файлу БД.";
        // A server that named the reason in words of another language.
        if (systemError == 0 && has(codes, isc_io_open_err))
            return "Файл БД не удалось открыть: проверьте путь в строке подключения и права на "
                   "этот файл.";
    }
    if (has(codes, isc_unavailable))
        return "БД недоступна: нет ядра Firebird, которое могло бы её открыть (для файла на "
               "этом компьютере нужен пакет firebird3.0-server-core).";
    return std::nullopt;
}

}  // namespace ats::db
