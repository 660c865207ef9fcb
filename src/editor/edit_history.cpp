#include "editor/edit_history.h"

#include <QUndoStack>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "config/outgoing_mask.h"
#include "config/text_util.h"
#include "gui/beside_window.h"

namespace ats::gui {
namespace {

// A step over the tables. Steps are recorded after the pages made the
// change, so the first redo, run by the push, has nothing left to do.
class HistoryStep : public QUndoCommand {
public:
    HistoryStep(const QString& text, EditPlace where, bool done)
        : QUndoCommand(text), place(where), skipRedo_(done) {}

    /// Whether undoing or redoing it is work for beside the window.
    virtual bool large() const { return false; }
    /// Makes ready beside the window what the next undo (redo) puts into
    /// the tables; reads nothing the window changes meanwhile.
    virtual void stage(bool /*undo*/) const {}

    void undo() override { apply(true); }
    void redo() override {
        if (skipRedo_)
            skipRedo_ = false;
        else
            apply(false);
    }

    const EditPlace place;

protected:
    virtual void apply(bool undo) = 0;

private:
    bool skipRedo_;
};

class TableCommand : public HistoryStep {
public:
    TableCommand(const QString& text, EditPlace where, std::function<void()> undo,
                 std::function<void()> redo, bool done)
        : HistoryStep(text, where, done), undo_(std::move(undo)), redo_(std::move(redo)) {}

protected:
    void apply(bool undo) override { undo ? undo_() : redo_(); }

private:
    std::function<void()> undo_;
    std::function<void()> redo_;
};

// Mask tables this large (in bytes, before and after together) are copied
// beside the window on undo and redo: a block of the routes on the largest
// tables holds about 50 MB.
constexpr std::size_t kLargeStep = std::size_t{1} << 20;

// New mask tables for outgoing directions, with what is remembered of their
// disabled lines. Undo and redo swap copies made beside the window into the
// tables, and what the tables held is freed beside it too.
class MasksCommand : public HistoryStep {
public:
    MasksCommand(const QString& text, EditPlace where, OpenedConfiguration& config,
                 DisabledLines& disabled, std::vector<EditHistory::MasksChange> changes)
        : HistoryStep(text, where, true), config_(config), disabled_(disabled) {
        for (const EditHistory::MasksChange& c : changes)
            bytes_ += c.before.size() + c.after.size();
        changes_ = std::move(changes);
    }
    ~MasksCommand() override {
        FreeBesideWindow(std::move(changes_));
        FreeBesideWindow(std::move(staged_));
    }

    bool large() const override { return bytes_ >= kLargeStep; }
    void stage(bool undo) const override {
        Staged staged;
        staged.undo = undo;
        staged.masks.reserve(changes_.size());
        staged.remembered.reserve(changes_.size());
        for (const EditHistory::MasksChange& c : changes_) {
            staged.masks.push_back(undo ? c.before : c.after);
            staged.remembered.push_back(undo ? c.rememberedBefore : c.rememberedAfter);
        }
        staged_ = std::move(staged);
    }

protected:
    void apply(bool undo) override {
        if (!staged_ || staged_->undo != undo) stage(undo);
        Staged& staged = *staged_;
        Staged replaced;
        for (std::size_t i = 0; i < changes_.size(); ++i) {
            const int slot = changes_[i].slot;
            replaced.masks.push_back(
                std::exchange(config_.outgoing()[slot].Masks, std::move(staged.masks[i])));
            replaced.remembered.push_back(
                disabled_.exchange(slot, std::move(staged.remembered[i])));
        }
        staged_.reset();
        FreeBesideWindow(std::move(replaced));
    }

private:
    struct Staged {
        bool undo = false;
        std::vector<std::string> masks;
        std::vector<DisabledLines::Remembered> remembered;
    };

    OpenedConfiguration& config_;
    DisabledLines& disabled_;
    std::vector<EditHistory::MasksChange> changes_;
    std::size_t bytes_ = 0;
    /// Made by stage beside the window, taken by the next undo or redo.
    mutable std::optional<Staged> staged_;
};

// Steps past this many are forgotten: on the largest tables a step over a
// block of the routes keeps a few megabytes.
constexpr int kUndoLimit = 100;

// The reverse of DirectionTable::remove(slot, count).
template <class Rec>
void insertSlot(DirectionTable<Rec>& table, int slot, int count, Rec rec) {
    // Runs from the top down so that no record is overwritten before it has moved: with slot 2 and
    // count 4, record 3 goes to 4, record 2 to 3, then rec into 2. Here count is the number of
    // records before the deletion.
    for (int i = count; i > slot; --i) table[i] = std::move(table[i - 1]);
    table[slot] = std::move(rec);
}

void insertLine(TOutgoingRec& rec, int position, const std::string& line) {
    std::string& masks = rec.Masks;
    const auto lines = SplitLines(masks);
    std::string rebuilt;
    rebuilt.reserve(masks.size() + line.size() + 2);
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        if (static_cast<int>(i) == position - 1) rebuilt.append(line).append("\r\n");
        if (i < lines.size()) rebuilt.append(lines[i]).append("\r\n");
    }
    masks = std::move(rebuilt);
}

}  // namespace

EditHistory::EditHistory(OpenedConfiguration& config, DisabledLines& disabled, QWidget* busyOver,
                         QObject* parent)
    : QObject(parent),
      config_(config),
      disabled_(disabled),
      busyOver_(busyOver),
      stack_(new QUndoStack(this)) {
    stack_->setUndoLimit(kUndoLimit);
}

void EditHistory::Push(const QString& text, EditPlace place, std::function<void()> undo,
                       std::function<void()> redo, bool done) {
    // The stack takes ownership of the command, calls its redo at once and deletes the undone
    // steps that were waiting for redo.
    stack_->push(new TableCommand(text, place, std::move(undo), std::move(redo), done));
}

void EditHistory::IncomingStored(int slot, const TIncomingRec& before) {
    if (applying_ || config_.incoming()[slot] == before) return;
    Push(
        QString::fromUtf8("Изменение входящего направления"), {0, slot},
        [this, slot, before] { config_.incoming()[slot] = before; },
        [this, slot, after = config_.incoming()[slot]] { config_.incoming()[slot] = after; }, true);
}

void EditHistory::OutgoingStored(int slot, const TOutgoingRec& before,
                                 const DisabledLines::Remembered& rememberedBefore) {
    if (applying_ || config_.outgoing()[slot] == before) return;
    Push(
        QString::fromUtf8("Изменение исходящего направления"), {1, slot},
        [this, slot, before, rememberedBefore] {
            config_.outgoing()[slot] = before;
            disabled_.set(slot, rememberedBefore);
        },
        [this, slot, after = config_.outgoing()[slot], rememberedAfter = disabled_.of(slot)] {
            config_.outgoing()[slot] = after;
            disabled_.set(slot, rememberedAfter);
        },
        true);
}

void EditHistory::IncomingAdded(int count, const TIncomingRec& before,
                                std::vector<std::size_t> masksSizes) {
    if (applying_) return;
    const int slot = count + 1;
    Push(
        QString::fromUtf8("Добавление входящего направления"), {0, slot},
        [this, slot, before, sizes = std::move(masksSizes)] {
            config_.incoming()[slot] = before;
            // Padding only appends: cutting each table back to its old size
            // gives back exactly what it held.
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                TOutgoingRec& rec = config_.outgoing()[static_cast<int>(k) + 1];
                if (rec.Masks.size() > sizes[k]) rec.Masks.resize(sizes[k]);
                // Nothing remembered of the pairing with the direction undone
                // may pass to the next direction added in its place.
                disabled_.keepLines(static_cast<int>(k) + 1, CountLines(rec.Masks));
            }
        },
        [this, count, slot, after = config_.incoming()[slot]] {
            config_.incoming().add(count, after);
            PadOutgoingMasks(config_.outgoing(), slot);
        },
        true);
}

void EditHistory::OutgoingAdded(int count, const TOutgoingRec& before) {
    if (applying_) return;
    const int slot = count + 1;
    Push(
        QString::fromUtf8("Добавление исходящего направления"), {1, slot},
        [this, slot, before] { config_.outgoing()[slot] = before; },
        [this, slot, after = config_.outgoing()[slot]] { config_.outgoing()[slot] = after; }, true);
}

void EditHistory::IncomingDeleted(int slot, int count, const TIncomingRec& rec,
                                  std::vector<std::optional<TakenLine>> lines) {
    if (applying_) return;
    Push(
        QString::fromUtf8("Удаление входящего направления"), {0, slot},
        [this, slot, count, rec, lines = std::move(lines)] {
            insertSlot(config_.incoming(), slot, count, rec);
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (!lines[k]) continue;
                const int out = static_cast<int>(k) + 1;
                insertLine(config_.outgoing()[out], slot, lines[k]->line);
                // What was remembered of the lines after it moves along with them.
                disabled_.insertLine(out, slot, lines[k]->remembered);
            }
        },
        [this, slot, count] {
            config_.incoming().remove(slot, count);
            RemoveOutgoingMaskLine(config_.outgoing(), slot);
            disabled_.removeLine(slot);
        },
        true);
}

void EditHistory::OutgoingDeleted(int slot, int count, const TOutgoingRec& rec,
                                  DisabledLines::Remembered remembered) {
    if (applying_) return;
    Push(
        QString::fromUtf8("Удаление исходящего направления"), {1, slot},
        [this, slot, count, rec, remembered = std::move(remembered)] {
            insertSlot(config_.outgoing(), slot, count, rec);
            disabled_.insertSlot(slot, count, remembered);
        },
        [this, slot, count] {
            config_.outgoing().remove(slot, count);
            disabled_.removeSlot(slot, count);
        },
        true);
}

void EditHistory::MasksChanged(std::vector<MasksChange> changes, const QString& text,
                               EditPlace place) {
    if (changes.empty() || applying_) return;
    stack_->push(new MasksCommand(text, place, config_, disabled_, std::move(changes)));
}

void EditHistory::Step(bool undo) {
    const int at = undo ? stack_->index() - 1 : stack_->index();
    const auto* command = dynamic_cast<const HistoryStep*>(stack_->command(at));
    if (command == nullptr) return;
    const EditPlace place = command->place;
    if (command->large()) {
        const QString what =
            (undo ? QString::fromUtf8("Отмена: ") : QString::fromUtf8("Повтор: ")) +
            command->text().toLower() + QString::fromUtf8("…");
        RunBesideWindow(busyOver_, what, [command, undo] { command->stage(undo); });
    }
    applying_ = true;
    if (undo)
        stack_->undo();
    else
        stack_->redo();
    applying_ = false;
    if (onApplied) onApplied(place);
}

void EditHistory::Undo() {
    Step(true);
}

void EditHistory::Redo() {
    Step(false);
}

void EditHistory::Clear() {
    // Also puts the stack in the clean state, so AtSaved() is true afterwards.
    stack_->clear();
}

void EditHistory::MarkSaved() {
    stack_->setClean();
}

void EditHistory::ChangedBesideSteps() {
    // No stack position counts as clean after this until MarkSaved() or Clear().
    stack_->resetClean();
}

bool EditHistory::AtSaved() const {
    return stack_->isClean();
}

std::vector<std::size_t> EditHistory::MasksSizes(const OutgoingTable& outgoing) {
    const int n = outgoing.usedCount(OutgoingTable::RunEnd::EmptyName);
    std::vector<std::size_t> sizes;
    sizes.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) sizes.push_back(outgoing[k].Masks.size());
    return sizes;
}

std::vector<std::optional<EditHistory::TakenLine>> EditHistory::LinesAt(
    const OutgoingTable& outgoing, const DisabledLines& disabled, int position) {
    const int n = outgoing.usedCount(OutgoingTable::RunEnd::EmptyName);
    std::vector<std::optional<TakenLine>> lines(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        const auto all = SplitLines(outgoing[k].Masks);
        if (position < 1 || static_cast<int>(all.size()) < position) continue;
        lines[static_cast<std::size_t>(k - 1)] = TakenLine{
            std::string(all[static_cast<std::size_t>(position - 1)]), disabled.at(k, position)};
    }
    return lines;
}

}  // namespace ats::gui
