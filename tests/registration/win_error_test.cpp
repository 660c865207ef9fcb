/*
 * Checks two table-driven conversions for registration errors: a system error code into its
 * Russian text, and an errno value into such a code. A failed row prints its own inputs.
 */
#include "registration/win_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "config/cp1251.h"

namespace ats::registration {
namespace {

// Expected texts are UTF-8 in the table and are converted to CP1251 before the comparison. The
// last two rows, -7 and 123456, share one fallback text.
TEST(SystemErrorMessageTest, RussianSystemTextWithoutFinalFullStop) {
    struct Case {
        int code;
        const char* utf8;
    } cases[] = {
        {2, "Не удается найти указанный файл"},
        {3, "Системе не удается найти указанный путь"},
        {5, "Отказано в доступе"},
        {53, "Не найден сетевой путь"},
        {87, "Параметр задан неверно"},
        {112, "Недостаточно места на диске"},
        {-7, "Неизвестная ошибка"},
        {123456, "Неизвестная ошибка"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemErrorMessage(c.code), cp1251::FromUtf8(c.utf8)) << c.code;
    }
}

// fileStep decides ENOENT: 2 when true, 3 when false. An errno of 0 must still give 1117, not 0.
TEST(ErrorCodeFromErrnoTest, MapsSystemErrorsAndNeverGivesSuccess) {
    struct Case {
        int err;
        bool fileStep;
        int code;
    } cases[] = {
        {EACCES, false, 5},    {EPERM, true, 5},   {EROFS, true, 5},    {ENOENT, true, 2},
        {ENOENT, false, 3},    {ENOTDIR, true, 3}, {ENOSPC, true, 112}, {EDQUOT, false, 112},
        {EHOSTDOWN, true, 53}, {0, true, 1117},    {EIO, false, 1117},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorCodeFromErrno(c.err, c.fileStep), c.code) << c.err << " " << c.fileStep;
    }
}

}  // namespace
}  // namespace ats::registration
