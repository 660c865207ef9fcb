/*
 * Draws list and table rows whose texts may be very long, and supplies the tool tips that show
 * such texts whole. Shortening rests on one function, which the style-drawn rows apply just before
 * the style lays out their text and the mask rows apply while painting themselves. Tool tips go
 * back to the model's data for the full text, so the cut affects only what is drawn. Row heights
 * are computed without looking at the text.
 */
#include "gui/row_delegates.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace ats::gui {

// Works line by line and keeps the line breaks: with a limit of 3, "abcd\nef" becomes "abc…\nef".
// A line of exactly the limit stays whole, and a cut one ends up one character longer than the
// limit because of the ellipsis.
QString ShownText(const QString& text, int limit) {
    bool cut = false;
    QString shown;
    qsizetype start = 0;
    // Equality lets the empty line after a final line break through, so "abcd\n" keeps its break
    // when cut.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        if (start > 0) shown += u'\n';
        if (end - start > limit) {
            shown += QStringView(text).mid(start, limit);
            shown += QChar(0x2026);
            cut = true;
        } else {
            shown += QStringView(text).mid(start, end - start);
        }
        start = end + 1;
    }
    return cut ? shown : text;
}

void ShortTextDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Has to come after the base call, which fills the text from the model and would overwrite the
    // short one.
    option->text = ShownText(option->text);
}

bool ShortTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event != nullptr && event->type() == QEvent::ToolTip && index.isValid() &&
        !index.data(Qt::ToolTipRole).isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Uses the same default limit as the drawing, so the tip appears when that limit cut the
        // row; a text merely elided by a narrow column gets none here.
        if (ShownText(text) != text) {
            QToolTip::showText(event->globalPos(), text, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize FixedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // The width still comes from the style; only the height is replaced.
    s.setHeight(height_);
    return s;
}

MaskLineDelegate::MaskLineDelegate(QFont nameFont, QObject* parent)
    : QStyledItemDelegate(parent), nameFont_(std::move(nameFont)) {}

QSize MaskLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics fm(option.font);
    // With a font 13 pixels high a row is 2 * 13 + 8 = 34 pixels. In paint the first text starts
    // at 3 and the second at about 3 + 13 + 1 = 17, ending near 30, inside the frame. Changing the
    // offsets there means changing the 8 here. The width of 100 serves when the view passes no
    // rectangle.
    return {option.rect.width() > 0 ? option.rect.width() : 100, 2 * fm.height() + 8};
}

QString MaskLineDelegate::ToolTipText(const QModelIndex& index) {
    const QVariant named = index.data(kIncomingNameRole);
    QString text = index.data(Qt::DisplayRole).toString();
    if (named.isValid()) text += QString::fromUtf8("\nвходящее «%1»").arg(named.toString());
    // What the row's own tip adds (why it is drawn as it is) comes last.
    const QVariant own = index.data(Qt::ToolTipRole);
    // Section -1 is the part after the last line break, or the whole tip when it has none: from
    // "a\nb" only "b" is added.
    if (own.isValid()) text += u'\n' + own.toString().section(u'\n', -1);
    return text;
}

bool MaskLineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), ToolTipText(index), view);
    return true;
}

// Paints the whole row without the base class, so selection and focus show only through the frame
// drawn at the end.
void MaskLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant named = index.data(kIncomingNameRole);
    // The question marks stand for a missing name; a name that is present but empty leaves the
    // lower line blank.
    const QString name = named.isValid() ? ShownText(named.toString()) : QString(10, u'?');
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, Qt::white);

    // The texts start 3 pixels down, below the selection frame 2 pixels
    // inside the row, and the name is cut with an ellipsis before the edge.
    constexpr int kTextTop = 3;
    const int textWidth = r.width() - 8;
    // A row may be drawn in italics and in a colour of its own (shown
    // against a filter).
    const QVariant ownFont = index.data(Qt::FontRole);
    // Of the row's own font only the italic flag is used; family and size come from the list and
    // the name font.
    const bool italic = ownFont.isValid() && qvariant_cast<QFont>(ownFont).italic();
    const QVariant ownColour = index.data(Qt::ForegroundRole);
    QFont maskFont = option.font;
    maskFont.setBold(true);
    maskFont.setItalic(italic);
    const QFontMetrics maskMetrics(maskFont);
    painter->setPen(ownColour.isValid() ? qvariant_cast<QBrush>(ownColour).color()
                                        : option.palette.color(QPalette::WindowText));
    painter->setFont(maskFont);
    // drawText takes the baseline, not the top, hence the ascent. The pen set above stays in force
    // for the name below.
    painter->drawText(r.left() + 4, r.top() + kTextTop + maskMetrics.ascent(),
                      maskMetrics.elidedText(ShownText(index.data(Qt::DisplayRole).toString()),
                                             Qt::ElideRight, textWidth));

    QFont sans = nameFont_;
    sans.setBold(false);
    sans.setItalic(italic);
    // Qt gives -1 for a font sized in pixels; the name font then keeps its own size.
    if (option.font.pointSizeF() > 0) sans.setPointSizeF(option.font.pointSizeF());
    painter->setFont(sans);
    const QFontMetrics nameMetrics(sans);
    const int nameTop = r.top() + kTextTop + maskMetrics.height() + 1;
    painter->drawText(r.left() + 4, nameTop + nameMetrics.ascent(),
                      nameMetrics.elidedText(name, Qt::ElideRight, textWidth));

    // A light rule between rows tells which name belongs to which line.
    painter->setPen(QColor(0xd0, 0xd0, 0xd0));
    painter->drawLine(r.left() + 4, r.bottom(), r.right() - 4, r.bottom());

    if ((option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) != 0) {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(Qt::NoBrush);
        // An outline is drawn one pixel beyond the rectangle's width and height, so -3 at the
        // right and bottom leaves the same 2 free pixels as +2 at the left and top.
        painter->drawRect(r.adjusted(2, 2, -3, -3));
    }
    // The view paints its other rows with this painter too, so the font, pen and brush set here
    // must not remain.
    painter->restore();
}

}  // namespace ats::gui
