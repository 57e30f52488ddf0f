#pragma once

#include "schema/form_query_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class TGrantsDatabase;
class TGrantsDatabaseList;
class TGrantsRoutine;
class TGrantsRoutineList;
class TGrantsTable;
class TGrantsTableList;
class TPrivilegeList;

// The grant dialogs of the database, table and routine levels: one account's privileges on one
// object, built by the account's grant list. A new grant starts with no privilege checked; OK
// needs the object named and, for a new grant, a privilege checked. In alter mode the object is
// fixed. GUI thread only.
class TFormGrantsObject : public TFormQueryDialog {
    Q_OBJECT
public:
    QLabel* labDatabase;
    QComboBox* cbxDatabase;
    QTabWidget* pcMain;
    QWidget* tshPrivileges;
    TPrivilegeList* privileges;

protected:
    // `group` names the dialog's translation section.
    TFormGrantsObject(const char* group, TMode mode, TCacheConnection& session, QWidget* parent);
    // Puts `label` and `box` under the database row; translated with the others.
    void addObjectRow(QLabel* label, QComboBox* box);
    // Translates the captions of the rows and the tab; call after the rows were added.
    void translate();
    // The session's database names for cbxDatabase.
    QStringList databaseNames() const;

    const char* m_group;
    QWidget* m_rows;
};

// Database level. "name is a pattern" (chkPattern) writes the name as typed, so that "_" and "%"
// match any character and any text; unchecked, they stand for themselves.
class TFormGrantsDatabase : public TFormGrantsObject {
    Q_OBJECT
public:
    // `grant` is null in create mode; the list and grant outlive the dialog.
    TFormGrantsDatabase(TMode mode, TGrantsDatabaseList& grants, TGrantsDatabase* grant,
                        QWidget* parent = nullptr);
    QString BuildSQL() override;
    void UpdateControls() override;

    QCheckBox* chkPattern;

private:
    TGrantsDatabaseList& m_grants;
    TGrantsDatabase* m_grant;
};

class TFormGrantsTable : public TFormGrantsObject {
    Q_OBJECT
public:
    TFormGrantsTable(TMode mode, TGrantsTableList& grants, TGrantsTable* grant,
                     QWidget* parent = nullptr);
    QString BuildSQL() override;
    void UpdateControls() override;
    // Lists the tables of the database named in cbxDatabase (none when there is no such
    // database).
    void FillTables();

    QLabel* labTable;
    QComboBox* cbxTable;

private:
    TGrantsTableList& m_grants;
    TGrantsTable* m_grant;
};

// Routine level: pick lists of the databases that have routines and their routines, shown as
// "func - name" or "proc - name".
class TFormGrantsRoutine : public TFormGrantsObject {
    Q_OBJECT
public:
    TFormGrantsRoutine(TMode mode, TGrantsRoutineList& grants, TGrantsRoutine* grant,
                       QWidget* parent = nullptr);
    QString BuildSQL() override;
    void UpdateControls() override;
    void FillRoutines();

    QLabel* labRoutine;
    QComboBox* cbxRoutine;

private:
    TGrantsRoutineList& m_grants;
    TGrantsRoutine* m_grant;
};
