/*
 * Puts the program's requests to the user as modal Qt dialogs and turns the outcome into plain
 * values. A message box is built from a table that pairs the program's button bits with Qt's
 * buttons, and the same pairs translate the pressed button back. Opening and saving share one
 * helper that differs only in the accept mode. Message and list requests may name their own owner
 * window, which then goes before the stored one; file and input requests use the stored one.
 */
#include "gui/prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "gui/list_dialog.h"
#include "gui/row_delegates.h"
#include "gui/translation.h"

namespace ats::gui {
namespace {

QMessageBox::Icon qtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The standard buttons' captions come from Qt's Russian translation, loaded
// at start; Compare has none there and carries its own.
constexpr struct {
    // The order of the rows matters: the first row whose bit is in a request becomes the default
    // button when the request names none. For Yes, No and Cancel together that is Yes. A row with
    // QMessageBox::NoButton has no standard button and is added with its own caption.
    PromptButton ours;
    QMessageBox::StandardButton qt;
} kButtons[] = {{Ok, QMessageBox::Ok},     {Yes, QMessageBox::Yes},
                {No, QMessageBox::No},     {Cancel, QMessageBox::Cancel},
                {Save, QMessageBox::Save}, {Compare, QMessageBox::NoButton}};

std::optional<QString> runFileDialog(QWidget* owner, const FileRequest& r,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner, r.title, r.folder, r.filter);
    SpeakRussian(dialog);
    dialog.setAcceptMode(mode);
    // Also lets a name that does not exist yet be accepted, when opening as well as when saving.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The window asks itself before a save replaces another file, naming
    // it, and answers the tests' scripted dialogs the same way: the dialog
    // asking too would make two questions of one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Qt appends this suffix only to a typed name that has none.
    dialog.setDefaultSuffix(r.defaultSuffix);
    if (!r.fileName.isEmpty()) dialog.selectFile(r.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

}  // namespace

PromptButton QtPrompts::message(const MessageRequest& r) {
    // A question may quote a name of many kilobytes: the box shows its start.
    QMessageBox box(qtIcon(r.icon), r.caption, ShownText(r.text, kShownMessageLineChars),
                    QMessageBox::NoButton, r.owner != nullptr ? r.owner : owner_);
    // Remembers which program value each created button stands for, since Qt reports the click as
    // a button pointer.
    std::vector<std::pair<QAbstractButton*, PromptButton>> added;
    PromptButton first = NoButton;
    for (const auto& b : kButtons) {
        // The set is a bit mask: Yes and No give 4 + 8 = 12, and 12 & 1 is 0, so Ok is skipped.
        if ((r.buttons & b.ours) == 0) continue;
        QAbstractButton* button =
            b.qt != QMessageBox::NoButton
                ? static_cast<QAbstractButton*>(box.addButton(b.qt))
                : box.addButton(QString::fromUtf8("Сравнить…"), QMessageBox::ActionRole);
        added.emplace_back(button, b.ours);
        if (first == NoButton) first = b.ours;
    }
    const PromptButton def = r.defaultButton != NoButton ? r.defaultButton : first;
    for (const auto& [button, ours] : added)
        if (ours == def) box.setDefaultButton(qobject_cast<QPushButton*>(button));
    // Must follow the loop above, because Qt takes as escape button only one that is already in
    // the box.
    if ((r.buttons & Cancel) != 0) box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    for (const auto& [button, ours] : added)
        if (box.clickedButton() == button) return ours;
    // Reached when no added button was clicked.
    return (r.buttons & Cancel) != 0 ? Cancel : def;
}

std::optional<QString> QtPrompts::openFile(const FileRequest& request) {
    return runFileDialog(owner_, request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtPrompts::saveFile(const FileRequest& request) {
    return runFileDialog(owner_, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtPrompts::input(const InputRequest& r) {
    // Tells a cancelled dialog from an accepted empty text: the first gives nothing, the second an
    // empty string.
    bool ok = false;
    QString text = QInputDialog::getText(owner_, r.title, r.prompt, QLineEdit::Normal, r.text, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<int> QtPrompts::list(const ListRequest& request) {
    return RunListDialog(request.owner != nullptr ? request.owner : owner_, request);
}

}  // namespace ats::gui
