#pragma once

#include "ui/common/workspace_view.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class TCacheConnection;
class TCacheDatabase;
class TExplainCommands;
class TFormSQLExecute;
class TFrameSQLFiles;
class TFrameSQLFunctions;
class TFrameSQLObjects;
class TFrameSQLPanel;
class TFrameSQLUsers;
class TFrameSQLVariables;
class TFrameSQLHistory;
class TFrameSQLSheet;
class TSessionFile;
class TSqlRun;
struct TRunSummary;

// The closing report of an "Execute from file" run of `path` by `form`, one item a line: the
// statements run, the failed ones, the first failure with its line in the file and its error,
// the elapsed time (and first, when the user stopped the run, that he did).
QString FileRunSummary(const TFormSQLExecute& form, const QString& path);

// The SQL view of a workspace: script tabs with editor, result grid and message line; runs the
// active tab's text on a thread of its own (the window stays responsive; Stop interrupts the
// running statement); runs script files with a progress window; keeps the open scripts in the
// workspace's session file; a left panel with the side panels. GUI thread only.
class TFrameSQL : public TWorkspaceView {
    Q_OBJECT
public:
    // Restores the scripts of `sessionFile` (may be null) and reads the panel settings.
    // `session` and the session file outlive the view.
    TFrameSQL(TCacheConnection& session, TSessionFile* sessionFile, QWidget* parent = nullptr);
    // Stops a run, hands the scripts to the session file and writes the panel settings.
    ~TFrameSQL() override;

    // Refills the database list (from the cache alone while a run is active).
    void RefreshView() override;
    void Translate() override;
    // The file name (without folder) of the current tab; empty for an untitled tab or none.
    QString DocumentName() const override;

    // Opens `textOrPath` in a tab: a file (ignored when it does not exist; an open tab of the
    // same path, compared without regard to case, is reused) or a text for a new "Untitled" tab.
    // Returns the tab, or null.
    TFrameSQLSheet* OpenScript(const QString& textOrPath, bool isFile, bool activate);
    // Inserts `text` into the active editor at the caret.
    void InsertText(const QString& text);
    // Saves the sheet (asking for a name when it has no path); true on success.
    bool SaveSheet(TFrameSQLSheet* sheet);
    // Closes the sheet, asking "messages.close_sql_file" when its non-blank text is changed or
    // belongs to no file; false when the user cancelled (or the save failed).
    bool CloseSheet(TFrameSQLSheet* sheet);
    // The session file's scripts from the tabs: each tab with non-blank text, a tab with a file
    // by its path, another by its text without blanks at the ends; the current tab active.
    void SaveScripts();
    // Opens a tab per script of the session file (a file script from its file), the active one
    // on top; an empty "Untitled" tab when none opened.
    void RestoreScripts();

    int SheetCount() const;
    TFrameSQLSheet* Sheet(int index) const;
    TFrameSQLSheet* ActiveSheet() const;
    // Whether statements of this view run now (the session belongs to the run's thread), or a side
    // panel reads through the session on a thread of its own.
    bool IsRunning() const;
    // Hosts `panel`, made on a tab page of pcTop or rzBottomPanel: its pasted text goes to
    // InsertText, it is translated with the view and hears when the session is busy; a panel on
    // pcTop is refreshed whenever its tab or the view is shown.
    void AddSidePanel(TFrameSQLPanel* panel);
    // The database chosen in the list, or null.
    TCacheDatabase* CurrentDatabase() const { return m_currentDatabase; }

    QToolBar* tbMain;
    QLabel* labUseDatabase;
    QComboBox* cbxDatabases;
    QTabWidget* pcMain;
    QSplitter* rzMain;
    QWidget* rzLeftPanel;
    QSplitter* rzLeftSplit;
    QTabWidget* pcTop;
    QTabWidget* rzBottomPanel;
    QWidget* tshObjects;
    QWidget* tshUsers;
    QWidget* tshVariables;
    QWidget* tshFiles;
    QWidget* tshFunctions;
    TFrameSQLFiles* Files;
    TFrameSQLObjects* Objects;
    TFrameSQLUsers* Users;
    TFrameSQLVariables* Variables;
    TFrameSQLFunctions* Functions;
    // The statements run from the editor, a tab beside Files.
    QWidget* tshHistory;
    TFrameSQLHistory* History;
    QMenu* popEditor;
    QMenu* popResult;
    QMenu* popPage;

    QAction* actNew;
    QAction* actOpen;
    QAction* actSave;
    QAction* actSaveall;
    QAction* actClose;
    QAction* actExecute;
    QAction* actExecuteCurrent;
    QAction* actExecFile;
    QAction* actStop;
    QAction* actCopyPage;
    QAction* actTextResult;
    // Export of the statement at the caret (or the selection), run again straight into a file;
    // import of a CSV or TSV file into a table of the current database.
    QAction* actExportResult;
    QAction* actImportFile;
    // Checked: every tab shows its result below its editor (setting "sql.result_below").
    QAction* actResultBelow;
    // Explain and Explain Analyze of the statement at the caret (actExplain, actExplainAnalyze).
    TExplainCommands* Explain = nullptr;

signals:
    // A run started or ended: while it runs, nothing else may use the session.
    void runningChanged(bool running);

private:
    void createActions();
    void createLayout();
    void createMenus();
    // Builds the Objects, Users, Variables and Functions panels (frame_sql_panels.cpp).
    void createSidePanels();
    // Refreshes the panel of pcTop's current tab.
    void refreshTopPanel();
    void readPanelSettings();
    void writePanelSettings();
    void renumberTabs();
    // Puts the unsaved-changes marker on the sheet's tab while its editor is marked modified.
    void showModified(TFrameSQLSheet* sheet);
    void updateActions();
    void tabShown(int index);
    // Emits documentChanged when the current tab's file name differs from the one last told.
    void announceDocument();
    void fillDatabases();
    void chooseDatabase(int index);

    // Runs the selection, else the whole text (`current` false), or the statement at the caret.
    void execute(bool current);
    // Sets each action's tool tip to its hint followed by all its shortcuts, and shows an
    // action's further shortcuts in its menu item too.
    void showShortcuts();
    void executeFile();
    void stop();
    void textResult();
    void exportResult();
    void importFile();
    void copyPage();
    void saveAll();
    void setRunning(bool running);
    void showRunClock();
    void runFinished(const TRunSummary& summary);
    bool editorKey(QKeyEvent* event);

    TCacheConnection& m_session;
    TSessionFile* m_sessionFile;
    TSqlRun* m_run;
    // The sheet whose text runs now; null when none or when it was closed during the run.
    QPointer<TFrameSQLSheet> m_runningSheet;
    QElapsedTimer m_clock;
    QTimer* m_clockTimer;
    bool m_running = false;
    QString m_announcedDocument;
    TCacheDatabase* m_currentDatabase = nullptr;
    int m_leftWidth = 273;
    int m_bottomHeight = 292;
    bool m_leftVisible = true;
    bool m_bottomVisible = true;
    std::vector<TFrameSQLPanel*> m_sidePanels;
};
