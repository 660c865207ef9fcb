#pragma once

#include <QDialog>

#include "db/update_run.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace ats::gui {

class Prompts;

/// The update wizard: brings the settings database from one release to
/// another with the carried scripts, showing the releases and statements as
/// two progress bars and the latest failure in a log, and asking at every
/// failed statement whether to go on. The run starts once, 500 ms after the
/// window is shown; the window cannot be closed until the run has ended, and
/// then `btOK` closes it with Accepted (no statement failed) or Rejected.
class TfrmDBUpdateWizard : public QDialog, public db::UpdateObserver {
public:
    static constexpr int kClientWidth = 393;
    static constexpr int kTopHeight = 84;
    static constexpr int kButtonsHeight = 34;
    static constexpr int kLogHeight = 250;
    static constexpr int kStartDelayMs = 500;

    /// Keeps the session for the run; `prompts` asks the failure questions.
    /// Placed relative to the active window at the time of creation.
    TfrmDBUpdateWizard(db::DbSession& session, Prompts& prompts, int from, int to,
                       QWidget* parent = nullptr);

    void SetVerFrom(int n);
    void SetVerTo(int n);
    /// Also shows "Обновление до версии n ..." in `lResult`.
    void SetVerCur(int n);
    void SetSqlCount(int n);
    /// Repaints at once: the run keeps the event loop busy.
    void SetSqlPos(int n);
    /// Uncovers the log below the buttons.
    void ShowLog();

    /// True once the run has ended.
    bool Finished() const { return finished_; }

    // db::UpdateObserver
    void setVerCur(int release) override { SetVerCur(release); }
    void setSqlCount(int count) override { SetSqlCount(count); }
    void setSqlPos(int position) override { SetSqlPos(position); }
    void clearFailure() override;
    void showFailure(const std::string& error, const std::string& statement) override;
    bool continueAfterFailure(const std::string& error) override;
    /// Off the GUI thread behind the busy box (RunDbCall); once a step was
    /// abandoned, no later one touches the session.
    void runStep(const std::function<void()>& step) override;

    /// True when a step was abandoned: the session belongs to it now.
    bool Abandoned() const { return abandoned_; }

    QFrame* pTop;
    QLabel* lVerFrom;
    QLabel* lVerTo;
    QLabel* lVerCur;
    QProgressBar* pbVer;
    QProgressBar* pbSQL;
    QFrame* pSep1;
    QFrame* pButtons;
    QLabel* lResult;
    QPushButton* btOK;
    QFrame* pLog;
    QPlainTextEdit* mLog;
    QTimer* tmrStart;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    void tmrStartTimer();
    void btOKClick();

    db::DbSession& session_;
    Prompts& prompts_;
    int from_;
    int to_;
    bool started_ = false;
    bool finished_ = false;
    bool success_ = false;
    bool abandoned_ = false;
};

/// Creates the wizard over the session for the update from `from` to `to`,
/// shows it modally and frees it; true when it closed with OK (the run had
/// no failed statement). Throws DbCallAbandoned, once the wizard is closed,
/// when the server never ended a step: the caller gives up the session.
bool RunDbUpdateWizard(db::DbSession& session, Prompts& prompts, int from, int to,
                       QWidget* parent = nullptr);

}  // namespace ats::gui
