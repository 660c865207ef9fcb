#include "editor/config_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStyle>
#include <QUndoStack>
#include <algorithm>

#include "editor/edit_history.h"
#include "editor/editor_host.h"
#include "editor/incoming_page.h"
#include "editor/list_rows.h"
#include "editor/outgoing_page.h"
#include "editor/page_control.h"
#include "editor/routing_page.h"
#include "gui/glyphs.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

// True when `control` is one of the declared controls whose exit stores the selected mask. A
// control that stores the direction, or has no exit action, gives false.
template <class Rec>
bool commitsSelectedMask(std::span<const BoundControl<Rec>> controls, const QWidget* control) {
    return std::ranges::any_of(controls, [control](const BoundControl<Rec>& c) {
        return c.widget == control && c.decl->onExit == OnExit::SelectedMask;
    });
}

}  // namespace

ConfigEditor::ConfigEditor(EditorHost& host, QWidget* window, QWidget* parent,
                           OpenedConfiguration& config)
    : QObject(window), host_(host), window_(window), config_(config) {
    pc = new PageControl(parent);
    pc->setObjectName(QStringLiteral("pc"));
    pc->tabBar()->setExpanding(false);
    pc->setUsesScrollButtons(true);
    history_ = new EditHistory(config, disabledLines_, pc, this);
    incomingPage_ = new IncomingPage(host, *history_, config, disabledLines_, pc);
    outgoingPage_ =
        new OutgoingPage(host, *history_, config, disabledLines_, incomingPage_->NameList(), pc);
    routingPage_ = new RoutingPage(host, *history_, config, disabledLines_, pc);
    pc->addTab(incomingPage_, PageImage(16), QString::fromUtf8("Входящие"));
    pc->addTab(outgoingPage_, PageImage(22), QString::fromUtf8("Исходящие"));
    pc->addTab(routingPage_, QApplication::style()->standardIcon(QStyle::SP_FileDialogListView),
               QString::fromUtf8("Маршруты"));
    history_->onApplied = [this](EditPlace place) { ShowAfterHistory(place); };
    // The tables are the configuration and the pages views of them: a view
    // that changes what another shows makes it show the change at once,
    // before any of its fields can be committed again.
    outgoingPage_->isShownPage = [this] { return visiblePage_ == 1; };
    incomingPage_->onOutgoingChanged = [this] { outgoingPage_->Refresh(); };
    routingPage_->onTablesChanged = [this] { outgoingPage_->Refresh(); };
    routingPage_->onOpenLine = [this](int incomingRow, int outgoingRow) {
        host_.Guarded([this, incomingRow, outgoingRow] { OpenLine(incomingRow, outgoingRow); });
    };
    pc->setOnChanging([this] { host_.Guarded([this] { pcChanging(); }); });
    pc->setOnChange([this] { host_.Guarded([this] { pcChange(); }); });

    // The exit and change handlers of the fields, as the pages declare them.
    auto in = incomingPage_;
    auto out = outgoingPage_;
    WireFields(
        in->Controls(), [in] { in->edNameInExit(); }, [in] { in->edMaskInExit(); });
    WireFields(
        out->Controls(), [out] { out->edNameOutExit(); },
        [out] { out->edMaskOutNumberPrefExit(); });

    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    qApp->installEventFilter(this);
}

// Fills the exit handler map for OnFocusChanged and RunExitHandler, and connects the change signal
// that suits the kind of widget. The handlers are copied into the map, so the caller's function
// objects may be temporaries.
template <class Rec>
void ConfigEditor::WireFields(std::span<const BoundControl<Rec>> controls,
                              const std::function<void()>& commitDirection,
                              const std::function<void()>& commitSelectedMask) {
    for (const auto& c : controls) {
        QWidget* w = c.widget;
        if (c.decl->onExit == OnExit::Direction)
            exitHandlers_[w] = commitDirection;
        else if (c.decl->onExit == OnExit::SelectedMask)
            exitHandlers_[w] = commitSelectedMask;
        // Leaving a control and changing it are independent: one that doesn't mark the
        // configuration changed may still have been given an exit handler above.
        if (!c.decl->marksChanged) continue;
        auto change = [this, w] { host_.Guarded([this, w] { edNameInChange(w); }); };
        if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textChanged, this, change);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            connect(combo, &QComboBox::currentIndexChanged, this, change);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            connect(check, &QCheckBox::toggled, this, change);
    }
}

// The application object may already be gone when this runs, and then there is no filter to
// remove.
ConfigEditor::~ConfigEditor() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void ConfigEditor::OnFocusChanged(QWidget* now) {
    // Leaving a control is the focus moving to another control of the same
    // window. A modal box, a dialog or a drop-down list takes the focus into
    // another window; when it gives it back, nothing was left.
    if (now == nullptr || now->window() != window_ || now == activeControl_) return;
    // The field is a QPointer, so a control destroyed while it was active reads as null here and
    // its exit handler isn't run.
    QWidget* previous = activeControl_;
    // Moved on before the handler runs: if the handler opens a message box, the focus coming back
    // to `now` finds it already active and doesn't count as another exit.
    activeControl_ = now;
    if (previous != nullptr) {
        auto it = exitHandlers_.find(previous);
        if (it != exitHandlers_.end()) host_.Guarded(it->second);
    }
}

// Calls the handler directly, not through Guarded, so an exception it throws reaches the caller.
void ConfigEditor::RunExitHandler(QWidget* control) {
    auto it = exitHandlers_.find(control);
    if (it != exitHandlers_.end()) it->second();
}

// True means the event is left alone, which is also the answer for other keys and for widgets
// without a text field. `event` must be a key event, as the cast is unchecked; a ShortcutOverride
// is one.
bool ConfigEditor::FieldKeepsKey(QWidget* watched, QEvent* event) const {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo);
    const bool redo = key->matches(QKeySequence::Redo);
    if (!undo && !redo) return true;
    const auto* field = qobject_cast<const QLineEdit*>(watched);
    // A combo box that isn't editable has no line edit, so `field` becomes null and the next test
    // leaves its keys alone.
    if (const auto* combo = qobject_cast<const QComboBox*>(watched)) field = combo->lineEdit();
    if (field == nullptr) return true;
    return undo ? field->isUndoAvailable() : field->isRedoAvailable();
}

bool ConfigEditor::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // A text field claims the undo and redo keys ahead of the menu. It
        // keeps them while it has typing of its own to undo or redo; after
        // that they undo the committed changes.
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() != window_ || FieldKeepsKey(w, event)) return false;
        // Returning true keeps the field from seeing the event and accepting it. Left ignored, it
        // lets Qt go on to match the key against the menu shortcuts.
        event->ignore();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != window_) return false;
    // A key press travels up from the focused control to its parents; the
    // window looks at it once, when it reaches the focused control.
    QWidget* focused = window_->focusWidget();
    if (w != (focused != nullptr ? focused : window_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from any control on them: a
    // drop-down list would take the key for its search, a table for a cell.
    const auto held = mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if ((code == Qt::Key_Tab || code == Qt::Key_Backtab) && (held & Qt::ControlModifier) &&
        !(held & Qt::AltModifier) && focused != nullptr && pc->isAncestorOf(focused)) {
        // Qt usually reports Shift+Tab as Key_Backtab, but Key_Tab with Shift held is taken as
        // backwards too.
        const bool back = code == Qt::Key_Backtab || (held & Qt::ShiftModifier);
        const int n = pc->count();
        // Adding n - 1 steps back without a negative index. With 3 pages, back from page 0 is (0 +
        // 2) % 3 = 2, and forward from page 2 is (2 + 1) % 3 = 0.
        pc->setCurrentIndex((pc->currentIndex() + (back ? n - 1 : 1)) % n);
        return true;
    }
    // The key table acts first, and false then lets the focused control receive the same key.
    host_.Guarded([this, code, mods] { FormKeyDown(code, mods); });
    return false;
}

// Filling fields from the tables also fires change signals; comparing with the focused control
// keeps those of the other fields from raising Modified. Visibility is updated in either case,
// since it depends on the values and not on who set them.
void ConfigEditor::edNameInChange(QWidget* sender) {
    if (sender == host_.FocusedControl()) host_.SetModified(true);
    incomingPage_->UpdateAuthorParamVisibility();
    outgoingPage_->UpdateAONVisibility();
}

// A mask being edited is stored first, then the direction it belongs to. With the routes page
// visible no direction is stored.
void ConfigEditor::CommitCurrentEdit() {
    if (QWidget* focused = host_.FocusedControl()) {
        if (commitsSelectedMask(incomingPage_->Controls(), focused)) incomingPage_->edMaskInExit();
        if (Tag(focused) == kTagOutgoing) outgoingPage_->edMaskOutNumberPrefExit();
    }
    // The routes page stores each change as it is made; the outgoing page's
    // fields are stale while it is hidden and must not be stored then.
    if (visiblePage_ == 0)
        incomingPage_->edNameInExit();
    else if (visiblePage_ == 1)
        outgoingPage_->edNameOutExit();
}

void ConfigEditor::pcChanging() {
    CommitCurrentEdit();
}

void ConfigEditor::pcChange() {
    // Updated only after the turn: pcChanging commits by this index and needs the page being left.
    visiblePage_ = pc->currentIndex();
    if (visiblePage_ == 0)
        incomingPage_->lbNamesInClick();
    else if (visiblePage_ == 1)
        outgoingPage_->lbNamesOutClick();
    else if (visiblePage_ == 2)
        routingPage_->Reload();
}

// Since neither step runs, the index is set by hand here, nothing is committed, and the page isn't
// refilled; a caller that needs either does it itself.
void ConfigEditor::SelectPage(int index) {
    pc->selectSilently(index);
    visiblePage_ = index;
}

void ConfigEditor::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* focused = host_.FocusedControl();
    const auto held = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Exactly Ctrl: Ctrl+Shift+F or Ctrl+Alt+F doesn't reach the filter.
    if (key == Qt::Key_F && held == Qt::ControlModifier) {
        if (visiblePage_ == 0)
            incomingPage_->FocusFilter();
        else if (visiblePage_ == 1)
            outgoingPage_->FocusFilter();
        else
            routingPage_->FocusFilter();
        return;
    }
    // Insert and Delete act by which list has the focus, so in a text field they keep their
    // editing meaning. Insert is taken with any modifiers.
    if (key == Qt::Key_Insert) {
        if (focused == incomingPage_->NameList())
            incomingPage_->btAddINClick();
        else if (focused == outgoingPage_->NameList())
            outgoingPage_->btAddOUTClick();
        else if (focused == incomingPage_->MaskList())
            incomingPage_->btMaskAddINClick();
        return;
    }
    if (key != Qt::Key_Delete) return;
    // Tested ahead of the focus, so on the outgoing page Ctrl+Delete works from any control and
    // never deletes a direction. On the other pages Ctrl isn't looked at, and the focused list
    // decides.
    if (held == Qt::ControlModifier && visiblePage_ == 1)
        outgoingPage_->btMaskOUTDisableAllClick();
    else if (focused == incomingPage_->NameList())
        incomingPage_->btDelINClick();
    else if (focused == outgoingPage_->NameList())
        outgoingPage_->btDelOUTClick();
    else if (focused == incomingPage_->MaskList())
        incomingPage_->btMaskDelINClick();
    else if (focused == outgoingPage_->MaskList())
        outgoingPage_->ToggleLineEnabled();
}

void ConfigEditor::ClearPages(bool keepLists) {
    // Emptying the lists starts another configuration (New, a read): what
    // was done to the one before cannot be undone in this one.
    if (!keepLists) {
        // A filter typed for the configuration before would hide the new
        // one's directions without a word of why.
        incomingPage_->ClearFilter();
        outgoingPage_->ClearFilters();
        routingPage_->ClearFilters();
        history_->Clear();
        // What was remembered belongs to the lines of the configuration before.
        disabledLines_.clear();
    }
    incomingPage_->ClearFields(keepLists);
    if (!keepLists) SetRows(outgoingPage_->NameList(), {});
    outgoingPage_->ClearFields();
    if (!keepLists) {
        // No direction listed: nothing may be typed that none would take.
        incomingPage_->DisableFields();
        outgoingPage_->DisableFields();
    }
    if (!keepLists && visiblePage_ == 2) routingPage_->Reload();
}

void ConfigEditor::RefillPages() {
    ClearPages(false);
    QStringList names;
    for (int k = 1; k <= kMaxDirections && config_.incoming()[k].Name != kEndMarker; ++k)
        names.push_back(ToQt(config_.incoming()[k].Name));
    SetRows(incomingPage_->NameList(), names);
    SelectRow(incomingPage_->NameList(), 0);
    incomingPage_->lbNamesInClick();
    names.clear();
    for (int k = 1; k <= kMaxDirections && config_.outgoing()[k].Name != kEndMarker; ++k)
        names.push_back(ToQt(config_.outgoing()[k].Name));
    SetRows(outgoingPage_->NameList(), names);
    SelectRow(outgoingPage_->NameList(), 0);
    outgoingPage_->lbNamesOutClick();
    if (visiblePage_ == 2) routingPage_->Reload();
}

void ConfigEditor::AddEditCommands(QMenu* menu) {
    QUndoStack* stack = history_->stack();
    auto* miUndo = menu->addAction(QString::fromUtf8("Отменить"));
    miUndo->setObjectName(QStringLiteral("miUndo"));
    miUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    auto* miRedo = menu->addAction(QString::fromUtf8("Повторить"));
    miRedo->setObjectName(QStringLiteral("miRedo"));
    miRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // The stack signals only changes, so the present state has to be set once by hand.
    miUndo->setEnabled(stack->canUndo());
    miRedo->setEnabled(stack->canRedo());
    connect(stack, &QUndoStack::canUndoChanged, miUndo, &QAction::setEnabled);
    connect(stack, &QUndoStack::canRedoChanged, miRedo, &QAction::setEnabled);
    // The item names the step it takes.
    auto caption = [](QAction* item, const QString& verb) {
        // An empty step text, as when nothing is left to undo, gives the bare verb; otherwise the
        // step follows it after a colon, in lower case.
        return [item, verb](const QString& step) {
            item->setText(step.isEmpty() ? verb : verb + QStringLiteral(": ") + step.toLower());
        };
    };
    connect(stack, &QUndoStack::undoTextChanged, miUndo,
            caption(miUndo, QString::fromUtf8("Отменить")));
    connect(stack, &QUndoStack::redoTextChanged, miRedo,
            caption(miRedo, QString::fromUtf8("Повторить")));
    connect(miUndo, &QAction::triggered, this, [this] { host_.Guarded([this] { Undo(); }); });
    connect(miRedo, &QAction::triggered, this, [this] { host_.Guarded([this] { Redo(); }); });
}

// Committing first matters because ShowAfterHistory empties and refills the fields, and typing not
// yet stored would vanish.
void ConfigEditor::Undo() {
    CommitCurrentEdit();
    history_->Undo();
}

void ConfigEditor::Redo() {
    CommitCurrentEdit();
    history_->Redo();
}

void ConfigEditor::MarkSaved() {
    history_->MarkSaved();
    // As the window clears its tag groups' marks once all is stored.
    SetDeclaredEditsModified(incomingPage_->Controls(), false);
    SetDeclaredEditsModified(outgoingPage_->Controls(), false);
}

void ConfigEditor::MarkChangedBesideSteps() {
    history_->ChangedBesideSteps();
}

void ConfigEditor::ShowAfterHistory(const EditPlace& place) {
    auto relist = [](QListWidget* list, const QStringList& names, int keep) {
        SetRows(list, names);
        if (!names.isEmpty())
            SelectRow(list, std::clamp(keep, 0, static_cast<int>(names.size()) - 1));
    };
    const int inKeep = place.page == 0 ? place.slot - 1 : SelectedRow(incomingPage_->NameList());
    const int outKeep = place.page == 1 ? place.slot - 1 : SelectedRow(outgoingPage_->NameList());
    ClearPages(true);
    QStringList names;
    for (int k = 1; k <= kMaxDirections && config_.incoming()[k].Name != kEndMarker; ++k)
        names.push_back(ToQt(config_.incoming()[k].Name));
    relist(incomingPage_->NameList(), names, inKeep);
    names.clear();
    for (int k = 1; k <= kMaxDirections && config_.outgoing()[k].Name != kEndMarker; ++k)
        names.push_back(ToQt(config_.outgoing()[k].Name));
    relist(outgoingPage_->NameList(), names, outKeep);
    incomingPage_->lbNamesInClick();
    outgoingPage_->lbNamesOutClick();
    if (visiblePage_ == 2) routingPage_->Reload();
    host_.SetModified(!history_->AtSaved());
}

// A row outside the outgoing list is ignored. The row is selected before the page turns, since
// pcChange shows whichever direction is selected, and the line is chosen afterwards, once that
// direction's masks are on the page.
void ConfigEditor::OpenLine(int incomingRow, int outgoingRow) {
    if (outgoingRow < 0 || outgoingRow >= outgoingPage_->NameList()->count()) return;
    SelectRow(outgoingPage_->NameList(), outgoingRow);
    pc->setCurrentIndex(1);  // the changing and change steps show the direction
    outgoingPage_->ShowMaskLine(incomingRow);
    outgoingPage_->MaskList()->setFocus(Qt::OtherFocusReason);
}

}  // namespace ats::gui
