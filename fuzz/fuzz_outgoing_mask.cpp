// Any bytes as a mask line: parsing never fails, the canonical line
// formatted from the parsed fields parses back to the same fields, and a line
// is told canonical exactly when it is that line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/outgoing_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const ats::TOutgoingMask parsed = ats::ParseOutgoingMask(line);
    const std::string formatted = ats::FormatOutgoingMask(parsed);
    if (!(ats::ParseOutgoingMask(formatted) == parsed)) std::abort();
    if (ats::FormatOutgoingMask(ats::ParseOutgoingMask(formatted)) != formatted) std::abort();
    // The check's test of a line without making its canonical form.
    if (ats::IsCanonicalOutgoingMask(line) != (formatted == line)) std::abort();
    if (!ats::IsCanonicalOutgoingMask(formatted)) std::abort();
    return 0;
}
