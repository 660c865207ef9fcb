// Any bytes as a mount table: parsed entries, and any path matched against them.
#include <cstdint>
#include <string>
#include <string_view>

#include "registration/ats_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto drives = ats::registration::ParseMountTable(text);
    (void)ats::registration::FindNetworkMount(drives, std::string(text.substr(0, 64)));
    (void)ats::registration::UncFromMountSource(text.substr(0, 128));
    return 0;
}
