#pragma once

#include "schema/form_dialog.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class TCacheConnection;

// The dialog that creates a database with an optional default character set (from server 4.1.0
// on). OK runs the statement; a server error is shown and the dialog stays open with the name.
// GUI thread only.
class TFormEditDatabase : public TFormDialog {
    Q_OBJECT
public:
    // `session` outlives the dialog.
    explicit TFormEditDatabase(TCacheConnection& session, QWidget* parent = nullptr);

    void UpdateControls() override;
    // The name entered when OK was last pressed.
    QString ResultName() const { return m_resultName; }

    QLabel* labName;
    QLineEdit* edDatabase;
    QLabel* labCharset;
    QComboBox* cbxCharset;

private:
    void butOkClick();

    TCacheConnection& m_session;
    QString m_resultName;
};
