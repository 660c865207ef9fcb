#include "config/configuration_io.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// What reading needs of one direction section, gathered in one walk over its
// lines: for each field the value of the last line of its key (lookups find
// the last), and every Masks_j line. The views point into the document.
struct SectionValues {
    std::vector<std::optional<std::string_view>> fields;  // by field index; the last is MasksCount
    // Masks_1, Masks_2, ... as far as they came in order, each the last line
    // of its number (index j - 1); the lines of higher numbers met before
    // their turn, in line order, go to `later`.
    std::vector<std::string_view> inOrder;
    std::vector<std::pair<int, std::string_view>> later;
    std::vector<std::string_view> byNumber;  // for merging the two (index j)
    std::vector<char> present;
};

template <class Rec>
void gather(const IniDocument& doc, std::string_view section, SectionValues& v) {
    const auto fields = FieldsOf<Rec>();
    v.fields.assign(fields.size() + 1, std::nullopt);
    v.inOrder.clear();
    v.later.clear();
    doc.forEachLine(section, [&](const IniLine& l) {
        if (!l.hasKey) return;
        if (const int j = NumberOfName(l.key, kMaskStem)) {
            const auto index = static_cast<std::size_t>(j - 1);
            if (index == v.inOrder.size())
                v.inOrder.push_back(l.value);
            else if (index < v.inOrder.size())
                v.inOrder[index] = l.value;
            else
                v.later.emplace_back(j, l.value);
            return;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].type != FieldType::Lines && cp1251::EqualsNoCase(l.key, fields[i].name)) {
                v.fields[i] = l.value;
                return;
            }
        }
        if (cp1251::EqualsNoCase(l.key, kMaskCountKey)) v.fields[fields.size()] = l.value;
    });
}

std::int32_t integerOf(const std::optional<std::string_view>& value, std::int32_t defaultValue) {
    return value ? ParseInt32(*value).value_or(defaultValue) : defaultValue;
}

// Mask lines 1..limit, stopping at the first missing number, into `masks`;
// the number taken.
int takeMasks(SectionValues& v, int limit, std::string& masks) {
    const std::size_t wanted = static_cast<std::size_t>(limit < 0 ? 0 : limit);
    std::size_t taken = std::min(wanted, v.inOrder.size());
    const std::string_view* lines = v.inOrder.data();
    if (taken == v.inOrder.size() && taken < wanted && !v.later.empty()) {
        // A line met before its turn is the last of its number unless one
        // came in order after it, as every number up to inOrder.size() did.
        // Lines 1..taken all exist, so no more can be taken than there are
        // lines.
        const std::size_t room = std::min(wanted, v.inOrder.size() + v.later.size());
        v.byNumber.assign(room + 1, std::string_view());
        v.present.assign(room + 1, 0);
        for (std::size_t j = 1; j <= v.inOrder.size(); ++j) {
            v.byNumber[j] = v.inOrder[j - 1];
            v.present[j] = 1;
        }
        for (const auto& [j, value] : v.later) {
            const auto at = static_cast<std::size_t>(j);
            if (at <= v.inOrder.size() || at > room) continue;
            v.byNumber[at] = value;
            v.present[at] = 1;
        }
        while (taken < room && v.present[taken + 1] != 0) ++taken;
        lines = v.byNumber.data() + 1;
    }
    std::size_t size = 0;
    for (std::size_t j = 0; j < taken; ++j) size += lines[j].size() + 2;
    // One growth of the text, then plain copies.
    std::size_t at = masks.size();
    masks.resize(at + size);
    for (std::size_t j = 0; j < taken; ++j) {
        const std::string_view line = lines[j];
        if (!line.empty()) std::memcpy(masks.data() + at, line.data(), line.size());
        at += line.size();
        masks[at++] = '\r';
        masks[at++] = '\n';
    }
    return static_cast<int>(taken);
}

// One direction's fields from its section; mask lines above `maskCap` are
// not taken. The same as reading each field with findValue, in one walk.
template <class Rec>
MaskExtent readDirection(const IniDocument& doc, std::string_view section, int maskCap, Rec& r,
                         SectionValues& v) {
    gather<Rec>(doc, section, v);
    const auto fields = FieldsOf<Rec>();
    MaskExtent extent;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const DirectionField<Rec>& f = fields[i];
        const std::optional<std::string_view>& value = v.fields[i];
        switch (f.type) {
            case FieldType::Text:
                r.*f.text = std::string(value ? *value : f.textDefault);
                break;
            case FieldType::Integer:
                r.*f.integer = integerOf(value, f.readDefault);
                break;
            case FieldType::Flag:
                r.*f.flag = integerOf(value, f.readDefault != 0 ? 1 : 0) != 0;
                break;
            case FieldType::Lines:
                extent.masksCount = integerOf(v.fields[fields.size()], -1);
                extent.limit = extent.masksCount < maskCap ? extent.masksCount : maskCap;
                if (extent.limit < 0) extent.limit = 0;
                extent.taken = takeMasks(v, extent.limit, r.*f.text);
                break;
        }
    }
    return extent;
}

// The keys written only where needed that the section `section` of `doc`
// holds while the record holds their default, as bits by field index: those
// are written again, so that a file saved unchanged keeps them.
template <class Rec>
std::uint32_t heldLaterKeys(const IniDocument& doc, std::string_view section, const Rec& r) {
    std::uint32_t held = 0;
    if constexpr (HasLaterKeys<Rec>()) {
        const auto fields = FieldsOf<Rec>();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].written == Written::WhenNeeded && HoldsDefault(r, fields[i]) &&
                doc.keyExists(section, fields[i].name))
                held |= std::uint32_t{1} << i;
    }
    return held;
}

// The lines of a direction's section, its keys in the record's order; a key
// written only where needed is left out at its default unless `held` has it.
template <class Rec>
void directionLines(const Rec& r, std::uint32_t held, IniSectionLines& lines) {
    lines.clear();
    const auto fields = FieldsOf<Rec>();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const DirectionField<Rec>& f = fields[i];
        if (f.written == Written::WhenNeeded && (held & (std::uint32_t{1} << i)) == 0 &&
            HoldsDefault(r, f))
            continue;
        switch (f.type) {
            case FieldType::Text:
                lines.add(f.name, r.*f.text);
                break;
            case FieldType::Integer:
                lines.addInteger(f.name, r.*f.integer);
                break;
            case FieldType::Flag:
                lines.add(f.name, r.*f.flag ? "1" : "0");
                break;
            case FieldType::Lines:
                lines.addInteger(kMaskCountKey, lines.addNumberedLines(kMaskStem, r.*f.text));
                break;
        }
    }
}

// A direction's section as a whole.
template <class Rec>
void writeDirection(IniDocument& doc, std::string_view section, const Rec& r,
                    IniSectionLines& lines) {
    directionLines(r, heldLaterKeys(doc, section, r), lines);
    doc.replaceSection(section, std::move(lines));
}

// heldLaterKeys of every direction written, taken before its section goes.
template <class Rec>
std::vector<std::uint32_t> heldLaterKeysOfAll(const IniDocument& doc, std::string_view stem,
                                              const DirectionTable<Rec>& table, int count) {
    std::vector<std::uint32_t> held;
    if constexpr (HasLaterKeys<Rec>()) {
        held.reserve(static_cast<std::size_t>(count));
        for (int k = 1; k <= count; ++k)
            held.push_back(heldLaterKeys(doc, NumberedName(stem, k), table[k]));
    }
    return held;
}

std::uint32_t heldAt(const std::vector<std::uint32_t>& held, int k) {
    return held.empty() ? 0 : held[static_cast<std::size_t>(k - 1)];
}

}  // namespace

int NumberOfName(std::string_view name, std::string_view stem) {
    // Most names of a large configuration are mask keys in the case every
    // writer uses: that comparison comes first.
    if (name.size() <= stem.size() || (std::memcmp(name.data(), stem.data(), stem.size()) != 0 &&
                                       !cp1251::EqualsNoCase(name.substr(0, stem.size()), stem)))
        return 0;
    const std::string_view digits = name.substr(stem.size());
    if (digits[0] < '1' || digits[0] > '9' || digits.size() > 10) return 0;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 0;
}

DirectionCounts ReadConfiguration(const IniDocument& doc, IncomingTable& incoming,
                                  OutgoingTable& outgoing, ReadExtent* extent) {
    ResetConfiguration(incoming, outgoing);
    if (extent != nullptr) *extent = ReadExtent{};
    DirectionCounts counts;
    SectionValues values;

    for (int k = 1; k <= kMaxDirections; ++k) {
        const NumberedName section(kIncomingStem, k);
        if (!doc.sectionExists(section)) break;
        const MaskExtent e =
            readDirection(doc, section, std::numeric_limits<int>::max(), incoming[k], values);
        if (extent != nullptr) extent->incoming.push_back(e);
        counts.incoming = k;
    }

    for (int k = 1; k <= kMaxDirections; ++k) {
        const NumberedName section(kOutgoingStem, k);
        if (!doc.sectionExists(section)) break;
        const MaskExtent e = readDirection(doc, section, counts.incoming, outgoing[k], values);
        if (extent != nullptr) extent->outgoing.push_back(e);
        counts.outgoing = k;
    }
    return counts;
}

DirectionCounts WriteConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                   const OutgoingTable& outgoing) {
    DirectionCounts counts;
    IniSectionLines lines;
    doc.writeInteger(kCommonSection, "Incoming", 0);
    doc.writeInteger(kCommonSection, "Outgoing", 0);

    const int n = incoming.usedCount(IncomingTable::RunEnd::BlankName);
    for (int k = 1; k <= n; ++k)
        writeDirection(doc, NumberedName(kIncomingStem, k), incoming[k], lines);
    counts.incoming = n;
    doc.writeInteger(kCommonSection, "Incoming", n);

    const int m = outgoing.usedCount(OutgoingTable::RunEnd::BlankName);
    for (int k = 1; k <= m; ++k)
        writeDirection(doc, NumberedName(kOutgoingStem, k), outgoing[k], lines);
    counts.outgoing = m;
    doc.writeInteger(kCommonSection, "Outgoing", m);

    for (int j = n + 1; doc.sectionExists(NumberedName(kIncomingStem, j)); ++j)
        doc.eraseSection(NumberedName(kIncomingStem, j));
    for (int j = m + 1; doc.sectionExists(NumberedName(kOutgoingStem, j)); ++j)
        doc.eraseSection(NumberedName(kOutgoingStem, j));
    return counts;
}

DirectionCounts SaveConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                  const OutgoingTable& outgoing) {
    DirectionCounts counts;
    counts.incoming = incoming.usedCount(IncomingTable::RunEnd::BlankName);
    counts.outgoing = outgoing.usedCount(OutgoingTable::RunEnd::BlankName);
    // A name the document holds more than once: replaceSection writes the
    // lines into the earlier section of that name, in its place, so that one
    // is written into the document as WriteConfiguration writes it. Every
    // other section would go to the end, in order: it is made after the
    // document's text instead.
    std::vector<int> named[2] = {std::vector<int>(kMaxDirections + 1, 0),
                                 std::vector<int>(kMaxDirections + 1, 0)};
    doc.forEachSectionName([&](std::string_view name, bool) {
        for (int t = 0; t < 2; ++t) {
            const int k = NumberOfName(name, t == 0 ? kIncomingStem : kOutgoingStem);
            if (k >= 1 && k <= kMaxDirections) ++named[t][static_cast<std::size_t>(k)];
        }
    });
    const auto inPlace = [&](int table, int k) {
        return named[table][static_cast<std::size_t>(k)] > 1;
    };

    const std::vector<std::uint32_t> heldIn =
        heldLaterKeysOfAll(doc, kIncomingStem, incoming, counts.incoming);
    const std::vector<std::uint32_t> heldOut =
        heldLaterKeysOfAll(doc, kOutgoingStem, outgoing, counts.outgoing);

    IniSectionLines lines;
    doc.writeInteger(kCommonSection, "Incoming", 0);
    doc.writeInteger(kCommonSection, "Outgoing", 0);
    for (int k = 1; k <= counts.incoming; ++k) {
        if (inPlace(0, k))
            writeDirection(doc, NumberedName(kIncomingStem, k), incoming[k], lines);
        else
            doc.eraseSection(NumberedName(kIncomingStem, k));
    }
    doc.writeInteger(kCommonSection, "Incoming", counts.incoming);
    for (int k = 1; k <= counts.outgoing; ++k) {
        if (inPlace(1, k))
            writeDirection(doc, NumberedName(kOutgoingStem, k), outgoing[k], lines);
        else
            doc.eraseSection(NumberedName(kOutgoingStem, k));
    }
    doc.writeInteger(kCommonSection, "Outgoing", counts.outgoing);
    for (int j = counts.incoming + 1; doc.sectionExists(NumberedName(kIncomingStem, j)); ++j)
        doc.eraseSection(NumberedName(kIncomingStem, j));
    for (int j = counts.outgoing + 1; doc.sectionExists(NumberedName(kOutgoingStem, j)); ++j)
        doc.eraseSection(NumberedName(kOutgoingStem, j));

    doc.save([&](const std::function<void(std::span<const std::string_view>)>& write) {
        // Sections are gathered into pieces of about a megabyte: one write
        // call a section would be thousands of calls.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        std::string piece;
        piece.reserve(kPiece + (kPiece >> 2));
        const auto flush = [&] {
            const std::string_view whole = piece;
            write(std::span<const std::string_view>(&whole, 1));
            piece.clear();
        };
        const auto section = [&](std::string_view stem, int k, const auto& rec,
                                 std::uint32_t held) {
            directionLines(rec, held, lines);
            piece.append("[").append(NumberedName(stem, k)).append("]\r\n");
            if (lines.text().size() >= kPiece) {
                // A section of megabytes goes as it is, not copied.
                flush();
                const std::string_view pieces[] = {lines.text(), "\r\n"};
                write(pieces);
                return;
            }
            piece.append(lines.text()).append("\r\n");
            if (piece.size() >= kPiece) flush();
        };
        for (int k = 1; k <= counts.incoming; ++k)
            if (!inPlace(0, k)) section(kIncomingStem, k, incoming[k], heldAt(heldIn, k));
        for (int k = 1; k <= counts.outgoing; ++k)
            if (!inPlace(1, k)) section(kOutgoingStem, k, outgoing[k], heldAt(heldOut, k));
        if (!piece.empty()) flush();
    });
    return counts;
}

}  // namespace ats
