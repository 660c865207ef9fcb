// Any bytes through the check. Nothing may crash, and a text in which the
// check finds no error must survive a save: read, write and read again give
// the same directions.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/configuration_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto findings = ats::CheckConfigurationText(input);
    if (ats::HasErrorFindings(findings)) return 0;

    static auto first = std::make_unique<ats::TransitConfiguration>();
    static auto second = std::make_unique<ats::TransitConfiguration>();
    ats::IniDocument doc;
    doc.parse(input);
    const ats::DirectionCounts read = ats::ReadConfiguration(doc, first->incoming, first->outgoing);
    ats::IniDocument saved;
    saved.parse(input);
    ats::WriteConfiguration(saved, first->incoming, first->outgoing);
    ats::IniDocument again;
    again.parse(saved.produce());
    const ats::DirectionCounts reread =
        ats::ReadConfiguration(again, second->incoming, second->outgoing);
    if (read.incoming != reread.incoming || read.outgoing != reread.outgoing) std::abort();
    for (int k = 1; k <= read.incoming; ++k)
        if (!(first->incoming[k] == second->incoming[k])) std::abort();
    for (int k = 1; k <= read.outgoing; ++k)
        if (!(first->outgoing[k] == second->outgoing[k])) std::abort();
    // The same configuration compares equal to itself.
    if (!ats::DiffConfigurations({first->incoming, first->outgoing, read},
                                 {second->incoming, second->outgoing, reread})
             .empty())
        std::abort();
    return 0;
}
