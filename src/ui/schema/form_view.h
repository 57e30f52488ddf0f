#pragma once

#include "core/db/mysql_error.h"
#include "ui/common/form_query_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TCacheTable;
class TCacheTables;
class TFrameSQLEditor;

// The view dialog: creates a view from a name, a definition (a select statement edited with
// colouring) and an optional check option, or changes a view's definition and check option
// (the name stays). GUI thread only.
class TFormView : public TFormQueryDialog {
    Q_OBJECT
public:
    // `tables` and `view` (alter mode) belong to the schema cache and outlive the dialog.
    TFormView(TMode mode, TCacheTables& tables, TCacheTable* view, QWidget* parent = nullptr);

    QString BuildSQL() override;
    void UpdateControls() override;

    // The view's name as entered when the dialog was accepted.
    QString ResultName() const { return m_resultName; }

    QLabel* labName;
    QLineEdit* edName;
    QWidget* panSQL;
    TFrameSQLEditor* edDefinition;
    QCheckBox* chkCheckOption;
    QComboBox* cbxCheckOption;

protected:
    // Runs the statement with the view's database as the session's default, so that a
    // definition naming its tables without a database reads them there; the database chosen
    // before is chosen again afterwards (a session that had none keeps the view's). Worker.
    TDropCreateResult RunStatements(TCacheConnection& session, std::string_view sql,
                                    const TDropCreateEdit& edit, bool oldDropped) override;
    // Shows a failed return to the database chosen before.
    void RunEnded() override;

private:
    TCacheTables& m_tables;
    // Written by RunStatements on the worker, read by RunEnded after the run.
    TMySQLError m_switchBackError;
    TCacheTable* m_view;
    QString m_resultName;
};
