/*
 * Gives table slots their reset state, whose name is the end marker, so a freshly reset table
 * counts zero directions.
 */
#include "config/transit_model.h"

namespace ats {

TIncomingRec TIncomingRec::resetState() {
    TIncomingRec r;
    r.Name = std::string(kEndMarker);
    return r;
}

TOutgoingRec TOutgoingRec::resetState() {
    TOutgoingRec r;
    r.Name = std::string(kEndMarker);
    r.AlertTimeOut = -1;
    return r;
}

void ResetConfiguration(IncomingTable& incoming, OutgoingTable& outgoing) {
    incoming.reset();
    outgoing.reset();
}

}  // namespace ats
