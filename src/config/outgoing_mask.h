#pragma once

#include <string>
#include <string_view>

#include "config/transit_model.h"

namespace ats {

/// How the caller number (ANI) is passed on; the values are the item indexes
/// of the transfer type selector.
enum TAONTransferType : int {
    atIndex = 0,         ///< number part "[1]", no ANI part
    atPacketAhead = 1,   ///< number part "[2]", ANI part "[1]"
    atPacketBehind = 2,  ///< number part "[1]", ANI part "[2]"
    atInternal = 3,      ///< number part "[1]", ANI part "[!]"
};

/// The parsed form of one outgoing mask line. The six strings are trimmed.
struct TOutgoingMask {
    bool Disabled = false;
    TAONTransferType AONType = atIndex;
    std::string NumberPref;
    std::string NumberText;
    std::string NumberSuff;
    std::string AONPref;
    std::string AONText;
    std::string AONSuff;

    bool operator==(const TOutgoingMask&) const = default;
};

/// The line every new pairing of an incoming and an outgoing direction gets.
inline constexpr std::string_view kDefaultOutgoingMask = "[1](1-)";
inline constexpr std::string_view kDisabledMask = "DISABLED";

/// Prefix, text in parentheses and suffix of one rewrite, each trimmed.
struct RewriteParts {
    std::string Pref;
    std::string Text;
    std::string Suff;
};

/// Splits "pref(text)suff" at the first "(" and the first ")"; all empty when
/// there is no "(" or the first ")" does not follow it.
RewriteParts SplitRewrite(std::string_view s);

/// Reads any text as a mask line; never fails.
TOutgoingMask ParseOutgoingMask(std::string_view line);

/// The canonical mask line of a parsed form; never fails.
std::string FormatOutgoingMask(const TOutgoingMask& mask);

/// FormatOutgoingMask(ParseOutgoingMask(line)) == line, without making
/// either: a line may be megabytes long.
bool IsCanonicalOutgoingMask(std::string_view line);

/// Appends the default line to one direction's Masks until it holds at
/// least `lineCount` lines.
void PadOutgoingMaskTable(std::string& masks, int lineCount);

/// Appends the default line to every outgoing direction's Masks until it
/// holds at least `lineCount` lines. Walks until the end marker or an empty
/// name. Linear in the size of the tables.
void PadOutgoingMasks(OutgoingTable& outgoing, int lineCount);

/// Removes line `position` (from 1) of every outgoing direction's Masks that
/// has that many lines. Same walk as PadOutgoingMasks.
void RemoveOutgoingMaskLine(OutgoingTable& outgoing, int position);

}  // namespace ats
