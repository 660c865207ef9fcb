/*
 * Keeps a ragged two-level vector, slots then line positions, that grows only when something is
 * stored. Callers count from 1, and an empty string or a missing entry both mean that nothing is
 * remembered. Reads go through a bounds-checked lookup and writes through a growing one, so moving
 * lines or slots must shift entries exactly as the mask tables shift theirs.
 */
#include "editor/disabled_lines.h"

#include <utility>

#include "config/outgoing_mask.h"

namespace ats::gui {
namespace {

const DisabledLines::Remembered kNone;

// Callers must rule out values below 1 first: 0 would wrap to the largest size_t.
std::size_t indexOf(int oneBased) {
    return static_cast<std::size_t>(oneBased - 1);
}

}  // namespace

// The reference points into slots_ or at the shared empty value, so a later call that grows slots_
// can leave it dangling.
const DisabledLines::Remembered& DisabledLines::of(int slot) const {
    if (slot < 1 || indexOf(slot) >= slots_.size()) return kNone;
    return slots_[indexOf(slot)];
}

DisabledLines::Remembered& DisabledLines::grown(int slot) {
    if (slots_.size() <= indexOf(slot)) slots_.resize(indexOf(slot) + 1);
    return slots_[indexOf(slot)];
}

void DisabledLines::set(int slot, Remembered remembered) {
    if (slot < 1) return;
    // Storing nothing past the end would only lengthen the vector; within it, an empty value must
    // still overwrite the old one.
    if (remembered.empty() && indexOf(slot) >= slots_.size()) return;
    grown(slot) = std::move(remembered);
}

DisabledLines::Remembered DisabledLines::exchange(int slot, Remembered remembered) {
    if (slot < 1) return {};
    if (remembered.empty() && indexOf(slot) >= slots_.size()) return {};
    return std::exchange(grown(slot), std::move(remembered));
}

void DisabledLines::rememberIn(Remembered& remembered, int position, std::string_view line) {
    if (position < 1 || line == kDisabledMask) return;
    // Skipped positions become empty strings: position 3 in an empty list gives two blanks before
    // the line.
    if (remembered.size() <= indexOf(position)) remembered.resize(indexOf(position) + 1);
    remembered[indexOf(position)] = std::string(line);
}

std::string DisabledLines::lineToEnableFrom(const Remembered& remembered, int position) {
    std::string line;
    if (position >= 1 && remembered.size() > indexOf(position))
        line = remembered[indexOf(position)];
    if (line.empty()) line = std::string(kDefaultOutgoingMask);
    return line;
}

void DisabledLines::remember(int slot, int position, std::string_view line) {
    // Checked before grown, which would index out of range for slot 0 and add a slot for a line
    // that is then dropped.
    if (slot < 1 || position < 1 || line == kDisabledMask) return;
    rememberIn(grown(slot), position, line);
}

std::string DisabledLines::at(int slot, int position) const {
    const Remembered& remembered = of(slot);
    if (position < 1 || remembered.size() <= indexOf(position)) return {};
    return remembered[indexOf(position)];
}

std::string DisabledLines::lineToEnable(int slot, int position) const {
    return lineToEnableFrom(of(slot), position);
}

void DisabledLines::removeLine(int position) {
    if (position < 1) return;
    for (Remembered& remembered : slots_)
        if (remembered.size() > indexOf(position))
            remembered.erase(remembered.begin() + static_cast<std::ptrdiff_t>(indexOf(position)));
}

void DisabledLines::insertLine(int slot, int position, std::string remembered) {
    if (slot < 1 || position < 1) return;
    // Nothing to move and nothing to keep: the slot stays as it is.
    if (remembered.empty() && of(slot).size() < indexOf(position) + 1) return;
    Remembered& lines = grown(slot);
    // Pads to position - 1 entries so the insertion point exists: position 3 with one entry pads
    // to two, then inserts at index 2.
    if (lines.size() < indexOf(position)) lines.resize(indexOf(position));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(indexOf(position)),
                 std::move(remembered));
}

void DisabledLines::keepLines(int slot, std::size_t lines) {
    if (slot < 1 || indexOf(slot) >= slots_.size()) return;
    Remembered& remembered = slots_[indexOf(slot)];
    if (remembered.size() > lines) remembered.resize(lines);
}

void DisabledLines::removeSlot(int slot, int count) {
    if (slot < 1 || slot > count) return;
    // Ascending order reads each slot before it is overwritten: removing 2 of 4 copies 3 to 2,
    // then 4 to 3, and empties 4.
    for (int k = slot; k < count; ++k) set(k, Remembered(of(k + 1)));
    set(count, {});
}

void DisabledLines::insertSlot(int slot, int count, Remembered remembered) {
    if (slot < 1) return;
    // Runs downwards for the same reason; count is the total after the insertion.
    for (int k = count; k > slot; --k) set(k, Remembered(of(k - 1)));
    set(slot, std::move(remembered));
}

void DisabledLines::clear() {
    slots_.clear();
}

}  // namespace ats::gui
