#pragma once

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <string>
#include <string_view>

class QLabel;
class QListWidget;

namespace ats::gui {

/// The upper-case CP1251 bytes a filter text looks for; nothing (no name
/// matches) when the text holds a character CP1251 cannot hold.
struct NameNeedle {
    explicit NameNeedle(const QString& text);
    /// True when the CP1251 name holds the needle, letter case ignored as the
    /// program compares names (CP1251 upper case). The empty needle matches all.
    bool matches(std::string_view cp1251Name) const;
    bool matches(const QString& name) const;
    bool empty() const { return valid_ && upper_.empty(); }

private:
    std::string upper_;
    bool valid_ = true;
};

/// A filter field: Esc empties it (and is taken only then).
class FilterEdit : public QLineEdit {
public:
    FilterEdit(QWidget* parent, const char* name, const QString& placeholder);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

/// What a filter's note says, each with the filter's text for %1: when no
/// row matches, when the current row is shown against the filter, and both.
struct FilterWords {
    const char* noneMatch;
    const char* keptCurrent;
    const char* noneButKeptCurrent;
};
/// The directions of a name list.
extern const FilterWords kDirectionWords;
/// The incoming directions of the mask table, or of the routes' rows.
extern const FilterWords kIncomingWords;
/// The outgoing directions of the routes' columns.
extern const FilterWords kOutgoingWords;

/// The line beside a filter that says what the filter hides; hidden while
/// there is nothing to say.
QLabel* MakeFilterNote(QWidget* parent, const char* name);
/// The note's text for a filter; empty when the filter is empty or hides
/// nothing worth saying.
QString FilterNoteText(const FilterWords& words, const QString& filter, bool anyMatch,
                       bool keptCurrent);
/// Shows the text in the note, or hides the note when the text is empty.
void ShowFilterNote(QLabel* note, const QString& text);

/// Narrows a list to the rows whose text (the item data `role`) holds the
/// filter field's text. Rows are only hidden, never removed, so row numbers
/// stay the slots they stand for and every command acts on the row selected;
/// the current row is never hidden, but drawn in italics and grey, with a
/// tool tip that says why, while the filter does not match it. The note says
/// when no row matches and when the current row is shown against the filter.
/// Follows the rows as the list changes.
class ListFilter : public QObject {
public:
    ListFilter(QListWidget* list, FilterEdit* field, int role, QLabel* note,
               const FilterWords& words);

    /// Hides or shows rows first..last (clamped) under the field's text.
    void Apply(int first, int last);

private:
    void ApplyRows(int first, int last);
    void ApplyRow(int row, const NameNeedle& needle, int current);
    /// The mark of the current row and the note, after any change.
    void Refresh();
    void Mark(int row);
    void HideRowLeftByClick();

    QListWidget* list_;
    FilterEdit* field_;
    int role_;
    QLabel* note_;
    const FilterWords& words_;
    /// The row drawn as shown against the filter.
    QPersistentModelIndex marked_;
    /// The current row a click left, hidden once the click has chosen.
    QPersistentModelIndex leftByClick_;
    /// Set while the mark's own data changes, which the list reports.
    bool marking_ = false;
    /// A refresh is due once the rows being changed one by one are done.
    bool refreshPending_ = false;
};

}  // namespace ats::gui
