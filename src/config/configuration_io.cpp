#include "config/configuration_io.h"

#include <charconv>
#include <limits>

#include "config/cp1251.h"
#include "config/direction_fields.h"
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

// Mask lines 1..limit of a section, stopping at the first missing key; the
// number taken.
int readMasks(const IniDocument& doc, std::string_view section, int limit, std::string& masks) {
    std::string_view value;
    int j = 1;
    for (; j <= limit; ++j) {
        if (!doc.findValue(section, NumberedName(kMaskStem, j), value)) break;
        masks.append(value).append("\r\n");
    }
    return j - 1;
}

void writeMasks(IniDocument& doc, std::string_view section, std::string_view masks) {
    int count = 0;
    for (std::string_view line : splitLines(masks)) {
        ++count;
        doc.writeText(section, NumberedName(kMaskStem, count), line);
    }
    doc.writeInteger(section, kMaskCountKey, count);
}

// One direction's fields from its section; mask lines above `maskCap` are
// not taken.
template <class Rec>
MaskExtent readDirection(const IniDocument& doc, std::string_view section, int maskCap, Rec& r) {
    MaskExtent extent;
    for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
        switch (f.type) {
            case FieldType::Text:
                r.*f.text = doc.readText(section, f.name, "");
                break;
            case FieldType::Integer:
                r.*f.integer = doc.readInteger(section, f.name, f.readDefault);
                break;
            case FieldType::Flag:
                r.*f.flag = doc.readFlag(section, f.name, f.readDefault != 0);
                break;
            case FieldType::Lines:
                extent.masksCount = doc.readInteger(section, kMaskCountKey, -1);
                extent.limit = extent.masksCount < maskCap ? extent.masksCount : maskCap;
                if (extent.limit < 0) extent.limit = 0;
                extent.taken = readMasks(doc, section, extent.limit, r.*f.text);
                break;
        }
    }
    return extent;
}

template <class Rec>
void writeDirection(IniDocument& doc, std::string_view section, const Rec& r) {
    doc.eraseSection(section);
    for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
        switch (f.type) {
            case FieldType::Text:
                doc.writeText(section, f.name, r.*f.text);
                break;
            case FieldType::Integer:
                doc.writeInteger(section, f.name, r.*f.integer);
                break;
            case FieldType::Flag:
                doc.writeFlag(section, f.name, r.*f.flag);
                break;
            case FieldType::Lines:
                writeMasks(doc, section, r.*f.text);
                break;
        }
    }
}

}  // namespace

int NumberOfName(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() || !cp1251::equalsNoCase(name.substr(0, stem.size()), stem))
        return 0;
    const std::string_view digits = name.substr(stem.size());
    if (digits[0] < '1' || digits[0] > '9') return 0;
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

DirectionCounts ReadConfiguration(const IniDocument& doc, IncomingTable& incoming,
                                  OutgoingTable& outgoing, ReadExtent* extent) {
    ResetConfiguration(incoming, outgoing);
    if (extent != nullptr) *extent = ReadExtent{};
    DirectionCounts counts;

    for (int k = 1; k <= kMaxDirections; ++k) {
        const NumberedName section(kIncomingStem, k);
        if (!doc.sectionExists(section)) break;
        const MaskExtent e =
            readDirection(doc, section, std::numeric_limits<int>::max(), incoming[k]);
        if (extent != nullptr) extent->incoming.push_back(e);
        counts.incoming = k;
    }

    for (int k = 1; k <= kMaxDirections; ++k) {
        const NumberedName section(kOutgoingStem, k);
        if (!doc.sectionExists(section)) break;
        const MaskExtent e = readDirection(doc, section, counts.incoming, outgoing[k]);
        if (extent != nullptr) extent->outgoing.push_back(e);
        counts.outgoing = k;
    }
    return counts;
}

DirectionCounts WriteConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                   const OutgoingTable& outgoing) {
    DirectionCounts counts;
    doc.writeInteger(kCommonSection, "Incoming", 0);
    doc.writeInteger(kCommonSection, "Outgoing", 0);

    const int n = incoming.usedCount(IncomingTable::RunEnd::BlankName);
    for (int k = 1; k <= n; ++k) writeDirection(doc, NumberedName(kIncomingStem, k), incoming[k]);
    counts.incoming = n;
    doc.writeInteger(kCommonSection, "Incoming", n);

    const int m = outgoing.usedCount(OutgoingTable::RunEnd::BlankName);
    for (int k = 1; k <= m; ++k) writeDirection(doc, NumberedName(kOutgoingStem, k), outgoing[k]);
    counts.outgoing = m;
    doc.writeInteger(kCommonSection, "Outgoing", m);

    for (int j = n + 1; doc.sectionExists(NumberedName(kIncomingStem, j)); ++j)
        doc.eraseSection(NumberedName(kIncomingStem, j));
    for (int j = m + 1; doc.sectionExists(NumberedName(kOutgoingStem, j)); ++j)
        doc.eraseSection(NumberedName(kOutgoingStem, j));
    return counts;
}

}  // namespace ats
