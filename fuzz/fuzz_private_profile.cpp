// Any bytes as a settings file read with the private-profile rules.
#include <cstdint>
#include <string_view>

#include "platform/private_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ats::ReadPrivateProfileStringFromText(text, "Debug", "atspellar", "");
    (void)ats::ReadPrivateProfileStringFromText(text, "Initialization", "ATSFile", "x");
    return 0;
}
