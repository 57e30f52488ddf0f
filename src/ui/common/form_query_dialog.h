#pragma once

#include "core/cache/drop_create_edit.h"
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

    // Runs the statement text (see the class comment) with stop at the first failed statement.
    // A failure is shown and the dialog stays open with the entries and the text; when every
    // statement succeeded the dialog is accepted. A text that drops the old object first
    // (DropCreateEdit) creates the old object again when the replacement fails and says so; when
    // even that fails, the message says the object is gone and the next OK only creates.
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
    // An earlier OK dropped the old object and could not create it again.
    bool m_oldDropped = false;
};
