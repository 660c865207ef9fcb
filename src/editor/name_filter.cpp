/*
 * Hides the rows of a list that do not contain the text of a filter field, comparing upper-case
 * CP1251 bytes. ListFilter listens to the field, to the list's model and to its current row; a
 * change first sets which of the affected rows are hidden, and Refresh then works out the note and
 * the mark on the current row. The current row stays visible whether it matches or not, so the row
 * that was current before has to be tested again when the selection moves. The mark is itself item
 * data that the model reports as changed, and marking_ keeps those reports from being handled as
 * changes to the list.
 */
#include "editor/name_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "config/cp1251.h"
#include "gui/row_delegates.h"
#include "gui/text_codec.h"

namespace ats::gui {

namespace {

/// No more of a filter's text is quoted in a note than a line can show.
constexpr int kQuotedFilterChars = 40;

QString quotedFilter(const QString& filter) {
    // Works on a copy, as QString::replace changes the string in place. Line breaks become spaces
    // to keep the quotation on one line.
    return ShownText(QString(filter).replace(u'\n', u' '), kQuotedFilterChars);
}

}  // namespace

// ListFilter keeps a reference to the words it is given, so they must outlive it, as these
// constants do. The extern declarations in the header let other files use them; a const at
// namespace scope is otherwise local to its file.
const FilterWords kDirectionWords{
    "Фильтру «%1» не соответствует ни одно направление.",
    "Выбранное направление не соответствует фильтру «%1»: оно показано курсивом, пока выбрано.",
    "Фильтру «%1» не соответствует ни одно направление; выбранное показано курсивом, пока оно "
    "выбрано."};
const FilterWords kIncomingWords{
    "Фильтру «%1» не соответствует ни одно входящее направление.",
    "Строка выбранного входящего направления не соответствует фильтру «%1»: она показана "
    "курсивом, пока выбрана.",
    "Фильтру «%1» не соответствует ни одно входящее направление; выбранная строка показана "
    "курсивом, пока она выбрана."};
const FilterWords kOutgoingWords{
    "Фильтру «%1» не соответствует ни одно исходящее направление.",
    "Выбранное исходящее направление не соответствует фильтру «%1»: оно показано, пока выбрано.",
    "Фильтру «%1» не соответствует ни одно исходящее направление; выбранное показано, пока оно "
    "выбрано."};

QLabel* MakeFilterNote(QWidget* parent, const char* name) {
    auto* note = new QLabel(parent);
    note->setObjectName(QString::fromLatin1(name));
    note->setWordWrap(true);
    // The note quotes what the user typed. Left to detect the format, the label could take a
    // filter such as <b> for markup.
    note->setTextFormat(Qt::PlainText);
    note->setContentsMargins(3, 1, 3, 1);
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, QColor(0xa0, 0x40, 0x00));
    note->setPalette(p);
    note->hide();
    return note;
}

// Without a match the choice depends on whether the current row is kept; with one, there is
// something to say only if the current row is shown against the filter. For example, anyMatch true
// and keptCurrent true gives words.keptCurrent.
QString FilterNoteText(const FilterWords& words, const QString& filter, bool anyMatch,
                       bool keptCurrent) {
    if (filter.isEmpty() || (anyMatch && !keptCurrent)) return {};
    const char* text =
        !anyMatch ? (keptCurrent ? words.noneButKeptCurrent : words.noneMatch) : words.keptCurrent;
    return QString::fromUtf8(text).arg(quotedFilter(filter));
}

void ShowFilterNote(QLabel* note, const QString& text) {
    // A filter may be made without a note.
    if (note == nullptr) return;
    if (note->text() != text) note->setText(text);
    note->setToolTip(text);
    note->setVisible(!text.isEmpty());
}

// Keeps two cases apart that both leave upper_ empty: an empty text is valid and matches every
// name, while a text with, say, a Chinese character is invalid and matches none.
NameNeedle::NameNeedle(const QString& text) {
    if (FirstUnrepresentable(text) >= 0) {
        valid_ = false;
        return;
    }
    upper_ = cp1251::Upper(ToCp(text));
}

bool NameNeedle::matches(std::string_view cp1251Name) const {
    if (!valid_) return false;
    if (upper_.empty()) return true;
    // Both sides are in upper case here: the filter "ab" is held as "AB" and is found in "Cab 1",
    // which becomes "CAB 1".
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

// Clearing emits textChanged, through which ListFilter shows the rows again. On an empty field, or
// with a modifier held, Esc goes on to QLineEdit.
void FilterEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The list is the parent, so the filter lives as long as the list does. The field and the note are
// plain pointers and must stay alive while the filter can be called.
ListFilter::ListFilter(QListWidget* list, FilterEdit* field, int role, QLabel* note,
                       const FilterWords& words)
    : QObject(list), list_(list), field_(field), role_(role), note_(note), words_(words) {
    // Stands for the last row; ApplyRows cuts it down to the rows there are.
    constexpr int kToEnd = std::numeric_limits<int>::max();
    connect(field_, &QLineEdit::textChanged, this, [this] { Apply(0, kToEnd); });
    // The model signals even while the list's own signals are blocked.
    const QAbstractItemModel* model = list_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { Apply(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // Mark is writing its own font, colour and tool tip; acting on that would schedule
                // another Refresh for each mark.
                if (marking_) return;
                ApplyRows(from.row(), to.row());
                // Rows are named one at a time (a mask table of a thousand
                // lines is a thousand changes): the note and the mark, which
                // look at every row, follow once they are all named.
                if (!refreshPending_) {
                    refreshPending_ = true;
                    // Having this as its context, the call is dropped if the filter is destroyed
                    // before the timer fires.
                    QTimer::singleShot(0, this, [this] {
                        refreshPending_ = false;
                        Refresh();
                    });
                }
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Apply(0, kToEnd); });
    // The view has chosen the row clicked when it reports the press.
    connect(list_, &QAbstractItemView::pressed, this, [this] { HideRowLeftByClick(); });
    // The row deleted may have been the only one that matched.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Refresh(); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                const NameNeedle needle(field_->text());
                // The new current row is shown whether it matches or not. With no current row its
                // number is -1, which ApplyRow ignores.
                ApplyRow(now.row(), needle, now.row());
                if (QApplication::mouseButtons() == Qt::NoButton) {
                    ApplyRow(before.row(), needle, now.row());
                } else {
                    // A click is still choosing the row under the pointer:
                    // hiding a row above it now would move another row
                    // there, and the click would select nothing. The row
                    // left goes once the click has chosen.
                    leftByClick_ = before;
                    QTimer::singleShot(0, this, [this] { HideRowLeftByClick(); });
                }
                Refresh();
            });
}

// Runs from the pressed signal and from the timer, whichever comes first. The first call takes the
// index and resets it, so the second finds nothing to do.
void ListFilter::HideRowLeftByClick() {
    if (!leftByClick_.isValid()) return;
    const int row = leftByClick_.row();
    leftByClick_ = QPersistentModelIndex();
    // Tests against the row that is current by now, so a row that was chosen again in the meantime
    // stays visible.
    ApplyRow(row, NameNeedle(field_->text()), list_->currentRow());
    Refresh();
}

void ListFilter::Apply(int first, int last) {
    ApplyRows(first, last);
    Refresh();
}

// The needle is built once for the whole range. For a list of 5 rows, Apply(0, kToEnd) covers rows
// 0 to 4; for an empty list end is -1 and the loop does not run.
void ListFilter::ApplyRows(int first, int last) {
    const NameNeedle needle(field_->text());
    const int current = list_->currentRow();
    const int end = std::min(last, list_->count() - 1);
    for (int r = std::max(first, 0); r <= end; ++r) ApplyRow(r, needle, current);
}

// Takes the state afresh from the field and the rows, so it can be called after any change. With
// the filter "ab", rows "abc" and "xyz" and the second one current, anyMatch and keptCurrent are
// both true: row 1 is marked and the note says why it is shown.
void ListFilter::Refresh() {
    const QString filter = field_->text();
    const NameNeedle needle(filter);
    const int current = list_->currentRow();
    // An empty filter counts as matching. An invalid needle is not empty, so the search below
    // runs, finds nothing and leads to the note that no row matches.
    bool anyMatch = needle.empty();
    bool keptCurrent = false;
    if (!needle.empty()) {
        auto matches = [&](int r) {
            return needle.matches(list_->item(r)->data(role_).toString());
        };
        keptCurrent = current >= 0 && current < list_->count() && !matches(current);
        for (int r = 0; r < list_->count() && !anyMatch; ++r) anyMatch = matches(r);
    }
    Mark(keptCurrent ? current : -1);
    ShowFilterNote(note_, FilterNoteText(words_, filter, anyMatch, keptCurrent));
}

void ListFilter::Mark(int row) {
    // The persistent index has followed the marked row through insertions and removals, so this is
    // where that row stands now.
    const int before = marked_.isValid() ? marked_.row() : -1;
    QListWidgetItem* now = row >= 0 ? list_->item(row) : nullptr;
    marking_ = true;
    // A row that stays marked is not cleared but written again below, since its tool tip quotes
    // the filter text, which may have changed.
    if (before >= 0 && before != row) {
        if (QListWidgetItem* old = list_->item(before)) {
            // An invalid QVariant removes the item's own value, and the view's default applies
            // again.
            old->setData(Qt::FontRole, QVariant());
            old->setData(Qt::ForegroundRole, QVariant());
            old->setData(Qt::ToolTipRole, QVariant());
        }
    }
    if (now != nullptr) {
        QFont italic = list_->font();
        italic.setItalic(true);
        now->setData(Qt::FontRole, italic);
        now->setData(Qt::ForegroundRole,
                     QBrush(list_->palette().color(QPalette::Disabled, QPalette::Text)));
        // The two-argument form of arg fills both places in one pass, so a "%2" inside a row's
        // name is not taken for the second place.
        now->setData(
            Qt::ToolTipRole,
            QString::fromUtf8("%1\nНе соответствует фильтру «%2»: показано, пока выбрано.")
                .arg(ShownText(now->data(role_).toString()), quotedFilter(field_->text())));
        marked_ = list_->model()->index(row, 0);
    } else {
        marked_ = QPersistentModelIndex();
    }
    marking_ = false;
}

// The caller passes the current row, so that the currentChanged handler can use the row it was
// just told of.
void ListFilter::ApplyRow(int row, const NameNeedle& needle, int current) {
    if (row < 0 || row >= list_->count()) return;
    const bool show = row == current || needle.matches(list_->item(row)->data(role_).toString());
    // The row is already in the wanted state; returning here spares the view needless work when a
    // long list is filtered again.
    if (list_->isRowHidden(row) == !show) return;
    list_->setRowHidden(row, !show);
}

}  // namespace ats::gui
