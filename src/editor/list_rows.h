#pragma once

#include <QStringList>
#include <string>
#include <string_view>

class QListWidget;
class QWidget;

// The lists of the pages have one selected row or none, like the list boxes
// they model; the program selects rows without running the click handlers.
namespace ats::gui {

/// The selected row, or -1.
int SelectedRow(const QListWidget* list);
/// Selects a row (-1: none) without raising the list's selection signals.
void SelectRow(QListWidget* list, int row);
/// Replaces all rows, without raising the list's selection signals; no row is selected.
void SetRows(QListWidget* list, const QStringList& rows);
/// Removes one row without raising the selection signals.
void RemoveRow(QListWidget* list, int row);
/// The rows of CP1251 text, one per line.
QStringList LinesToRows(std::string_view text);
/// The rows as CP1251 text, each followed by CR LF.
std::string RowsToLines(const QListWidget* list);
/// Puts the cursor of every edit field under root whose text is longer than
/// the field at its start, so that the field shows the text's beginning.
void ShowTextsFromTheirStart(QWidget* root);
/// True when the text holds nothing but spaces and control characters.
bool IsBlank(const QString& text);
/// Silences the item models of every list under root. A page calls it as it
/// is destroyed: a list's model announces its reset from the list's own
/// destructor, when the list is no longer one, and the filters and the other
/// page that follow the model must not be told then.
void SilenceListModels(QWidget* root);

}  // namespace ats::gui
