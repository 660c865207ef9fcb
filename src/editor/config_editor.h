#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <span>
#include <unordered_map>

#include "config/opened_configuration.h"
#include "config/transit_model.h"
#include "editor/disabled_lines.h"
#include "editor/page_fields.h"

class QMenu;
class QWidget;

namespace ats::gui {

class EditHistory;
class EditorHost;
class IncomingPage;
class OutgoingPage;
class PageControl;
class RoutingPage;
struct EditPlace;

/// The two editing pages and the routes page in their page control, with
/// what ties them to the window: commit on exit (the focus moving to another
/// control of the same window; a message box or dialog taking the activation
/// is not leaving), the change handler that raises Modified, the commit
/// before page changes, saves and adds, the keyboard commands seen ahead of
/// the focused control, and the undo history of committed changes.
class ConfigEditor : public QObject {
public:
    /// Builds the page control `pc` as a child of `parent`; `window` is the
    /// main window whose focus and key presses are watched.
    ConfigEditor(EditorHost& host, QWidget* window, QWidget* parent, OpenedConfiguration& config);
    ~ConfigEditor() override;

    /// Change handler of every editing control: the focused control's change
    /// raises Modified; the visibility rules of both pages are applied.
    void edNameInChange(QWidget* sender);
    /// Stores the field being edited and the direction of the visible page.
    void CommitCurrentEdit();
    /// Before the visible page changes (a tab chosen, Ctrl+Tab).
    void pcChanging();
    /// After it changed: the new page shows its selected direction afresh.
    void pcChange();
    /// The key table of the window; never consumes the key.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    /// Empties the fields of both pages, and the name lists unless keepLists.
    void ClearPages(bool keepLists);
    /// Lists the directions of both tables and shows the first of each.
    void RefillPages();
    /// Shows page `index` without the changing and change steps.
    void SelectPage(int index);
    /// The page the editor counts as visible (0 incoming, 1 outgoing, 2 routes).
    int VisiblePage() const { return visiblePage_; }
    /// Runs the exit handler wired to `control`, if it has one.
    void RunExitHandler(QWidget* control);

    /// Adds "Отменить" (miUndo, Ctrl+Z) and "Повторить" (miRedo, Ctrl+Y,
    /// Ctrl+Shift+Z) to the menu. While a text field has something of its
    /// own to undo or redo, those keys stay the field's.
    void AddEditCommands(QMenu* menu);
    /// Commits the field being edited, then undoes (redoes) one committed
    /// change and shows the tables afresh; Modified follows whether the
    /// tables are back at what was saved.
    void Undo();
    void Redo();
    /// The tables now hold what was saved: undoing back to here clears Modified.
    void MarkSaved();
    /// The tables hold what no save made and no undo leads back from.
    void MarkChangedBesideSteps();

    /// The page control holding both pages (object name `pc`).
    PageControl* pc;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Gives each declared control its exit handler, and its change handler
    /// when its change marks the configuration changed.
    template <class Rec>
    void WireFields(std::span<const BoundControl<Rec>> controls,
                    const std::function<void()>& commitDirection,
                    const std::function<void()>& commitSelectedMask);
    void OnFocusChanged(QWidget* now);
    /// After an undo or redo: the lists from the tables, the changed
    /// direction selected on its page, the visible page shown afresh.
    void ShowAfterHistory(const EditPlace& place);
    /// Enter on the routes page: the outgoing page on that direction and line.
    void OpenLine(int incomingRow, int outgoingRow);
    /// ShortcutOverride of the undo and redo keys in a text field.
    bool FieldKeepsKey(QWidget* watched, QEvent* event) const;

    EditorHost& host_;
    QWidget* window_;
    IncomingPage* incomingPage_;
    OutgoingPage* outgoingPage_;
    RoutingPage* routingPage_;
    EditHistory* history_;
    OpenedConfiguration& config_;
    /// What the pages remember of the lines they disabled, beside the tables.
    DisabledLines disabledLines_;
    std::unordered_map<const QWidget*, std::function<void()>> exitHandlers_;
    QPointer<QWidget> activeControl_;
    int visiblePage_ = 0;
};

}  // namespace ats::gui
