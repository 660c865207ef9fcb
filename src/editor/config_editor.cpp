#include "editor/config_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include "editor/editor_host.h"
#include "editor/incoming_page.h"
#include "editor/list_rows.h"
#include "editor/outgoing_page.h"
#include "editor/page_control.h"
#include "gui/glyphs.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"

namespace ats::gui {

ConfigEditor::ConfigEditor(EditorHost& host, QWidget* window, QWidget* parent,
                           IncomingTable& incomingTable, OutgoingTable& outgoingTable)
    : QObject(window),
      host_(host),
      window_(window),
      incomingTable_(incomingTable),
      outgoingTable_(outgoingTable) {
    pc = new PageControl(parent);
    pc->setObjectName(QStringLiteral("pc"));
    pc->tabBar()->setExpanding(false);
    pc->setUsesScrollButtons(true);
    incomingPage_ = new IncomingPage(host, incomingTable, outgoingTable, pc);
    outgoingPage_ = new OutgoingPage(host, outgoingTable, incomingPage_->lbNamesIn, pc);
    pc->addTab(incomingPage_, PageImage(16), QString::fromUtf8("Входящие"));
    pc->addTab(outgoingPage_, PageImage(22), QString::fromUtf8("Исходящие"));
    pc->setOnChanging([this] { host_.Guarded([this] { pcChanging(); }); });
    pc->setOnChange([this] { host_.Guarded([this] { pcChange(); }); });

    // Change handlers.
    auto change = [this](QWidget* sender) {
        return [this, sender] { host_.Guarded([this, sender] { edNameInChange(sender); }); };
    };
    for (QLineEdit* e : pc->findChildren<QLineEdit*>())
        if (Tag(e) == kTagIncoming || Tag(e) == kTagOutgoing)
            connect(e, &QLineEdit::textChanged, this, change(e));
    for (QComboBox* c : {incomingPage_->cbAuthorTypeIn, outgoingPage_->cbMaskOutAONType})
        connect(c, &QComboBox::currentIndexChanged, this, change(c));
    for (QCheckBox* c :
         {incomingPage_->cbIgnoreMaskIn, incomingPage_->cbUseBridge, outgoingPage_->cbUniDelay})
        connect(c, &QCheckBox::toggled, this, change(c));

    // Exit handlers.
    auto in = incomingPage_;
    auto out = outgoingPage_;
    for (QWidget* w : std::initializer_list<QWidget*>{
             in->edNameIn, in->edNodesIn, in->edTimeoutIn, in->edAuthorParamIn, in->edPrefixIn,
             in->edSynBuzyIn, in->edSynCallIn, in->edSynDialIn, in->edSynFree, in->edSynNoRootIn,
             in->cbAuthorTypeIn, in->cbIgnoreMaskIn, in->cbUseBridge, in->lbMasksIn})
        exitHandlers_[w] = [in] { in->edNameInExit(); };
    exitHandlers_[in->edMaskIn] = [in] { in->edMaskInExit(); };
    for (QWidget* w :
         std::initializer_list<QWidget*>{out->edNameOut, out->edNodesOut, out->edAlertTO,
                                         out->edDialDelay, out->cbUniDelay, out->lbMasksOut})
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

ConfigEditor::~ConfigEditor() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void ConfigEditor::onFocusChanged(QWidget* now) {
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

void ConfigEditor::RunExitHandler(QWidget* control) {
    auto it = exitHandlers_.find(control);
    if (it != exitHandlers_.end()) it->second();
}

bool ConfigEditor::eventFilter(QObject* watched, QEvent* event) {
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

void ConfigEditor::edNameInChange(QWidget* sender) {
    if (sender == host_.FocusedControl()) host_.SetModified(true);
    incomingPage_->UpdateAuthorParamVisibility();
    outgoingPage_->UpdateAONVisibility();
}

void ConfigEditor::CommitCurrentEdit() {
    if (QWidget* focused = host_.FocusedControl()) {
        if (focused == incomingPage_->edMaskIn) incomingPage_->edMaskInExit();
        if (Tag(focused) == kTagOutgoing) outgoingPage_->edMaskOutNumberPrefExit();
    }
    if (visiblePage_ == 0)
        incomingPage_->edNameInExit();
    else
        outgoingPage_->edNameOutExit();
}

void ConfigEditor::pcChanging() {
    CommitCurrentEdit();
}

void ConfigEditor::pcChange() {
    visiblePage_ = pc->currentIndex();
    if (visiblePage_ == 0)
        incomingPage_->lbNamesInClick();
    else if (visiblePage_ == 1)
        outgoingPage_->lbNamesOutClick();
}

void ConfigEditor::SelectPage(int index) {
    pc->selectSilently(index);
    visiblePage_ = index;
}

void ConfigEditor::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* focused = host_.FocusedControl();
    if (key == Qt::Key_Insert) {
        if (focused == incomingPage_->lbNamesIn)
            incomingPage_->btAddINClick();
        else if (focused == outgoingPage_->lbNamesOut)
            outgoingPage_->btAddOUTClick();
        else if (focused == incomingPage_->lbMasksIn)
            incomingPage_->btMaskAddINClick();
        return;
    }
    if (key != Qt::Key_Delete) return;
    const auto held = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (held == Qt::ControlModifier && visiblePage_ == 1)
        outgoingPage_->btMaskOUTDisableAllClick();
    else if (focused == incomingPage_->lbNamesIn)
        incomingPage_->btDelINClick();
    else if (focused == outgoingPage_->lbNamesOut)
        outgoingPage_->btDelOUTClick();
    else if (focused == incomingPage_->lbMasksIn)
        incomingPage_->btMaskDelINClick();
    else if (focused == outgoingPage_->lbMasksOut) {
        outgoingPage_->cbInEnabled->setChecked(!outgoingPage_->cbInEnabled->isChecked());
        outgoingPage_->cbInEnabledClick();
    }
}

void ConfigEditor::ClearPages(bool keepLists) {
    incomingPage_->ClearFields(keepLists);
    if (!keepLists) SetRows(outgoingPage_->lbNamesOut, {});
    ClearEdits(window_, kTagOutgoing);
    outgoingPage_->cbMaskOutAONType->setCurrentIndex(-1);
    SetRows(outgoingPage_->lbMasksOut, {});
}

void ConfigEditor::RefillPages() {
    ClearPages(false);
    QStringList names;
    for (int k = 1; k <= kMaxDirections && incomingTable_[k].Name != kEndMarker; ++k)
        names.push_back(toQt(incomingTable_[k].Name));
    SetRows(incomingPage_->lbNamesIn, names);
    SelectRow(incomingPage_->lbNamesIn, 0);
    incomingPage_->lbNamesInClick();
    names.clear();
    for (int k = 1; k <= kMaxDirections && outgoingTable_[k].Name != kEndMarker; ++k)
        names.push_back(toQt(outgoingTable_[k].Name));
    SetRows(outgoingPage_->lbNamesOut, names);
    SelectRow(outgoingPage_->lbNamesOut, 0);
    outgoingPage_->lbNamesOutClick();
}

}  // namespace ats::gui
