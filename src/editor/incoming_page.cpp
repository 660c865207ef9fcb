/*
 * Builds the page that edits incoming directions and carries data between the incoming table and
 * its fields. Name list row r stands for slot r + 1 in the incoming table, and that same number
 * picks the direction's mask line in the outgoing directions and in the disabled lines, so adding
 * and deleting keep all of these in step. Selecting a name runs lbNamesInClick, which fills the
 * fields and notes the slot and record shown; edNameInExit later writes the fields back to that
 * slot and reports the change to the history. SelectRow and SetRows raise no selection signals, so
 * code that selects a row itself calls the matching click handler afterwards.
 */
#include "editor/incoming_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/outgoing_mask.h"
#include "config/text_util.h"
#include "editor/edit_history.h"
#include "editor/editor_host.h"
#include "editor/list_rows.h"
#include "editor/name_filter.h"
#include "editor/typed_fields.h"
#include "gui/control_factory.h"
#include "gui/error_report.h"
#include "gui/glyphs.h"
#include "gui/row_delegates.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

constexpr int kMaskRowHeight = 14;
constexpr int kPanelWidth = 301;

// Puts a caption in column 0 and its edit in column 1 of one grid row. The edit is returned for a
// caller that uses it directly; a field whose pointer is dropped is reached through the controls
// bound to the panel.
QLineEdit* addRow(QGridLayout* grid, QWidget* parent, int row, const QString& caption,
                  const char* labelName, const char* editName, int tag) {
    grid->addWidget(MakeLabel(parent, labelName, caption), row, 0);
    QLineEdit* e = MakeEdit(parent, editName, tag);
    grid->addWidget(e, row, 1);
    return e;
}

}  // namespace

void ReportTableFull(EditorHost& host) {
    host.prompts().message({kAppTitle,
                            QString::fromUtf8("Нельзя добавить направление: достигнуто "
                                              "наибольшее число направлений (%1)!")
                                .arg(kMaxDirections),
                            PromptIcon::Warning, Ok, Ok});
}

// Builds the filtered name list on the left and the field panel on the right, then connects the
// handlers and binds the controls. Qt's default tab order follows the order in which widgets are
// created, so moving a block here also moves its place in that order.
IncomingPage::IncomingPage(EditorHost& host, EditHistory& history, OpenedConfiguration& config,
                           DisabledLines& disabled, QWidget* parent)
    : QWidget(parent), host_(host), history_(history), config_(config), disabled_(disabled) {
    setObjectName(QStringLiteral("tsIncoming"));
    auto* pageLayout = new QHBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(2);

    const NameListSide left = MakeNameListSide(this, "btAddIN", "btDelIN", "lbNamesIn");
    btAddIN_ = left.add;
    btDelIN_ = left.del;
    lbNamesIn_ = left.names;
    edFilterIn_ = new FilterEdit(left.side, "edFilterIn", QString::fromUtf8("Найти"));
    left.bar->addWidget(edFilterIn_, 1);
    AddNameListMenu(left, edFilterIn_);
    QLabel* note = MakeFilterNote(left.side, "lFilterInNote");
    // The cast is unchecked, so the side made by MakeNameListSide must have a box layout. Index 1
    // puts the note after the layout's first item.
    static_cast<QBoxLayout*>(left.side->layout())->insertWidget(1, note);
    // The pointer is not kept: the filter makes the list its parent and is deleted with it.
    new ListFilter(lbNamesIn_, edFilterIn_, Qt::DisplayRole, note, kDirectionWords);
    pageLayout->addWidget(left.side, 1);

    // Right: the fields of the selected direction. Below the height they
    // need they scroll rather than squash.
    QScrollArea* scroller = MakeFieldScroller(this, "sbIn", kPanelWidth);
    pIn_ = new QWidget(scroller);
    pIn_->setObjectName(QStringLiteral("pIn"));
    auto* v = new QVBoxLayout(pIn_);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);

    auto* top = new QGridLayout();
    top->setHorizontalSpacing(4);
    top->setVerticalSpacing(3);
    top->setColumnMinimumWidth(0, 60);
    edNameIn_ = addRow(top, pIn_, 0, QString::fromUtf8("Имя"), "lNameIn", "edNameIn", kTagIncoming);
    addRow(top, pIn_, 1, QString::fromUtf8("Каналы"), "lNodesIn", "edNodesIn", kTagIncoming);
    addRow(top, pIn_, 2, QString::fromUtf8("Таймаут"), "lTimeoutIn", "edTimeoutIn", kTagIncoming);
    v->addLayout(top);

    // The method and its parameter start further right, for their longer labels.
    auto* author = new QGridLayout();
    author->setHorizontalSpacing(4);
    author->setVerticalSpacing(3);
    author->setColumnMinimumWidth(0, 130);
    author->addWidget(MakeLabel(pIn_, "lAuthorTypeIn", QString::fromUtf8("Метод авторизации")), 0,
                      0);
    cbAuthorTypeIn_ = new QComboBox(pIn_);
    cbAuthorTypeIn_->setObjectName(QStringLiteral("cbAuthorTypeIn"));
    // The order counts: UpdateAuthorParamVisibility tests the index and takes entry 0 as the
    // method without a parameter.
    cbAuthorTypeIn_->addItems({QString::fromUtf8("АОН (по умолчанию)"),
                               QString::fromUtf8("Фиксированный номер"),
                               QString::fromUtf8("Счет-пароль")});
    cbAuthorTypeIn_->setMaxVisibleItems(16);
    // Qt selects the first entry when items are added to an empty combo box; -1 takes that back,
    // as no direction is shown yet.
    cbAuthorTypeIn_->setCurrentIndex(-1);
    // Carries the outgoing group's tag: CommitCurrentEdit tests it.
    SetTag(cbAuthorTypeIn_, kTagOutgoing);
    author->addWidget(cbAuthorTypeIn_, 0, 1);
    lAuthorParamIn_ = MakeLabel(pIn_, "lAuthorParamIn", QString::fromUtf8("Параметр авторизации"));
    author->addWidget(lAuthorParamIn_, 1, 0);
    edAuthorParamIn_ = MakeEdit(pIn_, "edAuthorParamIn", kTagIncoming);
    author->addWidget(edAuthorParamIn_, 1, 1);
    v->addLayout(author);

    auto* masks = new QGridLayout();
    masks->setHorizontalSpacing(4);
    masks->setVerticalSpacing(3);
    masks->setColumnMinimumWidth(0, 60);
    masks->addWidget(MakeLabel(pIn_, "lMaskIn", QString::fromUtf8("Маски")), 0, 0);
    edMaskIn_ = MakeEdit(pIn_, "edMaskIn", kTagIncoming);
    edMaskIn_->setFont(MonoFont());
    masks->addWidget(edMaskIn_, 0, 1);
    lbMasksIn_ = MakeList(pIn_, "lbMasksIn");
    lbMasksIn_->setFont(MonoFont());
    lbMasksIn_->setItemDelegate(new FixedRowDelegate(kMaskRowHeight, lbMasksIn_));
    // Three rows at least: below that the fields scroll, at the default
    // size they all fit.
    lbMasksIn_->setMinimumHeight(3 * kMaskRowHeight + 6);
    masks->addWidget(lbMasksIn_, 1, 1);
    auto* maskButtons = new QVBoxLayout();
    maskButtons->setSpacing(2);
    btMaskAddIN_ = MakeSpeedButton(pIn_, "btMaskAddIN", GlyphIcon(Glyph::Add),
                                   QString::fromUtf8("Добавить маску (INS)"));
    btMaskDelIN_ = MakeSpeedButton(pIn_, "btMaskDelIN", GlyphIcon(Glyph::Delete),
                                   QString::fromUtf8("Удалить маску (DEL)"));
    maskButtons->addWidget(btMaskAddIN_);
    maskButtons->addWidget(btMaskDelIN_);
    maskButtons->addStretch();
    masks->addLayout(maskButtons, 1, 2);
    // Row 1, the mask list, takes the spare height of the grid, and the stretch of 1 given to the
    // grid below passes it the spare height of the panel.
    masks->setRowStretch(1, 1);
    v->addLayout(masks, 1);

    // From here down the panel keeps its distance from the bottom edge.
    cbIgnoreMaskIn_ =
        MakeCheckBox(pIn_, "cbIgnoreMaskIn", QString::fromUtf8(" Игнорировать маски  "), false);
    v->addWidget(cbIgnoreMaskIn_);
    QCheckBox* cbUseBridge =
        MakeCheckBox(pIn_, "cbUseBridge",
                     QString::fromUtf8("Использовать мостовое соедиение для транзита"), true);
    cbUseBridge->setToolTip(QString::fromUtf8("Имеет смысл только для Asterisk"));
    v->addWidget(cbUseBridge);

    auto* bottom = new QGridLayout();
    bottom->setHorizontalSpacing(4);
    bottom->setVerticalSpacing(3);
    bottom->setColumnMinimumWidth(0, 60);
    addRow(bottom, pIn_, 0, QString::fromUtf8("Префикс"), "lPrefixIn", "edPrefixIn", kTagIncoming);
    QLabel* synth = MakeLabel(pIn_, "lSynthIn", QString::fromUtf8("Синтезаторы"));
    QFont underlined = synth->font();
    underlined.setUnderline(true);
    synth->setFont(underlined);
    bottom->addWidget(synth, 1, 0, 1, 2);
    addRow(bottom, pIn_, 2, QStringLiteral("Buzy"), "lSynBuzyIn", "edSynBuzyIn", kTagIncoming);
    addRow(bottom, pIn_, 3, QStringLiteral("Call"), "lSynCallIn", "edSynCallIn", kTagIncoming);
    addRow(bottom, pIn_, 4, QStringLiteral("Dial"), "lSynDialIn", "edSynDialIn", kTagIncoming);
    addRow(bottom, pIn_, 5, QStringLiteral("Free"), "lSynFree", "edSynFree", kTagIncoming);
    addRow(bottom, pIn_, 6, QStringLiteral("No Route"), "lSynNoRootIn", "edSynNoRootIn",
           kTagIncoming);
    v->addLayout(bottom);
    // Keys added to the format later, as their declarations make them.
    MakeDeclaredControls<TIncomingRec>(pIn_, v);
    // The panel is handed over with its layout already set, as QScrollArea requires; the scroll
    // area then owns it.
    scroller->setWidget(pIn_);
    pageLayout->addWidget(scroller);

    // Wraps a handler so that a signal runs it inside host_.Guarded. Handlers that call one
    // another do so directly and stay within the guard of the signal that started them.
    auto guarded = [this](void (IncomingPage::*handler)()) {
        return [this, handler] { host_.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btAddIN_, &QToolButton::clicked, this, guarded(&IncomingPage::btAddINClick));
    connect(btDelIN_, &QToolButton::clicked, this, guarded(&IncomingPage::btDelINClick));
    connect(btMaskAddIN_, &QToolButton::clicked, this, guarded(&IncomingPage::btMaskAddINClick));
    connect(btMaskDelIN_, &QToolButton::clicked, this, guarded(&IncomingPage::btMaskDelINClick));
    connect(lbNamesIn_, &QListWidget::itemSelectionChanged, this,
            guarded(&IncomingPage::lbNamesInClick));
    connect(lbMasksIn_, &QListWidget::itemSelectionChanged, this,
            guarded(&IncomingPage::lbMasksInClick));
    // Comes after all controls are made, the declared ones included, because it is given the panel
    // and the declarations, not the widgets themselves.
    controls_ = BindControls<TIncomingRec>(pIn_, IncomingControls());
    UpdateAuthorParamVisibility();
}

IncomingPage::~IncomingPage() {
    // Has to happen in this body: the base class destructor, which deletes the child lists, runs
    // after it.
    SilenceListModels(this);
}

void IncomingPage::lbNamesInClick() {
    const int r = SelectedRow(lbNamesIn_);
    if (r < 0) {
        // Nothing may be typed that no direction would take.
        ClearFields(true);
        pIn_->setEnabled(false);
        return;
    }
    pIn_->setEnabled(true);
    const TIncomingRec& d = config_.incoming()[r + 1];
    edNameIn_->setText(ToQt(d.Name));
    ShowFields(Controls(), d);
    SetRows(lbMasksIn_, LinesToRows(d.Masks));
    // SetRows leaves no mask selected, so this empties the mask edit of the previous direction's
    // text.
    lbMasksInClick();
    // Filling the fields is not an edit. With the marks left set, the next edNameInExit would
    // report the configuration as modified.
    host_.SetEditsModified(kTagIncoming, false);
    SetDeclaredEditsModified(Controls(), false);
    UpdateAuthorParamVisibility();
    ShowTextsFromTheirStart(pIn_);
    // Noted after the fields are filled. When another row has been selected, a commit that starts
    // during the filling still finds the old slot number here and returns without writing
    // half-filled fields.
    shownSlot_ = r + 1;
    shown_ = d;
}

// Commits the whole panel, not just the name. It starts from a copy of the stored record, overlays
// what the controls hold, and gives StoreTypedFields the stored, shown and typed records, so that
// typed changes can be told from values merely displayed.
void IncomingPage::edNameInExit() {
    const int r = SelectedRow(lbNamesIn_);
    // The fields belong to the direction they show, and to no other.
    if (r < 0 || r + 1 != shownSlot_) return;
    // This looks at the edits alone. Handlers that change the mask rows by button call SetModified
    // themselves.
    if (host_.EditsModified(kTagIncoming) || DeclaredEditsModified(Controls()))
        host_.SetModified(true);
    TIncomingRec& stored = config_.incoming()[r + 1];
    // Must be a copy taken now: stored refers into the table and is changed below, while the
    // history needs the old record.
    const TIncomingRec before = stored;
    TIncomingRec d = stored;
    // A blank name is stored as kUnnamed, so a row in the name list is not left without text.
    d.Name = IsBlank(edNameIn_->text()) ? std::string(kUnnamed) : ToCp(edNameIn_->text());
    d.Masks = RowsToLines(lbMasksIn_);
    ReadFields(Controls(), d);
    StoreTypedFields(stored, shown_, d);
    // The typed state becomes the base that the next commit compares with.
    shown_ = d;
    lbNamesIn_->item(r)->setText(ToQt(stored.Name));
    // Reached on every commit, even one that changed nothing; the history gets the old record and
    // can read the new one from the slot.
    history_.IncomingStored(r + 1, before);
}

void IncomingPage::btAddINClick() {
    // Text still being typed belongs to the direction now shown, and must be stored before
    // lbNamesInClick refills the fields.
    host_.CommitCurrentEdit();
    // The filter hides rows without removing them, so the count is the number of directions even
    // while a filter is set.
    const int n = lbNamesIn_->count();
    if (n >= kMaxDirections) {
        ReportTableFull(host_);
        return;
    }
    host_.SetModified(true);
    TIncomingRec rec;
    rec.Name = std::string(kUnnamed);
    rec.Synthez_NoRoot = "$0001";
    rec.IgnoreMask = true;
    // Both this slot and the mask sizes are read before add and PadOutgoingMasks change them,
    // since the history is given the state from before. With 3 directions n is 3: the new record
    // goes to slot 4 and shows as row 3.
    const TIncomingRec freeSlot = config_.incoming()[n + 1];
    std::vector<std::size_t> sizes = EditHistory::MasksSizes(config_.outgoing());
    config_.incoming().add(n, std::move(rec));
    PadOutgoingMasks(config_.outgoing(), n + 1);
    history_.IncomingAdded(n, freeSlot, std::move(sizes));
    // Called once the tables and the history agree, so that whoever listens reads finished data.
    if (onOutgoingChanged) onOutgoingChanged();
    lbNamesIn_->addItem(ToQt(kUnnamed));
    SelectRow(lbNamesIn_, n);
    lbNamesInClick();
    edNameIn_->setFocus();
    edNameIn_->selectAll();
}

void IncomingPage::btDelINClick() {
    // Empties the fields but keeps the name list, so the selection can still be read below. It
    // also detaches the fields from their slot, which another direction may take over after the
    // deletion.
    host_.ClearPages(true);
    const int r = SelectedRow(lbNamesIn_);
    if (r < 0) {
        if (onOutgoingChanged) onOutgoingChanged();  // emptied with the pages
        return;
    }
    host_.SetModified(true);
    // The row count, the record and its mask lines are all taken before anything is removed; the
    // history needs them afterwards.
    const int count = lbNamesIn_->count();
    const TIncomingRec deleted = config_.incoming()[r + 1];
    auto lines = EditHistory::LinesAt(config_.outgoing(), disabled_, r + 1);
    // The same line number goes from the table, the outgoing masks and the disabled lines. Leaving
    // one out would pair the later directions with their neighbours' masks.
    config_.incoming().remove(r + 1, count);
    RemoveOutgoingMaskLine(config_.outgoing(), r + 1);
    disabled_.removeLine(r + 1);
    history_.IncomingDeleted(r + 1, count, deleted, std::move(lines));
    RemoveRow(lbNamesIn_, r);
    // Selects the row that moved into the gap, or the new last row. Of 4 rows, deleting row 1
    // selects row 1 again, and deleting row 3 selects row 2; deleting a sole row gives -1, and
    // lbNamesInClick then disables the panel.
    SelectRow(lbNamesIn_, r < lbNamesIn_->count() ? r : lbNamesIn_->count() - 1);
    lbNamesInClick();
    if (onOutgoingChanged) onOutgoingChanged();
}

void IncomingPage::lbMasksInClick() {
    const int m = SelectedRow(lbMasksIn_);
    // Replaces whatever the edit holds, so text not yet stored by edMaskInExit is lost here.
    edMaskIn_->setText(m < 0 ? QString() : lbMasksIn_->item(m)->text());
}

void IncomingPage::edMaskInExit() {
    const int m = SelectedRow(lbMasksIn_);
    if (m < 0 || IsBlank(edMaskIn_->text())) return;
    // The list row is set first because edNameInExit collects the masks from the list, not from
    // this edit.
    lbMasksIn_->item(m)->setText(edMaskIn_->text());
    edNameInExit();
}

void IncomingPage::btMaskAddINClick() {
    if (SelectedRow(lbNamesIn_) < 0) return;
    // The focus may still be in the mask edit, with its text not yet in the list. Storing it now
    // keeps it from being overwritten when lbMasksInClick loads the new row.
    if (host_.FocusedControl() == edMaskIn_) edMaskInExit();
    lbMasksIn_->addItem(QStringLiteral("x"));
    SelectRow(lbMasksIn_, lbMasksIn_->count() - 1);
    lbMasksInClick();
    // Set ahead of edNameInExit, which reads the controls into the record.
    cbIgnoreMaskIn_->setChecked(true);
    host_.SetModified(true);
    edNameInExit();
    edMaskIn_->setFocus();
    // With the placeholder "x" selected, the first key typed replaces it.
    edMaskIn_->selectAll();
}

void IncomingPage::btMaskDelINClick() {
    if (host_.FocusedControl() == edMaskIn_) edMaskInExit();
    const int m = SelectedRow(lbMasksIn_);
    if (m < 0) return;
    RemoveRow(lbMasksIn_, m);
    host_.SetModified(true);
    // Chooses as btDelINClick does: the row that moved up, else the new last row, else none.
    SelectRow(lbMasksIn_, m < lbMasksIn_->count() ? m : lbMasksIn_->count() - 1);
    lbMasksInClick();
    edNameInExit();
}

void IncomingPage::DisableFields() {
    pIn_->setEnabled(false);
}

void IncomingPage::ClearFilter() {
    edFilterIn_->clear();
}

void IncomingPage::FocusFilter() {
    edFilterIn_->setFocus(Qt::ShortcutFocusReason);
    edFilterIn_->selectAll();
}

void IncomingPage::UpdateAuthorParamVisibility() {
    // Index -1, no method chosen, hides the pair just as index 0 does; 1 and 2 show it.
    const bool visible = cbAuthorTypeIn_->currentIndex() > 0;
    lAuthorParamIn_->setVisible(visible);
    edAuthorParamIn_->setVisible(visible);
}

void IncomingPage::ClearFields(bool keepList) {
    // Slots count from 1, so 0 matches no selected row, and edNameInExit returns before it could
    // store the emptied fields over a direction.
    shownSlot_ = 0;
    if (!keepList) SetRows(lbNamesIn_, {});
    ClearEdits(pIn_, kTagIncoming);
    ClearDeclaredControls(Controls());
    cbAuthorTypeIn_->setCurrentIndex(-1);
    SetRows(lbMasksIn_, {});
    cbIgnoreMaskIn_->setChecked(true);
}

}  // namespace ats::gui
