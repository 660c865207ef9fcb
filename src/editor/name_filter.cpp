/*
 * Narrows a list to the rows whose text contains what was typed in a filter field. Each pass
 * builds one NameNeedle from the field and tests rows against it, both sides in CP1251 upper case.
 * Signals start the passes: an edit or a model reset checks the whole list, an insertion or data
 * change the rows it names, and a move of the current row the two rows concerned.
 */
#include "editor/name_filter.h"

#include <QKeyEvent>
#include <QListWidget>
#include <algorithm>
#include <limits>

#include "config/cp1251.h"
#include "gui/text_codec.h"

namespace ats::gui {

NameNeedle::NameNeedle(const QString& text) {
    // upper_ stays empty here, and an empty needle matches everything, so both matches() test
    // valid_ first.
    if (FirstUnrepresentable(text) >= 0) {
        valid_ = false;
        return;
    }
    upper_ = cp1251::Upper(ToCp(text));
}

bool NameNeedle::matches(std::string_view cp1251Name) const {
    if (!valid_) return false;
    if (upper_.empty()) return true;
    return cp1251::Upper(cp1251Name).find(upper_) != std::string::npos;
}

bool NameNeedle::matches(const QString& name) const {
    if (!valid_) return false;
    if (upper_.empty()) return true;
    // A name shown in a list came from the tables, so it is CP1251 text.
    return FirstUnrepresentable(name) < 0 && matches(ToCp(name));
}

FilterEdit::FilterEdit(QWidget* parent, const char* name, const QString& placeholder)
    : QLineEdit(parent) {
    setObjectName(QString::fromLatin1(name));
    setPlaceholderText(placeholder);
    setClearButtonEnabled(true);
    setToolTip(
        QString::fromUtf8("Показать только имена, содержащие текст (Ctrl+F, Esc - "
                          "очистить)"));
}

void FilterEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The list is the parent, so it deletes the filter and callers may drop the pointer.
ListFilter::ListFilter(QListWidget* list, FilterEdit* field, int role)
    : QObject(list), list_(list), field_(field), role_(role) {
    constexpr int kToEnd = std::numeric_limits<int>::max();
    connect(field_, &QLineEdit::textChanged, this, [this] { Apply(0, kToEnd); });
    // The model signals even while the list's own signals are blocked.
    const QAbstractItemModel* model = list_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { Apply(first, last); });
    connect(
        model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& from, const QModelIndex& to) { Apply(from.row(), to.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Apply(0, kToEnd); });
    // The row left may have to hide and the row entered to show. No current row gives -1, which
    // ApplyRow ignores.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                const NameNeedle needle(field_->text());
                ApplyRow(before.row(), needle, now.row());
                ApplyRow(now.row(), needle, now.row());
            });
}

void ListFilter::Apply(int first, int last) {
    const NameNeedle needle(field_->text());
    const int current = list_->currentRow();
    // An empty list gives -1, so the loop does not run; kToEnd is cut to the last row.
    const int end = std::min(last, list_->count() - 1);
    for (int r = std::max(first, 0); r <= end; ++r) ApplyRow(r, needle, current);
}

void ListFilter::ApplyRow(int row, const NameNeedle& needle, int current) {
    if (row < 0 || row >= list_->count()) return;
    const bool show = row == current || needle.matches(list_->item(row)->data(role_).toString());
    // Leaving a row that is already in the wanted state spares the view a new layout.
    if (list_->isRowHidden(row) == !show) return;
    list_->setRowHidden(row, !show);
}

}  // namespace ats::gui
