// Any bytes as the JSON that `ats-config build` takes. Nothing may crash, a
// refusal quotes no more than a short piece of the input, reading in one
// pass refuses or reads exactly as reading the whole tree does, and
// what the mapping accepts must come back unchanged through the file: write,
// produce, parse, read and print again give the same JSON, and `show`'s
// streamed printing is the library's printing byte for byte.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/config_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static auto config = std::make_unique<ats::TransitConfiguration>();
    static auto onePass = std::make_unique<ats::TransitConfiguration>();
    std::string onePassRefusal;
    ats::DirectionCounts onePassCounts;
    try {
        onePassCounts =
            ats::cli::ReadConfigurationJson(input, onePass->incoming, onePass->outgoing);
    } catch (const ats::cli::JsonShapeError& e) {
        onePassRefusal = e.what();
        if (onePassRefusal.empty()) std::abort();
    }
    nlohmann::ordered_json json;
    try {
        json = ats::cli::ParseConfigurationJson(input);
        ats::cli::ConfigurationFromJson(json, config->incoming, config->outgoing);
    } catch (const nlohmann::ordered_json::exception&) {
        return 0;
    } catch (const ats::cli::JsonShapeError& e) {
        // The place and the reason, never the input at length.
        if (std::string_view(e.what()).size() > 1000) std::abort();
        if (onePassRefusal != e.what()) std::abort();
        return 0;
    }
    if (!onePassRefusal.empty()) std::abort();
    // Written, produced, parsed and read back into the same tables.
    const auto throughTheFile = [](ats::TransitConfiguration& c) {
        ats::IniDocument doc;
        ats::WriteConfiguration(doc, c.incoming, c.outgoing);
        ats::IniDocument again;
        again.parse(doc.produce());
        return ats::ReadConfiguration(again, c.incoming, c.outgoing);
    };
    const ats::DirectionCounts counts = throughTheFile(*config);
    const auto shown = ats::cli::ConfigurationToJson(config->incoming, config->outgoing, counts);
    // What the one pass read, written and read back, shows the same.
    const ats::DirectionCounts onePassRead = throughTheFile(*onePass);
    if (onePassRead.incoming != onePassCounts.incoming ||
        onePassRead.outgoing != onePassCounts.outgoing ||
        ats::cli::ConfigurationToJson(onePass->incoming, onePass->outgoing, onePassRead) != shown)
        std::abort();
    // Compared without regard to the order of keys, which the input may choose.
    if (nlohmann::json::parse(shown.dump()) != nlohmann::json::parse(input)) std::abort();
    std::ostringstream streamed;
    ats::cli::WriteConfigurationJson(streamed, config->incoming, config->outgoing, counts);
    if (streamed.str() != shown.dump(2)) std::abort();
    return 0;
}
