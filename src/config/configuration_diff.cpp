/*
 * Compares two configurations in three passes. Directions are first paired by name; the pairing
 * then drives both the field comparison of each table and the route comparison, which looks up a
 * pair's mask line by the incoming direction's position on each side. Texts and files are first
 * read into tables, the two sides at once where a thread can be started, and then take the same
 * path. The summary works from the finished difference alone and needs neither table.
 */
#include "config/configuration_diff.h"

#include <future>
#include <memory>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "config/cp1251.h"
#include "config/outgoing_mask.h"
#include "config/text_util.h"

namespace ats {
namespace {

// Position in B (from 1) of each direction of A, 0 when unmatched.
template <class Rec>
std::vector<int> matchByName(const DirectionTable<Rec>& a, int na, const DirectionTable<Rec>& b,
                             int nb) {
    // Keyed by views of B's names: a name may be megabytes long.
    std::unordered_map<std::string_view, std::vector<int>, cp1251::NoCaseHash, cp1251::NoCaseEqual>
        positions;
    // The keys view the names inside `b`, so the table must stay unchanged while the map is in
    // use.
    for (int k = nb; k >= 1; --k) positions[b[k].Name].push_back(k);
    std::vector<int> match(static_cast<std::size_t>(na) + 1, 0);
    for (int k = 1; k <= na; ++k) {
        const auto it = positions.find(std::string_view(a[k].Name));
        if (it == positions.end() || it->second.empty()) continue;
        // Pushed from the end, so the back is the first unmatched one of B.
        match[static_cast<std::size_t>(k)] = it->second.back();
        // Each position of B is given out at most once. With equal names at 2 and 5 in B, the list
        // is {5, 2}: the first such name in A takes 2, the second takes 5, and a third finds the
        // list empty and stays 0.
        it->second.pop_back();
    }
    return match;
}

// `match` must come from matchByName for the same two tables, as its entries index `b` and
// `matchedInB` directly.
template <class Rec>
std::vector<DirectionDifference> diffTable(const DirectionTable<Rec>& a, int na,
                                           const DirectionTable<Rec>& b, int nb,
                                           const std::vector<int>& match) {
    constexpr bool outgoing = std::is_same_v<Rec, TOutgoingRec>;
    std::vector<DirectionDifference> out;
    std::vector<bool> matchedInB(static_cast<std::size_t>(nb) + 1, false);
    for (int k = 1; k <= na; ++k) {
        const int j = match[static_cast<std::size_t>(k)];
        if (j == 0) {
            out.push_back({a[k].Name, DirectionChange::Removed, k, 0, {}});
            continue;
        }
        matchedInB[static_cast<std::size_t>(j)] = true;
        DirectionDifference d{a[k].Name, DirectionChange::Changed, k, j, {}};
        for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
            // A change in an outgoing direction's mask lines alone thus yields no entry here; it
            // shows up only among the routes.
            if (outgoing && f.type == FieldType::Lines) continue;
            if (!SameField(a[k], b[j], f))
                d.fields.push_back({f.name, GetField(a[k], f), GetField(b[j], f)});
        }
        // Positions are compared as they stand, so one insertion moves everything after it: from
        // X, Y to N, X, Y gives X 1 to 2 and Y 2 to 3 as changed with no fields, then N as added.
        if (k != j || !d.fields.empty()) out.push_back(std::move(d));
    }
    for (int j = 1; j <= nb; ++j)
        if (!matchedInB[static_cast<std::size_t>(j)])
            out.push_back({b[j].Name, DirectionChange::Added, 0, j, {}});
    return out;
}

// Returns a copy, since the views point into a record's Masks and the difference outlives the
// tables when they were read from a text or file.
std::optional<std::string> lineAt(const std::vector<std::string_view>& lines, int position) {
    if (position < 1 || static_cast<std::size_t>(position) > lines.size()) return std::nullopt;
    return std::string(lines[static_cast<std::size_t>(position - 1)]);
}

}  // namespace

ConfigurationDifference DiffConfigurations(const ConfigurationSide& a, const ConfigurationSide& b) {
    ConfigurationDifference diff;
    const std::vector<int> in =
        matchByName(a.incoming, a.counts.incoming, b.incoming, b.counts.incoming);
    const std::vector<int> out =
        matchByName(a.outgoing, a.counts.outgoing, b.outgoing, b.counts.outgoing);
    diff.incoming = diffTable(a.incoming, a.counts.incoming, b.incoming, b.counts.incoming, in);
    diff.outgoing = diffTable(a.outgoing, a.counts.outgoing, b.outgoing, b.counts.outgoing, out);

    // With every matched incoming direction at its old position, equal
    // tables hold equal routes.
    bool aligned = true;
    // A removed direction does not clear the flag: its routes are skipped below, so its lines
    // cannot matter.
    for (int i = 1; i <= a.counts.incoming; ++i) {
        const int ib = in[static_cast<std::size_t>(i)];
        if (ib != 0 && ib != i) aligned = false;
    }
    for (int o = 1; o <= a.counts.outgoing; ++o) {
        const int ob = out[static_cast<std::size_t>(o)];
        if (ob == 0) continue;
        const TOutgoingRec& ra = a.outgoing[o];
        const TOutgoingRec& rb = b.outgoing[ob];
        // Equal texts are not enough once an incoming direction has moved. If two of them swap
        // places and both tables hold lines "a", "b", the first direction's route goes from "a" to
        // "b".
        if (aligned && ra.Masks == rb.Masks) continue;
        const std::vector<std::string_view> linesA = SplitLines(ra.Masks);
        const std::vector<std::string_view> linesB = SplitLines(rb.Masks);
        for (int i = 1; i <= a.counts.incoming; ++i) {
            const int ib = in[static_cast<std::size_t>(i)];
            if (ib == 0) continue;
            const auto pa = static_cast<std::size_t>(i);
            const auto pb = static_cast<std::size_t>(ib);
            const bool hasA = pa <= linesA.size();
            const bool hasB = pb <= linesB.size();
            // Two absent lines are equal, but an absent line differs from a present one, even an
            // empty one.
            if (hasA == hasB && (!hasA || linesA[pa - 1] == linesB[pb - 1])) continue;
            diff.routes.push_back(
                {a.incoming[i].Name, ra.Name, i, ib, o, ob, lineAt(linesA, i), lineAt(linesB, ib)});
        }
    }
    return diff;
}

namespace {

struct ReadSide {
    std::unique_ptr<TransitConfiguration> config = std::make_unique<TransitConfiguration>();
    DirectionCounts counts;
};

ReadSide readFileSide(const std::filesystem::path& path) {
    ReadSide side;
    // The document can go at return because ReadConfiguration copies the values into the records'
    // own strings.
    const IniDocument doc(path);
    side.counts = ReadConfiguration(doc, side.config->incoming, side.config->outgoing);
    return side;
}

ReadSide readSide(std::string_view text) {
    ReadSide side;
    IniDocument doc;
    doc.parse(text);
    side.counts = ReadConfiguration(doc, side.config->incoming, side.config->outgoing);
    return side;
}

// The sides are independent: B is read beside A (a second processor halves
// the wait), or after it when no thread is to be had.
template <class Source>
ConfigurationDifference diffReadBeside(ReadSide (*read)(Source), std::type_identity_t<Source> a,
                                       std::type_identity_t<Source> b) {
    std::future<ReadSide> later;
    try {
        // An exception from reading B is kept in the future and rethrown by get(); the catch here
        // sees only a failure to start the thread, which leaves `later` invalid.
        later = std::async(std::launch::async, read, b);
    } catch (const std::system_error&) {
    }
    // If this throws, the destructor of `later` still waits for B's read, so the thread never
    // outlives the text it views. When both reads fail, A's error is the one reported.
    const ReadSide sa = read(a);
    const ReadSide sb = later.valid() ? later.get() : read(b);
    return DiffConfigurations({sa.config->incoming, sa.config->outgoing, sa.counts},
                              {sb.config->incoming, sb.config->outgoing, sb.counts});
}

}  // namespace

ConfigurationDifference DiffConfigurationTexts(std::string_view a, std::string_view b) {
    return diffReadBeside(readSide, a, b);
}

ConfigurationDifference DiffConfigurationFiles(const std::filesystem::path& a,
                                               const std::filesystem::path& b) {
    return diffReadBeside(readFileSide, a, b);
}

DifferenceSummary SummarizeDifference(const ConfigurationDifference& diff) {
    DifferenceSummary summary;
    const auto count = [](const std::vector<DirectionDifference>& list,
                          DifferenceSummary::Directions& into) {
        for (const DirectionDifference& d : list) {
            if (d.change == DirectionChange::Added) ++into.added;
            if (d.change == DirectionChange::Removed) ++into.removed;
            if (d.change == DirectionChange::Changed) ++into.changed;
        }
    };
    count(diff.incoming, summary.incoming);
    count(diff.outgoing, summary.outgoing);
    const auto allowed = [](const std::optional<std::string>& line) {
        return !line || !ParseOutgoingMask(*line).Disabled;
    };
    // A route disabled on both sides with a rewritten line adds to none of the three counts, so
    // their sum can be less than the number of routes listed.
    for (const RouteDifference& r : diff.routes) {
        const bool from = allowed(r.from);
        const bool to = allowed(r.to);
        if (!from && to) ++summary.routesOpened;
        if (from && !to) ++summary.routesClosed;
        if (from && to) ++summary.routesChanged;
    }
    return summary;
}

}  // namespace ats
