#pragma once

#include <QString>
#include <optional>
#include <vector>

class QWidget;

// Every message box, file dialog and one-line input dialog of the window goes
// through this seam, so tests can answer them and read back what was asked.
namespace ats::gui {

enum class PromptIcon { None, Information, Warning, Error, Question };

/// Buttons of a message box; a set of them is an OR of the values.
/// Save shows "Сохранить", Compare "Сравнить…".
enum PromptButton : unsigned {
    NoButton = 0,
    Ok = 1,
    Cancel = 2,
    Yes = 4,
    No = 8,
    Save = 16,
    Compare = 32,
};

struct MessageRequest {
    QString caption;
    QString text;
    PromptIcon icon = PromptIcon::None;
    unsigned buttons = Ok;
    PromptButton defaultButton = NoButton;  ///< NoButton: the first of the set
    /// The window the box belongs to; nullptr: the owner the prompts were given.
    QWidget* owner = nullptr;
};

/// An open or save dialog. `filter` uses Qt's notation ("Name (*.a *.b);;...").
struct FileRequest {
    QString title;
    QString folder;
    QString fileName;
    QString filter;
    QString defaultSuffix;
};

struct InputRequest {
    QString title;
    QString prompt;
    QString text;
};

/// A modal list of lines to read, one of which may be activated.
struct ListRequest {
    QString caption;
    QString text;  ///< above the list
    std::vector<QString> lines;
    /// The window the dialog belongs to; nullptr: the owner the prompts were given.
    QWidget* owner = nullptr;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    /// Shows a modal message box; returns the button pressed (closing the box
    /// counts as Cancel when offered, else as the default button).
    virtual PromptButton message(const MessageRequest& request) = 0;
    /// The chosen path, or nothing when the dialog was cancelled. The open
    /// dialog accepts a name that names no file; the save dialog does not
    /// ask before an existing file is chosen (its caller asks).
    virtual std::optional<QString> openFile(const FileRequest& request) = 0;
    virtual std::optional<QString> saveFile(const FileRequest& request) = 0;
    /// The entered text, or nothing when cancelled.
    virtual std::optional<QString> input(const InputRequest& request) = 0;
    /// Shows the lines; returns the index of the line activated (double-click
    /// or Enter), which closes the dialog, or nothing when it was closed.
    virtual std::optional<int> list(const ListRequest& request) = 0;
};

/// The program's prompts: QMessageBox, QFileDialog and QInputDialog, modal to
/// the owner window.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    PromptButton message(const MessageRequest& request) override;
    std::optional<QString> openFile(const FileRequest& request) override;
    std::optional<QString> saveFile(const FileRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;
    std::optional<int> list(const ListRequest& request) override;

private:
    QWidget* owner_;
};

}  // namespace ats::gui
