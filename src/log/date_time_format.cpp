/*
 * Reads the local time and renders it either as text, following a format, or as a number of days.
 * FormatDateTime consumes the format piece by piece: a quoted section, a single non-letter, or a
 * run of one repeated letter. QuoteFormatLiteral produces text that this reader gives back
 * unchanged.
 */
#include "log/date_time_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ats::log {

namespace {

// Days from 1 January 1970 to the civil date (proleptic Gregorian calendar).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: 1 March gives 0, and 31 December gives (153 * 9 + 2) / 5 +
    // 30 = 305.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1 January 1970 the era is 4 and doe 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Moves day 0 to 30 December 1899, which is also the default date of LocalTime.
constexpr long long kDaysFrom1899To1970 = 25569;

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isLatinLetter(char c) {
    const char u = upperAscii(c);
    return u >= 'A' && u <= 'Z';
}

void appendNumber(std::string& out, int value, int width) {
    char buffer[16];
    // The width is a minimum: shorter numbers get leading zeros, longer ones are never cut.
    const int n = std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

LocalTime SystemLocalTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // Taken from the same reading of the clock as the seconds, so the two cannot disagree. Before
    // 1970 the remainder is negative: -1 becomes 999 below.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    // A leap second shows as 59 so that the stamp stays a valid time of day.
    t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return t;
}

std::string FormatDateTime(std::string_view format, const LocalTime& time) {
    std::string out;
    out.reserve(format.size() + 16);
    // The last letter run seen. Quoted text and separators leave it alone, so the mm in "hh:mm"
    // still follows an hour.
    char lastToken = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = format.find(c, i + 1);
            // An unclosed quote takes in the rest of the format. The other kind of quote inside is
            // plain text.
            const std::size_t stop = end == std::string_view::npos ? format.size() : end;
            out.append(format.substr(i + 1, stop - i - 1));
            i = stop == format.size() ? stop : stop + 1;
            continue;
        }
        if (!isLatinLetter(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        char token = upperAscii(c);
        std::size_t count = 1;
        while (i + count < format.size() && upperAscii(format[i + count]) == token) ++count;
        const std::string_view run = format.substr(i, count);
        i += count;
        // Minutes and months share the letter M: right after an hour it means minutes.
        if (token == 'M' && lastToken == 'H') token = 'N';
        // Stored after the change to N, so only the first M run after an hour means minutes: in
        // "hh:mm mm" the second is the month.
        lastToken = token;
        switch (token) {
            case 'Y':
                if (count <= 2)
                    appendNumber(out, time.year % 100, 2);
                else
                    appendNumber(out, time.year, 4);
                break;
            case 'M':
                // The run length doubles as the width, so March is "3" for M and "03" for MM;
                // longer runs are copied in their own letter case.
                if (count <= 2)
                    appendNumber(out, time.month, static_cast<int>(count));
                else
                    out.append(run);
                break;
            case 'D':
                if (count <= 2)
                    appendNumber(out, time.day, static_cast<int>(count));
                else
                    out.append(run);
                break;
            case 'H':
                appendNumber(out, time.hour, count == 1 ? 1 : 2);
                break;
            case 'N':
                appendNumber(out, time.minute, count == 1 ? 1 : 2);
                break;
            case 'S':
                appendNumber(out, time.second, count == 1 ? 1 : 2);
                break;
            case 'Z':
                appendNumber(out, time.millisecond, count == 1 ? 1 : 3);
                break;
            default:
                out.append(run);
                break;
        }
    }
    return out;
}

std::string QuoteFormatLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // For a"b the result is "a"'"'"b", which FormatDateTime reads as three quoted pieces: a,
        // the quote and b.
        if (c == '"')
            out += "\"'\"'\"";  // close, a quote inside single quotes, reopen
        else
            out.push_back(c);
    }
    out.push_back('"');
    return out;
}

double ToDateTimeValue(const LocalTime& time) {
    const long long days = daysFromCivil(time.year, static_cast<unsigned>(time.month),
                                         static_cast<unsigned>(time.day)) +
                           kDaysFrom1899To1970;
    // The share of the day's 86400000 milliseconds, 0.5 at noon. On 29 December 1899 at 06:00 days
    // is -1 and the fraction 0.25, so the result is -1.25.
    const double fraction =
        (((time.hour * 60.0 + time.minute) * 60.0 + time.second) * 1000.0 + time.millisecond) /
        86400000.0;
    // Before the epoch the fraction still counts forward from midnight, away from zero.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

}  // namespace ats::log
