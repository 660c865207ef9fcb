/*
 * Text helpers for trimming, walking lines and reading integers. SplitLines and CountLines both go
 * through one LineReader loop, so a count always agrees with the split. ParseInt32 stands apart
 * and reports bad input as an empty optional instead of throwing.
 */
#include "config/text_util.h"

#include <limits>

namespace ats {

std::string Trim(std::string_view s) {
    return std::string(TrimView(s));
}

namespace {

// Calls `f` for each line of `text` under the line-end rules; returns the count.
template <class F>
std::size_t forEachLine(std::string_view text, F&& f) {
    LineReader reader(text);
    std::size_t count = 0;
    std::string_view line;
    while (reader.next(line)) {
        f(line);
        ++count;
    }
    return count;
}

}  // namespace

// The result holds views, not copies, so the text behind them must outlive it and stay unchanged.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    forEachLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

std::size_t CountLines(std::string_view text) {
    return forEachLine(text, [](std::string_view) {});
}

// Accepts an optional sign, then decimal digits or hex after "$" or "0x". Blanks are not skipped,
// so " 5" is rejected.
std::optional<std::int32_t> ParseInt32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        i += 1;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches a sign or hex prefix with no digits after it, such as "-" or "$".
    if (i >= s.size()) return std::nullopt;
    if (hex) {
        // Up to 32 bits, as the platform reads "$FFFFFFFF" as -1.
        std::uint64_t v = 0;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + static_cast<std::uint64_t>(d);
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        auto r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        // Negating as unsigned avoids signed overflow: "-$80000000" stays at the minimum.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r)) : r;
    }
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Checking at each digit keeps long input from overflowing 64 bits. The extra 1 lets
        // "-2147483648" through; the same digits without a minus fail the range check below.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace ats
