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

IncomingPage::IncomingPage(EditorHost& host, EditHistory& history, IncomingTable& incoming,
                           OutgoingTable& outgoing, QWidget* parent)
    : QWidget(parent), host_(host), history_(history), incoming_(incoming), outgoing_(outgoing) {
    setObjectName(QStringLiteral("tsIncoming"));
    auto* pageLayout = new QHBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(2);

    const NameListSide left = MakeNameListSide(this, "btAddIN", "btDelIN", "lbNamesIn");
    btAddIN = left.add;
    btDelIN = left.del;
    lbNamesIn = left.names;
    edFilterIn_ = new FilterEdit(left.side, "edFilterIn", QString::fromUtf8("Найти"));
    left.bar->addWidget(edFilterIn_, 1);
    AddNameListMenu(left, edFilterIn_);
    new ListFilter(lbNamesIn, edFilterIn_, Qt::DisplayRole);
    pageLayout->addWidget(left.side, 1);

    // Right: the fields of the selected direction. Below the height they
    // need they scroll rather than squash.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("sbIn"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFixedWidth(kPanelWidth);
    pIn = new QWidget(scroller);
    pIn->setObjectName(QStringLiteral("pIn"));
    auto* v = new QVBoxLayout(pIn);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);

    auto* top = new QGridLayout();
    top->setHorizontalSpacing(4);
    top->setVerticalSpacing(3);
    top->setColumnMinimumWidth(0, 60);
    edNameIn = addRow(top, pIn, 0, QString::fromUtf8("Имя"), "lNameIn", "edNameIn", kTagIncoming);
    edNodesIn =
        addRow(top, pIn, 1, QString::fromUtf8("Каналы"), "lNodesIn", "edNodesIn", kTagIncoming);
    edTimeoutIn = addRow(top, pIn, 2, QString::fromUtf8("Таймаут"), "lTimeoutIn", "edTimeoutIn",
                         kTagIncoming);
    v->addLayout(top);

    // The method and its parameter start further right, for their longer labels.
    auto* author = new QGridLayout();
    author->setHorizontalSpacing(4);
    author->setVerticalSpacing(3);
    author->setColumnMinimumWidth(0, 130);
    author->addWidget(MakeLabel(pIn, "lAuthorTypeIn", QString::fromUtf8("Метод авторизации")), 0,
                      0);
    cbAuthorTypeIn = new QComboBox(pIn);
    cbAuthorTypeIn->setObjectName(QStringLiteral("cbAuthorTypeIn"));
    cbAuthorTypeIn->addItems({QString::fromUtf8("АОН (по умолчанию)"),
                              QString::fromUtf8("Фиксированный номер"),
                              QString::fromUtf8("Счет-пароль")});
    cbAuthorTypeIn->setMaxVisibleItems(16);
    cbAuthorTypeIn->setCurrentIndex(-1);
    // Carries the outgoing group's tag: CommitCurrentEdit tests it.
    SetTag(cbAuthorTypeIn, kTagOutgoing);
    author->addWidget(cbAuthorTypeIn, 0, 1);
    lAuthorParamIn = MakeLabel(pIn, "lAuthorParamIn", QString::fromUtf8("Параметр авторизации"));
    author->addWidget(lAuthorParamIn, 1, 0);
    edAuthorParamIn = MakeEdit(pIn, "edAuthorParamIn", kTagIncoming);
    author->addWidget(edAuthorParamIn, 1, 1);
    v->addLayout(author);

    auto* masks = new QGridLayout();
    masks->setHorizontalSpacing(4);
    masks->setVerticalSpacing(3);
    masks->setColumnMinimumWidth(0, 60);
    masks->addWidget(MakeLabel(pIn, "lMaskIn", QString::fromUtf8("Маски")), 0, 0);
    edMaskIn = MakeEdit(pIn, "edMaskIn", kTagIncoming);
    edMaskIn->setFont(MonoFont());
    masks->addWidget(edMaskIn, 0, 1);
    lbMasksIn = MakeList(pIn, "lbMasksIn");
    lbMasksIn->setFont(MonoFont());
    lbMasksIn->setItemDelegate(new FixedRowDelegate(kMaskRowHeight, lbMasksIn));
    // Three rows at least: below that the fields scroll, at the default
    // size they all fit.
    lbMasksIn->setMinimumHeight(3 * kMaskRowHeight + 6);
    masks->addWidget(lbMasksIn, 1, 1);
    auto* maskButtons = new QVBoxLayout();
    maskButtons->setSpacing(2);
    btMaskAddIN = MakeSpeedButton(pIn, "btMaskAddIN", GlyphIcon(Glyph::Add),
                                  QString::fromUtf8("Добавить маску (INS)"));
    btMaskDelIN = MakeSpeedButton(pIn, "btMaskDelIN", GlyphIcon(Glyph::Delete),
                                  QString::fromUtf8("Удалить маску (DEL)"));
    maskButtons->addWidget(btMaskAddIN);
    maskButtons->addWidget(btMaskDelIN);
    maskButtons->addStretch();
    masks->addLayout(maskButtons, 1, 2);
    masks->setRowStretch(1, 1);
    v->addLayout(masks, 1);

    // From here down the panel keeps its distance from the bottom edge.
    cbIgnoreMaskIn =
        MakeCheckBox(pIn, "cbIgnoreMaskIn", QString::fromUtf8(" Игнорировать маски  "), false);
    v->addWidget(cbIgnoreMaskIn);
    cbUseBridge =
        MakeCheckBox(pIn, "cbUseBridge",
                     QString::fromUtf8("Использовать мостовое соедиение для транзита"), true);
    cbUseBridge->setToolTip(QString::fromUtf8("Имеет смысл только для Asterisk"));
    v->addWidget(cbUseBridge);

    auto* bottom = new QGridLayout();
    bottom->setHorizontalSpacing(4);
    bottom->setVerticalSpacing(3);
    bottom->setColumnMinimumWidth(0, 60);
    edPrefixIn = addRow(bottom, pIn, 0, QString::fromUtf8("Префикс"), "lPrefixIn", "edPrefixIn",
                        kTagIncoming);
    QLabel* synth = MakeLabel(pIn, "lSynthIn", QString::fromUtf8("Синтезаторы"));
    QFont underlined = synth->font();
    underlined.setUnderline(true);
    synth->setFont(underlined);
    bottom->addWidget(synth, 1, 0, 1, 2);
    edSynBuzyIn =
        addRow(bottom, pIn, 2, QStringLiteral("Buzy"), "lSynBuzyIn", "edSynBuzyIn", kTagIncoming);
    edSynCallIn =
        addRow(bottom, pIn, 3, QStringLiteral("Call"), "lSynCallIn", "edSynCallIn", kTagIncoming);
    edSynDialIn =
        addRow(bottom, pIn, 4, QStringLiteral("Dial"), "lSynDialIn", "edSynDialIn", kTagIncoming);
    edSynFree =
        addRow(bottom, pIn, 5, QStringLiteral("Free"), "lSynFree", "edSynFree", kTagIncoming);
    edSynNoRootIn = addRow(bottom, pIn, 6, QStringLiteral("No Route"), "lSynNoRootIn",
                           "edSynNoRootIn", kTagIncoming);
    v->addLayout(bottom);
    scroller->setWidget(pIn);
    pageLayout->addWidget(scroller);

    auto guarded = [this](void (IncomingPage::*handler)()) {
        return [this, handler] { host_.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btAddIN, &QToolButton::clicked, this, guarded(&IncomingPage::btAddINClick));
    connect(btDelIN, &QToolButton::clicked, this, guarded(&IncomingPage::btDelINClick));
    connect(btMaskAddIN, &QToolButton::clicked, this, guarded(&IncomingPage::btMaskAddINClick));
    connect(btMaskDelIN, &QToolButton::clicked, this, guarded(&IncomingPage::btMaskDelINClick));
    connect(lbNamesIn, &QListWidget::itemSelectionChanged, this,
            guarded(&IncomingPage::lbNamesInClick));
    connect(lbMasksIn, &QListWidget::itemSelectionChanged, this,
            guarded(&IncomingPage::lbMasksInClick));
    UpdateAuthorParamVisibility();
}

IncomingPage::~IncomingPage() {
    SilenceListModels(this);
}

void IncomingPage::lbNamesInClick() {
    const int r = SelectedRow(lbNamesIn);
    if (r < 0) {
        // Nothing may be typed that no direction would take.
        ClearFields(true);
        pIn->setEnabled(false);
        return;
    }
    pIn->setEnabled(true);
    const TIncomingRec& d = incoming_[r + 1];
    edNameIn->setText(toQt(d.Name));
    edNodesIn->setText(toQt(d.Nodes));
    edTimeoutIn->setText(QString::number(d.IncomingTimeOut));
    cbAuthorTypeIn->setCurrentIndex(d.Author_Type >= 0 && d.Author_Type <= 2 ? d.Author_Type : -1);
    edAuthorParamIn->setText(toQt(d.Author_Param));
    SetRows(lbMasksIn, LinesToRows(d.Masks));
    lbMasksInClick();
    edSynBuzyIn->setText(toQt(d.Synthez_Buzy));
    edSynCallIn->setText(toQt(d.Synthez_Call));
    edSynDialIn->setText(toQt(d.Synthez_Dial));
    edSynFree->setText(toQt(d.Synthez_Free));
    edSynNoRootIn->setText(toQt(d.Synthez_NoRoot));
    edPrefixIn->setText(toQt(d.Prefix));
    cbIgnoreMaskIn->setChecked(d.IgnoreMask);
    cbUseBridge->setChecked(d.UseBridge);
    host_.SetEditsModified(kTagIncoming, false);
    UpdateAuthorParamVisibility();
    ShowTextsFromTheirStart(pIn);
    shownSlot_ = r + 1;
    shown_ = d;
}

void IncomingPage::edNameInExit() {
    const int r = SelectedRow(lbNamesIn);
    // The fields belong to the direction they show, and to no other.
    if (r < 0 || r + 1 != shownSlot_) return;
    if (host_.EditsModified(kTagIncoming)) host_.SetModified(true);
    TIncomingRec& stored = incoming_[r + 1];
    const TIncomingRec before = stored;
    TIncomingRec d = stored;
    d.Name = IsBlank(edNameIn->text()) ? std::string(kUnnamed) : toCp(edNameIn->text());
    d.Nodes = toCp(edNodesIn->text());
    d.Masks = RowsToLines(lbMasksIn);
    d.Synthez_Buzy = toCp(edSynBuzyIn->text());
    d.Synthez_Call = toCp(edSynCallIn->text());
    d.Synthez_Dial = toCp(edSynDialIn->text());
    d.Synthez_Free = toCp(edSynFree->text());
    d.Synthez_NoRoot = toCp(edSynNoRootIn->text());
    d.IncomingTimeOut = parseInt32(toCp(edTimeoutIn->text())).value_or(0);
    d.Author_Type = cbAuthorTypeIn->currentIndex();
    d.Author_Param = toCp(edAuthorParamIn->text());
    d.Prefix = toCp(edPrefixIn->text());
    d.IgnoreMask = cbIgnoreMaskIn->isChecked();
    d.UseBridge = cbUseBridge->isChecked();
    StoreTypedFields(stored, shown_, d);
    shown_ = d;
    lbNamesIn->item(r)->setText(toQt(stored.Name));
    history_.IncomingStored(r + 1, before);
}

void IncomingPage::btAddINClick() {
    host_.CommitCurrentEdit();
    const int n = lbNamesIn->count();
    if (n >= kMaxDirections) {
        ReportTableFull(host_);
        return;
    }
    host_.SetModified(true);
    TIncomingRec rec;
    rec.Name = std::string(kUnnamed);
    rec.Synthez_NoRoot = "$0001";
    rec.IgnoreMask = true;
    const TIncomingRec freeSlot = incoming_[n + 1];
    std::vector<std::size_t> sizes = EditHistory::MasksSizes(outgoing_);
    incoming_.add(n, std::move(rec));
    PadOutgoingMasks(outgoing_, n + 1);
    history_.IncomingAdded(n, freeSlot, std::move(sizes));
    if (onOutgoingChanged) onOutgoingChanged();
    lbNamesIn->addItem(toQt(kUnnamed));
    SelectRow(lbNamesIn, n);
    lbNamesInClick();
    edNameIn->setFocus();
    edNameIn->selectAll();
}

void IncomingPage::btDelINClick() {
    host_.ClearPages(true);
    const int r = SelectedRow(lbNamesIn);
    if (r < 0) {
        if (onOutgoingChanged) onOutgoingChanged();  // emptied with the pages
        return;
    }
    host_.SetModified(true);
    const int count = lbNamesIn->count();
    const TIncomingRec deleted = incoming_[r + 1];
    auto lines = EditHistory::LinesAt(outgoing_, r + 1);
    incoming_.remove(r + 1, count);
    RemoveOutgoingMaskLine(outgoing_, r + 1);
    history_.IncomingDeleted(r + 1, count, deleted, std::move(lines));
    RemoveRow(lbNamesIn, r);
    SelectRow(lbNamesIn, r < lbNamesIn->count() ? r : lbNamesIn->count() - 1);
    lbNamesInClick();
    if (onOutgoingChanged) onOutgoingChanged();
}

void IncomingPage::lbMasksInClick() {
    const int m = SelectedRow(lbMasksIn);
    edMaskIn->setText(m < 0 ? QString() : lbMasksIn->item(m)->text());
}

void IncomingPage::edMaskInExit() {
    const int m = SelectedRow(lbMasksIn);
    if (m < 0 || IsBlank(edMaskIn->text())) return;
    lbMasksIn->item(m)->setText(edMaskIn->text());
    edNameInExit();
}

void IncomingPage::btMaskAddINClick() {
    if (SelectedRow(lbNamesIn) < 0) return;
    if (host_.FocusedControl() == edMaskIn) edMaskInExit();
    lbMasksIn->addItem(QStringLiteral("x"));
    SelectRow(lbMasksIn, lbMasksIn->count() - 1);
    lbMasksInClick();
    cbIgnoreMaskIn->setChecked(true);
    host_.SetModified(true);
    edNameInExit();
    edMaskIn->setFocus();
    edMaskIn->selectAll();
}

void IncomingPage::btMaskDelINClick() {
    if (host_.FocusedControl() == edMaskIn) edMaskInExit();
    const int m = SelectedRow(lbMasksIn);
    if (m < 0) return;
    RemoveRow(lbMasksIn, m);
    host_.SetModified(true);
    SelectRow(lbMasksIn, m < lbMasksIn->count() ? m : lbMasksIn->count() - 1);
    lbMasksInClick();
    edNameInExit();
}

void IncomingPage::FocusFilter() {
    edFilterIn_->setFocus(Qt::ShortcutFocusReason);
    edFilterIn_->selectAll();
}

void IncomingPage::UpdateAuthorParamVisibility() {
    const bool visible = cbAuthorTypeIn->currentIndex() > 0;
    lAuthorParamIn->setVisible(visible);
    edAuthorParamIn->setVisible(visible);
}

void IncomingPage::ClearFields(bool keepList) {
    shownSlot_ = 0;
    if (!keepList) SetRows(lbNamesIn, {});
    edNameIn->setText(QString());
    edNodesIn->setText(QString());
    edTimeoutIn->setText(QString());
    cbAuthorTypeIn->setCurrentIndex(-1);
    edAuthorParamIn->setText(QString());
    edMaskIn->setText(QString());
    SetRows(lbMasksIn, {});
    edSynBuzyIn->setText(QString());
    edSynCallIn->setText(QString());
    edSynDialIn->setText(QString());
    edSynFree->setText(QString());
    edSynNoRootIn->setText(QString());
    edPrefixIn->setText(QString());
    cbIgnoreMaskIn->setChecked(true);
}

}  // namespace ats::gui
