// Any bytes as a configuration: parse, read into the tables, write, produce,
// then read and write the result again. Nothing may crash. The first pass may
// still change what it reads (a blank name ends the writing while the reader
// took the sections after it, so the next read caps mask lines lower); from
// the second pass on, writing what was read must be a fixed point, and so
// must writing it over the text it was read from, as saving an opened file
// does.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "config/configuration_io.h"

namespace {

std::string roundTrip(std::string_view text, ats::TransitConfiguration& config) {
    ats::IniDocument doc;
    doc.parse(text);
    ats::ReadConfiguration(doc, config.incoming, config.outgoing);
    ats::IniDocument out;
    ats::WriteConfiguration(out, config.incoming, config.outgoing);
    return out.produce();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto config = std::make_unique<ats::TransitConfiguration>();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The document itself, with lookups of whatever names the input holds.
    ats::IniDocument doc;
    doc.parse(input);
    const std::string produced = doc.produce();
    ats::IniDocument again;
    again.parse(produced);
    if (again.produce() != produced) std::abort();
    for (const std::string& name : doc.sectionNames()) {
        (void)doc.readInteger(name, "MasksCount", 0);
        doc.eraseSection(name);
    }

    const std::string first = roundTrip(input, *config);
    const std::string second = roundTrip(first, *config);
    const std::string third = roundTrip(second, *config);
    if (second != third) std::abort();
    ats::IniDocument opened;
    opened.parse(third);
    ats::ReadConfiguration(opened, config->incoming, config->outgoing);
    ats::WriteConfiguration(opened, config->incoming, config->outgoing);
    if (opened.produce() != third) std::abort();
    // A copy made from the edited document holds what it would produce.
    ats::IniDocument copy;
    copy.parseTextOf(opened);
    if (copy.produce() != third) std::abort();
    return 0;
}
