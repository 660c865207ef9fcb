#include "config/configuration_io.h"

#include <charconv>

#include "config/text_util.h"

namespace ats {
namespace {

// "Incoming_12", "Masks_7": a name and a number without leading zeros.
class NumberedName {
public:
    NumberedName(std::string_view stem, int number) {
        stem.copy(buf_, stem.size());
        auto [end, ec] = std::to_chars(buf_ + stem.size(), buf_ + sizeof buf_, number);
        (void)ec;
        size_ = static_cast<std::size_t>(end - buf_);
    }
    operator std::string_view() const { return {buf_, size_}; }

private:
    char buf_[32];
    std::size_t size_ = 0;
};

// Mask lines 1..limit of a section, stopping at the first missing key.
void readMasks(const IniDocument& doc, std::string_view section, int limit, std::string& masks) {
    std::string_view value;
    for (int j = 1; j <= limit; ++j) {
        if (!doc.findValue(section, NumberedName("Masks_", j), value)) break;
        masks.append(value).append("\r\n");
    }
}

void writeMasks(IniDocument& doc, std::string_view section, std::string_view masks) {
    int count = 0;
    for (std::string_view line : splitLines(masks)) {
        ++count;
        doc.writeText(section, NumberedName("Masks_", count), line);
    }
    doc.writeInteger(section, "MasksCount", count);
}

}  // namespace

DirectionCounts ReadConfiguration(const IniDocument& doc, IncomingTable& incoming,
                                  OutgoingTable& outgoing) {
    ResetConfiguration(incoming, outgoing);
    DirectionCounts counts;

    for (int k = 1; k <= kMaxDirections; ++k) {
        const NumberedName section("Incoming_", k);
        if (!doc.sectionExists(section)) break;
        TIncomingRec& r = incoming[k];
        r.Name = doc.readText(section, "Name", "");
        r.Nodes = doc.readText(section, "Nodes", "");
        r.Synthez_Buzy = doc.readText(section, "Synthez_Buzy", "");
        r.Synthez_Call = doc.readText(section, "Synthez_Call", "");
        r.Synthez_Dial = doc.readText(section, "Synthez_Dial", "");
        r.Synthez_Free = doc.readText(section, "Synthez_Free", "");
        r.Synthez_NoRoot = doc.readText(section, "Synthez_NoRoot", "");
        r.Author_Param = doc.readText(section, "Author_Param", "");
        r.Prefix = doc.readText(section, "Prefix", "");
        r.IncomingTimeOut = doc.readInteger(section, "IncomingTimeOut", 0);
        r.Author_Type = doc.readInteger(section, "Author_Type", 0);
        r.IgnoreMask = doc.readFlag(section, "IgnoreMask", false);
        r.UseBridge = doc.readFlag(section, "UseBridge", false);
        readMasks(doc, section, doc.readInteger(section, "MasksCount", -1), r.Masks);
        counts.incoming = k;
    }

    for (int k = 1; k <= kMaxDirections; ++k) {
        const NumberedName section("Outgoing_", k);
        if (!doc.sectionExists(section)) break;
        TOutgoingRec& r = outgoing[k];
        r.Name = doc.readText(section, "Name", "");
        r.Nodes = doc.readText(section, "Nodes", "");
        r.AlertTimeOut = doc.readInteger(section, "AlertTimeOut", -1);
        r.DialDelayTimeOut = doc.readInteger(section, "DialDelayTimeOut", 0);
        r.UniDeleayTimeOut = doc.readFlag(section, "UniDeleayTimeOut", false);
        const int c = doc.readInteger(section, "MasksCount", -1);
        readMasks(doc, section, c < counts.incoming ? c : counts.incoming, r.Masks);
        counts.outgoing = k;
    }
    return counts;
}

DirectionCounts WriteConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                   const OutgoingTable& outgoing) {
    DirectionCounts counts;
    doc.writeInteger("Common", "Incoming", 0);
    doc.writeInteger("Common", "Outgoing", 0);

    const int n = incoming.usedCount(IncomingTable::RunEnd::BlankName);
    for (int k = 1; k <= n; ++k) {
        const NumberedName section("Incoming_", k);
        const TIncomingRec& r = incoming[k];
        doc.eraseSection(section);
        doc.writeText(section, "Name", r.Name);
        doc.writeText(section, "Nodes", r.Nodes);
        writeMasks(doc, section, r.Masks);
        doc.writeText(section, "Synthez_Buzy", r.Synthez_Buzy);
        doc.writeText(section, "Synthez_Call", r.Synthez_Call);
        doc.writeText(section, "Synthez_Dial", r.Synthez_Dial);
        doc.writeText(section, "Synthez_Free", r.Synthez_Free);
        doc.writeText(section, "Synthez_NoRoot", r.Synthez_NoRoot);
        doc.writeInteger(section, "IncomingTimeOut", r.IncomingTimeOut);
        doc.writeInteger(section, "Author_Type", r.Author_Type);
        doc.writeText(section, "Author_Param", r.Author_Param);
        doc.writeText(section, "Prefix", r.Prefix);
        doc.writeFlag(section, "IgnoreMask", r.IgnoreMask);
        doc.writeFlag(section, "UseBridge", r.UseBridge);
    }
    counts.incoming = n;
    doc.writeInteger("Common", "Incoming", n);

    const int m = outgoing.usedCount(OutgoingTable::RunEnd::BlankName);
    for (int k = 1; k <= m; ++k) {
        const NumberedName section("Outgoing_", k);
        const TOutgoingRec& r = outgoing[k];
        doc.eraseSection(section);
        doc.writeText(section, "Name", r.Name);
        doc.writeText(section, "Nodes", r.Nodes);
        doc.writeInteger(section, "AlertTimeOut", r.AlertTimeOut);
        doc.writeInteger(section, "DialDelayTimeOut", r.DialDelayTimeOut);
        doc.writeFlag(section, "UniDeleayTimeOut", r.UniDeleayTimeOut);
        writeMasks(doc, section, r.Masks);
    }
    counts.outgoing = m;
    doc.writeInteger("Common", "Outgoing", m);

    for (int j = n + 1; doc.sectionExists(NumberedName("Incoming_", j)); ++j)
        doc.eraseSection(NumberedName("Incoming_", j));
    for (int j = m + 1; doc.sectionExists(NumberedName("Outgoing_", j)); ++j)
        doc.eraseSection(NumberedName("Outgoing_", j));
    return counts;
}

}  // namespace ats
