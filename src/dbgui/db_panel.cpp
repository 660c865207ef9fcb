/*
 * Builds and lays out the database panel and paints two of its parts itself: the connect string
 * with its middle cut, and the identifier's state mark. The constructor gives each control a tag,
 * places the fixed right sub-panel, then calls PlaceChildren and ShowConnectionState. Later each
 * resize runs PlaceChildren, which ends in ApplyComboWidths, while ShowConnectionState turns the
 * tags into enabled states. No database work is done here: DbPanelController wires the controls
 * and reads their contents.
 */
#include "dbgui/db_panel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "gui/control_factory.h"
#include "gui/cp1251_validator.h"
#include "gui/glyphs.h"
#include "gui/tag_groups.h"

namespace ats::gui {
namespace {

// Pixels from the panel's top: separator 0 to 2, caption 2 to 22, body from 22. With kHeight 71
// the body has 49 left, for two rows at offsets 3 and 26; the tallest buttons, 23 high at 26, end
// exactly at its lower edge.
constexpr int kCaptionTop = 2;
constexpr int kCaptionHeight = 20;
constexpr int kBodyTop = kCaptionTop + kCaptionHeight;
constexpr int kRowHeight = 21;
constexpr int kLabelWidth = 22;
// Beside the identifier box: whether the exchange has taken what is stored.
constexpr int kStateWidth = 130;
// The narrowest identifier box that still shows an identifier and its arrow;
// where the mark beside it would leave less, the mark goes up into the
// caption's row, which has room at any width of the window.
constexpr int kMinIdWidth = 100;

// The identifier's state; up in the caption's gray row it stands on a light
// ground of its own, to be read in its colour.
class StateMark : public QLabel {
public:
    using QLabel::QLabel;
    // Called on every resize, so an unchanged place returns early and costs no repaint.
    void setInCaption(bool inCaption) {
        if (inCaption_ == inCaption) return;
        inCaption_ = inCaption;
        setAlignment(inCaption ? Qt::AlignRight | Qt::AlignVCenter
                               : Qt::AlignLeft | Qt::AlignVCenter);
        // The 5 pixels on the right match paintEvent, whose ground is 10 wider than the text:
        // about 5 show on each side.
        setContentsMargins(0, 0, inCaption ? 5 : 0, 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (inCaption_ && !text().isEmpty()) {
            // This painter must end with the block, before QLabel::paintEvent opens its own on the
            // same widget. The ground is drawn first so that the text lands on top of it.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xf4, 0xf4, 0xf4));
            const int textWidth = fontMetrics().horizontalAdvance(text()) + 10;
            const QRect r = rect();
            // The ground hugs the right-aligned text rather than filling the mark. A text 80 wide
            // gets a ground 90 wide, starting at x 39 of the mark's 130; a longer text is held to
            // the mark's own width.
            p.drawRoundedRect(QRect(std::max(0, r.right() - textWidth), r.top(),
                                    std::min(textWidth, r.width()), r.height()),
                              3, 3);
        }
        QLabel::paintEvent(event);
    }

private:
    // Starts as false, which agrees with QLabel's default left alignment, so a first
    // setInCaption(false) may return early.
    bool inCaption_ = false;
};

// Returns the widget in its own type, so that creating, naming and tagging fit in one expression.
// ShowConnectionState depends on the tag given here.
template <class W>
W* tagged(W* w, const char* name, int tag) {
    w->setObjectName(QString::fromLatin1(name));
    SetTag(w, tag);
    return w;
}

template <class Combo = QComboBox>
Combo* makeCombo(QWidget* parent, const char* name, int tag, const QString& hint,
                 bool cutInTheMiddle = false) {
    auto* c = tagged(new Combo(parent), name, tag);
    // Must come first: a combo box that is not editable has neither a line edit nor a completer to
    // set up below.
    c->setEditable(true);
    // Before the completer is set up: a new field gets a completer of its own.
    if (cutInTheMiddle) c->setLineEdit(new MiddleCutEdit(c, hint));
    // Typed text does not enter the list by itself; for connect strings the controller inserts it
    // at the top when connecting.
    c->setInsertPolicy(QComboBox::NoInsert);
    // Leaving the box would otherwise swap the typed text for a list entry
    // that differs only in letter case: another database file, another office.
    c->completer()->setCaseSensitivity(Qt::CaseSensitive);
    c->setFont(MonoFont());
    c->setToolTip(hint);
    return c;
}

QPushButton* boldButton(QWidget* parent, const char* name, int tag, const QString& caption,
                        const QString& hint) {
    auto* b = tagged(new QPushButton(caption, parent), name, tag);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setToolTip(hint);
    return b;
}

QToolButton* pictureButton(QWidget* parent, const char* name, int tag, Glyph glyph,
                           const QString& hint) {
    auto* b = tagged(new QToolButton(parent), name, tag);
    b->setIcon(GlyphIcon(glyph));
    b->setToolTip(hint);
    return b;
}

}  // namespace

MiddleCutEdit::MiddleCutEdit(QWidget* parent, QString hint)
    : QLineEdit(parent), hint_(std::move(hint)) {
    // Uses the member, since the parameter has already been moved from.
    setToolTip(hint_);
    // textChanged also fires for text set by the program, such as the remembered connect string,
    // so the tool tip follows that too.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        setToolTip(text.isEmpty() ? hint_ : hint_ + QStringLiteral(":\n") + text);
    });
}

// Only the display is cut: text() keeps the whole string, which is what the combo box hands to its
// readers. With the focus the full text comes back, so that the cursor matches what is edited.
QString MiddleCutEdit::shownText() const {
    const QRect room = textRoom();
    const QFontMetrics fm = fontMetrics();
    if (hasFocus() || fm.horizontalAdvance(text()) <= room.width()) return text();
    return fm.elidedText(text(), Qt::ElideMiddle, room.width());
}

void MiddleCutEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // Equal texts mean nothing was cut, so the base class paints, with its cursor and selection.
    // Only the cut form is drawn by hand below.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    // The colour group is chosen by hand, because this box is disabled while connected and must
    // then look gray like its neighbours.
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
    p.drawText(textRoom(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Both the measuring in shownText and the drawing in paintEvent use this rectangle; if they
// differed, the cut text could overrun the field or be cut too early.
QRect MiddleCutEdit::textRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // A line edit keeps 2 pixels each side of its text.
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(2, 0, -2, 0);
}

// The order matters: PlaceChildren and ShowConnectionState use nearly all the child pointers, so
// they come after every control exists. The early setFixedHeight is harmless to that, as Qt holds
// back the resize event of a hidden widget until it is shown.
DbPanel::DbPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pDB"));
    setFixedHeight(kHeight);

    pSep = tagged(new QFrame(this), "pSep", 0);
    pSep->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    pDBCap = tagged(new QLabel(QString::fromUtf8("Параметры БД настроек"), this), "pDBCap", 0);
    // Without this the label would not paint its gray Window colour.
    pDBCap->setAutoFillBackground(true);
    QPalette capPalette = pDBCap->palette();
    capPalette.setColor(QPalette::Window, Qt::gray);
    capPalette.setColor(QPalette::WindowText, Qt::white);
    pDBCap->setPalette(capPalette);
    QFont capFont = pDBCap->font();
    capFont.setBold(true);
    pDBCap->setFont(capFont);
    pDBCap->setIndent(6);

    const QString connectHint = QString::fromUtf8("Строка подключения к БД настроек");
    lDBConnectString = tagged(new QLabel(QString::fromUtf8("БД"), this), "lDBConnectString", 0);
    lDBConnectString->setToolTip(connectHint);
    cbDBConnectString = makeCombo(this, "cbDBConnectString", 0, connectHint, true);
    const QString idHint = QString::fromUtf8(
        "Идентификатор настроек (офиса). Указывается в параметре OfficeID сценария Kordalis в "
        "настройках Автоматики.");
    Label16 = tagged(new QLabel(QString::fromUtf8("ИД"), this), "Label16", 1);
    Label16->setToolTip(idHint);
    cbDBIDs = makeCombo<DropDownCombo>(this, "cbDBIDs", 1, idHint);
    cbDBIDs->setMaxVisibleItems(16);
    // Identifiers are stored as CP1251 text; names of the system (the other
    // fields) are not.
    RefuseUnrepresentable(cbDBIDs->lineEdit());
    lDBIDState = tagged(new StateMark(this), "lDBIDState", 1);
    lDBIDState->setToolTip(
        QString::fromUtf8("Применила ли АТС настройки, сохранённые под этим идентификатором"));

    // Tag 2 keeps the container enabled in both states. Qt disables all children of a disabled
    // parent, which would take either the connect or the disconnect button with it.
    pDBRight = tagged(new QWidget(this), "pDBRight", 2);
    lDBUser = tagged(new QLabel(QString::fromUtf8("Пользователь"), pDBRight), "lDBUser", 0);
    edDBUser = tagged(new QLineEdit(pDBRight), "edDBUser", 0);
    edDBUser->setFont(MonoFont());
    lDBPass = tagged(new QLabel(QString::fromUtf8("Пароль"), pDBRight), "lDBPass", 0);
    edDBPass = tagged(new QLineEdit(pDBRight), "edDBPass", 0);
    edDBPass->setEchoMode(QLineEdit::Password);
    btDBConnect = boldButton(pDBRight, "btDBConnect", 0, QString::fromUtf8("Подключиться"),
                             QString::fromUtf8("Подключиться к указанной БД настроек"));
    btDBDisconnect = pictureButton(pDBRight, "btDBDisconnect", 1, Glyph::Disconnect,
                                   QString::fromUtf8("Отключиться от БД"));
    btCreateDB =
        pictureButton(pDBRight, "btCreateDB", 0, Glyph::CreateDb, QString::fromUtf8("Создать БД"));
    lDBInfo = tagged(new QLabel(pDBRight), "lDBInfo", 0);
    lDBInfo->setAlignment(Qt::AlignCenter);
    QFont infoFont = lDBInfo->font();
    infoFont.setBold(true);
    lDBInfo->setFont(infoFont);
    btLoadID = boldButton(pDBRight, "btLoadID", 1, QString::fromUtf8("Загрузить"),
                          QString::fromUtf8("Загрузить настройки с выбранным идентификатором"));
    btSaveID = boldButton(pDBRight, "btSaveID", 1, QString::fromUtf8("Сохранить"),
                          QString::fromUtf8("Сохранить настройки под указанным идентификатором"));
    btHistoryID = pictureButton(pDBRight, "btHistoryID", 1, Glyph::History,
                                QString::fromUtf8("История… — версии настроек с указанным "
                                                  "идентификатором, сохранённые в БД"));
    btHistoryID->setText(QString::fromUtf8("История…"));
    btHistoryID->setToolButtonStyle(Qt::ToolButtonIconOnly);

    // The right sub-panel keeps its layout; only its place follows the width.
    lDBUser->setGeometry(4, 3, 78, kRowHeight);
    edDBUser->setGeometry(84, 3, 92, kRowHeight);
    lDBPass->setGeometry(182, 3, 44, kRowHeight);
    edDBPass->setGeometry(228, 3, 70, kRowHeight);
    // Wider than the buttons below it: its bold caption is the longest.
    btDBConnect->setGeometry(302, 2, 90, kRowHeight + 2);
    btDBDisconnect->setGeometry(4, 26, 22, 22);
    btCreateDB->setGeometry(28, 26, 22, 22);
    // The status keeps room for its longer text, "Не подключен к БД" in bold;
    // the history's button takes the rest beside the load and store buttons.
    lDBInfo->setGeometry(52, 26, 142, 22);
    btHistoryID->setGeometry(196, 26, 22, 22);
    btLoadID->setGeometry(222, 26, 84, kRowHeight + 2);
    btSaveID->setGeometry(308, 26, 84, kRowHeight + 2);
    PlaceChildren();
    ShowConnectionState(false);
}

// At a width of 1000 the right sub-panel starts at 605 and the combo boxes run from 22 to 583,
// leaving a gap of one label width.
void DbPanel::PlaceChildren() {
    const int w = width();
    pSep->setGeometry(0, 0, w, kCaptionTop);
    pDBCap->setGeometry(0, kCaptionTop, w, kCaptionHeight);
    pDBRight->setGeometry(w - kRightWidth, kBodyTop, kRightWidth, kHeight - kBodyTop);
    lDBConnectString->setGeometry(4, kBodyTop + 3, kLabelWidth - 4, kRowHeight);
    Label16->setGeometry(4, kBodyTop + 26, kLabelWidth - 4, kRowHeight);
    cbDBConnectString->move(kLabelWidth, kBodyTop + 3);
    cbDBIDs->move(kLabelWidth, kBodyTop + 26);
    ApplyComboWidths();
}

// The mark stays beside the box from a combo width of 234 (100 + 130 + 4), a panel width of 673.
// At 700 the combo width is 261: the identifier box gets 127 and the mark starts at 153, ending
// level with the box above. At 600 it is 161, so the box takes it all and the mark moves up.
void DbPanel::ApplyComboWidths() {
    const int comboWidth = std::max(0, width() - kRightWidth - 2 * kLabelWidth);
    cbDBConnectString->resize(comboWidth, kRowHeight);
    // The header declares a plain QLabel; the cast holds because the constructor creates a
    // StateMark, and must go on doing so.
    auto* mark = static_cast<StateMark*>(lDBIDState);
    const bool beside = comboWidth - kStateWidth - 4 >= kMinIdWidth;
    mark->setInCaption(!beside);
    if (beside) {
        cbDBIDs->resize(comboWidth - kStateWidth - 4, kRowHeight);
        // Reads the box's width after the resize above, so the two lines must keep their order.
        lDBIDState->setGeometry(kLabelWidth + cbDBIDs->width() + 4, kBodyTop + 26, kStateWidth,
                                kRowHeight);
    } else {
        cbDBIDs->resize(comboWidth, kRowHeight);
        lDBIDState->setGeometry(std::max(0, width() - kStateWidth - 4), kCaptionTop + 2,
                                kStateWidth, kCaptionHeight - 4);
        // The caption fills the whole row with its background, so the mark has to lie above it.
        lDBIDState->raise();
    }
}

void DbPanel::SetDropDownWidths() {
    for (QComboBox* c : {cbDBConnectString, static_cast<QComboBox*>(cbDBIDs)}) {
        c->view()->setMinimumWidth(600);
        c->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

// Run this before the controller's cbDBIDsChange, as UpdateDbControls does: here the load, store
// and history buttons go by the connection alone, and that call then narrows them by the
// identifier typed.
void DbPanel::ShowConnectionState(bool connected) {
    for (QWidget* w :
         {static_cast<QWidget*>(pSep), static_cast<QWidget*>(pDBCap),
          static_cast<QWidget*>(lDBConnectString), static_cast<QWidget*>(cbDBConnectString),
          static_cast<QWidget*>(Label16), static_cast<QWidget*>(cbDBIDs), pDBRight}) {
        const int tag = Tag(w);
        // Connected, tag 0 goes off and tag 1 on; disconnected, the reverse. lDBIDState is left
        // out of this list, so its tag has no effect here.
        w->setEnabled(tag == 2 || (connected ? tag != 0 : tag == 0));
    }
    for (QWidget* w : pDBRight->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const int tag = Tag(w);
        // The children here carry only tags 0 and 1, so tag 2 needs no case.
        w->setEnabled(connected ? tag != 0 : tag == 0);
    }
    QPalette p = lDBInfo->palette();
    p.setColor(QPalette::WindowText, connected ? QColor(0, 128, 0) : QColor(255, 0, 0));
    lDBInfo->setPalette(p);
    lDBInfo->setText(connected ? QString::fromUtf8("Подключен к БД")
                               : QString::fromUtf8("Не подключен к БД"));
    // The status label has tag 0, so the loop above disables it while connected. This must follow
    // the loop, or the green text would be shown as disabled.
    lDBInfo->setEnabled(true);
}

void DbPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The height is fixed, so only the width changes, and the mark may change rows with it.
    PlaceChildren();
}

}  // namespace ats::gui
