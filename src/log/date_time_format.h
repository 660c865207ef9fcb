#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ats::log {

/// A local date and time to the millisecond, as the log's clock gives it.
struct LocalTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

/// The log's source of the current local time. Tests pass their own so that
/// hour and day changes happen on demand.
using Clock = std::function<LocalTime()>;

/// The current local time of the system.
LocalTime SystemLocalTime();

/// Renders `time` with a date-time format in the notation of the log's name
/// formats. Letters are specifiers, compared without regard to case:
/// YY (two-digit year), YYYY (four digits; any run of more than two Y's),
/// M/MM (month, or minutes right after an H specifier), D/DD, H/HH, N/NN,
/// S/SS (the single letter unpadded, the pair two digits), Z (milliseconds
/// unpadded), ZZZ (three digits; any run of more than one Z). Text inside
/// double or single quotes is copied without its quotes; every other
/// character, and any run of letters not listed, is copied as it stands.
std::string FormatDateTime(std::string_view format, const LocalTime& time);

/// `text` as a literal part of a date-time format: it renders as itself,
/// double quotes included.
std::string QuoteFormatLiteral(std::string_view text);

/// `time` as a date-time value: days since 30 December 1899 in the integer
/// part, the time of day in the fraction.
double ToDateTimeValue(const LocalTime& time);

}  // namespace ats::log
