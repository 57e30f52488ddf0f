#pragma once

#include "ui/common/form_query_dialog.h"

#include <QString>
#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class TFrameSQLEditor;
class TRoutine;
class TRoutines;
enum class TRoutineKind : uint8_t;

// The routine dialog: creates a stored procedure or function, or replaces one (drop and create
// in one script). The form gives the starting values; when the window is shown it puts the
// script on the SQL page, where the user works on it from then on. GUI thread only.
class TFormRoutine : public TFormQueryDialog {
    Q_OBJECT
public:
    // `routines` and `routine` (alter mode) belong to the schema cache and outlive the dialog;
    // `kind` says what a new routine is (alter mode takes the routine's own).
    TFormRoutine(TMode mode, TRoutines& routines, TRoutineKind kind, TRoutine* routine,
                 QWidget* parent = nullptr);

    QString BuildSQL() override;
    void UpdateControls() override;
    // Puts BuildSQL on the SQL page and shows it; done once, when the window is first shown.
    void ShowScript();

    QLineEdit* edName;
    QLineEdit* edParams;
    QComboBox* cbxReturns;
    QLineEdit* edTypeParams;
    TFrameSQLEditor* edBody;
    QGroupBox* rgSQLSecurity;
    QRadioButton* rbDefiner;
    QRadioButton* rbInvoker;
    QCheckBox* chkDeterministic;
    QLineEdit* edComment;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isFunction() const;

    TRoutines& m_routines;
    TRoutineKind m_kind;
    TRoutine* m_routine;
    bool m_scriptShown = false;
    // A function's old return type: its type word and what follows its argument list
    // ("unsigned", "CHARSET latin1 COLLATE ..."), kept while the type word stays.
    QString m_oldReturnsName;
    std::string m_oldReturnsAttributes;
};
