#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/main_window.h"
#include "config/cp1251.h"
#include "config/transit_model.h"
#include "dbgui/db_panel.h"
#include "gui/text_codec.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace ats::gui::test {

/// The one QApplication of the test process (offscreen unless told otherwise).
QApplication& App();

/// UTF-8 literal as CP1251 bytes.
std::string cp(const char* utf8);
/// UTF-8 literal as QString.
inline QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

/// The lines of a mask table, without their line ends.
std::vector<std::string> MaskLines(const std::string& masks);

/// The configuration file at `path`, read back as the window reads it.
std::unique_ptr<TransitConfiguration> ReadBack(const std::filesystem::path& path);

/// A configuration text with n incoming and m outgoing directions; outgoing
/// direction k gets `masks` mask lines.
std::string MakeConfigText(int incoming, int outgoing, int masks);

/// The object of that name and type under `root`. Fails the test, and
/// throws to end it, when there is none.
template <class T>
T* Control(const QObject* root, const char* name) {
    for (QObject* o : root->findChildren<QObject*>(QString::fromLatin1(name)))
        if (auto* found = dynamic_cast<T*>(o)) return found;
    ADD_FAILURE() << root->objectName().toStdString() << " has no " << name;
    throw std::logic_error(std::string("no control ") + name);
}

/// A main window built over a temporary program folder, shown and active,
/// with scripted prompts.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// (Re)creates the window with that first argument.
    void Start(const QString& firstArgument = {}) { Start(firstArgument.toStdString()); }
    /// The same with the argument's bytes as the system passes them.
    void Start(const std::string& firstArgument);
    /// (Re)creates the window with those options, shown and active.
    void StartWith(StartOptions options);
    /// Writes a configuration file into the temporary folder and opens it
    /// through the Open command (the dialog it asks is not kept in
    /// `prompts.asked`). The configuration must be unmodified.
    std::filesystem::path OpenText(const std::string& text, const std::string& name = "c.def");

    /// The window's object of that name and type; throws when there is none.
    template <class T>
    T* Control(const char* name) const {
        return test::Control<T>(w.get(), name);
    }
    /// The control of that name and type on a page or panel of the window.
    template <class T>
    T* Control(const QWidget* root, const char* name) const {
        return test::Control<T>(root, name);
    }
    QAction* Action(const char* name) const { return Control<QAction>(name); }
    QMenu* Menu(const char* name) const { return Control<QMenu>(name); }
    /// The pages "Входящие" and "Исходящие", to find their controls under.
    QWidget* in() const { return Control<QWidget>("tsIncoming"); }
    QWidget* out() const { return Control<QWidget>("tsOutgoing"); }
    DbPanel& panel() const { return *Control<DbPanel>("pDB"); }
    QTabWidget* pc() const { return Control<QTabWidget>("pc"); }

    /// Gives a control the focus as a click or Tab would, and lets the
    /// window's focus handling run.
    void Focus(QWidget* w);
    /// Focuses the control and types text into it, character by character.
    void Type(QWidget* w, const QString& text);
    /// Types text into the control as key presses carrying the characters
    /// (any character, not only those with a key of their own).
    static void KeyText(QWidget* w, const QString& text);
    /// A key press to the window's focused control.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    /// Selects a row as a mouse click would (focus first, then selection).
    void ClickRow(QListWidget* list, int row);
    /// Chooses an item of a drop-down list as the user would.
    void Choose(QComboBox* combo, int index);

    // Input as a person gives it: events to the window (the QWindow) that
    // the window system's input reaches first, which hands them on to the
    // widget under the mouse or with the focus, as it does for real input.
    /// A click at `at` (the middle when left out) of the widget.
    void UserClick(QWidget* target, std::optional<QPoint> at = {},
                   Qt::KeyboardModifiers mods = Qt::NoModifier);
    void UserDoubleClick(QWidget* target, std::optional<QPoint> at = {});
    /// A click on tab `index` of the page control.
    void UserClickTab(int index);
    /// A click on list row `row`.
    void UserClickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods = Qt::NoModifier);
    /// What a context menu offered: its actions' object names (separators
    /// left out), which of them were enabled, and the key each showed beside
    /// its text (empty: none), as the menu draws it.
    struct MenuSeen {
        bool opened = false;
        std::vector<std::string> names;
        std::vector<bool> enabled;
        std::vector<QString> keys;
    };
    /// The key a context menu shows beside the action's text, as it draws the item.
    static QString ShownKey(QAction* action);
    /// A right click at `at` of the widget. The menu it opens is answered as
    /// a person would: the action named `choose` made current and Enter
    /// pressed, or Esc when `choose` is null or not offered.
    MenuSeen UserContextMenu(QWidget* target, QPoint at, const char* choose = nullptr);
    /// A key to the window with the keyboard focus (a popup's, a box's or the main window's).
    void UserKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    /// Types Latin letters, digits and punctuation, one key each.
    void UserType(const std::string& ascii);

    std::filesystem::path ProgramPath() const { return dir->path() / "bin" / "atspellar"; }
    std::vector<QString> Rows(const QListWidget* list) const;
    int MessagesAsked() const;

    std::unique_ptr<ats::test::TempDir> dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TfrmATSPellar> w;
};

}  // namespace ats::gui::test

#include "config/text_util.h"
#include "editor/list_rows.h"
