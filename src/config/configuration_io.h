#pragma once

#include "config/ini_document.h"
#include "config/transit_model.h"

namespace ats {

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
/// keep what was read up to it.
DirectionCounts ReadConfiguration(const IniDocument& doc, IncomingTable& incoming,
                                  OutgoingTable& outgoing);

/// Writes the used runs of both tables into `doc` (normally tied to the
/// target, so foreign sections survive): "Common" counts, rewritten direction
/// sections in order, surplus sections of a longer earlier configuration
/// erased. Does not save. The tables are not changed.
DirectionCounts WriteConfiguration(IniDocument& doc, const IncomingTable& incoming,
                                   const OutgoingTable& outgoing);

}  // namespace ats
