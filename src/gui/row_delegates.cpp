#include "gui/row_delegates.h"

#include <QPainter>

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

void MaskLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant named = index.data(kIncomingNameRole);
    const QString name = named.isValid() ? named.toString() : QString(10, u'?');
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, Qt::white);

    QFont maskFont = option.font;
    maskFont.setBold(true);
    const QFontMetrics maskMetrics(maskFont);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->setFont(maskFont);
    painter->drawText(r.left() + 4, r.top() + 1 + maskMetrics.ascent(),
                      index.data(Qt::DisplayRole).toString());

    QFont sans = nameFont_;
    sans.setBold(false);
    if (option.font.pointSizeF() > 0) sans.setPointSizeF(option.font.pointSizeF());
    painter->setFont(sans);
    const int nameTop = r.top() + 1 + maskMetrics.height() + 2;
    painter->drawText(r.left() + 4, nameTop + QFontMetrics(sans).ascent(), name);

    if ((option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) != 0) {
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(2, 2, -3, -3));
    }
    painter->restore();
}

}  // namespace ats::gui
