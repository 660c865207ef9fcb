#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ats {

/// Name of the first unused slot of a table.
inline constexpr std::string_view kEndMarker = "_noname_";
/// Name the pages store for a new or blanked direction.
inline constexpr std::string_view kUnnamed = "\xc1\xe5\xe7\xc8\xec\xe5\xed\xe8";  // "БезИмени"
/// Slots of each table, numbered from 1.
inline constexpr int kMaxDirections = 1000;

/// One incoming direction (a trunk on which calls arrive). Text is CP1251.
/// Default-constructed it is in the blank state (everything empty, 0, false).
struct TIncomingRec {
    std::string Name;
    std::string Nodes;
    std::string Masks;  ///< one mask per line, each line followed by CR LF
    std::string Synthez_Buzy;
    std::string Synthez_Call;
    std::string Synthez_Dial;
    std::string Synthez_Free;
    std::string Synthez_NoRoot;
    std::int32_t IncomingTimeOut = 0;
    std::int32_t Author_Type = 0;  ///< 0 caller number, 1 fixed number, 2 account; -1 none
    std::string Author_Param;
    std::string Prefix;
    bool IgnoreMask = false;
    bool UseBridge = false;

    /// The state every slot takes on reset.
    static TIncomingRec resetState();

    bool operator==(const TIncomingRec&) const = default;
};

/// One outgoing direction (a trunk on which calls leave).
struct TOutgoingRec {
    std::string Name;
    std::string Nodes;
    std::int32_t AlertTimeOut = 0;
    std::int32_t DialDelayTimeOut = 0;
    bool UniDeleayTimeOut = false;
    std::string Masks;  ///< line k belongs to incoming direction k; each followed by CR LF

    static TOutgoingRec resetState();

    bool operator==(const TOutgoingRec&) const = default;
};

/// A fixed table of 1000 direction slots numbered from 1. There is no count:
/// the directions are the run of slots before the end marker.
template <class Rec>
class DirectionTable {
public:
    DirectionTable() : slots_(std::make_unique<std::array<Rec, kMaxDirections>>()) {}

    /// Slot 1..1000; throws std::out_of_range outside.
    Rec& operator[](int slot) { return slots_->at(checked(slot)); }
    const Rec& operator[](int slot) const { return slots_->at(checked(slot)); }

    /// Every slot into the reset state.
    void reset() {
        for (auto& r : *slots_) r = Rec::resetState();
    }

    /// Where a walk over the used run stops, besides slot 1000.
    enum class RunEnd {
        EndMarker,  ///< only the end marker (listing the directions)
        EmptyName,  ///< the end marker or an empty name (mask padding, blank state)
        BlankName,  ///< the end marker or a name of blanks only (writing)
    };

    /// Length of the used run under the given stop rule, 0..1000.
    int usedCount(RunEnd rule = RunEnd::EndMarker) const {
        int n = 0;
        while (n < kMaxDirections && !endsRun((*slots_)[static_cast<std::size_t>(n)].Name, rule))
            ++n;
        return n;
    }

    /// Removes slot `slot` by moving the following slots down by one up to
    /// `count`, the caller's number of directions; the freed slot `count`
    /// takes the end marker (keeping the rest of its reset fields).
    void remove(int slot, int count);

    /// Stores `rec` in slot `count + 1`; returns false, storing nothing, when
    /// the table is full.
    bool add(int count, Rec rec) {
        if (count < 0 || count >= kMaxDirections) return false;
        (*slots_)[static_cast<std::size_t>(count)] = std::move(rec);
        return true;
    }

    static bool endsRun(std::string_view name, RunEnd rule) {
        if (name == kEndMarker) return true;
        switch (rule) {
            case RunEnd::EndMarker:
                return false;
            case RunEnd::EmptyName:
                return name.empty();
            case RunEnd::BlankName:
                for (unsigned char c : name)
                    if (c > 32) return false;
                return true;
        }
        return false;
    }

private:
    static std::size_t checked(int slot) {
        if (slot < 1 || slot > kMaxDirections)
            throw std::out_of_range("direction slot out of range");
        return static_cast<std::size_t>(slot - 1);
    }
    std::unique_ptr<std::array<Rec, kMaxDirections>> slots_;
};

template <class Rec>
void DirectionTable<Rec>::remove(int slot, int count) {
    if (count > kMaxDirections) count = kMaxDirections;
    if (slot < 1 || slot > count) return;
    auto& s = *slots_;
    for (int i = slot; i < count; ++i)
        s[static_cast<std::size_t>(i - 1)] = std::move(s[static_cast<std::size_t>(i)]);
    auto& last = s[static_cast<std::size_t>(count - 1)];
    last = Rec::resetState();
}

using IncomingTable = DirectionTable<TIncomingRec>;
using OutgoingTable = DirectionTable<TOutgoingRec>;

/// Both tables of one configuration.
struct TransitConfiguration {
    IncomingTable incoming;
    OutgoingTable outgoing;
};

/// Puts every slot of both tables into the reset state.
void ResetConfiguration(IncomingTable& incoming, OutgoingTable& outgoing);

}  // namespace ats
