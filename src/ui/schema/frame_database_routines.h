#pragma once

#include "ui/schema/frame_database_list.h"

#include <QString>
#include <functional>

class QDialog;

class TRoutine;

// The Routines tab of a database: its stored procedures, then its functions, each group by name
// without regard to case; Create Procedure, Create Function, Alter (the routine dialog; also a
// double click), Drop and Refresh. GUI thread only.
class TFrameDatabaseRoutines : public TFrameDatabaseList {
    Q_OBJECT
public:
    enum Column { kColName, kColSecurity, kColDefiner, kColComment, kColKind, kColumns };

    explicit TFrameDatabaseRoutines(TCacheConnection& session, QWidget* parent = nullptr);

    void FillList(const QString& select = {}) override;
    void Translate() override;

    // The focused routine, or null.
    TRoutine* FocusedRoutine() const;

    QAction* actCreateProcedure;
    QAction* actCreateFunction;
    QAction* actAlter;
    // Runs a routine dialog modally; tests replace it to answer the dialog.
    std::function<int(QDialog& dialog)> RunDialog;

protected:
    void focusChanged() override;
    void actDropExecute() override;
    void actRefreshExecute() override;

private:
    // Runs the routine dialog (create: of kind 0 procedure, 1 function); on OK refreshes and
    // focuses the routine it names.
    void runRoutineDialog(bool alter, int kind);

    // The row (name, kind digit) the next FillList focuses (the routine a dialog made).
    QString m_selectAfterLoad;
    QString m_selectKindAfterLoad;
};
