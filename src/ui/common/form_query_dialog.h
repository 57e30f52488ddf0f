#pragma once

#include "ui/common/form_dialog.h"

#include <QString>

class QPushButton;
class QStackedWidget;
class TCacheConnection;
class TFrameSQLEditor;

// A dialog that turns its entries into SQL and closes only when the server accepted all of it.
// Two pages: Dialog (the derived dialog's form) and SQL (the statement text). The switch button
// shows the statement BuildSQL makes for the current entries, where the user may edit it; OK
// runs what the SQL page holds when it is shown (hand edits count), else a fresh BuildSQL.
// GUI thread only.
class TFormQueryDialog : public TFormDialog {
    Q_OBJECT
public:
    // `session` outlives the dialog.
    TFormQueryDialog(TMode mode, TCacheConnection& session, QWidget* parent = nullptr);

    TCacheConnection& Session() const { return m_session; }

    // The statement text for the current entries; empty here.
    virtual QString BuildSQL() { return {}; }
    // Also sets the switch's caption for the page shown; while the SQL page is shown, OK stays
    // enabled.
    void UpdateControls() override;

    bool IsSQLPageShown() const;
    // The text that OK runs while the SQL page is shown.
    QString SQLText() const;

    // Runs the statement text (see the class comment) with stop at the first failed statement.
    // A failure is shown and the dialog stays open with the entries and the text; when every
    // statement succeeded the dialog is accepted.
    void butOkClick();
    // Dialog page: puts BuildSQL on the SQL page and shows it; SQL page: back to the Dialog page.
    void butSwitchClick();

    QStackedWidget* nb;
    QWidget* pageDialog;
    QWidget* pageSQL;
    TFrameSQLEditor* editor;
    QPushButton* butSwitch;

private:
    TCacheConnection& m_session;
};
