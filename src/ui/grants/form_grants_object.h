#pragma once

#include "ui/common/engine_run.h"
#include "ui/common/form_query_dialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
class TJobRunner;
class TPrivilegeList;

// The name of a server object for a pick list; Database and IsFunction only where the list
// needs them. Missing: the object of a grant that the server no longer has.
struct TObjectName {
    std::string Database;
    std::string Name;
    bool IsFunction = false;
    bool Missing = false;
};
using TObjectNames = std::vector<TObjectName>;

// The grant dialogs of the database, table and routine levels: one account's privileges on one
// object, built by the account's grant list. A new grant starts with no privilege checked; OK
// needs the object named and, for a new grant, a privilege checked, on either page: the SQL page
// offers OK only for a form the Dialog page accepts, and shows no statement for another. In alter
// mode the object is fixed.
//
// The boxes where a name is typed keep exactly what the user typed or picked: their completion
// offers the names that start with the typed text in a popup and never fills one in, and a name
// typed whole stays that name even where longer names start with it. Every pick list is sorted
// by name, letters of either case together.
//
// The pick lists are read on a worker thread, on a server session of the dialog's own (opened by
// the first read with the parameters of the workspace's session, which stays with the GUI
// thread): the dialog shows at once, and while a box's list is read or waits, the box is
// disabled and shows that it is loading, and OK stays disabled. Only names cross to the GUI
// thread. A failed read is shown as an error and leaves its box empty. Closing the dialog waits
// for a read under way. GUI thread only.
class TFormGrantsObject : public TFormQueryDialog {
    Q_OBJECT
public:
    ~TFormGrantsObject() override;

    // Whether a pick list is read or waits.
    bool IsLoading() const;
    // Whether OK runs: no list is read or waits and the form names a grant to make.
    bool IsComplete() const;
    // OK follows IsComplete on both pages.
    void UpdateControls() override;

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
    // Whether the entries name a grant to make (the lists aside).
    virtual bool formComplete() const { return false; }
    // Makes `box` a box where a name is typed or picked (see the class comment).
    static void makeNameBox(QComboBox* box);
    // `names` in the order of the pick lists: by database, then name, then kind.
    static void sortNames(TObjectNames& names);
    // Translates the captions of the rows and the tab; call after the rows were added.
    void translate();
    // Reads the list of `box` with `read` on the worker (on the dialog's session), then hands
    // the names to `fill` on the GUI thread. A read asked for `box` while an older one waits
    // replaces it; the result of a read that a newer one of `box` replaced is dropped. `read`
    // must not touch the dialog.
    using TListRead = std::function<TObjectNames(TCacheConnection& session)>;
    void loadList(QComboBox* box, TListRead read, std::function<void(TObjectNames)> fill);
    // Forgets the read of `box` that runs or waits: its result is dropped.
    void dropList(QComboBox* box);
    // Reads the server's database names for cbxDatabase, then sets them as its items keeping
    // its text.
    void loadDatabases();
    // Sets `names`, sorted, as the items of the editable `box`, keeping the text shown.
    static void setItemsKeepingText(QComboBox* box, const TObjectNames& names);

    const char* m_group;
    QWidget* m_rows;
    // The object boxes stay disabled after their lists arrived (alter mode).
    bool m_fixed = false;

private:
    // The dialog's session for the lists: used by one worker at a time, opened by the first.
    struct TListSource {
        TSessionRecipe Recipe;
        std::unique_ptr<TCacheConnection> Session;
    };
    // One box's list: the generation of its newest read and the read that waits.
    struct TListSlot {
        QComboBox* Box = nullptr;
        unsigned Generation = 0;
        bool Loading = false;
        TListRead Read;
        std::function<void(TObjectNames)> Fill;
    };
    TListSlot& slotOf(QComboBox* box);
    void setLoading(TListSlot& slot, bool loading);
    // Starts the first waiting read when none runs.
    void startNextList();
    // After the end of the read of generation `generation` of `box`.
    void endList(QComboBox* box, unsigned generation);

    std::shared_ptr<TListSource> m_source;
    TJobRunner* m_lists;
    std::vector<TListSlot> m_slots;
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

    QCheckBox* chkPattern;

protected:
    bool formComplete() const override;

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
    // Reads the tables of the database named in cbxDatabase (none when there is no such
    // database) and lists them, keeping the typed table name.
    void FillTables();

    QLabel* labTable;
    QComboBox* cbxTable;

protected:
    bool formComplete() const override;

private:
    TGrantsTableList& m_grants;
    TGrantsTable* m_grant;
};

// Routine level: pick lists of the databases that have routines and their routines, shown as
// "func - name" or "proc - name". In alter mode a routine that the server no longer has is
// listed all the same, marked missing, so that its grant can still be changed or revoked.
class TFormGrantsRoutine : public TFormGrantsObject {
    Q_OBJECT
public:
    TFormGrantsRoutine(TMode mode, TGrantsRoutineList& grants, TGrantsRoutine* grant,
                       QWidget* parent = nullptr);
    QString BuildSQL() override;
    // Lists the routines of the database picked in cbxDatabase.
    void FillRoutines();

    QLabel* labRoutine;
    QComboBox* cbxRoutine;

protected:
    bool formComplete() const override;

private:
    // Fills cbxDatabase from m_routines; in alter mode picks the grant's routine.
    void fillDatabases();

    TGrantsRoutineList& m_grants;
    TGrantsRoutine* m_grant;
    // Every routine of the server (and in alter mode the grant's, when missing), sorted by
    // sortNames.
    TObjectNames m_routines;
};
