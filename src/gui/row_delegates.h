#pragma once

#include <QStyledItemDelegate>

namespace ats::gui {

/// The item data role of a mask-table row that holds the name drawn beneath
/// its mask line: that of the incoming direction in the same row.
inline constexpr int kIncomingNameRole = Qt::UserRole + 1;

/// How many characters of a line a row, a header or a message shows. The
/// style lays out a row's whole text to draw it, the part beyond the edge
/// too, and a file may hold names of many kilobytes.
inline constexpr int kShownLineChars = 256;

/// How many characters of a line a message box shows.
inline constexpr int kShownMessageLineChars = 1024;

/// The text with every line longer than `limit` characters cut there and
/// ended with "…"; the text itself when no line is.
QString ShownText(const QString& text, int limit = kShownLineChars);

/// Rows drawn as the style draws them, each line cut as ShownText does; a
/// row that was cut has its whole text in the tool tip (unless it has a tool
/// tip of its own).
class ShortTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

/// Rows of one fixed height, text as the style draws it (cut as
/// ShortTextDelegate does), vertically centred.
class FixedRowDelegate : public ShortTextDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : ShortTextDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};

/// The mask table of the outgoing page: a row shows its raw mask line (the
/// display text) in bold in the list's font and, beneath it in the window's
/// sans font, its kIncomingNameRole text (ten question marks when the row
/// carries none), both cut with an ellipsis at the right edge; white
/// background with a light rule at the foot; a one-pixel black frame, 2
/// pixels inside the row, marks the selected or focused row. A row whose font
/// data is italic, or that has a foreground colour, is drawn so; its own tool
/// tip's last line follows the line and name in the tool tip. Everything
/// drawn comes from the row's own data.
class MaskLineDelegate : public QStyledItemDelegate {
public:
    MaskLineDelegate(QFont nameFont, QObject* parent);

    /// Twice the text height of the list's font plus 8, the same for every row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    /// The tool tip: the whole line and its incoming direction's name, which
    /// the row may show cut.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    /// The tool tip's text for a row.
    static QString ToolTipText(const QModelIndex& index);

private:
    QFont nameFont_;
};

}  // namespace ats::gui
