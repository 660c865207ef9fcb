#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "config/opened_configuration.h"
#include "config/transit_model.h"

namespace ats::gui {

/// The routes as a table: row i is incoming direction i + 1, column j
/// outgoing direction j + 1, and each cell the mask line that outgoing
/// direction holds for that incoming one. Reads the tables and changes
/// nothing; whoever changes them says so (reload, columnsChanged). Lines are
/// indexed per column once, so a cell costs the same on the largest tables.
class RoutingModel : public QAbstractTableModel {
public:
    enum class Cell : std::uint8_t {
        Missing,   ///< the outgoing table holds no line for that incoming direction yet
        Allowed,   ///< any line but "DISABLED"
        Disabled,  ///< "DISABLED"
    };
    /// Data roles beyond Qt's: the cell's Cell (as int); in the headers the
    /// direction's number, name and count of allowed pairings.
    static constexpr int kCellRole = Qt::UserRole + 20;
    static constexpr int kNumberRole = Qt::UserRole + 21;
    static constexpr int kNameRole = Qt::UserRole + 22;
    static constexpr int kAllowedRole = Qt::UserRole + 23;

    /// Where each line of one outgoing direction's mask table is, and its state.
    struct ColumnIndex {
        std::vector<std::uint32_t> start;  ///< offset of each line in the table's text
        std::vector<std::uint32_t> length;
        std::vector<Cell> cells;
        int allowed = 0;
    };
    /// The index of every column, and the count of allowed pairings per row.
    struct TablesIndex {
        int rows = 0;
        std::vector<ColumnIndex> columns;
        std::vector<int> rowAllowed;
    };
    /// Indexes `text`, a mask table as the column will hold it, for `rows`
    /// incoming directions. Touches no model: runs on any thread.
    static ColumnIndex indexText(std::string_view text, int rows);
    /// Indexes the tables as they stand; runs on any thread while nothing
    /// changes them.
    static TablesIndex indexTables(const OpenedConfiguration& config);

    explicit RoutingModel(const OpenedConfiguration& config, QObject* parent);

    /// Everything afresh from the tables.
    void reload();
    /// The same from an index of the tables as they stand (indexTables).
    void reload(TablesIndex index);
    /// The mask tables of these outgoing directions (columns from 0) changed.
    void columnsChanged(const std::vector<int>& columns);
    /// As columnsChanged, with each column's index of its new table
    /// (indexText). However many cells change, the views hear of it once.
    void takeColumns(std::vector<std::pair<int, ColumnIndex>> indexed);

    Cell state(int row, int column) const;
    /// The cell's mask line; empty when it has none.
    std::string_view line(int row, int column) const;
    int allowedInRow(int row) const { return rowAllowed_[static_cast<std::size_t>(row)]; }
    int allowedInColumn(int column) const {
        return columns_[static_cast<std::size_t>(column)].allowed;
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void takeColumn(int column, ColumnIndex index);

    const OpenedConfiguration& config_;
    int rows_ = 0;
    std::vector<ColumnIndex> columns_;
    std::vector<int> rowAllowed_;
};

/// The short text of a cell: a symbol for its state and, for an allowed
/// line, its ANI transfer type ("✓ инд", "✓ пв", "✓ пс", "✓ вн", "✗", "·").
QString RouteCellText(RoutingModel::Cell state, std::string_view line);

}  // namespace ats::gui
