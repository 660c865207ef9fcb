// The JSON of `show`, written as it goes, against the library's own printing
// of the same configuration: byte for byte, escapes and indentation included.
#include "cli/config_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace ats::cli {
namespace {

std::string streamed(const TransitConfiguration& c, DirectionCounts counts) {
    std::ostringstream out;
    WriteConfigurationJson(out, c.incoming, c.outgoing, counts);
    return out.str();
}

std::string printed(const TransitConfiguration& c, DirectionCounts counts) {
    return ConfigurationToJson(c.incoming, c.outgoing, counts).dump(2);
}

TEST(ConfigurationJson, StreamedTextIsTheLibrarysPrinting) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));

    struct Case {
        const char* name;
        void (*fill)(TransitConfiguration&, const std::string& everyByte);
        DirectionCounts counts;
    } cases[] = {
        {"no directions", [](TransitConfiguration&, const std::string&) {}, {0, 0}},
        {"every byte in texts",
         [](TransitConfiguration& c, const std::string& all) {
             c.incoming[1].Name = all;
             c.incoming[1].Prefix = "\"\\/\x7f\x98";
             c.outgoing[1].Nodes = all;
         },
         {1, 1}},
        {"mask lines: empty ones, a last one without its line end, every byte",
         [](TransitConfiguration& c, const std::string& all) {
             c.incoming[1].Masks = "\r\n\r\nx\r\n" + all.substr(1, 9) + all.substr(14);
             c.outgoing[1].Masks = "[1](1-)\r\nDISABLED";
             c.outgoing[2].Masks = "";
         },
         {1, 2}},
        {"numbers and flags at their limits",
         [](TransitConfiguration& c, const std::string&) {
             c.incoming[1].IncomingTimeOut = -2147483647 - 1;
             c.incoming[1].Author_Type = 2147483647;
             c.incoming[1].IgnoreMask = true;
             c.outgoing[1].AlertTimeOut = -1;
             c.outgoing[1].UniDeleayTimeOut = true;
         },
         {1, 1}},
        {"more text than one piece of output",
         [](TransitConfiguration& c, const std::string&) {
             for (int k = 1; k <= 300; ++k) {
                 c.incoming[k].Name = "\xc2\xf5\xee\xe4 " + std::to_string(k);
                 for (int j = 0; j < 300; ++j) c.outgoing[k].Masks += "[1]9(1-)7;[!](5-)\r\n";
             }
         },
         {300, 300}},
    };
    for (const Case& c : cases) {
        auto config = std::make_unique<TransitConfiguration>();
        ResetConfiguration(config->incoming, config->outgoing);
        c.fill(*config, everyByte);
        EXPECT_EQ(streamed(*config, c.counts), printed(*config, c.counts)) << c.name;
    }
}

}  // namespace
}  // namespace ats::cli
