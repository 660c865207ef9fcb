#include "config/outgoing_mask.h"

#include "config/text_util.h"

namespace ats {
namespace {

// "[c]" followed by at least one character.
bool hasMarker(std::string_view part) {
    return part.size() >= 4 && part[0] == '[' && part[2] == ']';
}

void appendRewrite(std::string& out, std::string_view pref, std::string_view text,
                   std::string_view suff) {
    out.append(TrimView(pref))
        .append(1, '(')
        .append(TrimView(text))
        .append(1, ')')
        .append(TrimView(suff));
}

}  // namespace

RewriteParts SplitRewrite(std::string_view s) {
    RewriteParts r;
    const std::size_t l = s.find('(');
    const std::size_t rp = s.find(')');
    if (l == std::string_view::npos || rp == std::string_view::npos || rp < l) return r;
    r.Pref = Trim(s.substr(0, l));
    r.Text = Trim(s.substr(l + 1, rp - l - 1));
    r.Suff = Trim(s.substr(rp + 1));
    return r;
}

TOutgoingMask ParseOutgoingMask(std::string_view line) {
    TOutgoingMask m;
    m.Disabled = line == kDisabledMask;

    const std::size_t semi = line.find(';');
    const std::string_view number = line.substr(0, semi);
    if (hasMarker(number)) {
        RewriteParts r = SplitRewrite(number.substr(3));
        m.NumberPref = std::move(r.Pref);
        m.NumberText = std::move(r.Text);
        m.NumberSuff = std::move(r.Suff);
    }
    if (semi == std::string_view::npos) return m;

    const std::string_view ani = line.substr(semi + 1);
    if (!hasMarker(ani)) return m;
    m.AONType = ani[1] == '!' ? atInternal : ani[1] == '1' ? atPacketAhead : atPacketBehind;
    RewriteParts r = SplitRewrite(ani.substr(3));
    m.AONPref = std::move(r.Pref);
    m.AONText = std::move(r.Text);
    m.AONSuff = std::move(r.Suff);
    return m;
}

std::string FormatOutgoingMask(const TOutgoingMask& mask) {
    if (mask.Disabled) return std::string(kDisabledMask);
    std::string out = mask.AONType == atPacketAhead ? "[2]" : "[1]";
    appendRewrite(out, mask.NumberPref, mask.NumberText, mask.NumberSuff);
    if (mask.AONType > atIndex) {
        switch (mask.AONType) {
            case atPacketAhead:
                out.append(";[1]");
                break;
            case atPacketBehind:
                out.append(";[2]");
                break;
            default:
                out.append(";[!]");
                break;
        }
        appendRewrite(out, mask.AONPref, mask.AONText, mask.AONSuff);
    }
    return out;
}

void PadOutgoingMaskTable(std::string& masks, int lineCount) {
    const auto have = static_cast<int>(CountLines(masks));
    if (have >= lineCount) return;
    // A text whose last line lacks its line end gets one first, so the
    // appended lines stay lines of their own.
    if (!masks.empty() && masks.back() != '\n' && masks.back() != '\r') masks.append("\r\n");
    masks.reserve(masks.size() +
                  static_cast<std::size_t>(lineCount - have) * (kDefaultOutgoingMask.size() + 2));
    for (int i = have; i < lineCount; ++i) masks.append(kDefaultOutgoingMask).append("\r\n");
}

void PadOutgoingMasks(OutgoingTable& outgoing, int lineCount) {
    const int n = outgoing.usedCount(OutgoingTable::RunEnd::EmptyName);
    for (int k = 1; k <= n; ++k) PadOutgoingMaskTable(outgoing[k].Masks, lineCount);
}

void RemoveOutgoingMaskLine(OutgoingTable& outgoing, int position) {
    if (position < 1) return;
    const int n = outgoing.usedCount(OutgoingTable::RunEnd::EmptyName);
    for (int k = 1; k <= n; ++k) {
        std::string& masks = outgoing[k].Masks;
        const auto lines = SplitLines(masks);
        if (static_cast<int>(lines.size()) < position) continue;
        std::string rebuilt;
        rebuilt.reserve(masks.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (static_cast<int>(i) != position - 1) rebuilt.append(lines[i]).append("\r\n");
        masks = std::move(rebuilt);
    }
}

}  // namespace ats
