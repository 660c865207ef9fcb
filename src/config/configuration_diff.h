#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration_io.h"
#include "config/direction_fields.h"
#include "config/transit_model.h"

// Two configurations compared as configurations: directions matched by name,
// fields compared, and for every matched pair of an incoming and an outgoing
// direction the mask line that routes between them.
namespace ats {

enum class DirectionChange { Added, Removed, Changed };

struct FieldDifference {
    std::string_view field;  ///< the field's name (DirectionField::name)
    FieldValue from;         ///< in A
    FieldValue to;           ///< in B
};

struct DirectionDifference {
    std::string name;  ///< CP1251: the name in A (in B for an added direction)
    DirectionChange change = DirectionChange::Changed;
    int from = 0;  ///< position in A (from 1); 0 when added
    int to = 0;    ///< position in B (from 1); 0 when removed
    /// Changed fields in the record's order; empty for a move alone. An
    /// outgoing direction's Masks is never listed: its lines are the routes.
    std::vector<FieldDifference> fields;
};

struct RouteDifference {
    std::string incoming;  ///< CP1251: the incoming direction's name in A
    std::string outgoing;  ///< CP1251: the outgoing direction's name in A
    int incomingFrom = 0;  ///< positions of the pair in A and in B
    int incomingTo = 0;
    int outgoingFrom = 0;
    int outgoingTo = 0;
    /// The pairing's mask line as read in A and in B; nothing when the
    /// outgoing direction's table holds no line for it.
    std::optional<std::string> from;
    std::optional<std::string> to;
};

struct ConfigurationDifference {
    /// Removed and changed directions in A's order, then the added ones in B's order.
    std::vector<DirectionDifference> incoming;
    std::vector<DirectionDifference> outgoing;
    /// Grouped by outgoing direction in A's order, then by incoming direction in A's order.
    std::vector<RouteDifference> routes;

    bool empty() const { return incoming.empty() && outgoing.empty() && routes.empty(); }
};

/// How much a difference changes, in counts: what a plan shows of each
/// office before anything is stored.
struct DifferenceSummary {
    struct Directions {
        int added = 0;
        int removed = 0;
        int changed = 0;  ///< fields changed, or moved to another place
    } incoming, outgoing;
    int routesOpened = 0;   ///< a route of a matched pair disabled in A, allowed in B
    int routesClosed = 0;   ///< allowed in A, disabled in B
    int routesChanged = 0;  ///< allowed in both, its line rewritten
};

/// The counts of `diff`. A pair without a line counts as allowed, as the
/// reader pads a short table with the default line.
DifferenceSummary SummarizeDifference(const ConfigurationDifference& diff);

/// One side of a comparison: the tables and the number of directions used
/// in each (what ReadConfiguration returned, or the lengths of the lists).
struct ConfigurationSide {
    const IncomingTable& incoming;
    const OutgoingTable& outgoing;
    DirectionCounts counts;
};

/// Directions are matched by name under cp1251::equalsNoCase; among equal
/// names the first in A with the first in B, and so on. Unmatched ones are
/// removed (A) or added (B).
ConfigurationDifference DiffConfigurations(const ConfigurationSide& a, const ConfigurationSide& b);

/// The same for two configuration texts, each read as the editor opens one.
ConfigurationDifference DiffConfigurationTexts(std::string_view a, std::string_view b);

/// The same for two configuration files, each read straight into its
/// document and let go once its directions are read. Throws FileError.
ConfigurationDifference DiffConfigurationFiles(const std::filesystem::path& a,
                                               const std::filesystem::path& b);

}  // namespace ats
