// The versions the settings database keeps of an office, as the window
// lists, compares, opens and restores them, and the comment that goes with a
// store: driven by input to the window over an embedded database, with a
// second connection storing as another administrator or the exchange would.

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "app/compare_panel.h"
#include "db_window_fixture.h"
#include "dbgui/history_panel.h"

namespace ats::gui::test {
namespace {

using ats::test::Arg;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return text.replace(at, from.size(), to);
}

// Version 1, stored by another administrator; version 2 changes in2's Nodes.
const std::string kFirst = MakeConfigText(2, 1, 2);
const std::string kSecond = Replaced(kFirst, "Nodes=2\r\n", "Nodes=9\r\n");

class HistoryWindow : public DbWindowTest {
protected:
    /// Two versions of "office", both stored by another connection, and the
    /// window connected with "office" in the identifier box.
    void StartWithTwoVersions() {
        MakeDatabase(ats::test::kRequiredRelease);
        Store("office", kFirst);
        Store("office", kSecond);
        Start();
        ConnectThroughPanel();
        TypeId(QStringLiteral("office"));
    }

    HistoryPanel* History() const { return Control<HistoryPanel>("dockHistory"); }
    QTreeWidget* List() const { return Control<QTreeWidget>(History(), "tvVersions"); }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(History(), name); }
    QLineEdit* Comment() const { return Control<QLineEdit>(History(), "edStoreComment"); }

    /// "История…" beside the load and store buttons.
    void OpenHistory() {
        UserClick(panel().btHistoryID);
        ASSERT_TRUE(History()->isVisible());
    }

    /// The rows of the list as it shows them: number, who, comment, taken.
    std::vector<std::vector<QString>> Rows() const {
        std::vector<std::vector<QString>> rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = List()->topLevelItem(i);
            rows.push_back({item->text(0), item->text(3), item->text(4)});
        }
        return rows;
    }
    std::vector<QString> Numbers() const {
        std::vector<QString> numbers;
        for (const auto& row : Rows()) numbers.push_back(row[0]);
        return numbers;
    }

    /// Clicks the row of version `number`; Ctrl adds it to the selection.
    void ClickVersion(int number, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = List()->topLevelItem(i);
            if (item->text(0) != QString::number(number)) continue;
            List()->scrollToItem(item);
            UserClick(List()->viewport(), List()->visualItemRect(item).center(), mods);
            return;
        }
        ADD_FAILURE() << "no version " << number << " listed";
    }

    /// The number of versions kept of the identifier, and a column of one.
    int VersionCount(const std::string& id = "office") {
        return std::stoi(
            Others("SELECT COUNT(*) FROM TB_OFFICE_VERSIONS WHERE PKEY = ?", {Arg::str(id)}));
    }
    std::string VersionColumn(int number, const char* column) {
        return Others(std::string("SELECT ") + column +
                          " FROM TB_OFFICE_VERSIONS WHERE PKEY = 'office' AND VERSIONNO = ?",
                      {Arg::num(number)});
    }

    /// The differences the comparison panel shows, line by line.
    std::vector<QString> Differences() {
        auto* compare = Control<ComparePanel>("dockCompare");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !compare->running(); }, 5000));
        return Rows(Control<QListWidget>(compare, "lbDifferences"));
    }
    using DbWindowTest::Rows;
};

// The list after stores from elsewhere and from the window: newest first,
// with who and the comment; the take of the exchange shows on its version.
TEST_F(HistoryWindow, ListsTheVersionsNewestFirstAndFollowsAStoreAndATake) {
    StartWithTwoVersions();
    // "История…" of the menu as well, once connected.
    EXPECT_TRUE(Action("miHistory")->isEnabled());
    OpenHistory();
    EXPECT_EQ(Control<QLabel>(History(), "lHistoryHeading")->text(), q("Версии настроек «office»"));
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("2"), q("1")}));
    // Nothing is taken yet, and another program gave no comment.
    for (const auto& row : Rows()) {
        EXPECT_EQ(row[1], QString());
        EXPECT_EQ(row[2], q("—"));
    }
    const QString who = List()->topLevelItem(0)->text(2);
    EXPECT_TRUE(
        who.startsWith(QString::fromStdString(ats::test::kEmbeddedUser), Qt::CaseInsensitive))
        << who.toStdString();

    // A store from the window with a comment, typed in Russian.
    UserClick(panel().btLoadID);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Comment());
    KeyText(Comment(), q("ночная правка"));
    prompts.answer(Ok);
    UserClick(panel().btSaveID);
    EXPECT_EQ(LastMessage().text, q("Настройки с идентификатором \"office\" сохранены успешно."
                                    "\r\n\r\nВерсия 3 записана с комментарием «ночная правка»."));
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(Rows()[0][1], q("ночная правка"));
    EXPECT_EQ(VersionColumn(3, "MESSAGE"), cp("ночная правка"));
    // Sent once: the next store goes without it.
    EXPECT_EQ(Comment()->text(), QString());

    // The exchange takes it; the list read again shows when.
    Others("SELECT * FROM SP_GETDATABYID(?)", {Arg::str("office")});
    UserClick(Button("btHistoryRefresh"));
    EXPECT_NE(Rows()[0][2], q("—"));
    EXPECT_EQ(Rows()[1][2], q("—"));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Disconnected, the panel lists nothing and says why; connected again, it
// lists the office in the box anew (kept there: the configuration came from
// that database).
TEST_F(HistoryWindow, TheListGoesWithTheConnectionAndComesBackWithIt) {
    StartWithTwoVersions();
    UserClick(panel().btLoadID);
    OpenHistory();
    UserClick(panel().btDBDisconnect);
    ASSERT_FALSE(w->IsDbConnected());
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(Control<QLabel>(History(), "lHistoryHeading")->text(), q("Нет подключения к БД."));
    EXPECT_FALSE(Action("miHistory")->isEnabled());
    EXPECT_FALSE(panel().btHistoryID->isEnabled());
    Store("office", Replaced(kFirst, "Nodes=2\r\n", "Nodes=4\r\n"));
    UserClick(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected());
    EXPECT_EQ(panel().cbDBIDs->currentText(), QStringLiteral("office"));
    EXPECT_TRUE(panel().btHistoryID->isEnabled());
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(prompts.unscripted, 0);
}

// A store of the text the latest version holds makes no version, and the
// comment typed for it is kept for the next store, said so.
TEST_F(HistoryWindow, AStoreOfTheSameTextRecordsNoCommentAndKeepsIt) {
    StartWithTwoVersions();
    UserClick(panel().btLoadID);
    OpenHistory();
    Focus(Comment());
    UserType("retry");
    prompts.answer(Ok);
    UserClick(panel().btSaveID);
    EXPECT_EQ(LastMessage().text,
              q("Настройки с идентификатором \"office\" сохранены успешно.\r\n\r\nТекст совпадает "
                "с версией 2: новая версия не создана, комментарий не записан."));
    EXPECT_EQ(VersionCount(), 2);
    EXPECT_EQ(Comment()->text(), QStringLiteral("retry"));
    EXPECT_EQ(prompts.unscripted, 0);
}

// A store over what another configuration left under the identifier, asked
// about first, lists every version afterwards, the one that was selected
// and compared included.
TEST_F(HistoryWindow, AStoreOverAnotherConfigurationListsEveryVersion) {
    StartWithTwoVersions();
    OpenText(Replaced(kFirst, "Nodes=2\r\n", "Nodes=7\r\n"));
    TypeId(QStringLiteral("office"));
    OpenHistory();
    ClickVersion(2);
    UserClick(Button("btHistoryCompare"));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Comment());
    KeyText(Comment(), q("поверх"));
    prompts.answer(Yes);
    prompts.answer(Ok);
    UserClick(panel().btSaveID);
    EXPECT_EQ(VersionCount(), 3);
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(prompts.unscripted, 0);
}

// The comment holds CP1251 text only, as a version stores it: a character
// that code page has no byte for is kept out as it is typed, never stored
// as "?".
TEST_F(HistoryWindow, ACommentKeepsOutWhatItsCodePageCannotHold) {
    StartWithTwoVersions();
    UserClick(panel().btLoadID);
    OpenHistory();
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Comment());
    KeyText(Comment(), q("правка ✓ «ок»"));
    EXPECT_EQ(Comment()->text(), q("правка  «ок»"));
    prompts.answer(Ok);
    UserClick(panel().btSaveID);
    EXPECT_EQ(VersionColumn(3, "MESSAGE"), cp("правка  «ок»"));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Compare: one version with the configuration in the window (followed as it
// changes), or two versions with each other, in the comparison beside the pages.
TEST_F(HistoryWindow, ComparesAVersionWithTheWindowAndTwoVersionsWithEachOther) {
    StartWithTwoVersions();
    UserClick(panel().btLoadID);
    OpenHistory();
    auto* compare = Control<ComparePanel>("dockCompare");

    ClickVersion(1);
    UserClick(Button("btHistoryCompare"));
    EXPECT_TRUE(compare->isVisible());
    EXPECT_EQ(compare->heading(), q("Версия 1 настроек «office» → настройки в окне"));
    EXPECT_EQ(Differences(), (std::vector<QString>{q("Входящие направления:"),
                                                   q("  ~ «in2»: Каналы (Nodes) «2» → «9»")}));

    ClickVersion(2);
    ClickVersion(1, Qt::ControlModifier);
    UserClick(Button("btHistoryCompare"));
    EXPECT_EQ(compare->heading(), q("Версия 1 настроек «office» → Версия 2 настроек «office»"));
    EXPECT_FALSE(compare->followsTexts());
    EXPECT_EQ(Differences(), (std::vector<QString>{q("Входящие направления:"),
                                                   q("  ~ «in2»: Каналы (Nodes) «2» → «9»")}));
    // An edit in the window leaves the comparison of two versions as it was.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Control<QLineEdit>(in(), "edPrefixIn"));
    QTest::qWait(500);
    EXPECT_EQ(Differences().size(), 2u);
    EXPECT_EQ(prompts.unscripted, 0);
}

// The lines of two versions' comparison lead to the window's direction of
// the same name, wherever the window holds it.
TEST_F(HistoryWindow, TwoVersionsLinesGoToTheWindowsDirectionOfThatName) {
    StartWithTwoVersions();
    // In the window in2 comes first, in1 second.
    const std::string swapped = Replaced(
        Replaced(Replaced(kFirst, "Name=in1\r\n", "Name=inX\r\n"), "Name=in2\r\n", "Name=in1\r\n"),
        "Name=inX\r\n", "Name=in2\r\n");
    OpenText(swapped);
    TypeId(QStringLiteral("office"));
    OpenHistory();
    ClickVersion(2);
    ClickVersion(1, Qt::ControlModifier);
    UserClick(Button("btHistoryCompare"));
    ASSERT_EQ(Differences(), (std::vector<QString>{q("Входящие направления:"),
                                                   q("  ~ «in2»: Каналы (Nodes) «2» → «9»")}));
    auto* list = Control<QListWidget>(Control<ComparePanel>("dockCompare"), "lbDifferences");
    UserClickTab(1);
    UserDoubleClick(list->viewport(), list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->currentRow(), 0);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->text(), QStringLiteral("in2"));

    // A comparison with the window afterwards goes by its own slots again.
    ClickVersion(1);
    UserClick(Button("btHistoryCompare"));
    ASSERT_GE(Differences().size(), 2u);
    const TargetLine target = Control<ComparePanel>("dockCompare")->lines()[1];
    ASSERT_EQ(target.page, 0);
    UserClickTab(1);
    UserDoubleClick(list->viewport(), list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->currentRow(), target.slot - 1);
    EXPECT_EQ(prompts.unscripted, 0);
}

// Open: the version becomes the window's configuration under the office's
// identifier, changed; a save stores it as a new version, and asks first
// when somebody stored under the identifier after it was opened.
TEST_F(HistoryWindow, OpensAVersionAsAChangedConfigurationThatASaveStoresAgain) {
    StartWithTwoVersions();
    OpenHistory();
    ClickVersion(1);
    UserClick(Button("btHistoryOpen"));
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(Control<QLabel>("lModified")->text(), q("Есть несохранённые изменения"));
    EXPECT_TRUE(Action("miSave")->isEnabled());
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("[office]")))
        << w->windowTitle().toStdString();
    EXPECT_EQ(w->currentFile().CurrentName, "office");
    EXPECT_EQ(panel().cbDBIDs->currentText(), QStringLiteral("office"));
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    EXPECT_EQ(Control<QLineEdit>(in(), "edNodesIn")->text(), QStringLiteral("2"));

    // Saved over version 2, which was stored when it was opened: no question.
    prompts.answer(Ok);
    UserClick(panel().btSaveID);
    EXPECT_EQ(LastMessage().text, q("Настройки с идентификатором \"office\" сохранены успешно."));
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(Stored("office"), kFirst);

    // Opened again, then another administrator stores: the save asks.
    ClickVersion(2);
    UserClick(Button("btHistoryOpen"));
    Store("office", Replaced(kFirst, "Nodes=2\r\n", "Nodes=4\r\n"));
    prompts.answer(No);
    prompts.asked.clear();
    UserClick(panel().btSaveID);
    ASSERT_EQ(MessageTexts().size(), 1);
    EXPECT_EQ(MessageTexts()[0],
              q("Настройки «office» в БД изменены после загрузки. Перезаписать?"));
    EXPECT_EQ(VersionCount(), 4);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

// Opening asks about unsaved changes first, as a load does; "Нет" keeps them.
TEST_F(HistoryWindow, OpeningAVersionOverUnsavedChangesAsksFirst) {
    StartWithTwoVersions();
    UserClick(panel().btLoadID);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    OpenHistory();
    ClickVersion(1);
    prompts.answer(No);
    prompts.asked.clear();
    UserClick(Button("btHistoryOpen"));
    ASSERT_EQ(MessageTexts().size(), 1);
    EXPECT_TRUE(
        MessageTexts()[0].endsWith(q("Были произведены изменения! Они будут утеряны при "
                                     "загрузке новых настроек. Продолжить?")));
    EXPECT_EQ(Control<QLineEdit>(in(), "edNodesIn")->text(), QStringLiteral("15"));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Restore asks, naming the version and the office; "Да" stores the
// version's text as a new version with the comment, and the window's
// configuration stays as it is.
TEST_F(HistoryWindow, RestoreAsksThenStoresTheVersionAsANewOne) {
    StartWithTwoVersions();
    OpenHistory();
    ClickVersion(1);
    const QString question =
        q("Восстановить версию 1 настроек «office»?\r\n\r\nЕё текст будет сохранён в БД как новая "
          "версия; настройки в окне не изменятся.");

    prompts.answer(No);
    UserClick(Button("btHistoryRestore"));
    EXPECT_EQ(LastMessage().text, question);
    EXPECT_EQ(LastMessage().buttons, unsigned(Yes | No));
    EXPECT_EQ(VersionCount(), 2);

    Focus(Comment());
    UserType("back to 1");
    ClickVersion(1);
    prompts.answer(Yes);
    prompts.answer(Ok);
    prompts.asked.clear();
    UserClick(Button("btHistoryRestore"));
    EXPECT_EQ(MessageTexts(), (QStringList{question, q("Версия 1 настроек «office» сохранена как "
                                                       "версия 3.")}));
    EXPECT_EQ(Stored("office"), kFirst);
    EXPECT_EQ(VersionColumn(3, "MESSAGE"), "back to 1");
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(Comment()->text(), QString());
    EXPECT_FALSE(w->Modified());

    // The text stored now already is version 1's: nothing more is made.
    ClickVersion(1);
    prompts.answer(Yes);
    prompts.answer(Ok);
    UserClick(Button("btHistoryRestore"));
    EXPECT_EQ(LastMessage().text,
              q("Настройки «office» в БД уже совпадают с версией 1: новая версия не создана."));
    EXPECT_EQ(VersionCount(), 3);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A store by somebody else after the list was read: the restore says so,
// names the version stored meanwhile, stores nothing, and lists it.
TEST_F(HistoryWindow, RestoreIsRefusedWhenAnotherStoreCameAfterTheList) {
    StartWithTwoVersions();
    OpenHistory();
    const std::string theirs = Replaced(kFirst, "Nodes=2\r\n", "Nodes=4\r\n");
    Store("office", theirs);
    ClickVersion(1);
    prompts.answer(Yes);
    prompts.answer(Ok);
    UserClick(Button("btHistoryRestore"));
    EXPECT_EQ(LastMessage().icon, PromptIcon::Warning);
    EXPECT_EQ(LastMessage().text,
              q("После того как список версий был прочитан, настройки «office» были сохранены "
                "снова (версия 3). Ничего не сохранено: проверьте список и повторите."));
    EXPECT_EQ(Stored("office"), theirs);
    EXPECT_EQ(VersionCount(), 3);
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(prompts.unscripted, 0);
}

// A deletion is listed without a text: it can be neither compared, opened
// nor restored; the versions before it still can.
TEST_F(HistoryWindow, ADeletionIsListedButOffersNoText) {
    StartWithTwoVersions();
    Others("DELETE FROM TB_OFFICE_DATA WHERE PKEY = 'office'");
    OpenHistory();
    EXPECT_EQ(Numbers(), (std::vector<QString>{q("3"), q("2"), q("1")}));
    EXPECT_EQ(Rows()[0][1], q("(настройки удалены)"));
    ClickVersion(3);
    for (const char* name : {"btHistoryCompare", "btHistoryOpen", "btHistoryRestore"})
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    ClickVersion(1);
    for (const char* name : {"btHistoryCompare", "btHistoryOpen", "btHistoryRestore"})
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    // Restored, the office is back.
    prompts.answer(Yes);
    prompts.answer(Ok);
    UserClick(Button("btHistoryRestore"));
    EXPECT_EQ(LastMessage().text, q("Версия 1 настроек «office» сохранена как версия 4."));
    EXPECT_EQ(Stored("office"), kFirst);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A version whose text no longer matches what was recorded when it was
// stored is neither compared, opened nor restored: each says the database
// is damaged, and nothing changes.
struct DamagedUse {
    const char* button;
    std::vector<PromptButton> answers;  ///< the restore's question first
    const char* start;                  ///< how the error message begins
};

class HistoryDamaged : public HistoryWindow, public ::testing::WithParamInterface<DamagedUse> {};

TEST_P(HistoryDamaged, ADamagedVersionIsRefused) {
    StartWithTwoVersions();
    UserClick(panel().btLoadID);
    std::string altered = kFirst;
    altered[altered.size() / 2] ^= 0x01;
    Others("UPDATE TB_OFFICE_VERSIONS SET TEXTDATA = ? WHERE PKEY = 'office' AND VERSIONNO = 1",
           {Arg::blob(altered)});
    OpenHistory();
    ClickVersion(1);
    for (PromptButton b : GetParam().answers) prompts.answer(b);
    prompts.answer(Ok);
    UserClick(Button(GetParam().button));
    const MessageRequest& m = LastMessage();
    EXPECT_EQ(m.icon, PromptIcon::Error);
    EXPECT_TRUE(m.text.startsWith(q(GetParam().start))) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(q("БД повреждена"))) << m.text.toStdString();
    EXPECT_FALSE(Control<ComparePanel>("dockCompare")->isVisible());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->GetConfigText(), kSecond);
    EXPECT_EQ(VersionCount(), 2);
    EXPECT_EQ(Stored("office"), kSecond);
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HistoryDamaged,
    testing::Values(DamagedUse{"btHistoryCompare", {}, "Ошибка при чтении версии настроек:"},
                    DamagedUse{"btHistoryOpen", {}, "Ошибка при чтении версии настроек:"},
                    DamagedUse{
                        "btHistoryRestore", {Yes}, "Ошибка при восстановлении версии настроек:"}),
    [](const testing::TestParamInfo<DamagedUse>& i) {
        return std::string(i.param.button).substr(9);
    });

}  // namespace
}  // namespace ats::gui::test
