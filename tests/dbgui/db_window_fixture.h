#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>

#include "dbgui/db_panel.h"
#include "dbgui/db_update_wizard.h"
#include "fb_test_support.h"
#include "gui_fixture.h"
#include "support/required_release.h"

namespace ats::gui::test {

inline const QString kNotConnected = QString::fromUtf8("Не подключен к БД");
inline const QString kConnected = QString::fromUtf8("Подключен к БД");

/// The window with a settings database at hand: `dbPath` is a database file
/// in the temporary folder (created by the test when it needs one).
class DbWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ats::test::PrepareEmbeddedFirebird();
        dbPath = (dir->path() / "office.fdb").string();
    }

    /// Creates the database file at `dbPath` brought to `release`, detached.
    void MakeDatabase(int release) { ats::test::CreateDatabaseAtRelease(dbPath, release); }

    /// Runs `sql` over an attachment of its own, as another program would.
    std::string Others(const std::string& sql, const std::vector<ats::test::Arg>& args = {}) {
        auto db =
            db::Database::attach(dbPath, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
        return ats::test::QueryRows(db, sql, args);
    }

    /// Stores a transit configuration's text under the identifier as another
    /// administrator or script would, over a connection of its own.
    void Store(const std::string& id, const std::string& text) {
        Others("SELECT * FROM SP_SETDATABYID(?, ?, ?)",
               {ats::test::Arg::str(id), ats::test::Arg::num(2), ats::test::Arg::blob(text)});
    }
    /// A column of the identifier's row, as another connection reads it.
    std::string Stored(const std::string& id, const char* column = "TEXTDATA") {
        return Others(std::string("SELECT ") + column + " FROM TB_OFFICE_DATA WHERE PKEY = ?",
                      {ats::test::Arg::str(id)});
    }

    /// Fills the connect fields as the user types them.
    void FillConnect(
        const QString& connectString,
        const QString& user = QString::fromStdString(ats::test::kEmbeddedUser),
        const QString& password = QString::fromStdString(ats::test::kEmbeddedPassword)) {
        // Pasted: typing would meet the box's completion from the history.
        panel().cbDBConnectString->setEditText(connectString);
        panel().edDBUser->clear();
        Type(panel().edDBUser, user);
        panel().edDBPass->clear();
        Type(panel().edDBPass, password);
    }

    /// A mouse click on a panel button (nothing happens when it is disabled).
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    /// Connects to `dbPath` through the panel; the database is at the
    /// required release, so no question comes.
    void ConnectThroughPanel() {
        FillConnect(QString::fromStdString(dbPath));
        Click(panel().btDBConnect);
        ASSERT_TRUE(w->IsDbConnected());
    }

    /// Types the identifier into the identifier box.
    void TypeId(const QString& id) {
        // A modal window that closed hands the activation back to the window,
        // which the offscreen platform does not do by itself.
        if (QApplication::activeWindow() != w.get()) {
            QApplication::setActiveWindow(w.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        }
        panel().cbDBIDs->setEditText(QString());
        Type(panel().cbDBIDs, id);
    }

    /// A database holding `text` under "office", loaded into the window and
    /// edited there (in1's Nodes gains a 5).
    void LoadAndEdit(const std::string& text) {
        MakeDatabase(ats::test::kRequiredRelease);
        Store("office", text);
        Start();
        ConnectThroughPanel();
        TypeId(QStringLiteral("office"));
        Click(panel().btLoadID);
        ASSERT_EQ(w->currentFile().CurrentName, "office");
        Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
        TypeId(QStringLiteral("office"));
        ASSERT_TRUE(w->Modified());
        prompts.asked.clear();
    }

    QStringList Ids() const {
        QStringList ids;
        for (int i = 0; i < panel().cbDBIDs->count(); ++i) ids << panel().cbDBIDs->itemText(i);
        return ids;
    }

    /// The messages asked so far, as their texts.
    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& a : prompts.asked)
            if (a.kind == ScriptedPrompts::Kind::Message) texts << a.message.text;
        return texts;
    }

    const MessageRequest& LastMessage() const {
        for (auto it = prompts.asked.rbegin(); it != prompts.asked.rend(); ++it)
            if (it->kind == ScriptedPrompts::Kind::Message) return it->message;
        static const MessageRequest none;
        ADD_FAILURE() << "no message was asked";
        return none;
    }

    std::string dbPath;
};

/// What a wizard looked like while the test drove it.
struct WizardSeen {
    bool seen = false;
    bool closeRefusedWhileRunning = false;
    bool okHiddenWhileRunning = false;
    QString from, to, result;
    QString releaseAtEnd;  ///< lVerCur once the run has ended
    int clientWidth = 0;
    int heightAtStart = 0;
    int heightAtEnd = 0;
    bool logVisibleAtEnd = false;
    QPoint posAtStart;
    QRect ownerAtStart;
};

/// Drives the update wizard when it opens: tries to close it before the run
/// (which must be refused), waits for the run to end and clicks its OK.
class WizardDriver : public QObject {
public:
    explicit WizardDriver(QWidget* owner) : owner_(owner) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(20);
    }

    WizardSeen seen;

private:
    void poll() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* wizard = dynamic_cast<TfrmDBUpdateWizard*>(top);
            if (wizard == nullptr || !wizard->isVisible()) continue;
            if (!seen.seen) {
                seen.seen = true;
                seen.from = wizard->lVerFrom->text();
                seen.to = wizard->lVerTo->text();
                seen.clientWidth = wizard->width();
                seen.heightAtStart = wizard->height();
                seen.posAtStart = wizard->pos();
                seen.ownerAtStart =
                    QRect(owner_->x(), owner_->y(), owner_->width(), owner_->height());
                seen.okHiddenWhileRunning = !wizard->btOK->isVisible();
                seen.closeRefusedWhileRunning = !wizard->close() && wizard->isVisible();
            }
            if (wizard->Finished() && wizard->btOK->isVisible()) {
                seen.result = wizard->lResult->text();
                seen.releaseAtEnd = wizard->lVerCur->text();
                seen.heightAtEnd = wizard->height();
                seen.logVisibleAtEnd =
                    wizard->pLog->isVisible() && wizard->pLog->geometry().top() < wizard->height();
                QTest::mouseClick(wizard->btOK, Qt::LeftButton);
            }
        }
    }

    QWidget* owner_;
    QTimer timer_;
};

}  // namespace ats::gui::test
