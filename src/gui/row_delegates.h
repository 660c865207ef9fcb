#pragma once

#include <QStyledItemDelegate>

class QListWidget;

namespace ats::gui {

/// Rows of one fixed height, text as the style draws it, vertically centred.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    TFixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};

/// The mask table of the outgoing page: row r shows its raw mask line in
/// bold in the list's font and, beneath it in the window's sans font, the
/// name in row r of the incoming name list (ten question marks when that
/// list has no such row); white background; a one-pixel black frame, 2
/// pixels inside the row, marks the selected or focused row.
class TMaskLineDelegate : public QStyledItemDelegate {
public:
    TMaskLineDelegate(const QListWidget* incomingNames, QFont nameFont, QObject* parent);

    /// Twice the text height of the list's font plus 8, the same for every row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const QListWidget* names_;
    QFont nameFont_;
};

}  // namespace ats::gui
