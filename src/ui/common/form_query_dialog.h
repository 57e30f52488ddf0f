#pragma once

#include "core/cache/drop_create_edit.h"
#include "ui/common/form_dialog.h"
#include "ui/common/job_runner.h"

#include <QString>
#include <functional>
#include <memory>
#include <string_view>

class QPushButton;
class QStackedWidget;
class TBusyStrip;
class TCacheConnection;
class TListenerDeliveryScope;
struct TQueryLogItem;
class TFrameSQLEditor;

// A dialog that turns its entries into SQL and closes only when the server accepted all of it.
// Two pages: Dialog (the derived dialog's form) and SQL (the statement text). The switch button
// shows the statement BuildSQL makes for the current entries, where the user may edit it; OK
// runs what the SQL page holds when it is shown (hand edits count), else a fresh BuildSQL.
//
// OK's statements run on a worker: the dialog stays responsive, its entries and OK are disabled,
// the busy strip shows the statement, its time and what the server says it waits for, and Stop
// (or Cancel, or closing the window) sends "kill query". A stopped run is reported as stopped and
// the dialog stays open with its entries. GUI thread only.
class TFormQueryDialog : public TFormDialog {
    Q_OBJECT
public:
    // `session` outlives the dialog.
    TFormQueryDialog(TMode mode, TCacheConnection& session, QWidget* parent = nullptr);
    // A run still under way is stopped ("kill query") and waited for.
    ~TFormQueryDialog() override;

    TCacheConnection& Session() const { return m_session; }

    // The statement text for the current entries; empty here.
    virtual QString BuildSQL() { return {}; }
    // The drop and the restore of an edit whose statement text drops the old object before it
    // creates the replacement (see RunDropCreateEdit); empty here and for an edit that replaces
    // in place.
    virtual TDropCreateEdit DropCreateEdit() { return {}; }
    // Also sets the switch's caption for the page shown; while the SQL page is shown, OK stays
    // enabled.
    void UpdateControls() override;

    bool IsSQLPageShown() const;
    // The text that OK runs while the SQL page is shown.
    QString SQLText() const;

    // Starts the statement text (see the class comment) with stop at the first failed statement.
    // A failure is shown and the dialog stays open with the entries and the text; when every
    // statement succeeded the dialog is accepted. A text that drops the old object first
    // (DropCreateEdit) creates the old object again when the replacement fails and says so; when
    // even that fails, the message says the object is gone and the next OK only creates.
    void butOkClick();
    // Whether statements of OK run now.
    bool IsRunning() const;
    // While statements run: stops them (the dialog stays open); else closes the dialog.
    void reject() override;
    // Dialog page: puts BuildSQL on the SQL page and shows it; SQL page: back to the Dialog page.
    void butSwitchClick();

    QStackedWidget* nb;
    QWidget* pageDialog;
    QWidget* pageSQL;
    TFrameSQLEditor* editor;
    QPushButton* butSwitch;
    TBusyStrip* Busy;

protected:
    // Runs `work` with the session on a worker while the busy strip shows `statement` (masked of
    // passwords); the entries, OK and the switch are disabled meanwhile. `done` then gets, on the
    // GUI thread, the work's result and whether the user stopped the run. An exception of the
    // work is shown as an error. Nothing starts while a run is under way.
    template <class R>
    void RunOnSession(const QString& statement, std::function<R(TCacheConnection&)> work,
                      std::function<void(R, bool stopped)> done)
    {
        TJob job = MakeJob(
            [work = std::move(work), &session = m_session](TJobContext&) { return work(session); },
            [this, done = std::move(done)](R result) {
                const bool stopped = endRun();
                done(std::move(result), stopped);
            });
        startRun(statement, std::move(job));
    }
    // Shows that the run was stopped by the user; the dialog stays open.
    void ShowStopped();
    // OK's statements, on the worker: runs `sql` with stop at the first failure (a drop-then-create
    // `edit` as RunDropCreateEdit does) and returns what it did. A dialog that must prepare the
    // session first (and tidy it up afterwards) does so here.
    virtual TDropCreateResult RunStatements(TCacheConnection& session, std::string_view sql,
                                            const TDropCreateEdit& edit, bool oldDropped);
    // After RunStatements, on the GUI thread: shows what it has to say beyond the run's entry.
    virtual void RunEnded() {}

private:
    void startRun(const QString& statement, TJob job);
    // Shows how OK's run ended: accepts the dialog, or says what failed (or was stopped) and what
    // became of the old object of a drop-then-create edit.
    void runDone(const TDropCreateResult& run, bool stopped);
    // Ends the busy state; whether the user stopped the run.
    bool endRun();

    TCacheConnection& m_session;
    TJobRunner* m_runner = nullptr;
    // While a run uses the session on the worker, the session's listeners (the status line, the
    // Log view) belong to the GUI thread: their calls are posted there.
    std::unique_ptr<TListenerDeliveryScope> m_delivery;
    // An earlier OK dropped the old object and could not create it again.
    bool m_oldDropped = false;
};
