#pragma once

#include <QLineEdit>
#include <string>
#include <string_view>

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

/// Narrows a list to the rows whose text (the item data `role`) holds the
/// filter field's text. Rows are only hidden, never removed, so row numbers
/// stay the slots they stand for and every command acts on the row selected;
/// the current row is never hidden. Follows the rows as the list changes.
class ListFilter : public QObject {
public:
    ListFilter(QListWidget* list, FilterEdit* field, int role);

    /// Hides or shows rows first..last (clamped) under the field's text.
    void Apply(int first, int last);

private:
    void ApplyRow(int row, const NameNeedle& needle, int current);

    QListWidget* list_;
    FilterEdit* field_;
    int role_;
};

}  // namespace ats::gui
