#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ats {

/// Removes characters with codes 0..32 at both ends.
inline std::string_view TrimView(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}
std::string Trim(std::string_view s);

/// Splits text into lines: a line ends at CR LF, LF or CR, and a NUL byte ends
/// the text. A final line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

/// Number of lines `splitLines` would give, without building them.
std::size_t CountLines(std::string_view text);

/// The first CR, LF or NUL in [p, end), or end. Sixteen bytes at a time:
/// the readers of large texts spend most of their time here.
[[gnu::always_inline]] inline const char* findLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, nul));
        if (const int bits = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
    return p;
}

/// As findLineEnd, and sets `eq` to the first "=" before the line end found
/// (null when there is none): a key and a value in the same pass.
[[gnu::always_inline]] inline const char* findLineEndAndEquals(const char* p, const char* end,
                                                               const char*& eq) {
    eq = nullptr;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    const __m128i equals = _mm_set1_epi8('=');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int ends = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul)));
        if (eq == nullptr) {
            // Only an "=" before the first line end of the block counts.
            unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals)));
            if (ends != 0) found &= (1u << __builtin_ctz(static_cast<unsigned>(ends))) - 1;
            if (found != 0) eq = p + __builtin_ctz(found);
        }
        if (ends != 0) return p + __builtin_ctz(static_cast<unsigned>(ends));
        p += 16;
    }
#endif
    for (; p < end && *p != '\r' && *p != '\n' && *p != '\0'; ++p)
        if (*p == '=' && eq == nullptr) eq = p;
    return p;
}

/// The lines of a text under the line-end rules of `splitLines` (CR LF, LF
/// or CR; a NUL byte ends the text; a final line end adds no empty line), one
/// at a time.
class LineReader {
public:
    explicit LineReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    /// The next line without its line end; false when the text is used up.
    [[gnu::always_inline]] bool next(std::string_view& line) {
        const char* eq;
        return next(line, eq, false);
    }

    /// As next(line), also finding the first "=" of the line (null when none).
    [[gnu::always_inline]] bool next(std::string_view& line, const char*& eq) {
        return next(line, eq, true);
    }

    /// Where the line after the last one returned begins (the end of the
    /// text after the last line).
    const char* position() const { return p_; }

private:
    [[gnu::always_inline]] bool next(std::string_view& line, const char*& eq, bool findEquals) {
        if (p_ == end_) return false;
        const char* e = findEquals ? findLineEndAndEquals(p_, end_, eq) : findLineEnd(p_, end_);
        if (e != end_ && *e == '\0') {
            end_ = e;
            if (e == p_) return false;
        }
        line = std::string_view(p_, static_cast<std::size_t>(e - p_));
        if (e == end_)
            p_ = end_;
        else
            p_ = (*e == '\r' && e + 1 != end_ && e[1] == '\n') ? e + 2 : e + 1;
        return true;
    }

    const char* p_;
    const char* end_;
};

/// A 32-bit integer in the notation of configuration values: decimal with an
/// optional sign, or hexadecimal after "$", "0x" or "0X" (also after a sign).
/// Empty, invalid or out-of-range text gives nothing.
std::optional<std::int32_t> ParseInt32(std::string_view s);

}  // namespace ats
