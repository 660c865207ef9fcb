#pragma once

#include <QString>

class QBoxLayout;
class QCheckBox;
class QFont;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QToolButton;
class QWidget;
class QIcon;
class QAction;
class QKeySequence;

// Controls made the way every page and panel of the window makes them: named
// after their role (object name), tagged, with white edit backgrounds.
namespace ats::gui {

QLineEdit* MakeEdit(QWidget* parent, const char* name, int tag);
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption);
/// A check box whose caption stands left of the box when captionLeft.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption,
                        bool captionLeft);
QListWidget* MakeList(QWidget* parent, const char* name);
/// A flat 22 x 22 speed button with a picture and a hint.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QIcon& icon,
                             const QString& hint);
/// The left half of a page: a bar with the add and delete speed buttons
/// above the list of direction names. What is added to the bar's layout
/// stands right of the buttons.
struct NameListSide {
    QWidget* side;
    QToolButton* add;
    QToolButton* del;
    QListWidget* names;
    QBoxLayout* bar;
};
NameListSide MakeNameListSide(QWidget* parent, const char* addName, const char* delName,
                              const char* listName);
/// A fixed-width panel of fields that scrolls down when the window is too
/// low for it (object name `name`, the panel set with setWidget). Its
/// scroll bar, when shown, widens the panel instead of narrowing the fields.
QScrollArea* MakeFieldScroller(QWidget* parent, const char* name, int width);
/// The right button's menu of a name list: add and delete as the side's
/// buttons do, and the filter (`<list>Menu`, actions `<list>Add`,
/// `<list>Delete`, `<list>Find`).
void AddNameListMenu(const NameListSide& side, QLineEdit* filter);

/// The name the window's hints and legends give a key: "INS", "DEL" and
/// "Enter" where Qt says "Ins", "Del" and "Return"; any other key, and the
/// modifiers, as Qt names them ("Ctrl+F"). Only the first key of a sequence.
QString KeyName(const QKeySequence& key);
/// Gives a menu item its key and shows the key under the window's name for
/// it. A menu names an item's shortcut as Qt does unless the item's text
/// carries a name of its own after a tab, so that is where the name goes.
void SetMenuKey(QAction* action, const QKeySequence& key);

/// The window's sans font (MS Sans Serif, 8 points, or what stands in for it).
QFont SansFont();
/// The monospace font of masks and connect strings (Courier New, 8 points).
QFont MonoFont();

}  // namespace ats::gui
