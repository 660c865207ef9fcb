/*
 * Builds a dock panel that lists the stored versions of one office and holds the comment for the
 * next store. It makes no database call: its owner fills it through ShowVersions or ShowNote, and
 * button clicks go out through callbacks the owner sets. Those two methods replace the identifier,
 * the latest number and the rows together, so the three describe the same read. The selection then
 * decides which buttons are enabled, and selectedVersions tells the owner which numbers were
 * chosen.
 */
#include "dbgui/history_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "db/store_note.h"
#include "gui/cp1251_validator.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

// The number and the deletion mark are kept as item data, so reading the selection does not depend
// on the displayed text.
constexpr int kNumberRole = Qt::UserRole + 1;
constexpr int kDeletedRole = Qt::UserRole + 2;

// The panel opens a few versions high, so the pages keep their room; it
// scrolls, and its edge can be dragged, for more.
class VersionList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    QSize sizeHint() const override { return {QTreeWidget::sizeHint().width(), Rows(5)}; }
    QSize minimumSizeHint() const override {
        return {QTreeWidget::minimumSizeHint().width(), Rows(2)};
    }

private:
    // Height of the header, n rows and the frame, with 4 pixels added to the font height for each
    // row. With a header of 24, a font of 16 and a frame of 1, five rows take 24 + 5 * 20 + 2 =
    // 126 pixels and two take 66.
    int Rows(int n) const {
        return header()->sizeHint().height() + n * (fontMetrics().height() + 4) + 2 * frameWidth();
    }
};

// The engine's "2026-12-31T14:05:00" as a person reads it.
QString shownTime(const std::string& iso) {
    QString t = QString::fromStdString(iso);
    // Changes the look alone: the time is neither parsed nor moved to another time zone.
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    return t;
}

// The database user, followed by what is known of the system user and computer: "sa (op, PC1)",
// "sa (PC1)", or just "sa". A missing database user shows as «неизвестно», still with the brackets
// if either of the others is known.
QString who(const db::OfficeVersion& v) {
    QString text = v.dbUser ? FromSystem(*v.dbUser) : QString::fromUtf8("неизвестно");
    QStringList where;
    if (v.osUser) where << FromSystem(*v.osUser);
    if (v.computer) where << FromSystem(*v.computer);
    if (!where.isEmpty()) text += QStringLiteral(" (") + where.join(QStringLiteral(", ")) + ')';
    return text;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

HistoryPanel::HistoryPanel(QWidget* parent) : QDockWidget(QString::fromUtf8("История"), parent) {
    setObjectName(QStringLiteral("dockHistory"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 2, 4, 4);
    heading_ = new QLabel(body);
    heading_->setObjectName(QStringLiteral("lHistoryHeading"));
    heading_->setWordWrap(true);
    // The heading contains the identifier, and a QLabel left to guess could take characters in it
    // for markup.
    heading_->setTextFormat(Qt::PlainText);
    list_ = new VersionList(body);
    list_->setObjectName(QStringLiteral("tvVersions"));
    list_->setRootIsDecorated(false);
    // Lets the view assume one height for all rows rather than measure each, which counts in a
    // long list.
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels({QString::fromUtf8("№"), QString::fromUtf8("Сохранена"),
                            QString::fromUtf8("Кто"), QString::fromUtf8("Комментарий"),
                            QString::fromUtf8("Применена АТС")});
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The comment column takes the spare width. This is why stretching of the last section is
    // turned off above.
    list_->header()->setSectionResizeMode(3, QHeaderView::Stretch);

    auto* buttons = new QHBoxLayout();
    compare_ = button(body, "btHistoryCompare", "Сравнить");
    compare_->setToolTip(
        QString::fromUtf8("Одна выбранная версия — с настройками в окне, две — между собой"));
    open_ = button(body, "btHistoryOpen", "Открыть");
    open_->setToolTip(QString::fromUtf8(
        "Открыть выбранную версию в окне как изменённые настройки этого идентификатора"));
    restore_ = button(body, "btHistoryRestore", "Восстановить…");
    restore_->setToolTip(
        QString::fromUtf8("Сохранить выбранную версию в БД снова, как новую версию"));
    refresh_ = button(body, "btHistoryRefresh", "Обновить");
    for (QPushButton* b : {compare_, open_, restore_, refresh_}) buttons->addWidget(b);
    buttons->addStretch(1);

    auto* commentRow = new QHBoxLayout();
    auto* commentLabel = new QLabel(QString::fromUtf8("Комментарий"), body);
    comment_ = new QLineEdit(body);
    comment_->setObjectName(QStringLiteral("edStoreComment"));
    commentLabel->setBuddy(comment_);
    comment_->setMaxLength(static_cast<int>(db::kMaxStoreMessageLength));
    comment_->setPlaceholderText(QString::fromUtf8("к следующему сохранению в БД"));
    comment_->setToolTip(QString::fromUtf8(
        "Записывается в историю вместе со следующим сохранением настроек в БД и после него "
        "очищается"));
    // A version holds CP1251 text only.
    RefuseUnrepresentable(comment_);
    commentRow->addWidget(commentLabel);
    commentRow->addWidget(comment_, 1);

    layout->addWidget(heading_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    layout->addLayout(commentRow);
    setWidget(body);

    // A callback that was not set is skipped. The connections read the members at the click, so
    // the owner may set them after the panel is built.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    connect(compare_, &QPushButton::clicked, this, [this, call] { call(onCompare); });
    connect(open_, &QPushButton::clicked, this, [this, call] { call(onOpen); });
    connect(restore_, &QPushButton::clicked, this, [this, call] { call(onRestore); });
    connect(refresh_, &QPushButton::clicked, this, [this, call] { call(onRefresh); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Starts with no identifier and no rows, and with all four buttons disabled.
    ShowNote(QString());
}

void HistoryPanel::ShowVersions(const std::string& identifier,
                                const std::vector<db::OfficeVersion>& versions) {
    identifier_ = identifier;
    latest_.reset();
    list_->clear();
    // Added at once: a third quicker than one by one for 10,000 (gui_bench).
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(versions.size()));
    for (const db::OfficeVersion& v : versions) {
        // Keeps the highest number whatever the order of the rows: 3, 7, 5 gives 7. Deletions
        // count as well, and an empty list leaves no value.
        if (!latest_ || v.number > *latest_) latest_ = v.number;
        auto* item = new QTreeWidgetItem();
        items.push_back(item);
        item->setText(0, QString::number(v.number));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(1, shownTime(v.storedAt));
        item->setText(2, who(v));
        QString comment = v.message ? ToQt(*v.message) : QString();
        // A deletion keeps its comment behind the mark: "x" shows as «(настройки удалены) x».
        if (v.deleted)
            comment = QString::fromUtf8("(настройки удалены)") +
                      (comment.isEmpty() ? QString() : QStringLiteral(" ") + comment);
        item->setText(3, comment);
        item->setText(4, v.appliedAt ? shownTime(*v.appliedAt) : QString::fromUtf8("—"));
        item->setData(0, kNumberRole, v.number);
        item->setData(0, kDeletedRole, v.deleted);
    }
    // The tree takes ownership of the items, and its clear() deletes them.
    list_->addTopLevelItems(items);
    // Laid out at once: refilled under a chosen row while a box was open, the
    // view was seen to leave out a row it holds until it was laid out again.
    list_->doItemsLayout();
    const QString id = ToQt(identifier);
    heading_->setText(versions.empty()
                          ? QString::fromUtf8("Под идентификатором «%1» версий нет.").arg(id)
                          : QString::fromUtf8("Версии настроек «%1»").arg(id));
    // Enabled for an empty list too, since the identifier is known and can be read again.
    refresh_->setEnabled(true);
    UpdateButtons();
}

// Puts a message in place of a list. Refresh is disabled because, with the identifier cleared,
// there is nothing to read again.
void HistoryPanel::ShowNote(const QString& note) {
    identifier_.clear();
    latest_.reset();
    list_->clear();
    heading_->setText(note);
    refresh_->setEnabled(false);
    UpdateButtons();
}

std::vector<int> HistoryPanel::selectedVersions() const {
    std::vector<int> numbers;
    for (const QTreeWidgetItem* item : list_->selectedItems())
        if (!item->data(0, kDeletedRole).toBool())
            numbers.push_back(item->data(0, kNumberRole).toInt());
    // selectedItems() promises no order by number, and callers take the first entry as the older
    // version.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString HistoryPanel::comment() const {
    return comment_->text();
}

void HistoryPanel::clearComment() {
    comment_->clear();
}

void HistoryPanel::UpdateButtons() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    const auto withText = static_cast<qsizetype>(selectedVersions().size());
    // One deletion in the selection disables all three commands: two versions with text and one
    // deletion give 2 against 3. An empty selection passes this test, 0 against 0, but fails the
    // counts below.
    const bool allText = withText == selected.size();
    compare_->setEnabled(allText && (withText == 1 || withText == 2));
    open_->setEnabled(allText && withText == 1);
    restore_->setEnabled(allText && withText == 1);
}

}  // namespace ats::gui
