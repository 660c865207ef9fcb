/*
 * Turns outgoing mask lines into TOutgoingMask and back, and pads or cuts the mask texts of the
 * outgoing directions line by line. Parsing and the canonical test share parseViews, which only
 * points into the line; ParseOutgoingMask then copies the pieces, while IsCanonicalOutgoingMask
 * matches them against the line in the order FormatOutgoingMask writes them. A change to the
 * written form must therefore be made in both.
 */
#include "config/outgoing_mask.h"

#include "config/text_util.h"

namespace ats {
namespace {

// "[c]" followed by at least one character.
bool hasMarker(std::string_view part) {
    // The character between the brackets is not checked here; a bare "[1]" is too short to count.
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

namespace {

// The pieces of a rewrite and of a mask line as views into the text: what
// parsing takes from it, before anything is copied.
struct RewriteViews {
    std::string_view pref, text, suff;
};

// In "8(1-)9" the parentheses stand at 1 and 4, giving "8", "1-" and "9". The first ")" closes, so
// "(a(b)c)" gives the text "a(b" and the suffix "c)".
RewriteViews splitRewriteViews(std::string_view s) {
    const std::size_t l = s.find('(');
    const std::size_t rp = s.find(')');
    if (l == std::string_view::npos || rp == std::string_view::npos || rp < l) return {};
    return {TrimView(s.substr(0, l)), TrimView(s.substr(l + 1, rp - l - 1)),
            TrimView(s.substr(rp + 1))};
}

struct MaskViews {
    bool disabled = false;
    TAONTransferType type = atIndex;
    RewriteViews number, ani;
};

MaskViews parseViews(std::string_view line) {
    MaskViews m;
    m.disabled = line == kDisabledMask;
    const std::size_t semi = line.find(';');
    const std::string_view number = line.substr(0, semi);
    if (hasMarker(number)) m.number = splitRewriteViews(number.substr(3));
    if (semi == std::string_view::npos) return m;
    const std::string_view ani = line.substr(semi + 1);
    if (!hasMarker(ani)) return m;
    // The ANI marker alone decides the type, and any character but "!" and "1" counts as
    // atPacketBehind. The number part's own marker is ignored: "[2](5)" reads as atIndex and would
    // be written "[1](5)".
    m.type = ani[1] == '!' ? atInternal : ani[1] == '1' ? atPacketAhead : atPacketBehind;
    m.ani = splitRewriteViews(ani.substr(3));
    return m;
}

// Takes `piece` off the front of `rest` when it stands there.
bool take(std::string_view& rest, std::string_view piece) {
    // substr clips at the end, so a rest shorter than the piece just fails to match; an empty
    // piece matches.
    if (rest.substr(0, piece.size()) != piece) return false;
    rest.remove_prefix(piece.size());
    return true;
}

// The pieces are trimmed, so a stray space breaks the match: "[1]( 5)" looks for "5" where the
// space stands.
bool takeRewrite(std::string_view& rest, const RewriteViews& r) {
    return take(rest, r.pref) && take(rest, "(") && take(rest, r.text) && take(rest, ")") &&
           take(rest, r.suff);
}

}  // namespace

RewriteParts SplitRewrite(std::string_view s) {
    const RewriteViews v = splitRewriteViews(s);
    return {std::string(v.pref), std::string(v.text), std::string(v.suff)};
}

TOutgoingMask ParseOutgoingMask(std::string_view line) {
    const MaskViews v = parseViews(line);
    TOutgoingMask m;
    m.Disabled = v.disabled;
    m.AONType = v.type;
    m.NumberPref = std::string(v.number.pref);
    m.NumberText = std::string(v.number.text);
    m.NumberSuff = std::string(v.number.suff);
    m.AONPref = std::string(v.ani.pref);
    m.AONText = std::string(v.ani.text);
    m.AONSuff = std::string(v.ani.suff);
    return m;
}

bool IsCanonicalOutgoingMask(std::string_view line) {
    // Compared piece by piece with what FormatOutgoingMask would write.
    const MaskViews m = parseViews(line);
    if (m.disabled) return true;
    std::string_view rest = line;
    if (!take(rest, m.type == atPacketAhead ? "[2]" : "[1]") || !takeRewrite(rest, m.number))
        return false;
    if (m.type != atIndex) {
        const std::string_view marker = m.type == atPacketAhead    ? ";[1]"
                                        : m.type == atPacketBehind ? ";[2]"
                                                                   : ";[!]";
        if (!take(rest, marker) || !takeRewrite(rest, m.ani)) return false;
    }
    // Text left over here was not taken up by the parse: "[1](5);x" has no ANI marker and leaves
    // ";x".
    return rest.empty();
}

std::string FormatOutgoingMask(const TOutgoingMask& mask) {
    if (mask.Disabled) return std::string(kDisabledMask);
    std::string out = mask.AONType == atPacketAhead ? "[2]" : "[1]";
    appendRewrite(out, mask.NumberPref, mask.NumberText, mask.NumberSuff);
    // With atIndex the ANI strings are dropped, whatever they hold.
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
    // Each added line takes 9 bytes, 7 of mask and 2 of line end: going from 2 lines to 5 reserves
    // 27 more.
    masks.reserve(masks.size() +
                  static_cast<std::size_t>(lineCount - have) * (kDefaultOutgoingMask.size() + 2));
    for (int i = have; i < lineCount; ++i) masks.append(kDefaultOutgoingMask).append("\r\n");
}

void PadOutgoingMasks(OutgoingTable& outgoing, int lineCount) {
    const int n = outgoing.usedCount(OutgoingTable::RunEnd::EmptyName);
    for (int k = 1; k <= n; ++k) PadOutgoingMaskTable(outgoing[k].Masks, lineCount);
}

void RemoveOutgoingMaskLine(OutgoingTable& outgoing, int position) {
    // Position 0 would match no line yet still rewrite the line ends of the tables.
    if (position < 1) return;
    const int n = outgoing.usedCount(OutgoingTable::RunEnd::EmptyName);
    for (int k = 1; k <= n; ++k) {
        std::string& masks = outgoing[k].Masks;
        // The lines are views into masks, so the new text is built apart and moved in only after
        // the loop. Each kept line gets CR LF, whatever it ended with before.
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
