#include "editor/routing_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "config/outgoing_mask.h"
#include "gui/beside_window.h"
#include "gui/row_delegates.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

// Colour and symbol together, so that the state reads without colour too.
const QColor kAllowedBack(0xd9, 0xf2, 0xd0);
const QColor kAllowedText(0x1e, 0x5e, 0x12);
const QColor kDisabledBack(0xf6, 0xd2, 0xd2);
const QColor kDisabledText(0x8c, 0x12, 0x12);
const QColor kMissingBack(0xe6, 0xe6, 0xe6);
const QColor kMissingText(0x70, 0x70, 0x70);

}  // namespace

// The state decides first and only an allowed line is parsed, so the line may be empty for the
// other two states.
QString RouteCellText(RoutingModel::Cell state, std::string_view line) {
    switch (state) {
        case RoutingModel::Cell::Missing:
            return QString::fromUtf8("·");
        case RoutingModel::Cell::Disabled:
            return QString::fromUtf8("✗");
        case RoutingModel::Cell::Allowed:
            break;
    }
    switch (ParseOutgoingMask(line).AONType) {
        case atPacketAhead:
            return QString::fromUtf8("✓ пв");
        case atPacketBehind:
            return QString::fromUtf8("✓ пс");
        case atInternal:
            return QString::fromUtf8("✓ вн");
        case atIndex:
            break;
    }
    return QString::fromUtf8("✓ инд");
}

RoutingModel::RoutingModel(const OpenedConfiguration& config, QObject* parent)
    : QAbstractTableModel(parent), config_(config) {}

RoutingModel::ColumnIndex RoutingModel::indexText(std::string_view text, int rows) {
    ColumnIndex c;
    c.cells.assign(static_cast<std::size_t>(std::max(rows, 0)), Cell::Missing);
    // The lines as splitLines reads them: ended by CR LF, LF or CR; a NUL
    // ends the text.
    std::size_t at = 0;
    const std::size_t end = std::min(text.size(), text.find('\0'));
    while (at < end && c.start.size() < c.cells.size()) {
        std::size_t stop = at;
        while (stop < end && text[stop] != '\r' && text[stop] != '\n') ++stop;
        const std::size_t row = c.start.size();
        c.start.push_back(static_cast<std::uint32_t>(at));
        c.length.push_back(static_cast<std::uint32_t>(stop - at));
        const bool disabled = text.substr(at, stop - at) == kDisabledMask;
        c.cells[row] = disabled ? Cell::Disabled : Cell::Allowed;
        if (!disabled) ++c.allowed;
        if (stop < end && text[stop] == '\r' && stop + 1 < end && text[stop + 1] == '\n') ++stop;
        at = stop + 1;
    }
    return c;
}

RoutingModel::TablesIndex RoutingModel::indexTables(const OpenedConfiguration& config) {
    TablesIndex index;
    index.rows = config.incoming().usedCount();
    const int columns = config.outgoing().usedCount();
    index.rowAllowed.assign(static_cast<std::size_t>(index.rows), 0);
    index.columns.reserve(static_cast<std::size_t>(columns));
    for (int j = 0; j < columns; ++j) {
        ColumnIndex& c =
            index.columns.emplace_back(indexText(config.outgoing()[j + 1].Masks, index.rows));
        for (std::size_t i = 0; i < c.start.size(); ++i)
            if (c.cells[i] == Cell::Allowed) ++index.rowAllowed[i];
    }
    return index;
}

void RoutingModel::reload() {
    reload(indexTables(config_));
}

void RoutingModel::reload(TablesIndex index) {
    beginResetModel();
    rows_ = index.rows;
    std::swap(columns_, index.columns);
    std::swap(rowAllowed_, index.rowAllowed);
    endResetModel();
    // The index replaced holds a few megabytes on the largest tables.
    FreeBesideWindow(std::move(index));
}

void RoutingModel::takeColumn(int column, ColumnIndex index) {
    ColumnIndex& c = columns_[static_cast<std::size_t>(column)];
    const std::size_t rows = rowAllowed_.size();
    for (std::size_t i = 0; i < c.cells.size() && i < rows; ++i)
        rowAllowed_[i] -= c.cells[i] == Cell::Allowed ? 1 : 0;
    index.cells.resize(rows, Cell::Missing);
    for (std::size_t i = 0; i < rows; ++i)
        rowAllowed_[i] += index.cells[i] == Cell::Allowed ? 1 : 0;
    std::swap(c, index);
}

void RoutingModel::columnsChanged(const std::vector<int>& columns) {
    std::vector<std::pair<int, ColumnIndex>> indexed;
    for (int j : columns)
        if (j >= 0 && j < columnCount())
            indexed.emplace_back(j, indexText(config_.outgoing()[j + 1].Masks, rows_));
    takeColumns(std::move(indexed));
}

void RoutingModel::takeColumns(std::vector<std::pair<int, ColumnIndex>> indexed) {
    int first = columnCount();
    int last = -1;
    for (auto& [j, index] : indexed) {
        if (j < 0 || j >= columnCount()) continue;
        takeColumn(j, std::move(index));
        first = std::min(first, j);
        last = std::max(last, j);
    }
    FreeBesideWindow(std::move(indexed));
    if (last < 0 || rows_ == 0) return;
    emit dataChanged(createIndex(0, first), createIndex(rows_ - 1, last));
    emit headerDataChanged(Qt::Horizontal, first, last);
    emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

// Has no bounds check: both numbers must lie within the sizes set by the last reload.
RoutingModel::Cell RoutingModel::state(int row, int column) const {
    return columns_[static_cast<std::size_t>(column)].cells[static_cast<std::size_t>(row)];
}

std::string_view RoutingModel::line(int row, int column) const {
    const ColumnIndex& c = columns_[static_cast<std::size_t>(column)];
    const auto r = static_cast<std::size_t>(row);
    if (r >= c.start.size()) return {};
    const std::string& text = config_.outgoing()[column + 1].Masks;
    // The index is only as fresh as the last reload: never read past the text.
    if (c.start[r] > text.size()) return {};
    return std::string_view(text).substr(c.start[r], c.length[r]);
}

// A table's cells have no children, so any valid parent has 0 rows.
int RoutingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int RoutingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

Qt::ItemFlags RoutingModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant RoutingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Cell s = state(index.row(), index.column());
    switch (role) {
        case Qt::DisplayRole:
            return RouteCellText(s, line(index.row(), index.column()));
        // A missing cell has no text to quote, so its tool tip names the default mask instead.
        case Qt::ToolTipRole:
            return s == Cell::Missing
                       ? QString::fromUtf8("Строки нет: при показе направления будет \"%1\"")
                             .arg(ToQt(kDefaultOutgoingMask))
                       : ToQt(line(index.row(), index.column()));
        case Qt::BackgroundRole:
            return QBrush(s == Cell::Allowed    ? kAllowedBack
                          : s == Cell::Disabled ? kDisabledBack
                                                : kMissingBack);
        case Qt::ForegroundRole:
            return QBrush(s == Cell::Allowed    ? kAllowedText
                          : s == Cell::Disabled ? kDisabledText
                                                : kMissingText);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case kCellRole:
            return static_cast<int>(s);
        default:
            return {};
    }
}

QVariant RoutingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const bool rows = orientation == Qt::Vertical;
    if (section < 0 || section >= (rows ? rowCount() : columnCount())) return {};
    const std::string& name =
        rows ? config_.incoming()[section + 1].Name : config_.outgoing()[section + 1].Name;
    const int allowed = rows ? allowedInRow(section) : allowedInColumn(section);
    switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("%1 %2").arg(section + 1).arg(ShownText(ToQt(name)));
        case Qt::ToolTipRole:
            return QString::fromUtf8("%1. %2\nразрешено: %3 из %4")
                .arg(section + 1)
                .arg(ToQt(name))
                .arg(allowed)
                .arg(rows ? columnCount() : rowCount());
        case kNumberRole:
            return section + 1;
        case kNameRole:
            return ToQt(name);
        case kAllowedRole:
            return allowed;
        default:
            return {};
    }
}

}  // namespace ats::gui
