#include "editor/routing_page.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "config/outgoing_mask.h"
#include "config/text_util.h"
#include "editor/edit_history.h"
#include "editor/editor_host.h"
#include "editor/name_filter.h"
#include "editor/routing_model.h"
#include "gui/beside_window.h"
#include "gui/control_factory.h"
#include "gui/text_codec.h"

namespace ats::gui {

namespace {

constexpr int kCellWidth = 64;
constexpr int kMaxFittedCellWidth = 200;
/// No more of a name is measured than a column could ever show of it.
constexpr std::size_t kMeasuredNameBytes = 80;
constexpr int kRowHeaderWidth = 220;
constexpr int kNumberWidth = 34;
constexpr int kCountWidth = 40;
/// A block of this many cells or more is built beside the window: on the
/// largest tables (10^6 cells) that takes a few tenths of a second.
constexpr std::size_t kCellsWorthAThread = std::size_t{1} << 16;

// Headers that name the direction, its number and its count of allowed
// pairings; the current cell's row and column are drawn bold.
class RoutingHeader : public QHeaderView {
public:
    // The orientation settles more than the resize mode: paintSection stacks the three parts in a
    // column header and sets them side by side in a row header.
    RoutingHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {
        // Columns are as wide as their names, up to a bound; a name wider
        // still is read by widening its column or in the tool tip.
        setSectionResizeMode(orientation == Qt::Horizontal ? QHeaderView::Interactive
                                                           : QHeaderView::Fixed);
        // A click on a header selects nothing, and the selection does not light it up; the bold
        // type marks the current cell's row and column instead.
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    // The style draws the bare section, and number, name and count are painted over it. They are
    // fetched under separate roles so that only the name is shortened when space is tight, while
    // the number and the count stay whole.
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        if (!rect.isValid()) return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = section;
        opt.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);

        const QAbstractItemModel* m = model();
        const QString number =
            m->headerData(section, orientation(), RoutingModel::kNumberRole).toString();
        const QString name =
            m->headerData(section, orientation(), RoutingModel::kNameRole).toString();
        const QString count = QString::fromUtf8("✓ %1").arg(
            m->headerData(section, orientation(), RoutingModel::kAllowedRole).toInt());
        // The current cell is found through the parent, so the header has to be created with its
        // table view as parent; with any other parent no section is drawn bold.
        const auto* view = qobject_cast<const QAbstractItemView*>(parentWidget());
        const QModelIndex current = view != nullptr ? view->currentIndex() : QModelIndex();
        const bool isCurrent =
            current.isValid() &&
            (orientation() == Qt::Horizontal ? current.column() : current.row()) == section;

        // The painter is handed in by the caller, so the font and pen set below are undone at the
        // end.
        painter->save();
        QFont f = font();
        f.setBold(isCurrent);
        painter->setFont(f);
        const QFontMetrics fm(f);
        const QColor text = palette().color(QPalette::ButtonText);
        const QColor dim = palette().color(QPalette::Disabled, QPalette::ButtonText);
        const QRect r = rect.adjusted(3, 1, -3, -1);
        // Three lines of one font height each, which the page's fixed header height of three lines
        // plus 6 allows for. At a font height of 16 the header is 54 high, 52 remain inside the
        // margins and the lines take 48.
        if (orientation() == Qt::Horizontal) {
            const int h = fm.height();
            painter->setPen(dim);
            painter->drawText(QRect(r.left(), r.top(), r.width(), h), Qt::AlignCenter, number);
            painter->setPen(text);
            painter->drawText(QRect(r.left(), r.top() + h, r.width(), h), Qt::AlignCenter,
                              fm.elidedText(name, Qt::ElideRight, r.width()));
            painter->setPen(dim);
            painter->drawText(QRect(r.left(), r.top() + 2 * h, r.width(), h), Qt::AlignCenter,
                              count);
        } else {
            painter->setPen(dim);
            painter->drawText(QRect(r.left(), r.top(), kNumberWidth - 6, r.height()),
                              Qt::AlignRight | Qt::AlignVCenter, number);
            painter->drawText(QRect(r.right() - kCountWidth, r.top(), kCountWidth, r.height()),
                              Qt::AlignRight | Qt::AlignVCenter, count);
            painter->setPen(text);
            const QRect nameRect(r.left() + kNumberWidth, r.top(),
                                 r.width() - kNumberWidth - kCountWidth - 4, r.height());
            painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(name, Qt::ElideRight, nameRect.width()));
        }
        painter->restore();
    }
};

}  // namespace

/// The table of routes: Space toggles, Enter opens the line on the outgoing
/// page.
class RoutingView : public QTableView {
public:
    // The page is both the parent widget and the target of the keys. It deletes the view as its
    // child, so the stored pointer stays good while the view handles events.
    explicit RoutingView(RoutingPage* page) : QTableView(page), page_(page) {}

protected:
    // Space and Enter are handled here and do not reach QTableView, which has its own use for
    // Space in selecting cells. With Ctrl or Alt held they go on to the base class. Shift and the
    // keypad flag are masked out of the test, so Enter on the keypad works like Return.
    void keyPressEvent(QKeyEvent* event) override {
        const auto held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (event->key() == Qt::Key_Space && held == Qt::NoModifier) {
            page_->ToggleSelection();
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            held == Qt::NoModifier) {
            const QModelIndex at = currentIndex();
            // The callback gets row and column counted from 0. When it is not set or there is no
            // current cell, Enter does nothing but is still consumed.
            if (at.isValid() && page_->onOpenLine) page_->onOpenLine(at.row(), at.column());
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
    // The base class takes care of the cells; the headers draw the current section themselves and
    // have to be asked to repaint.
    void currentChanged(const QModelIndex& now, const QModelIndex& before) override {
        QTableView::currentChanged(now, before);
        // The bold header follows the current cell.
        horizontalHeader()->viewport()->update();
        verticalHeader()->viewport()->update();
    }

private:
    RoutingPage* page_;
};

RoutingPage::RoutingPage(EditorHost& host, EditHistory& history, OpenedConfiguration& config,
                         DisabledLines& disabled, QWidget* parent)
    : QWidget(parent),
      host_(host),
      history_(history),
      config_(config),
      disabled_(disabled),
      model_(new RoutingModel(config, this)) {
    setObjectName(QStringLiteral("tsRoutes"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(3, 3, 3, 3);
    v->setSpacing(3);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(4);
    bar->addWidget(MakeLabel(this, "lRoutesIn", QString::fromUtf8("Входящие")));
    edRoutesInFilter_ =
        new FilterEdit(this, "edRoutesInFilter", QString::fromUtf8("фильтр по имени"));
    bar->addWidget(edRoutesInFilter_, 1);
    bar->addWidget(MakeLabel(this, "lRoutesOut", QString::fromUtf8("Исходящие")));
    edRoutesOutFilter_ =
        new FilterEdit(this, "edRoutesOutFilter", QString::fromUtf8("фильтр по имени"));
    bar->addWidget(edRoutesOutFilter_, 1);
    btRoutesAllow_ = new QPushButton(QString::fromUtf8("Разрешить"), this);
    btRoutesAllow_->setObjectName(QStringLiteral("btRoutesAllow"));
    btRoutesAllow_->setToolTip(QString::fromUtf8("Разрешить выделенные пары"));
    btRoutesDisable_ = new QPushButton(QString::fromUtf8("Отключить"), this);
    btRoutesDisable_->setObjectName(QStringLiteral("btRoutesDisable"));
    btRoutesDisable_->setToolTip(QString::fromUtf8("Отключить выделенные пары (DISABLED)"));
    for (QPushButton* b : {btRoutesAllow_, btRoutesDisable_}) {
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
    }
    v->addLayout(bar);
    lRoutesFilterNote_ = MakeFilterNote(this, "lRoutesFilterNote");
    v->addWidget(lRoutesFilterNote_);

    tvRoutes_ = new RoutingView(this);
    tvRoutes_->setObjectName(QStringLiteral("tvRoutes"));
    tvRoutes_->setHorizontalHeader(new RoutingHeader(Qt::Horizontal, tvRoutes_));
    tvRoutes_->setVerticalHeader(new RoutingHeader(Qt::Vertical, tvRoutes_));
    tvRoutes_->setModel(model_);
    tvRoutes_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvRoutes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvRoutes_->setWordWrap(false);
    tvRoutes_->setCornerButtonEnabled(false);
    const QFontMetrics fm(font());
    tvRoutes_->horizontalHeader()->setDefaultSectionSize(kCellWidth);
    tvRoutes_->horizontalHeader()->setMinimumSectionSize(kCellWidth);
    tvRoutes_->horizontalHeader()->setFixedHeight(3 * fm.height() + 6);
    tvRoutes_->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    tvRoutes_->verticalHeader()->setMinimumSectionSize(fm.height() + 6);
    tvRoutes_->verticalHeader()->setFixedWidth(kRowHeaderWidth);
    v->addWidget(tvRoutes_, 1);

    auto* legend = MakeLabel(
        this, "lRoutesLegend",
        QString::fromUtf8("✓ разрешено (инд - индекс АОН; пв, пс - пакет, АОН впереди, сзади; "
                          "вн - внутренний)   ✗ DISABLED   · строки ещё нет.   Пробел или "
                          "двойной щелчок - переключить, Enter - открыть на странице "
                          "\"Исходящие\"."));
    legend->setWordWrap(true);
    v->addWidget(legend);

    auto guarded = [this](const std::function<void()>& f) {
        return [this, f] { host_.Guarded(f); };
    };
    connect(tvRoutes_, &QAbstractItemView::doubleClicked, this,
            guarded([this] { ToggleSelection(); }));

    // The right button offers what the buttons and Enter do.
    auto* allow = new QAction(QString::fromUtf8("Разрешить"), this);
    allow->setObjectName(QStringLiteral("miRoutesAllow"));
    auto* disable = new QAction(QString::fromUtf8("Отключить"), this);
    disable->setObjectName(QStringLiteral("miRoutesDisable"));
    auto* open = new QAction(QString::fromUtf8("Открыть на странице \"Исходящие\""), this);
    open->setObjectName(QStringLiteral("miRoutesOpen"));
    SetMenuKey(open, QKeySequence(Qt::Key_Return));  // "Enter", as the legend says
    open->setShortcutContext(Qt::WidgetShortcut);    // listed; the view's own key handling acts
    connect(allow, &QAction::triggered, this, guarded([this] { SetSelection(true); }));
    connect(disable, &QAction::triggered, this, guarded([this] { SetSelection(false); }));
    connect(open, &QAction::triggered, this, guarded([this] {
                const QModelIndex at = tvRoutes_->currentIndex();
                if (at.isValid() && onOpenLine) onOpenLine(at.row(), at.column());
            }));
    tvRoutes_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvRoutes_, &QWidget::customContextMenuRequested, this,
            [this, allow, disable, open](QPoint at) {
                const QModelIndex cell = tvRoutes_->indexAt(at);
                if (!cell.isValid()) return;
                // A click outside the selection acts on the cell clicked.
                if (!tvRoutes_->selectionModel()->isSelected(cell))
                    tvRoutes_->selectionModel()->setCurrentIndex(
                        cell, QItemSelectionModel::ClearAndSelect);
                QMenu menu(this);
                menu.setObjectName(QStringLiteral("pmRoutes"));
                menu.addAction(allow);
                menu.addAction(disable);
                menu.addSeparator();
                menu.addAction(open);
                menu.exec(tvRoutes_->viewport()->mapToGlobal(at));
            });
    connect(btRoutesAllow_, &QPushButton::clicked, this, guarded([this] { SetSelection(true); }));
    connect(btRoutesDisable_, &QPushButton::clicked, this,
            guarded([this] { SetSelection(false); }));
    connect(edRoutesInFilter_, &QLineEdit::textChanged, this, [this] { ApplyRowFilter(); });
    connect(edRoutesOutFilter_, &QLineEdit::textChanged, this, [this] { ApplyColumnFilter(); });
}

void RoutingPage::Reload() {
    const QModelIndex at = tvRoutes_->currentIndex();
    const int row = at.row();
    const int column = at.column();
    const int x = tvRoutes_->horizontalScrollBar()->value();
    const int y = tvRoutes_->verticalScrollBar()->value();
    const auto cells = static_cast<std::size_t>(config_.incoming().usedCount()) *
                       static_cast<std::size_t>(config_.outgoing().usedCount());
    model_->reload(RunBesideWindowIf(cells >= kCellsWorthAThread, this,
                                     QString::fromUtf8("Построение таблицы маршрутов…"),
                                     [this] { return RoutingModel::indexTables(config_); }));
    FitColumns();
    ApplyRowFilter();
    ApplyColumnFilter();
    if (row >= 0 && row < model_->rowCount() && column >= 0 && column < model_->columnCount())
        tvRoutes_->selectionModel()->setCurrentIndex(model_->index(row, column),
                                                     QItemSelectionModel::ClearAndSelect);
    tvRoutes_->horizontalScrollBar()->setValue(x);
    tvRoutes_->verticalScrollBar()->setValue(y);
}

void RoutingPage::FitColumns() {
    QHeaderView* header = tvRoutes_->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);  // the current column's name is drawn bold
    const QFontMetrics fm(bold);
    const int columns = model_->columnCount();
    fittedNames_.resize(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const std::string_view name =
            std::string_view(config_.outgoing()[c + 1].Name).substr(0, kMeasuredNameBytes);
        std::string& fitted = fittedNames_[static_cast<std::size_t>(c)];
        // A column the user widened keeps its width while its name stays.
        if (fitted == name && header->sectionSize(c) > 0) continue;
        fitted.assign(name);
        const int width = fm.horizontalAdvance(ToQt(name)) + 10;
        header->resizeSection(c, std::clamp(width, kCellWidth, kMaxFittedCellWidth));
    }
}

void RoutingPage::ApplyRowFilter() {
    const NameNeedle needle(edRoutesInFilter_->text());
    rowsMatch_ = false;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const bool hide = !needle.matches(std::string_view(config_.incoming()[r + 1].Name));
        rowsMatch_ = rowsMatch_ || !hide;
        if (tvRoutes_->isRowHidden(r) != hide) tvRoutes_->setRowHidden(r, hide);
    }
    ShowFilterNotes();
}

void RoutingPage::ApplyColumnFilter() {
    const NameNeedle needle(edRoutesOutFilter_->text());
    columnsMatch_ = false;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const bool hide = !needle.matches(std::string_view(config_.outgoing()[c + 1].Name));
        columnsMatch_ = columnsMatch_ || !hide;
        if (tvRoutes_->isColumnHidden(c) != hide) tvRoutes_->setColumnHidden(c, hide);
    }
    ShowFilterNotes();
}

void RoutingPage::ShowFilterNotes() {
    // A grid with its rows or its columns all hidden shows only headers.
    QStringList lines;
    for (const QString& line :
         {FilterNoteText(kIncomingWords, edRoutesInFilter_->text(), rowsMatch_, false),
          FilterNoteText(kOutgoingWords, edRoutesOutFilter_->text(), columnsMatch_, false)})
        if (!line.isEmpty()) lines.push_back(line);
    ShowFilterNote(lRoutesFilterNote_, lines.join(u'\n'));
}

void RoutingPage::ClearFilters() {
    edRoutesInFilter_->clear();
    edRoutesOutFilter_->clear();
}

// Repeated calls alternate: from anywhere else to the incoming filter, from there to the outgoing
// one, then back. The text is selected so that typing replaces it.
void RoutingPage::FocusFilter() {
    FilterEdit* target = edRoutesInFilter_->hasFocus() ? edRoutesOutFilter_ : edRoutesInFilter_;
    target->setFocus(Qt::ShortcutFocusReason);
    target->selectAll();
}

// The current cell alone decides for the whole selection: if it is disabled, the selected pairs
// are all allowed, otherwise all disabled. A mixed block therefore ends up uniform instead of
// having each cell flipped.
void RoutingPage::ToggleSelection() {
    const QModelIndex at = tvRoutes_->currentIndex();
    if (!at.isValid()) return;
    const QItemSelection selection = tvRoutes_->selectionModel()->selection();
    int cells = 0;
    for (const QItemSelectionRange& range : selection) cells += range.width() * range.height();
    // Toggling gives what "Откл." gives: a disabled line comes back as it
    // was before, any other (a missing one would be the default) becomes
    // DISABLED.
    const bool allow = model_->state(at.row(), at.column()) == RoutingModel::Cell::Disabled;
    // The current cell can move away from the selected one, for instance with Ctrl and an arrow
    // key. With no more than one cell selected, the current cell is the one meant; a larger block
    // is kept as it is.
    if (cells <= 1) tvRoutes_->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
    SetSelection(allow);
}

namespace {

// A block of selected cells, rows and columns from 0, ends included.
struct Block {
    int top, left, bottom, right;
};

// One outgoing direction's new mask table and what is remembered of its
// disabled lines, made beside the window; the table takes them afterwards.
struct ColumnChange {
    int column = 0;
    std::string after;      ///< for the undo step
    std::string afterLive;  ///< the same, for the table
    DisabledLines::Remembered rememberedBefore;
    DisabledLines::Remembered rememberedAfter;
    /// For the table too, when the change remembers more than before.
    std::optional<DisabledLines::Remembered> rememberedLive;
    RoutingModel::ColumnIndex index;
};

// Allows or disables the cells of `blocks` that are shown. Reads the tables
// and what is remembered, changes neither: runs beside the window.
std::vector<ColumnChange> changeBlocks(const OpenedConfiguration& config,
                                       const DisabledLines& disabled,
                                       const std::vector<Block>& blocks,
                                       const std::vector<char>& rowShown,
                                       const std::vector<char>& columnShown, bool allow) {
    const int rowCount = static_cast<int>(rowShown.size());
    const int columnCount = static_cast<int>(columnShown.size());
    // The cells to change, by column; rows and columns hidden by a filter
    // inside a selected block stay as they are.
    std::map<int, std::vector<int>> byColumn;
    for (const Block& b : blocks) {
        for (int c = std::max(b.left, 0); c <= std::min(b.right, columnCount - 1); ++c) {
            if (!columnShown[static_cast<std::size_t>(c)]) continue;
            std::vector<int>& rows = byColumn[c];
            for (int r = std::max(b.top, 0); r <= std::min(b.bottom, rowCount - 1); ++r)
                if (rowShown[static_cast<std::size_t>(r)]) rows.push_back(r);
        }
    }
    std::vector<ColumnChange> changes;
    for (auto& [column, rows] : byColumn) {
        if (rows.empty()) continue;
        if (blocks.size() > 1) {
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        }
        const int slot = column + 1;
        const std::string& before = config.outgoing()[slot].Masks;
        const DisabledLines::Remembered& remembered = disabled.of(slot);
        std::optional<DisabledLines::Remembered> rememberedAfter;
        std::vector<std::string_view> lines = SplitLines(before);
        std::deque<std::string> enabled;  // the lines given back, viewed from `lines`
        bool changed = false;
        // A line that is not there yet is made as showing the direction
        // would make it, and so are the missing ones before it; the lines
        // after the last one acted on stay missing.
        const int needed = rows.back() + 1;
        if (static_cast<int>(lines.size()) < needed) {
            lines.resize(static_cast<std::size_t>(needed), kDefaultOutgoingMask);
            changed = true;
        }
        for (int r : rows) {
            std::string_view& line = lines[static_cast<std::size_t>(r)];
            if (allow && line == kDisabledMask) {
                line = enabled.emplace_back(DisabledLines::lineToEnableFrom(remembered, r + 1));
                changed = true;
            } else if (!allow && line != kDisabledMask) {
                if (!rememberedAfter) rememberedAfter = remembered;
                DisabledLines::rememberIn(*rememberedAfter, r + 1, line);
                line = kDisabledMask;
                changed = true;
            }
        }
        if (!changed) continue;
        ColumnChange& change = changes.emplace_back();
        change.column = column;
        change.after.reserve(before.size() + 16);
        for (std::string_view line : lines) change.after.append(line).append("\r\n");
        change.afterLive = change.after;
        change.rememberedBefore = remembered;
        change.rememberedAfter = rememberedAfter ? *rememberedAfter : remembered;
        change.rememberedLive = std::move(rememberedAfter);
        change.index = RoutingModel::indexText(change.after, rowCount);
    }
    return changes;
}

}  // namespace

void RoutingPage::SetSelection(bool allow) {
    // What the work beside the window needs of the view, taken here.
    std::vector<Block> blocks;
    std::size_t cells = 0;
    for (const QItemSelectionRange& range : tvRoutes_->selectionModel()->selection()) {
        blocks.push_back({range.top(), range.left(), range.bottom(), range.right()});
        cells += static_cast<std::size_t>(range.width()) * static_cast<std::size_t>(range.height());
    }
    if (blocks.empty()) return;
    std::vector<char> rowShown(static_cast<std::size_t>(model_->rowCount()));
    for (int r = 0; r < model_->rowCount(); ++r)
        rowShown[static_cast<std::size_t>(r)] = tvRoutes_->isRowHidden(r) ? 0 : 1;
    std::vector<char> columnShown(static_cast<std::size_t>(model_->columnCount()));
    for (int c = 0; c < model_->columnCount(); ++c)
        columnShown[static_cast<std::size_t>(c)] = tvRoutes_->isColumnHidden(c) ? 0 : 1;

    const QString what = allow ? QString::fromUtf8("Разрешение маршрутов")
                               : QString::fromUtf8("Отключение маршрутов");
    std::vector<ColumnChange> built = RunBesideWindowIf(
        cells >= kCellsWorthAThread, this, what + QString::fromUtf8("…"),
        [&] { return changeBlocks(config_, disabled_, blocks, rowShown, columnShown, allow); });
    if (built.empty()) return;

    // The tables take what was built; what they held goes to the undo step.
    std::vector<EditHistory::MasksChange> changes;
    std::vector<std::pair<int, RoutingModel::ColumnIndex>> indexed;
    changes.reserve(built.size());
    indexed.reserve(built.size());
    for (ColumnChange& c : built) {
        const int slot = c.column + 1;
        std::string before = std::exchange(config_.outgoing()[slot].Masks, std::move(c.afterLive));
        if (c.rememberedLive)
            FreeBesideWindow(disabled_.exchange(slot, std::move(*c.rememberedLive)));
        changes.push_back({slot, std::move(before), std::move(c.after),
                           std::move(c.rememberedBefore), std::move(c.rememberedAfter)});
        indexed.emplace_back(c.column, std::move(c.index));
    }
    const int firstSlot = changes.front().slot;
    FreeBesideWindow(std::move(built));
    history_.MasksChanged(std::move(changes), what, {2, firstSlot});
    model_->takeColumns(std::move(indexed));
    host_.SetModified(true);
    if (onTablesChanged) onTablesChanged();
}

}  // namespace ats::gui
