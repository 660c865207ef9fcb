/*
 * Small helpers for list rows and edit texts; those that change rows or the selection block the
 * list's signals, so callers must run their handlers themselves.
 */
#include "editor/list_rows.h"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "config/text_util.h"
#include "gui/text_codec.h"

namespace ats::gui {

int SelectedRow(const QListWidget* list) {
    const int r = list->currentRow();
    if (r < 0) return -1;
    const QListWidgetItem* item = list->item(r);
    // A current row can be unselected, so both are checked.
    return item != nullptr && item->isSelected() ? r : -1;
}

void SelectRow(QListWidget* list, int row) {
    const QSignalBlocker block(list);
    if (row < 0 || row >= list->count()) {
        list->setCurrentRow(-1);
        list->clearSelection();
        return;
    }
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void SetRows(QListWidget* list, const QStringList& rows) {
    const QSignalBlocker block(list);
    list->clear();
    list->addItems(rows);
    list->setCurrentRow(-1);
    list->clearSelection();
}

void RemoveRow(QListWidget* list, int row) {
    const QSignalBlocker block(list);
    // takeItem hands over ownership; for a missing row it gives null, and deleting that does
    // nothing.
    delete list->takeItem(row);
}

QStringList LinesToRows(std::string_view text) {
    QStringList rows;
    for (std::string_view line : SplitLines(text)) rows.push_back(ToQt(line));
    return rows;
}

std::string RowsToLines(const QListWidget* list) {
    std::string text;
    for (int r = 0; r < list->count(); ++r) {
        text += ToCp(list->item(r)->text());
        // The last row gets its CRLF too; an empty list gives an empty string.
        text += "\r\n";
    }
    return text;
}

void ShowTextsFromTheirStart(QWidget* root) {
    // Only a text that does not fit: in one that fits, the cursor stays at
    // the end, where typing after a click on the field's empty part goes.
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        // A field 100 pixels wide with a left margin of 2 leaves 100 - 4 - 6 = 90.
        const int room = e->contentsRect().width() - 2 * e->textMargins().left() - 6;
        if (e->fontMetrics().horizontalAdvance(e->text()) > room) e->setCursorPosition(0);
    }
}

bool IsBlank(const QString& text) {
    // Empty text is blank as well, and so are control characters, not just spaces.
    for (QChar c : text)
        if (c.unicode() > 32) return false;
    return true;
}

void SilenceListModels(QWidget* root) {
    for (QListWidget* list : root->findChildren<QListWidget*>()) list->model()->blockSignals(true);
}

}  // namespace ats::gui
