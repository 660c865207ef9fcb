#include "editor/config_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include "gui/text_codec.h"
#include "editor/editor_host.h"
#include "gui/glyphs.h"
#include "editor/incoming_page.h"
#include "editor/list_rows.h"
#include "editor/outgoing_page.h"
#include "editor/page_control.h"
#include "gui/tag_groups.h"

namespace ats::gui {

TConfigEditor::TConfigEditor(TEditorHost& host, QWidget* window, QWidget* parent,
                             IncomingTable& incomingTable, OutgoingTable& outgoingTable)
    : QObject(window),
      host_(host),
      window_(window),
      incomingTable_(incomingTable),
      outgoingTable_(outgoingTable) {
    pc = new TPageControl(parent);
    pc->setObjectName(QStringLiteral("pc"));
    pc->tabBar()->setExpanding(false);
    pc->setUsesScrollButtons(true);
    incoming = new TIncomingPage(host, incomingTable, outgoingTable, pc);
    outgoing = new TOutgoingPage(host, outgoingTable, incoming->lbNamesIn, pc);
    pc->addTab(incoming, PageImage(16), QString::fromUtf8("Входящие"));
    pc->addTab(outgoing, PageImage(22), QString::fromUtf8("Исходящие"));
    pc->onChanging = [this] { host_.Guarded([this] { pcChanging(); }); };
    pc->onChange = [this] { host_.Guarded([this] { pcChange(); }); };

    // Change handlers.
    auto change = [this](QWidget* sender) {
        return [this, sender] { host_.Guarded([this, sender] { edNameInChange(sender); }); };
    };
    for (QLineEdit* e : pc->findChildren<QLineEdit*>())
        if (Tag(e) == kTagIncoming || Tag(e) == kTagOutgoing)
            connect(e, &QLineEdit::textChanged, this, change(e));
    for (QComboBox* c : {incoming->cbAuthorTypeIn, outgoing->cbMaskOutAONType})
        connect(c, &QComboBox::currentIndexChanged, this, change(c));
    for (QCheckBox* c : {incoming->cbIgnoreMaskIn, incoming->cbUseBridge, outgoing->cbUniDelay})
        connect(c, &QCheckBox::toggled, this, change(c));

    // Exit handlers.
    auto in = incoming;
    auto out = outgoing;
    for (QWidget* w : std::initializer_list<QWidget*>{
             in->edNameIn, in->edNodesIn, in->edTimeoutIn, in->edAuthorParamIn, in->edPrefixIn,
             in->edSynBuzyIn, in->edSynCallIn, in->edSynDialIn, in->edSynFree, in->edSynNoRootIn,
             in->cbAuthorTypeIn, in->cbIgnoreMaskIn, in->cbUseBridge, in->lbMasksIn})
        exitHandlers_[w] = [in] { in->edNameInExit(); };
    exitHandlers_[in->edMaskIn] = [in] { in->edMaskInExit(); };
    for (QWidget* w : std::initializer_list<QWidget*>{out->edNameOut, out->edNodesOut,
                                                      out->edAlertTO, out->edDialDelay,
                                                      out->cbUniDelay, out->lbMasksOut})
        exitHandlers_[w] = [out] { out->edNameOutExit(); };
    for (QWidget* w : std::initializer_list<QWidget*>{
             out->edMaskOutNumberPref, out->edMaskOutNumberText, out->edMaskOutNumberSuff,
             out->edMaskOutAONPref, out->edMaskOutAONText, out->edMaskOutAONSuff,
             out->cbMaskOutAONType})
        exitHandlers_[w] = [out] { out->edMaskOutNumberPrefExit(); };

    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    qApp->installEventFilter(this);
}

TConfigEditor::~TConfigEditor() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void TConfigEditor::onFocusChanged(QWidget* now) {
    // Leaving a control is the focus moving to another control of the same
    // window. A modal box, a dialog or a drop-down list takes the focus into
    // another window; when it gives it back, nothing was left.
    if (now == nullptr || now->window() != window_ || now == activeControl_) return;
    QWidget* previous = activeControl_;
    activeControl_ = now;
    if (previous != nullptr) {
        auto it = exitHandlers_.find(previous);
        if (it != exitHandlers_.end()) host_.Guarded(it->second);
    }
}

void TConfigEditor::RunExitHandler(QWidget* control) {
    auto it = exitHandlers_.find(control);
    if (it != exitHandlers_.end()) it->second();
}

bool TConfigEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != window_) return false;
    // A key press travels up from the focused control to its parents; the
    // window looks at it once, when it reaches the focused control.
    QWidget* focused = window_->focusWidget();
    if (w != (focused != nullptr ? focused : window_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    const Qt::KeyboardModifiers mods = key->modifiers();
    host_.Guarded([this, code, mods] { FormKeyDown(code, mods); });
    return false;
}

void TConfigEditor::edNameInChange(QWidget* sender) {
    if (sender == host_.FocusedControl()) host_.SetModified(true);
    incoming->UpdateAuthorParamVisibility();
    outgoing->UpdateAONVisibility();
}

void TConfigEditor::CommitCurrentEdit() {
    if (QWidget* focused = host_.FocusedControl()) {
        if (focused == incoming->edMaskIn) incoming->edMaskInExit();
        if (Tag(focused) == kTagOutgoing) outgoing->edMaskOutNumberPrefExit();
    }
    if (visiblePage_ == 0)
        incoming->edNameInExit();
    else
        outgoing->edNameOutExit();
}

void TConfigEditor::pcChanging() { CommitCurrentEdit(); }

void TConfigEditor::pcChange() {
    visiblePage_ = pc->currentIndex();
    if (visiblePage_ == 0)
        incoming->lbNamesInClick();
    else if (visiblePage_ == 1)
        outgoing->lbNamesOutClick();
}

void TConfigEditor::SelectPage(int index) {
    pc->selectSilently(index);
    visiblePage_ = index;
}

void TConfigEditor::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* focused = host_.FocusedControl();
    if (key == Qt::Key_Insert) {
        if (focused == incoming->lbNamesIn)
            incoming->btAddINClick();
        else if (focused == outgoing->lbNamesOut)
            outgoing->btAddOUTClick();
        else if (focused == incoming->lbMasksIn)
            incoming->btMaskAddINClick();
        return;
    }
    if (key != Qt::Key_Delete) return;
    const auto held = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (held == Qt::ControlModifier && visiblePage_ == 1)
        outgoing->btMaskOUTDisableAllClick();
    else if (focused == incoming->lbNamesIn)
        incoming->btDelINClick();
    else if (focused == outgoing->lbNamesOut)
        outgoing->btDelOUTClick();
    else if (focused == incoming->lbMasksIn)
        incoming->btMaskDelINClick();
    else if (focused == outgoing->lbMasksOut) {
        outgoing->cbInEnabled->setChecked(!outgoing->cbInEnabled->isChecked());
        outgoing->cbInEnabledClick();
    }
}

void TConfigEditor::ClearPages(bool keepLists) {
    incoming->ClearFields(keepLists);
    if (!keepLists) SetRows(outgoing->lbNamesOut, {});
    ClearEdits(window_, kTagOutgoing);
    outgoing->cbMaskOutAONType->setCurrentIndex(-1);
    SetRows(outgoing->lbMasksOut, {});
}

void TConfigEditor::RefillPages() {
    ClearPages(false);
    QStringList names;
    for (int k = 1; k <= kMaxDirections && incomingTable_[k].Name != kEndMarker; ++k)
        names.push_back(toQt(incomingTable_[k].Name));
    SetRows(incoming->lbNamesIn, names);
    SelectRow(incoming->lbNamesIn, 0);
    incoming->lbNamesInClick();
    names.clear();
    for (int k = 1; k <= kMaxDirections && outgoingTable_[k].Name != kEndMarker; ++k)
        names.push_back(toQt(outgoingTable_[k].Name));
    SetRows(outgoing->lbNamesOut, names);
    SelectRow(outgoing->lbNamesOut, 0);
    outgoing->lbNamesOutClick();
}

}  // namespace ats::gui
