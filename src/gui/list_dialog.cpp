/*
 * Builds a modal dialog from a ListRequest and returns the index of the line the user picked. The
 * dialog lives on the stack and owns its controls, so everything is released on return.
 */
#include "gui/list_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "gui/row_delegates.h"

namespace ats::gui {

std::optional<int> RunListDialog(QWidget* owner, const ListRequest& request) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("frmList"));
    dialog.setWindowTitle(request.caption);
    dialog.resize(640, 400);
    auto* layout = new QVBoxLayout(&dialog);
    if (!request.text.isEmpty()) {
        auto* label = new QLabel(request.text, &dialog);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* lines = new QListWidget(&dialog);
    lines->setObjectName(QStringLiteral("lbLines"));
    lines->setItemDelegate(new ShortTextDelegate(lines));
    for (const QString& line : request.lines) lines->addItem(line);
    // Gives Enter a line to act on from the start; an empty list has no row to select.
    if (lines->count() > 0) lines->setCurrentRow(0);
    layout->addWidget(lines, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    layout->addWidget(buttons);

    // Stays empty unless a line is activated, so Close and Escape both return no index.
    std::optional<int> activated;
    const auto activate = [&](QListWidgetItem* item) {
        activated = lines->row(item);
        dialog.accept();
    };
    // Activation follows the style (a single click on some); a double-click
    // goes to the line on every style.
    QObject::connect(lines, &QListWidget::itemActivated, &dialog, activate);
    // One double-click may raise both signals; the second run stores the same row and accepts
    // again, which changes nothing.
    QObject::connect(lines, &QListWidget::itemDoubleClicked, &dialog, activate);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
    return activated;
}

}  // namespace ats::gui
