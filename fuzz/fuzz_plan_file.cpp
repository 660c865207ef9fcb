// The plan file apply reads: any bytes are taken or refused with a message,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "cli/plan_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)ats::cli::ParsePlan(std::string_view(reinterpret_cast<const char*>(data), size),
                                  "fuzz.json");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
