#include "editor/outgoing_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "config/outgoing_mask.h"
#include "config/text_util.h"
#include "editor/disabled_lines.h"
#include "editor/edit_history.h"
#include "editor/editor_host.h"
#include "editor/incoming_page.h"
#include "editor/list_rows.h"
#include "editor/name_filter.h"
#include "editor/typed_fields.h"
#include "gui/control_factory.h"
#include "gui/glyphs.h"
#include "gui/row_delegates.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

constexpr int kPanelWidth = 301;
constexpr int kTimeEditWidth = 77;

// The row's label names only the first of its three boxes; each box says
// which part of "префикс(текст)суффикс" it holds.
QLineEdit* rewriteEdit(QWidget* parent, const char* name, int width, const char* hint) {
    QLineEdit* e = MakeEdit(parent, name, kTagOutgoing);
    e->setFont(MonoFont());
    e->setFixedWidth(width);
    e->setToolTip(QString::fromUtf8(hint));
    return e;
}

}  // namespace

OutgoingPage::OutgoingPage(EditorHost& host, EditHistory& history, OpenedConfiguration& config,
                           DisabledLines& disabled, const QListWidget* incomingNames,
                           QWidget* parent)
    : QWidget(parent),
      host_(host),
      history_(history),
      config_(config),
      disabled_(disabled),
      incomingNames_(incomingNames) {
    setObjectName(QStringLiteral("tsOutgoing"));
    auto* pageLayout = new QHBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(2);

    const NameListSide left = MakeNameListSide(this, "btAddOUT", "btDelOUT", "lbNamesOut");
    btAddOUT_ = left.add;
    btDelOUT_ = left.del;
    lbNamesOut_ = left.names;
    edFilterOut_ = new FilterEdit(left.side, "edFilterOut", QString::fromUtf8("Найти"));
    left.bar->addWidget(edFilterOut_, 1);
    AddNameListMenu(left, edFilterOut_);
    QLabel* namesNote = MakeFilterNote(left.side, "lFilterOutNote");
    static_cast<QBoxLayout*>(left.side->layout())->insertWidget(1, namesNote);
    new ListFilter(lbNamesOut_, edFilterOut_, Qt::DisplayRole, namesNote, kDirectionWords);
    pageLayout->addWidget(left.side, 1);

    // Right: the fields of the selected direction. Below the height they
    // need (the check panel open in a small window) they scroll rather than
    // squash the mask table and the rewrite group to strips.
    QScrollArea* scroller = MakeFieldScroller(this, "sbOut", kPanelWidth);
    pOut_ = new QWidget(scroller);
    pOut_->setObjectName(QStringLiteral("pOut"));
    pOut_->setMinimumWidth(kPanelWidth);
    auto* v = new QVBoxLayout(pOut_);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);

    auto* top = new QGridLayout();
    top->setHorizontalSpacing(4);
    top->setVerticalSpacing(3);
    top->setColumnMinimumWidth(0, 60);
    top->addWidget(MakeLabel(pOut_, "lNameOut", QString::fromUtf8("Имя")), 0, 0);
    edNameOut_ = MakeEdit(pOut_, "edNameOut", kTagOutgoing);
    top->addWidget(edNameOut_, 0, 1);
    top->addWidget(MakeLabel(pOut_, "lNodesOut", QString::fromUtf8("Каналы")), 1, 0);
    top->addWidget(MakeEdit(pOut_, "edNodesOut", kTagOutgoing), 1, 1);
    v->addLayout(top);

    // Each time field follows its own label: the two labels differ in length
    // and the delay row also holds "Случайно".
    auto* alertRow = new QHBoxLayout();
    alertRow->setSpacing(4);
    alertRow->addWidget(
        MakeLabel(pOut_, "lAlertTO", QString::fromUtf8("Время до состояния \"свободен\", мс")));
    QLineEdit* edAlertTO = MakeEdit(pOut_, "edAlertTO", kTagOutgoing);
    edAlertTO->setFixedWidth(kTimeEditWidth);
    alertRow->addWidget(edAlertTO);
    alertRow->addStretch();
    v->addLayout(alertRow);
    auto* delayRow = new QHBoxLayout();
    delayRow->setSpacing(4);
    delayRow->addWidget(
        MakeLabel(pOut_, "lDialDelay", QString::fromUtf8("Задержать дозвон на, мс")));
    QLineEdit* edDialDelay = MakeEdit(pOut_, "edDialDelay", kTagOutgoing);
    edDialDelay->setFixedWidth(kTimeEditWidth);
    delayRow->addWidget(edDialDelay);
    QCheckBox* cbUniDelay = MakeCheckBox(pOut_, "cbUniDelay", QString::fromUtf8("Случайно"), true);
    delayRow->addWidget(cbUniDelay);
    delayRow->addStretch();
    v->addLayout(delayRow);
    // Keys added to the format later, as their declarations make them.
    MakeDeclaredControls<TOutgoingRec>(pOut_, v);

    auto* table = new QHBoxLayout();
    table->setSpacing(3);
    auto* tableLeft = new QVBoxLayout();
    tableLeft->setSpacing(2);
    QLabel* lbInList = MakeLabel(pOut_, "lbInList", QString::fromUtf8("Входящие"));
    btMaskOUTDisableAll_ =
        MakeSpeedButton(pOut_, "btMaskOUTDisableAll", GlyphIcon(Glyph::DisableAll),
                        QString::fromUtf8("Отключить все маски (Ctrl + Del)"));
    tableLeft->addWidget(lbInList);
    tableLeft->addWidget(btMaskOUTDisableAll_);
    tableLeft->addStretch();
    table->addLayout(tableLeft);
    lbMasksOut_ = MakeList(pOut_, "lbMasksOut");
    lbMasksOut_->setFont(MonoFont());
    lbMasksOut_->setItemDelegate(new MaskLineDelegate(SansFont(), lbMasksOut_));
    // A row cuts its texts at the edge and shows them whole in its tool tip:
    // scrolling sideways would show nothing more.
    lbMasksOut_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two lines at least, each of two text rows (the delegate's height):
    // below that the panel scrolls.
    lbMasksOut_->setMinimumHeight(2 * (2 * QFontMetrics(MonoFont()).height() + 8) +
                                  2 * lbMasksOut_->frameWidth());
    // The table's filter narrows it by the incoming direction's name.
    auto* tableRight = new QVBoxLayout();
    tableRight->setSpacing(2);
    edFilterMasksOut_ =
        new FilterEdit(pOut_, "edFilterMasksOut", QString::fromUtf8("Найти входящее"));
    tableRight->addWidget(edFilterMasksOut_);
    lFilterMasksOutNote_ = MakeFilterNote(pOut_, "lFilterMasksOutNote");
    tableRight->addWidget(lFilterMasksOutNote_);
    tableRight->addWidget(lbMasksOut_, 1);
    table->addLayout(tableRight, 1);
    v->addLayout(table, 1);

    cbInEnabled_ = MakeCheckBox(pOut_, "cbInEnabled", QString::fromUtf8("Откл."), true);
    auto* enabledRow = new QHBoxLayout();
    enabledRow->addWidget(cbInEnabled_);
    enabledRow->addStretch();
    v->addLayout(enabledRow);

    gbDialChange_ = new QGroupBox(QString::fromUtf8("Набор номера и АОН"), pOut_);
    gbDialChange_->setObjectName(QStringLiteral("gbDialChange"));
    auto* g = new QGridLayout(gbDialChange_);
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(3);
    g->addWidget(MakeLabel(gbDialChange_, "lNumber", QString::fromUtf8("Номер")), 0, 0);
    edMaskOutNumberPref_ =
        rewriteEdit(gbDialChange_, "edMaskOutNumberPref", 60,
                    "Номер: префикс, пишется перед скобками: префикс(текст)суффикс");
    edMaskOutNumberText_ = rewriteEdit(gbDialChange_, "edMaskOutNumberText", 81,
                                       "Номер: текст в скобках: префикс(текст)суффикс");
    edMaskOutNumberSuff_ =
        rewriteEdit(gbDialChange_, "edMaskOutNumberSuff", 60,
                    "Номер: суффикс, пишется после скобок: префикс(текст)суффикс");
    g->addWidget(edMaskOutNumberPref_, 0, 1);
    g->addWidget(edMaskOutNumberText_, 0, 2);
    g->addWidget(edMaskOutNumberSuff_, 0, 3);
    g->addWidget(MakeLabel(gbDialChange_, "lAONType", QString::fromUtf8("Тип передачи АОН")), 1, 0,
                 1, 2);
    cbMaskOutAONType_ = new QComboBox(gbDialChange_);
    cbMaskOutAONType_->setObjectName(QStringLiteral("cbMaskOutAONType"));
    cbMaskOutAONType_->addItems(
        {QString::fromUtf8("Индекс АОН"), QString::fromUtf8("Пакет (АОН впереди)"),
         QString::fromUtf8("Пакет (АОН сзади)"), QString::fromUtf8("Внутренний")});
    cbMaskOutAONType_->setMaxVisibleItems(16);
    cbMaskOutAONType_->setCurrentIndex(-1);
    SetTag(cbMaskOutAONType_, kTagOutgoing);
    g->addWidget(cbMaskOutAONType_, 1, 2, 1, 2);
    lqq_ = MakeLabel(gbDialChange_, "lqq", QString::fromUtf8("АОН"));
    g->addWidget(lqq_, 2, 0);
    edMaskOutAONPref_ = rewriteEdit(gbDialChange_, "edMaskOutAONPref", 60,
                                    "АОН: префикс, пишется перед скобками: префикс(текст)суффикс");
    edMaskOutAONText_ = rewriteEdit(gbDialChange_, "edMaskOutAONText", 81,
                                    "АОН: текст в скобках: префикс(текст)суффикс");
    edMaskOutAONSuff_ = rewriteEdit(gbDialChange_, "edMaskOutAONSuff", 60,
                                    "АОН: суффикс, пишется после скобок: префикс(текст)суффикс");
    g->addWidget(edMaskOutAONPref_, 2, 1);
    g->addWidget(edMaskOutAONText_, 2, 2);
    g->addWidget(edMaskOutAONSuff_, 2, 3);
    v->addWidget(gbDialChange_);
    scroller->setWidget(pOut_);
    pageLayout->addWidget(scroller);

    auto guarded = [this](void (OutgoingPage::*handler)()) {
        return [this, handler] { host_.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btAddOUT_, &QToolButton::clicked, this, guarded(&OutgoingPage::btAddOUTClick));
    connect(btDelOUT_, &QToolButton::clicked, this, guarded(&OutgoingPage::btDelOUTClick));
    connect(btMaskOUTDisableAll_, &QToolButton::clicked, this,
            guarded(&OutgoingPage::btMaskOUTDisableAllClick));
    connect(cbInEnabled_, &QCheckBox::clicked, this, guarded(&OutgoingPage::cbInEnabledClick));
    connect(lbNamesOut_, &QListWidget::itemSelectionChanged, this,
            guarded(&OutgoingPage::lbNamesOutClick));
    connect(lbMasksOut_, &QListWidget::itemSelectionChanged, this,
            guarded(&OutgoingPage::lbMasksOutClick));
    WatchIncomingNames();
    // After WatchIncomingNames: new rows carry their names before they are filtered.
    new ListFilter(lbMasksOut_, edFilterMasksOut_, kIncomingNameRole, lFilterMasksOutNote_,
                   kIncomingWords);
    controls_ = BindControls<TOutgoingRec>(pOut_, OutgoingControls());
    UpdateAONVisibility();
}

// The child lists are destroyed later, in the QWidget destructor, when the members of this class
// are already gone; the models have to be silenced while the page is still whole.
OutgoingPage::~OutgoingPage() {
    SilenceListModels(this);
}

void OutgoingPage::WatchIncomingNames() {
    // Each mask line carries the name of the incoming direction in its row,
    // for the delegate to draw. The names follow the incoming list as it
    // changes, whether or not the mask table is rebuilt. The models signal
    // even while the lists' own signals are blocked.
    constexpr int kToEnd = std::numeric_limits<int>::max();
    const QAbstractItemModel* names = incomingNames_->model();
    connect(names, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                ShowIncomingNames(from.row(), to.row());
            });
    connect(names, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { ShowIncomingNames(first, kToEnd); });
    connect(names, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int) { ShowIncomingNames(first, kToEnd); });
    connect(names, &QAbstractItemModel::modelReset, this, [this] { ShowIncomingNames(0, kToEnd); });
    connect(names, &QAbstractItemModel::layoutChanged, this,
            [this] { ShowIncomingNames(0, kToEnd); });
    // Rows that SetRows puts into the mask table arrive without names and get them here.
    connect(lbMasksOut_->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { ShowIncomingNames(first, last); });
}

void OutgoingPage::ShowIncomingNames(int first, int last) {
    const int end = std::min(last, lbMasksOut_->count() - 1);
    for (int r = std::max(first, 0); r <= end; ++r) {
        const QString name =
            r < incomingNames_->count() ? incomingNames_->item(r)->text() : QString(10, u'?');
        lbMasksOut_->item(r)->setData(kIncomingNameRole, name);
    }
}

void OutgoingPage::lbNamesOutClick() {
    // Without a callback the page counts as not shown, and the table is not padded.
    ShowDirection(isShownPage && isShownPage(), 0);
}

void OutgoingPage::Refresh() {
    // The selected line is read before ShowDirection refills the table, which drops the selection.
    ShowDirection(false, SelectedRow(lbMasksOut_));
}

void OutgoingPage::ShowDirection(bool pad, int maskRow) {
    const int r = SelectedRow(lbNamesOut_);
    if (r < 0) {
        // Nothing may be typed that no direction would take.
        ClearFields();
        pOut_->setEnabled(false);
        return;
    }
    pOut_->setEnabled(true);
    TOutgoingRec& d = config_.outgoing()[r + 1];
    edNameOut_->setText(ToQt(d.Name));
    ShowFields(Controls(), d);
    // Only the direction the user looks at gets the lines it lacks: a short
    // table elsewhere stays as the file has it until someone acts on it.
    // The lines it gains are a change of the configuration like any other:
    // the next save writes them as allowed routes.
    if (pad) {
        const std::size_t had = d.Masks.size();
        PadOutgoingMaskTable(d.Masks, incomingNames_->count());
        if (d.Masks.size() != had) {
            host_.SetModified(true);
            history_.ChangedBesideSteps();
        }
    }
    SetRows(lbMasksOut_, LinesToRows(d.Masks));
    if (lbMasksOut_->count() > 0)
        SelectRow(lbMasksOut_, std::clamp(maskRow, 0, lbMasksOut_->count() - 1));
    if (maskRow > 0 && SelectedRow(lbMasksOut_) >= 0)
        lbMasksOut_->scrollToItem(lbMasksOut_->item(SelectedRow(lbMasksOut_)));
    lbMasksOutClick();
    host_.SetEditsModified(kTagOutgoing, false);
    SetDeclaredEditsModified(Controls(), false);
    ShowTextsFromTheirStart(pOut_);
    shownSlot_ = r + 1;
    shown_ = d;
}

void OutgoingPage::ClearFields() {
    shownSlot_ = 0;
    ClearEdits(pOut_, kTagOutgoing);
    ClearDeclaredControls(Controls());
    cbMaskOutAONType_->setCurrentIndex(-1);
    SetRows(lbMasksOut_, {});
}

void OutgoingPage::lbMasksOutClick() {
    const int m = SelectedRow(lbMasksOut_);
    if (m < 0) {
        for (QLineEdit* e : {edMaskOutNumberPref_, edMaskOutNumberText_, edMaskOutNumberSuff_,
                             edMaskOutAONPref_, edMaskOutAONText_, edMaskOutAONSuff_})
            e->setText(QString());
        cbMaskOutAONType_->setCurrentIndex(-1);
    } else {
        const TOutgoingMask mask = ParseOutgoingMask(ToCp(lbMasksOut_->item(m)->text()));
        // A plain setChecked: showing a line must not run cbInEnabledClick.
        cbInEnabled_->setChecked(mask.Disabled);
        // A disabled line hides the whole rewrite group, though its boxes are still filled from
        // the parsed mask.
        gbDialChange_->setVisible(!mask.Disabled);
        edMaskOutNumberPref_->setText(ToQt(mask.NumberPref));
        edMaskOutNumberText_->setText(ToQt(mask.NumberText));
        edMaskOutNumberSuff_->setText(ToQt(mask.NumberSuff));
        edMaskOutAONPref_->setText(ToQt(mask.AONPref));
        edMaskOutAONText_->setText(ToQt(mask.AONText));
        edMaskOutAONSuff_->setText(ToQt(mask.AONSuff));
        cbMaskOutAONType_->setCurrentIndex(mask.AONType);
    }
    // Both branches may have changed the transfer type, on which the ANI row depends.
    UpdateAONVisibility();
}

// Rebuilds the whole line from the check box, the type and all six boxes, whichever of them was
// edited, so the boxes must be showing the selected line when this runs.
void OutgoingPage::edMaskOutNumberPrefExit() {
    const int m = SelectedRow(lbMasksOut_);
    if (m < 0) return;
    TOutgoingMask mask;
    mask.Disabled = cbInEnabled_->isChecked();
    const int type = cbMaskOutAONType_->currentIndex();
    // The box stands at -1 when no type is chosen; that is written as atIndex instead of being
    // cast to a value outside the enumeration.
    mask.AONType =
        type >= atIndex && type <= atInternal ? static_cast<TAONTransferType>(type) : atIndex;
    // The conversion trims the parts.
    mask.NumberPref = ToCp(edMaskOutNumberPref_->text());
    mask.NumberText = ToCp(edMaskOutNumberText_->text());
    mask.NumberSuff = ToCp(edMaskOutNumberSuff_->text());
    mask.AONPref = ToCp(edMaskOutAONPref_->text());
    mask.AONText = ToCp(edMaskOutAONText_->text());
    mask.AONSuff = ToCp(edMaskOutAONSuff_->text());
    lbMasksOut_->item(m)->setText(ToQt(FormatOutgoingMask(mask)));
    // The new text has to be in the row by now, since the commit reads the masks back from the
    // list.
    edNameOutExit();
}

void OutgoingPage::edNameOutExit(const TOutgoingRec* recordedBefore,
                                 const std::vector<std::string>* rememberedBefore) {
    const int r = SelectedRow(lbNamesOut_);
    // The fields belong to the direction they show, and to no other.
    if (r < 0 || r + 1 != shownSlot_) return;
    if (host_.EditsModified(kTagOutgoing) || DeclaredEditsModified(Controls()))
        host_.SetModified(true);
    TOutgoingRec& stored = config_.outgoing()[r + 1];
    const TOutgoingRec before = recordedBefore != nullptr ? *recordedBefore : stored;
    const DisabledLines::Remembered remembered =
        rememberedBefore != nullptr ? *rememberedBefore : disabled_.of(r + 1);
    TOutgoingRec d = stored;
    d.Name = IsBlank(edNameOut_->text()) ? std::string(kUnnamed) : ToCp(edNameOut_->text());
    d.Masks = RowsToLines(lbMasksOut_);
    ReadFields(Controls(), d);
    StoreTypedFields(stored, shown_, d);
    shown_ = d;
    lbNamesOut_->item(r)->setText(ToQt(stored.Name));
    history_.OutgoingStored(r + 1, before, remembered);
}

void OutgoingPage::cbInEnabledClick() {
    const int m = SelectedRow(lbMasksOut_);
    if (m < 0 || shownSlot_ == 0) return;
    const TOutgoingRec before = config_.outgoing()[shownSlot_];
    // Undone, the line is forgotten again.
    const DisabledLines::Remembered rememberedBefore = disabled_.of(shownSlot_);
    QListWidgetItem* line = lbMasksOut_->item(m);
    if (cbInEnabled_->isChecked()) {
        disabled_.remember(shownSlot_, m + 1, ToCp(line->text()));
        line->setText(ToQt(kDisabledMask));
    } else {
        line->setText(ToQt(disabled_.lineToEnable(shownSlot_, m + 1)));
    }
    host_.SetModified(true);
    lbMasksOutClick();
    edNameOutExit(&before, &rememberedBefore);
}

void OutgoingPage::btMaskOUTDisableAllClick() {
    if (lbMasksOut_->count() == 0 || shownSlot_ == 0) return;
    const QString disabled = ToQt(kDisabledMask);
    const TOutgoingRec before = config_.outgoing()[shownSlot_];
    const DisabledLines::Remembered rememberedBefore = disabled_.of(shownSlot_);
    lbMasksOut_->setUpdatesEnabled(false);
    for (int r = 0; r < lbMasksOut_->count(); ++r) {
        disabled_.remember(shownSlot_, r + 1, ToCp(lbMasksOut_->item(r)->text()));
        lbMasksOut_->item(r)->setText(disabled);
    }
    lbMasksOut_->setUpdatesEnabled(true);
    host_.SetModified(true);
    lbMasksOutClick();
    edNameOutExit(&before, &rememberedBefore);
}

void OutgoingPage::btAddOUTClick() {
    host_.CommitCurrentEdit();
    const int n = lbNamesOut_->count();
    if (n >= kMaxDirections) {
        ReportTableFull(host_);
        return;
    }
    host_.SetModified(true);
    // The other fields keep what the free slot holds.
    const TOutgoingRec freeSlot = config_.outgoing()[n + 1];
    TOutgoingRec rec = freeSlot;
    rec.Name = std::string(kUnnamed);
    // Its table belongs to the step of adding it, not to its showing.
    PadOutgoingMaskTable(rec.Masks, incomingNames_->count());
    config_.outgoing().add(n, std::move(rec));
    lbNamesOut_->addItem(ToQt(kUnnamed));
    SelectRow(lbNamesOut_, n);
    lbNamesOutClick();
    history_.OutgoingAdded(n, freeSlot);
    edNameOut_->setFocus();
    edNameOut_->selectAll();
}

void OutgoingPage::btDelOUTClick() {
    host_.ClearPages(true);
    const int r = SelectedRow(lbNamesOut_);
    if (r < 0) return;
    host_.SetModified(true);
    const int count = lbNamesOut_->count();
    const TOutgoingRec deleted = config_.outgoing()[r + 1];
    DisabledLines::Remembered remembered = disabled_.of(r + 1);
    config_.outgoing().remove(r + 1, count);
    disabled_.removeSlot(r + 1, count);
    history_.OutgoingDeleted(r + 1, count, deleted, std::move(remembered));
    RemoveRow(lbNamesOut_, r);
    SelectRow(lbNamesOut_, r < lbNamesOut_->count() ? r : lbNamesOut_->count() - 1);
    lbNamesOutClick();
}

void OutgoingPage::DisableFields() {
    pOut_->setEnabled(false);
}

void OutgoingPage::ToggleLineEnabled() {
    // setChecked does not raise clicked, so the handler has to be called here, after the box has
    // turned.
    cbInEnabled_->setChecked(!cbInEnabled_->isChecked());
    cbInEnabledClick();
}

void OutgoingPage::ClearFilters() {
    edFilterOut_->clear();
    edFilterMasksOut_->clear();
}

void OutgoingPage::FocusFilter() {
    QWidget* focused = host_.FocusedControl();
    FilterEdit* target =
        focused == lbMasksOut_ || focused == edFilterMasksOut_ ? edFilterMasksOut_ : edFilterOut_;
    target->setFocus(Qt::ShortcutFocusReason);
    target->selectAll();
}

void OutgoingPage::ShowMaskLine(int row) {
    if (row < 0 || row >= lbMasksOut_->count()) return;
    SelectRow(lbMasksOut_, row);
    // The selection was made silently; without this call the rewrite group would go on showing the
    // previous line, and a commit from it would overwrite the new one.
    lbMasksOutClick();
    lbMasksOut_->scrollToItem(lbMasksOut_->item(row));
}

void OutgoingPage::UpdateAONVisibility() {
    // Index 0 and the unset -1 both hide the row.
    const bool visible = cbMaskOutAONType_->currentIndex() > 0;
    // The list type is spelled out because a label and edits do not deduce to one common pointer
    // type.
    for (QWidget* w : std::initializer_list<QWidget*>{lqq_, edMaskOutAONPref_, edMaskOutAONText_,
                                                      edMaskOutAONSuff_})
        w->setVisible(visible);
}

}  // namespace ats::gui
