#pragma once

#include "ui/common/form_dialog.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class TCacheConnection;

// The dialog that creates a database with an optional default character set and collation (from
// server 4.1.0 on). The sets follow the default entry, utf8mb4 first, the others by name; the
// collations are those of the chosen set, its default one chosen. OK runs the statement; a server
// error is shown and the dialog stays open with the name. GUI thread only.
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
    QLabel* labCollation;
    QComboBox* cbxCollation;

private:
    void butOkClick();
    // Fills the collations of the chosen character set.
    void charsetChanged();

    TCacheConnection& m_session;
    QString m_resultName;
    // The collation names behind the entries of cbxCollation (an entry may carry a mark).
    QStringList m_collationNames;
};
