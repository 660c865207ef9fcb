#include "gui/control_factory.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <limits>

#include "gui/cp1251_validator.h"
#include "gui/glyphs.h"
#include "gui/row_delegates.h"
#include "gui/tag_groups.h"

namespace ats::gui {
namespace {

// A list of the pages stands for the direction (or mask) its fields show:
// once a row is selected, no gesture leaves it without one. Ctrl+click and
// Ctrl+Space on the selected row and a click below the last row would
// deselect a plain single-selection list while the fields still show the row.
class RowKeepingList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        const QItemSelectionModel::SelectionFlags command =
            QListWidget::selectionCommand(index, event);
        if (!index.isValid()) return QItemSelectionModel::NoUpdate;
        if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
            return selectionModel()->isSelected(index)
                       ? QItemSelectionModel::NoUpdate
                       : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        return command;
    }
};

class FieldScroller : public QScrollArea {
public:
    FieldScroller(QWidget* parent, int width) : QScrollArea(parent), width_(width) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedWidth(width_);
        // The area shows and hides the bar's container, not the bar.
        verticalScrollBar()->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown or hidden by the panel itself, whether or not the page is
        // in sight; a page turned away hides the bar without its say.
        if (watched == verticalScrollBar()->parentWidget() &&
            (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            setFixedWidth(width_ + (event->type() == QEvent::ShowToParent
                                        ? static_cast<QWidget*>(watched)->sizeHint().width()
                                        : 0));
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int width_;
};

void whiteBase(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, Qt::white);
    w->setPalette(p);
}

}  // namespace

QLineEdit* MakeEdit(QWidget* parent, const char* name, int tag) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Values of any length must come back from the field unchanged.
    e->setMaxLength(std::numeric_limits<int>::max());
    SetTag(e, tag);
    whiteBase(e);
    RefuseUnrepresentable(e);
    return e;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption,
                        bool captionLeft) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    if (captionLeft) c->setLayoutDirection(Qt::RightToLeft);
    return c;
}

QListWidget* MakeList(QWidget* parent, const char* name) {
    auto* l = new RowKeepingList(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setUniformItemSizes(true);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    whiteBase(l);
    return l;
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QIcon& icon,
                             const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setFocusPolicy(Qt::NoFocus);  // speed buttons never take the focus
    return b;
}

namespace {

// The window's fonts name the faces it was designed with; where they are
// missing, faces of the same widths stand in (fontconfig alone would pick
// wider ones, and the labels would no longer fit their panels).
void substituteFaces() {
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        QFont::insertSubstitutions(QStringLiteral("Courier New"),
                                   {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")});
        return true;
    }();
    (void)done;
}

}  // namespace

QString KeyName(const QKeySequence& key) {
    if (key.isEmpty()) return {};
    const QKeyCombination combination = key[0];
    const QString qtName = QKeySequence(combination).toString(QKeySequence::NativeText);
    const char* own = nullptr;
    switch (combination.key()) {
        case Qt::Key_Insert:
            own = "INS";
            break;
        case Qt::Key_Delete:
            own = "DEL";
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            own = "Enter";
            break;
        default:
            return qtName;
    }
    // The key's name ends the combination's; the modifiers before it stay.
    const QString qtKey = QKeySequence(combination.key()).toString(QKeySequence::NativeText);
    if (!qtName.endsWith(qtKey)) return qtName;
    return qtName.left(qtName.size() - qtKey.size()) + QString::fromLatin1(own);
}

void SetMenuKey(QAction* action, const QKeySequence& key) {
    action->setShortcut(key);
    const QString caption = action->text().section(u'\t', 0, 0);
    const QString shown = KeyName(key);
    action->setText(shown == key.toString(QKeySequence::NativeText) || shown.isEmpty()
                        ? caption
                        : caption + u'\t' + shown);
}

QFont SansFont() {
    substituteFaces();
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont MonoFont() {
    substituteFaces();
    QFont f(QStringLiteral("Courier New"), 8);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

QScrollArea* MakeFieldScroller(QWidget* parent, const char* name, int width) {
    auto* scroller = new FieldScroller(parent, width);
    scroller->setObjectName(QString::fromLatin1(name));
    return scroller;
}

NameListSide MakeNameListSide(QWidget* parent, const char* addName, const char* delName,
                              const char* listName) {
    constexpr int kNameRowHeight = 16;
    auto* side = new QWidget(parent);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(side);
    bar->setFixedHeight(28);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(3, 3, 3, 3);
    barLayout->setSpacing(2);
    QToolButton* add = MakeSpeedButton(bar, addName, GlyphIcon(Glyph::Add),
                                       QString::fromUtf8("Добавить запись (INS)"));
    QToolButton* del = MakeSpeedButton(bar, delName, GlyphIcon(Glyph::Delete),
                                       QString::fromUtf8("Удалить запись (DEL)"));
    barLayout->addWidget(add);
    barLayout->addWidget(del);
    QListWidget* names = MakeList(side, listName);
    names->setItemDelegate(new FixedRowDelegate(kNameRowHeight, names));
    layout->addWidget(bar);
    layout->addWidget(names, 1);
    return {side, add, del, names, barLayout};
}

void AddNameListMenu(const NameListSide& side, QLineEdit* filter) {
    QListWidget* names = side.names;
    auto* add = new QAction(GlyphIcon(Glyph::Add), QString::fromUtf8("Добавить запись"), names);
    add->setObjectName(names->objectName() + QStringLiteral("Add"));
    SetMenuKey(add, QKeySequence(Qt::Key_Insert));
    auto* del = new QAction(GlyphIcon(Glyph::Delete), QString::fromUtf8("Удалить запись"), names);
    del->setObjectName(names->objectName() + QStringLiteral("Delete"));
    SetMenuKey(del, QKeySequence(Qt::Key_Delete));
    auto* find = new QAction(QString::fromUtf8("Найти"), names);
    find->setObjectName(names->objectName() + QStringLiteral("Find"));
    SetMenuKey(find, QKeySequence(Qt::CTRL | Qt::Key_F));
    // Listed only: the keys are the page's own, handled where they always were.
    for (QAction* a : {add, del, find}) a->setShortcutContext(Qt::WidgetShortcut);
    // The same steps as the buttons, so a command is never done two ways.
    QObject::connect(add, &QAction::triggered, side.add, &QToolButton::click);
    QObject::connect(del, &QAction::triggered, side.del, &QToolButton::click);
    QObject::connect(find, &QAction::triggered, filter, [filter] {
        // After the menu has closed and given the focus back to the list.
        QTimer::singleShot(0, filter, [filter] {
            filter->setFocus(Qt::ShortcutFocusReason);
            filter->selectAll();
        });
    });
    names->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(names, &QWidget::customContextMenuRequested, names,
                     [names, side, add, del, find](QPoint at) {
                         add->setEnabled(side.add->isEnabled());
                         del->setEnabled(side.del->isEnabled() && names->currentRow() >= 0);
                         QMenu menu(names);
                         menu.setObjectName(names->objectName() + QStringLiteral("Menu"));
                         menu.addAction(add);
                         menu.addAction(del);
                         menu.addSeparator();
                         menu.addAction(find);
                         menu.exec(names->viewport()->mapToGlobal(at));
                     });
}

}  // namespace ats::gui
