#include "gui/row_delegates.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace ats::gui {

QSize FixedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(height_);
    return s;
}

MaskLineDelegate::MaskLineDelegate(QFont nameFont, QObject* parent)
    : QStyledItemDelegate(parent), nameFont_(std::move(nameFont)) {}

QSize MaskLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics fm(option.font);
    return {option.rect.width() > 0 ? option.rect.width() : 100, 2 * fm.height() + 8};
}

QString MaskLineDelegate::ToolTipText(const QModelIndex& index) {
    const QVariant named = index.data(kIncomingNameRole);
    QString text = index.data(Qt::DisplayRole).toString();
    if (named.isValid()) text += QString::fromUtf8("\nвходящее «%1»").arg(named.toString());
    return text;
}

bool MaskLineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), ToolTipText(index), view);
    return true;
}

void MaskLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant named = index.data(kIncomingNameRole);
    const QString name = named.isValid() ? named.toString() : QString(10, u'?');
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, Qt::white);

    // The texts start 3 pixels down, below the selection frame 2 pixels
    // inside the row, and the name is cut with an ellipsis before the edge.
    constexpr int kTextTop = 3;
    const int textWidth = r.width() - 8;
    QFont maskFont = option.font;
    maskFont.setBold(true);
    const QFontMetrics maskMetrics(maskFont);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->setFont(maskFont);
    painter->drawText(
        r.left() + 4, r.top() + kTextTop + maskMetrics.ascent(),
        maskMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));

    QFont sans = nameFont_;
    sans.setBold(false);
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
        painter->drawRect(r.adjusted(2, 2, -3, -3));
    }
    painter->restore();
}

}  // namespace ats::gui
