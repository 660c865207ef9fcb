/*
 * Checks the slot tables of incoming and outgoing directions: their blank and reset states, the
 * count of used slots, and adding and removing up to the limit. Slots run from 1 to
 * kMaxDirections, and usedCount measures the run of filled ones from slot 1 by looking at the
 * names. The end marker that closes such a run is put there by the reset, so the tests that add or
 * count start with it.
 */
#include "config/transit_model.h"

#include <gtest/gtest.h>

namespace ats {
namespace {

TEST(TransitModel, BlankThenResetState) {
    auto config = std::make_unique<TransitConfiguration>();
    EXPECT_EQ(config->incoming[1].Name, "");
    EXPECT_EQ(config->outgoing[1000].AlertTimeOut, 0);
    EXPECT_EQ(config->incoming.usedCount(IncomingTable::RunEnd::EmptyName), 0);

    // Incoming slot 7 is filled first, so that the loop below sees old values cleared and not just
    // untouched slots.
    config->incoming[7].Prefix = "9";
    config->incoming[7].IgnoreMask = true;
    config->incoming[7].UseBridge = true;
    config->outgoing[3].Masks = "[1](1-)\r\n";
    ResetConfiguration(config->incoming, config->outgoing);
    for (int k : {1, 7, 1000}) {
        EXPECT_EQ(config->incoming[k].Name, kEndMarker);
        EXPECT_EQ(config->incoming[k].Prefix, "");
        EXPECT_FALSE(config->incoming[k].IgnoreMask);
        EXPECT_FALSE(config->incoming[k].UseBridge);
        EXPECT_EQ(config->outgoing[k].Name, kEndMarker);
        EXPECT_EQ(config->outgoing[k].AlertTimeOut, -1);
        EXPECT_EQ(config->outgoing[k].Masks, "");
    }
    EXPECT_EQ(config->incoming.usedCount(), 0);
    EXPECT_THROW(config->incoming[0], std::out_of_range);
    EXPECT_THROW(config->incoming[1001], std::out_of_range);
}

TEST(TransitModel, RunEndsByRule) {
    auto t = std::make_unique<IncomingTable>();
    t->reset();
    (*t)[1].Name = "a";
    (*t)[2].Name = "  ";
    (*t)[3].Name = "";
    (*t)[4].Name = "d";
    // The reset left the end marker in slot 5, so 4 slots count by that rule; the empty name in
    // slot 3 gives 2, and the blanks in slot 2 already end the run at 1.
    EXPECT_EQ(t->usedCount(IncomingTable::RunEnd::EndMarker), 4);
    EXPECT_EQ(t->usedCount(IncomingTable::RunEnd::EmptyName), 2);
    EXPECT_EQ(t->usedCount(IncomingTable::RunEnd::BlankName), 1);
    for (int k = 1; k <= kMaxDirections; ++k) (*t)[k].Name = "x";
    EXPECT_EQ(t->usedCount(), kMaxDirections);  // no end marker after slot 1000
}

TEST(TransitModel, AddAndRemoveSlots) {
    auto t = std::make_unique<OutgoingTable>();
    t->reset();
    for (int i = 0; i < 3; ++i) {
        TOutgoingRec r = TOutgoingRec::resetState();
        r.Name = std::string(1, static_cast<char>('a' + i));
        // The first argument is the number of slots in use, so the record lands in slot i + 1.
        ASSERT_TRUE(t->add(i, r));
    }
    t->remove(2, 3);
    EXPECT_EQ((*t)[1].Name, "a");
    EXPECT_EQ((*t)[2].Name, "c");
    EXPECT_EQ((*t)[3].Name, kEndMarker);
    EXPECT_EQ(t->usedCount(), 2);

    for (int k = 1; k <= kMaxDirections; ++k) (*t)[k].Name = "n" + std::to_string(k);
    TOutgoingRec extra;
    extra.Name = "extra";
    EXPECT_FALSE(t->add(kMaxDirections, extra));
    EXPECT_EQ((*t)[kMaxDirections].Name, "n1000");
    // Slots 2 to 1000 move down by one, and the freed last slot gets the end marker.
    t->remove(1, kMaxDirections);
    EXPECT_EQ((*t)[1].Name, "n2");
    EXPECT_EQ((*t)[999].Name, "n1000");
    EXPECT_EQ((*t)[1000].Name, kEndMarker);
}

}  // namespace
}  // namespace ats
