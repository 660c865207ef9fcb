/*
 * Builds one configuration in memory with every direction from 1 to kMaxDirections filled, and
 * returns the text that WriteConfiguration and the document make of it.
 */
#include "largest_configuration.h"

#include "config/configuration_io.h"

namespace ats::bench {

std::string largestConfigurationText() {
    auto config = std::make_unique<TransitConfiguration>();
    ResetConfiguration(config->incoming, config->outgoing);
    const char* masks[] = {"[1](1-)", "DISABLED", "[2](1-);[1](8495)", "[1]9(1-)7;[!](5-)"};
    for (int k = 1; k <= kMaxDirections; ++k) {
        TIncomingRec& in = config->incoming[k];
        in.Name = "\xc2\xf5\xee\xe4\xff\xf9\xe8\xe9 " + std::to_string(k);  // "Входящий k"
        in.Nodes = "1-30";
        in.Masks = "x\r\n8495xxxxxxx\r\n";
        in.Prefix = std::to_string(k % 10);
        TOutgoingRec& out = config->outgoing[k];
        out.Name = "Out " + std::to_string(k);
        out.Nodes = "31-60";
        out.AlertTimeOut = 15000;
        // The starting mask shifts with k, so neighbouring directions differ: direction 1 begins
        // with "DISABLED", direction 2 with the two-part mask, direction 4 with "[1](1-)".
        for (int j = 0; j < kMaxDirections; ++j)
            out.Masks.append(masks[(j + k) % 4]).append("\r\n");
    }
    IniDocument doc;
    WriteConfiguration(doc, config->incoming, config->outgoing);
    return doc.produce();
}

}  // namespace ats::bench
