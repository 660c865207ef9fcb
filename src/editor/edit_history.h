#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/opened_configuration.h"
#include "config/transit_model.h"
#include "editor/disabled_lines.h"

class QUndoStack;
class QWidget;

namespace ats::gui {

/// Where a change was made: the page that makes it (0 incoming, 1 outgoing,
/// 2 routes) and the slot of the direction it changed (from 1; 0 for none).
struct EditPlace {
    int page = -1;
    int slot = 0;
};

/// The undo history of the direction tables, and of what the editor
/// remembers of their disabled lines beside them: every committed change as
/// a command of a QUndoStack. The pages make their changes as before and
/// record them here afterwards (recording while an undo or redo is being
/// applied does nothing); the routes page has its changes applied here.
class EditHistory : public QObject {
public:
    /// `busyOver` shows the busy cursor while a large step is undone or
    /// redone (RunBesideWindow); it may be null.
    EditHistory(OpenedConfiguration& config, DisabledLines& disabled, QWidget* busyOver,
                QObject* parent);

    QUndoStack* stack() const { return stack_; }

    /// The direction in `slot` was stored; `before` is what the slot held.
    /// Nothing is recorded when nothing changed.
    void IncomingStored(int slot, const TIncomingRec& before);
    /// Outgoing: `rememberedBefore` is what was remembered of its disabled
    /// lines before (DisabledLines::of).
    void OutgoingStored(int slot, const TOutgoingRec& before,
                        const DisabledLines::Remembered& rememberedBefore);
    /// A direction was added after `count` others into a slot that held
    /// `before`; `masksSizes` are the sizes of the outgoing mask tables
    /// (MasksSizes) before it padded them.
    void IncomingAdded(int count, const TIncomingRec& before, std::vector<std::size_t> masksSizes);
    /// Outgoing: the slot held `before`; what it holds now was added.
    void OutgoingAdded(int count, const TOutgoingRec& before);
    /// A mask line an incoming direction took with it from one outgoing
    /// table, and what was remembered of it before it was disabled.
    struct TakenLine {
        std::string line;
        std::string remembered;
    };
    /// The direction `rec` was deleted from `slot` of `count`; `lines` are the
    /// mask lines it took from the outgoing tables (LinesAt, before deleting).
    void IncomingDeleted(int slot, int count, const TIncomingRec& rec,
                         std::vector<std::optional<TakenLine>> lines);
    /// Outgoing: `remembered` is what was remembered of its disabled lines.
    void OutgoingDeleted(int slot, int count, const TOutgoingRec& rec,
                         DisabledLines::Remembered remembered);

    /// A new mask table for one outgoing direction, with what is remembered
    /// of its disabled lines before and after.
    struct MasksChange {
        int slot;
        std::string before;
        std::string after;
        std::vector<std::string> rememberedBefore;
        std::vector<std::string> rememberedAfter;
    };
    /// The mask tables of `changes` now hold their `after` (and what is
    /// remembered of them its `rememberedAfter`): records that as one step.
    /// Undoing or redoing a large one makes its tables beside the window.
    void MasksChanged(std::vector<MasksChange> changes, const QString& text, EditPlace place);

    /// Undoes or redoes one step; `onApplied` then learns what it touched.
    /// Nothing happens when there is no step to take.
    void Undo();
    void Redo();
    /// Forgets every step (a configuration opened, created or loaded).
    void Clear();
    /// The tables now hold what was saved.
    void MarkSaved();
    /// The tables changed in a way no step records (a mask table filled as
    /// its direction is shown): no undo leads back to what was saved.
    void ChangedBesideSteps();
    /// True when the tables hold what was last saved (or opened).
    bool AtSaved() const;

    /// Runs after an undo or redo has changed the tables.
    std::function<void(EditPlace)> onApplied;

    /// The sizes of the outgoing mask tables, walked as PadOutgoingMasks walks.
    static std::vector<std::size_t> MasksSizes(const OutgoingTable& outgoing);
    /// Line `position` (from 1) of every outgoing mask table that has it,
    /// walked as RemoveOutgoingMaskLine walks, with what `disabled` remembers of it.
    static std::vector<std::optional<TakenLine>> LinesAt(const OutgoingTable& outgoing,
                                                         const DisabledLines& disabled,
                                                         int position);

private:
    void Push(const QString& text, EditPlace place, std::function<void()> undo,
              std::function<void()> redo, bool done);
    void Step(bool undo);

    OpenedConfiguration& config_;
    DisabledLines& disabled_;
    QPointer<QWidget> busyOver_;
    QUndoStack* stack_;
    bool applying_ = false;
};

}  // namespace ats::gui
