#pragma once

#include "ui/common/frame_base.h"

#include <functional>

class QTabWidget;
class TDatabasePanel;
class TCacheConnection;
class TCacheDatabase;
class TFrameDatabaseRoutines;
class TFrameDatabaseTables;
class TFrameDatabaseViews;

// The page of one database: the Tables, Views and Routines tabs (Views and Routines from server
// 5.0.2 on), each captioned with its count ("Tables: 3"). GUI thread only.
class TFrameDatabase : public TFrameBase {
    Q_OBJECT
public:
    // `showDatabase` reloads the browser after a tab reset cache lists.
    TFrameDatabase(TCacheConnection& session, std::function<void()> showDatabase,
                   QWidget* parent = nullptr);

    // Hands the database (owned by the schema cache; null for none) to the three tabs.
    void Bind(TCacheDatabase* database);
    TCacheDatabase* Database() const { return m_database; }
    // Loads the table and routine lists, sets the tab captions and fills the active tab.
    void ShowContents();
    void Translate();
    // Before the database's table list is freed: asks about the held changes of the Tables and
    // Views browsers (see TFrameTable::MayLeaveTable); false when one of them stays.
    bool LeaveTables();
    // The table browsers let go of their tables (nothing of the table list is kept).
    void ReleaseTables();
    // Before the cache frees the databases: lets go of the database and its tables, keeping the
    // lists' rows and focus for the same database found anew by the next Bind.
    void ReleaseDatabase();

    // Set while a worker reads the database's lists: the captions are not counted meanwhile.
    bool ListsBusy = false;

    QTabWidget* pcMain;
    QWidget* tshTables;
    QWidget* tshViews;
    QWidget* tshRoutines;
    TFrameDatabaseTables* frameTables;
    TFrameDatabaseViews* frameViews;
    TFrameDatabaseRoutines* frameRoutines;
    // The Backups tab, when the workspace provides one (see TDatabaseTools); follows Bind and
    // Translate.
    TDatabasePanel* frameBackups = nullptr;

private:
    void setCaptions();
    void fillActiveTab();

    TCacheConnection& m_session;
    TCacheDatabase* m_database = nullptr;
};
