#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/ini_document.h"
#include "config/transit_model.h"

namespace ats {

/// Stems of the numbered names: sections Incoming_k and Outgoing_k, mask keys
/// Masks_j; the number in decimal digits without leading zeros.
inline constexpr std::string_view kIncomingStem = "Incoming_";
inline constexpr std::string_view kOutgoingStem = "Outgoing_";
inline constexpr std::string_view kMaskStem = "Masks_";
inline constexpr std::string_view kMaskCountKey = "MasksCount";
inline constexpr std::string_view kCommonSection = "Common";

/// The number k of a name `stem` + k (stem compared without regard to case,
/// k from 1 in decimal digits without leading zeros and within int), or 0
/// when the name is not of that form, which reading never probes.
int NumberOfName(std::string_view name, std::string_view stem);

/// What reading took of one direction's mask lines.
struct MaskExtent {
    std::int32_t masksCount = -1;  ///< "MasksCount" as read (-1 when missing or not a number)
    int limit =
        0;  ///< the highest Masks_j looked for: the count, for outgoing at most the incoming read
    int taken = 0;  ///< lines taken: Masks_1 .. Masks_taken
};

/// What reading took of a document, direction by direction (index k - 1 for
/// slot k): what a check compares with what the document holds.
struct ReadExtent {
    std::vector<MaskExtent> incoming;
    std::vector<MaskExtent> outgoing;
};

/// Numbers of directions read or written.
struct DirectionCounts {
    int incoming = 0;
    int outgoing = 0;
};

/// Resets both tables and fills them from the document's Incoming_k and
/// Outgoing_k sections (probing from 1 until the first missing section, at
/// most 1000 each; an outgoing direction takes at most as many mask lines as
/// incoming directions were read). The window's side (message box, refilling
/// the pages, caption) is the caller's. Throws on failure; the tables then
/// keep what was read up to it. When `extent` is given it receives what was
/// taken of each direction's mask lines.
DirectionCounts ReadConfiguration(const IniDocument& doc, IncomingTable& incoming,
                                  OutgoingTable& outgoing, ReadExtent* extent = nullptr);

/// Writes the used runs of both tables into `doc` (normally tied to the
/// target, so foreign sections survive): "Common" counts, rewritten direction
/// sections in order, surplus sections of a longer earlier configuration
/// erased. Does not save. The tables are not changed.
DirectionCounts WriteConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                   const OutgoingTable& outgoing);

/// WriteConfiguration(doc, ...) followed by doc.save(), saving the same
/// bytes, without the direction sections ever held by the document: each is
/// made while the file is written. The document keeps the rest ("Common",
/// other programs' sections) and is left without the sections written.
/// Throws as save() does.
DirectionCounts SaveConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                  const OutgoingTable& outgoing);

}  // namespace ats
