#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ats::gui {

/// What the editor remembers of the mask lines it disabled: for outgoing
/// slot k, entry j - 1 is the line that mask line j held before the editor
/// disabled it, so that enabling the pairing again gives back its rewrite;
/// empty where there is none. It is no part of the configuration (files, the
/// tool, the checks and the comparison of directions never see it) and
/// belongs to the configuration the editor shows: it follows the slots and
/// lines of the outgoing table as the editor moves them, and is forgotten
/// when another configuration is shown.
class DisabledLines {
public:
    /// Entry j - 1: what line j held before it was disabled.
    using Remembered = std::vector<std::string>;

    /// What is remembered of slot `slot` (from 1); empty for a slot never touched.
    const Remembered& of(int slot) const;
    /// Replaces what is remembered of slot `slot`.
    void set(int slot, Remembered remembered);
    /// The same, giving back what was remembered before.
    Remembered exchange(int slot, Remembered remembered);

    /// Remembers `line`, the line `position` (from 1) of slot `slot` held, as
    /// the one to give back when the pairing is enabled again; a disabled
    /// line is no rewrite and is not remembered.
    void remember(int slot, int position, std::string_view line);
    /// The line that enabling pairing `position` of slot `slot` gives: the
    /// one it held before it was disabled, or the default line where it never
    /// had another.
    std::string lineToEnable(int slot, int position) const;
    /// What is remembered of line `position` of slot `slot`; empty for none.
    std::string at(int slot, int position) const;

    /// remember and lineToEnable over what one slot remembers, held apart
    /// from this object (built beside the window, swapped in after).
    static void rememberIn(Remembered& remembered, int position, std::string_view line);
    static std::string lineToEnableFrom(const Remembered& remembered, int position);

    /// Line `position` of every slot is gone (its incoming direction was
    /// deleted): the entries after it move up.
    void removeLine(int position);
    /// Line `position` of slot `slot` is back, with what was remembered of it.
    void insertLine(int slot, int position, std::string remembered);
    /// Slot `slot` holds no more than `lines` lines.
    void keepLines(int slot, std::size_t lines);

    /// As DirectionTable::remove(slot, count): the later slots move down and
    /// the freed one remembers nothing.
    void removeSlot(int slot, int count);
    /// The reverse: slots from `slot` move up and `slot` takes `remembered`.
    void insertSlot(int slot, int count, Remembered remembered);

    /// Forgets everything (another configuration is shown).
    void clear();

private:
    Remembered& grown(int slot);

    std::vector<Remembered> slots_;  ///< index slot - 1, as far as anything was remembered
};

}  // namespace ats::gui
