// The SQL view (TFrameSQL): its actions, toolbar with the database list, layout, menus and
// panel settings, its translation, and which of its commands are available.

#include "ui/sql/frame_sql.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/shell/busy_cursor.h"
#include "core/shell/config.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/sql/frame_explain.h"
#include "ui/sql/frame_query_data.h"
#include "ui/sql/frame_sql_files.h"
#include "ui/sql/frame_sql_history.h"
#include "ui/sql/frame_sql_internal.h"
#include "ui/sql/frame_sql_panel.h"
#include "ui/sql/frame_sql_sheet.h"
#include "ui/sql/sql_run.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Upper limit for the rows the database list shows when it drops down; fillDatabases lowers it to
// the number of entries and never below one.
constexpr int kMaxDatabaseLines = 32;
// Milliseconds between two updates of the run clock, so ten a second.
constexpr int kClockMs = 100;

// Adds an empty page with a blank tab caption; Translate fills the caption in later. The page
// belongs to `tabs`, and the caller puts a panel on it.
QWidget* placeholderPage(QTabWidget* tabs, const char* name)
{
    auto* page = new QWidget(tabs);
    page->setObjectName(QString::fromLatin1(name));
    tabs->addTab(page, QString());
    return page;
}

} // namespace

// The order of the steps matters. The toolbar and the menus use the actions, the tab menu needs
// pcMain's tab bar, and the panel settings act on the splitters. Translate calls Explain without a
// null check, so Explain must exist before it. The scripts are restored before fillDatabases,
// which hands the current database to the editors of the tabs open at that time.
TFrameSQL::TFrameSQL(TCacheConnection& session, TSessionFile* sessionFile, QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
    , m_sessionFile(sessionFile)
{
    // Builds a name from the low 32 bits of the object's address as eight hex digits with leading
    // zeros, so views open side by side get different names. An object at 0x7f12a0b4c8 becomes
    // "Frame_12a0b4c8".
    setObjectName(
        QStringLiteral("Frame_%1")
            .arg(reinterpret_cast<quintptr>(this) & 0xffffffffu, 8, 16, QLatin1Char('0')));
    m_run = new TSqlRun(m_session, this);
    connect(m_run, &TSqlRun::runningChanged, this, &TFrameSQL::setRunning);
    // The timer is only prepared here, not started; each tick calls showRunClock.
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(kClockMs);
    connect(m_clockTimer, &QTimer::timeout, this, &TFrameSQL::showRunClock);

    createActions();
    createLayout();
    createMenus();
    // Explain reports its busy state through the same setRunning as a script run, so both take one
    // path to the state that updateActions reads.
    Explain = new TExplainCommands(*this, m_session, [this](bool busy) { setRunning(busy); });
    readPanelSettings();
    tshUsers->setVisible(m_session.CanReadUserTable());
    // Hiding the page alone would leave its tab in the bar, so the tab is hidden too.
    pcTop->setTabVisible(pcTop->indexOf(tshUsers), m_session.CanReadUserTable());
    RestoreScripts();
    fillDatabases();
    Translate();
    updateActions();
}

// The body still has the tabs, because child widgets are deleted only later by the base class
// destructor. SaveScripts depends on that, as it reads the text from the sheets.
TFrameSQL::~TFrameSQL()
{
    // A run still going is stopped and waited for before the tabs go.
    m_run->Detach();
    // Deleted here and not left to the parent, which deletes its children only after the members
    // of this class are gone, while the run is connected to setRunning.
    delete m_run;
    m_run = nullptr;
    SaveScripts();
    writePanelSettings();
}

// Creates the actions without captions, which Translate sets. Nothing is enabled or disabled here;
// updateActions does that from the number of tabs and the running state.
void TFrameSQL::createActions()
{
    // Adding the action to the view is what makes its shortcut work, and the context limits it to
    // times when the view or a widget inside it has the focus. It also puts the action in
    // actions(), the list showShortcuts walks through.
    auto make = [this](const char* name, QList<QKeySequence> keys) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            action->setShortcuts(keys);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            action->setShortcutVisibleInContextMenu(true);
        }
        addAction(action);
        return action;
    };
    actNew = make("actNew", {QKeySequence(Qt::CTRL | Qt::Key_N)});
    actOpen = make("actOpen", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    actSave = make("actSave", {QKeySequence(Qt::CTRL | Qt::Key_S)});
    actSaveall = make("actSaveall", {});
    actClose = make("actClose", {});
    actExecute = make("actExecute", {QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::Key_F9)});
    // Return is the key of the main block and Enter the one of the keypad; Qt tells them apart, so
    // both are listed.
    actExecuteCurrent = make("actExecuteCurrent", {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                                   QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actExecFile = make("actExecFile", {});
    // Escape does not block other uses of the key while nothing runs, because updateActions then
    // disables this action and editorKey skips disabled ones.
    actStop =
        make("actStop", {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Pause)});
    actCopyPage = make("actCopyPage", {QKeySequence(Qt::CTRL | Qt::Key_P)});
    actTextResult = make("actTextResult", {});
    actExportResult = make("actExportResult", {});
    actImportFile = make("actImportFile", {});
    actResultBelow = make("actResultBelow", {});
    actResultBelow->setCheckable(true);
    actNew->setIcon(ThemeIcon("document-new", "new"));
    actOpen->setIcon(ThemeIcon("document-open", "open"));
    actSave->setIcon(ThemeIcon("document-save", "save"));
    actSaveall->setIcon(ThemeIcon("document-save-all", "save"));
    actClose->setIcon(ThemeIcon("window-close", "delete"));
    actExecute->setIcon(ThemeIcon("media-playback-start", "run"));
    actExecuteCurrent->setIcon(ThemeIcon("media-skip-forward", "run"));
    actExecFile->setIcon(ThemeIcon("system-run", "run"));
    actStop->setIcon(ThemeIcon("process-stop", "stop"));
    actCopyPage->setIcon(ThemeIcon("edit-copy", "copy"));
    actTextResult->setIcon(ThemeIcon("text-x-generic", "edit"));
    actResultBelow->setIcon(ThemeIcon("view-split-top-bottom", "split"));

    connect(actNew, &QAction::triggered, this,
            [this] { RunGuarded([this] { OpenScript(QString(), false, true); }); });
    connect(actOpen, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            QFileDialog dialog(this);
            dialog.setObjectName(QStringLiteral("dlgOpenFile"));
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setDefaultSuffix(QStringLiteral("sql"));
            dialog.setNameFilter(QStringLiteral("*.sql (*.sql)"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                OpenScript(dialog.selectedFiles().constFirst(), true, true);
        });
    });
    connect(actSave, &QAction::triggered, this,
            [this] { RunGuarded([this] { SaveSheet(ActiveSheet()); }); });
    connect(actSaveall, &QAction::triggered, this, [this] { RunGuarded([this] { saveAll(); }); });
    connect(actClose, &QAction::triggered, this,
            [this] { RunGuarded([this] { CloseSheet(ActiveSheet()); }); });
    connect(actExecute, &QAction::triggered, this,
            [this] { RunGuarded([this] { execute(false); }); });
    connect(actExecuteCurrent, &QAction::triggered, this,
            [this] { RunGuarded([this] { execute(true); }); });
    connect(actExecFile, &QAction::triggered, this,
            [this] { RunGuarded([this] { executeFile(); }); });
    connect(actStop, &QAction::triggered, this, [this] { stop(); });
    // Listens to toggled and not to triggered, so a change made by setChecked arrives here as
    // well. When readPanelSettings sets the stored state there are no tabs yet, and the loop does
    // nothing.
    connect(actResultBelow, &QAction::toggled, this, [this](bool below) {
        for (int i = 0; i < SheetCount(); ++i)
            Sheet(i)->SetSplit(below);
    });
    connect(actCopyPage, &QAction::triggered, this, [this] { RunGuarded([this] { copyPage(); }); });
    connect(actTextResult, &QAction::triggered, this,
            [this] { RunGuarded([this] { textResult(); }); });
    connect(actExportResult, &QAction::triggered, this,
            [this] { RunGuarded([this] { exportResult(); }); });
    connect(actImportFile, &QAction::triggered, this,
            [this] { RunGuarded([this] { importFile(); }); });
}

// Builds the widgets from the outside in. Pages must exist before the panels placed on them, and
// both splitters need their panes in a fixed order because sizes are read and set by index.
void TFrameSQL::createLayout()
{
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    labUseDatabase = new QLabel(tbMain);
    labUseDatabase->setObjectName(QStringLiteral("labUseDatabase"));
    cbxDatabases = new QComboBox(tbMain);
    cbxDatabases->setObjectName(QStringLiteral("cbxDatabases"));
    cbxDatabases->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbxDatabases->setMinimumContentsLength(16);
    tbMain->addWidget(labUseDatabase);
    tbMain->addWidget(cbxDatabases);
    tbMain->addSeparator();
    for (QAction* action : {actNew, actOpen, actSave, actSaveall, actClose, actCopyPage})
        tbMain->addAction(action);
    tbMain->addSeparator();
    for (QAction* action : {actExecute, actExecuteCurrent, actStop, actExecFile, actTextResult})
        tbMain->addAction(action);
    tbMain->addSeparator();
    tbMain->addAction(actResultBelow);
    // Acts on the button and not on the action, whose own visibility and enabled state stay as
    // they are.
    if (QWidget* button = tbMain->widgetForAction(actSaveall))
        button->setVisible(false);
    // The activated signal comes only from a choice by the user. Refilling the list or setting its
    // index in fillDatabases therefore does not switch the database on the server.
    connect(cbxDatabases, &QComboBox::activated, this,
            [this](int index) { RunGuarded([this, index] { chooseDatabase(index); }); });

    rzMain = new QSplitter(Qt::Horizontal, this);
    rzMain->setObjectName(QStringLiteral("rzMain"));
    rzLeftPanel = new QWidget(rzMain);
    rzLeftPanel->setObjectName(QStringLiteral("rzLeftPanel"));
    auto* leftLayout = new QVBoxLayout(rzLeftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    rzLeftSplit = new QSplitter(Qt::Vertical, rzLeftPanel);
    rzLeftSplit->setObjectName(QStringLiteral("rzLeftSplit"));
    leftLayout->addWidget(rzLeftSplit);
    pcTop = new QTabWidget(rzLeftSplit);
    pcTop->setObjectName(QStringLiteral("pcTop"));
    tshObjects = placeholderPage(pcTop, "tshObjects");
    tshUsers = placeholderPage(pcTop, "tshUsers");
    tshVariables = placeholderPage(pcTop, "tshVariables");
    rzBottomPanel = new QTabWidget(rzLeftSplit);
    rzBottomPanel->setObjectName(QStringLiteral("rzBottomPanel"));
    tshFiles = placeholderPage(rzBottomPanel, "tshFiles");
    tshFunctions = placeholderPage(rzBottomPanel, "tshFunctions");
    Files = new TFrameSQLFiles(tshFiles);
    connect(Files, &TFrameSQLFiles::openFile, this, [this](const QString& path) {
        RunGuarded([this, path] { OpenScript(path, true, true); });
    });
    // Needs the Objects, Users, Variables and Functions pages made above. The members pcMain and
    // the popup menus have no value yet at this point, so the panels must not reach for them while
    // they are being built.
    createSidePanels();
    tshHistory = placeholderPage(rzBottomPanel, "tshHistory");
    History = new TFrameSQLHistory(m_session.Connection->params(), tshHistory);
    connect(History, &TFrameSQLHistory::pasteText, this, &TFrameSQL::InsertText);
    // Adding a widget the splitter already holds moves it to the end. The two calls thus fix pcTop
    // at index 0 and rzBottomPanel at index 1, which the code that reads and sets the heights
    // relies on.
    rzLeftSplit->addWidget(pcTop);
    rzLeftSplit->addWidget(rzBottomPanel);

    pcMain = new QTabWidget(rzMain);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setMovable(true);
    pcMain->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    rzMain->addWidget(rzLeftPanel);
    rzMain->addWidget(pcMain);
    // Extra width goes to the script tabs at index 1, so the left panel keeps its width when the
    // window grows.
    rzMain->setStretchFactor(1, 1);
    connect(pcMain, &QTabWidget::currentChanged, this, &TFrameSQL::tabShown);
    connect(pcMain->tabBar(), &QTabBar::tabMoved, this, [this] { renumberTabs(); });
    // Remembers the width as the user drags the handle. A hidden pane counts as size 0 in a
    // splitter, so without the visibility check the remembered width could be lost.
    connect(rzMain, &QSplitter::splitterMoved, this, [this] {
        if (rzLeftPanel->isVisible())
            m_leftWidth = rzMain->sizes().value(0, m_leftWidth);
    });
    // Same rule for the lower left pane, whose height is at index 1.
    connect(rzLeftSplit, &QSplitter::splitterMoved, this, [this] {
        if (rzBottomPanel->isVisible())
            m_bottomHeight = rzLeftSplit->sizes().value(1, m_bottomHeight);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbMain);
    layout->addWidget(rzMain, 1);
}

void TFrameSQL::createMenus()
{
    // The editor and result menus stay empty here and are filled each time they are about to show.
    // The tab menu holds fixed actions of the view and is filled once.
    popEditor = new QMenu(this);
    popEditor->setObjectName(QStringLiteral("popEditor"));
    popResult = new QMenu(this);
    popResult->setObjectName(QStringLiteral("popResult"));
    popPage = new QMenu(this);
    popPage->setObjectName(QStringLiteral("popPage"));
    popPage->addAction(actNew);
    popPage->addAction(actCopyPage);
    popPage->addAction(actClose);
    connect(pcMain->tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popPage->exec(pcMain->tabBar()->mapToGlobal(at)); });
    // The items follow the sheet on screen.
    connect(popEditor, &QMenu::aboutToShow, this, [this] {
        // Clearing deletes the separators, which belong to the menu, but not the commands, which
        // belong to the view or to a sheet. Without it every opening would add the items again.
        popEditor->clear();
        TFrameSQLSheet* sheet = ActiveSheet();
        popEditor->addAction(actExecute);
        popEditor->addAction(actExecuteCurrent);
        popEditor->addAction(actStop);
        // With no tab open the menu ends after the three run commands, since the rest comes from
        // the sheet.
        if (!sheet)
            return;
        popEditor->addAction(sheet->actGotoResult);
        popEditor->addSeparator();
        TFrameSQLEditor* editor = sheet->Editor;
        for (QAction* action :
             {editor->actCut, editor->actCopy, editor->actPaste, editor->actUndo, editor->actRedo})
            popEditor->addAction(action);
        popEditor->addSeparator();
        popEditor->addAction(editor->actSelectAll);
        popEditor->addSeparator();
        popEditor->addAction(actResultBelow);
    });
    // Built anew like the editor menu, because the grid commands belong to the active sheet and
    // differ from tab to tab. With no sheet only actExecute is offered.
    connect(popResult, &QMenu::aboutToShow, this, [this] {
        popResult->clear();
        TFrameSQLSheet* sheet = ActiveSheet();
        popResult->addAction(actExecute);
        if (!sheet)
            return;
        popResult->addAction(sheet->actGotoEditor);
        popResult->addSeparator();
        popResult->addAction(sheet->Grid->actApplyUpdates);
        popResult->addAction(sheet->Grid->actCancelUpdates);
        popResult->addAction(sheet->Grid->actSetNull);
        popResult->addAction(sheet->Grid->actEditBlob);
        popResult->addSeparator();
        popResult->addAction(actTextResult);
        popResult->addAction(actExportResult);
        popResult->addAction(actImportFile);
        popResult->addAction(actResultBelow);
    });
}

// Must run after createLayout. The defaults used for missing settings equal the initial values of
// the members in the header.
void TFrameSQL::readPanelSettings()
{
    m_leftVisible = ReadConfigBool("sql.left_panel.visible", true);
    m_leftWidth = ReadConfigInt("sql.left_panel.width", 273);
    m_bottomVisible = ReadConfigBool("sql.left_panel.bottom_panel.visible", true);
    m_bottomHeight = ReadConfigInt("sql.left_panel.bottom_panel.height", 292);
    actResultBelow->setChecked(ReadConfigBool("sql.result_below", false));
    rzLeftPanel->setVisible(m_leftVisible);
    rzBottomPanel->setVisible(m_bottomVisible);
    // The view may still be smaller than the stored size, so the other pane gets at least one
    // pixel. With a width of 100 and a stored 273, the difference of -173 becomes 1.
    rzMain->setSizes({m_leftWidth, qMax(1, width() - m_leftWidth)});
    rzLeftSplit->setSizes({qMax(1, height() - m_bottomHeight), m_bottomHeight});
}

// Writes the remembered sizes and not the present ones of the splitters, so a hidden panel keeps
// the size it had when last dragged.
void TFrameSQL::writePanelSettings()
{
    WriteConfigBool("sql.left_panel.visible", m_leftVisible);
    WriteConfigInt("sql.left_panel.width", m_leftWidth);
    WriteConfigBool("sql.left_panel.bottom_panel.visible", m_bottomVisible);
    WriteConfigInt("sql.left_panel.bottom_panel.height", m_bottomHeight);
    WriteConfigBool("sql.result_below", actResultBelow->isChecked());
}

void TFrameSQL::Translate()
{
    TranslateControls("frame_sql",
                      {actNew, actOpen, actSave, actSaveall, actClose, actExecute,
                       actExecuteCurrent, actExecFile, actStop, actCopyPage, actTextResult,
                       actExportResult, actImportFile, actResultBelow, labUseDatabase});
    Explain->Translate();
    // Has to follow the two translation calls above, because it appends the keys to the texts the
    // actions hold at that moment.
    showShortcuts();
    for (QWidget* page : {tshObjects, tshUsers, tshVariables})
        TranslateTab("frame_sql", pcTop, page);
    for (QWidget* page : {tshFiles, tshFunctions})
        TranslateTab("frame_sql", rzBottomPanel, page);
    Files->Translate();
    for (TFrameSQLPanel* panel : m_sidePanels)
        panel->Translate();
    TranslateTab("frame_sql_history", rzBottomPanel, tshHistory);
    History->Translate();
    for (int i = 0; i < SheetCount(); ++i) {
        TFrameSQLSheet* sheet = Sheet(i);
        // Only a tab without a file has a name that depends on the language; a tab with a path
        // keeps its name.
        if (sheet->Path.isEmpty())
            sheet->DisplayName = untitled();
        sheet->Translate();
    }
    renumberTabs();
}

// Derives every state anew from the number of tabs, m_running and whether the session is bound to
// a database, so it can be called at any time and in any order. Call it after each change to one
// of these.
void TFrameSQL::updateActions()
{
    const bool any = pcMain->count() > 0;
    pcMain->setVisible(any);
    actSave->setEnabled(any);
    actSaveall->setEnabled(any);
    actClose->setEnabled(any);
    actCopyPage->setEnabled(any);
    actTextResult->setEnabled(any);
    // Export needs a tab for its statement and an idle session. Import and running a file need
    // only the idle session, and the text report only a tab.
    actExportResult->setEnabled(any && !m_running);
    actImportFile->setEnabled(!m_running);
    actExecute->setEnabled(any && !m_running);
    actExecuteCurrent->setEnabled(any && !m_running);
    actExecFile->setEnabled(!m_running);
    actStop->setEnabled(m_running);
    const bool canChoose = !m_running && !m_session.IsDatabaseBound;
    cbxDatabases->setEnabled(canChoose);
    labUseDatabase->setEnabled(!m_session.IsDatabaseBound);
}

// Works on every action added to the view. It appends to the present tool tip and text, so a
// second call without fresh captions in between would add the keys twice.
void TFrameSQL::showShortcuts()
{
    for (QAction* action : actions()) {
        const QList<QKeySequence> keys = action->shortcuts();
        if (keys.isEmpty())
            continue;
        QStringList names;
        for (const QKeySequence& key : keys)
            names << key.toString(QKeySequence::NativeText);
        const QString joined = names.join(QStringLiteral(", "));
        // A hint "Run" with the keys Ctrl+E and F9 becomes "Run (Ctrl+E, F9)". The tool tip is
        // read before the text changes below, since an action without a tip of its own derives it
        // from the text.
        action->setToolTip(QStringLiteral("%1 (%2)").arg(action->toolTip(), joined));
        if (keys.size() > 1) {
            // A menu shows the text after a tab as the item's keys; buttons show the caption.
            const QString caption = action->text();
            action->setText(caption + QLatin1Char('\t') + joined);
            // Set explicitly because an action without an icon text derives it from the text,
            // which now contains the keys.
            action->setIconText(QString(caption).remove(QLatin1Char('&')));
        }
    }
}

// Returns true when the key was used up here. On false the key is left to the caller, as with
// Escape while nothing runs.
bool TFrameSQL::editorKey(QKeyEvent* event)
{
    // The editor takes plain keys (F9, Escape) before any shortcut sees them: its commands'
    // keys are matched here.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier,
                                               static_cast<Qt::Key>(event->key())));
    for (QAction* action : {actExecute, actExecuteCurrent, actStop}) {
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return true;
        }
    }
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    if (ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const int count = SheetCount();
        if (count > 1) {
            // Shift+Tab normally arrives as Backtab; testing Shift as well covers a Tab key that
            // still carries the modifier.
            const bool back =
                event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
            // Adding count - 1 steps back without going below zero. With three tabs, back from 0
            // gives (0 + 2) % 3 = 2, and forward from 2 gives (2 + 1) % 3 = 0.
            pcMain->setCurrentIndex((pcMain->currentIndex() + (back ? count - 1 : 1)) % count);
        }
        // Ctrl+Tab counts as handled even with a single tab, so the editor does not get it.
        return true;
    }
    return false;
}

void TFrameSQL::RefreshView()
{
    // The list comes first, so that m_currentDatabase has been looked up again before the panel is
    // refreshed.
    fillDatabases();
    refreshTopPanel();
}

// Rebuilds the list and keeps the choice by name. The name has to be read before the list is
// cleared.
void TFrameSQL::fillDatabases()
{
    TCacheDatabases& databases = *m_session.Databases;
    if (!m_running)
        databases.Load();
    const QString previous = cbxDatabases->currentText();
    cbxDatabases->clear();
    for (const auto& database : databases)
        cbxDatabases->addItem(QString::fromStdString(database->Name));
    // Three databases give 3 lines, a hundred give 32, and an empty list gives 1.
    cbxDatabases->setMaxVisibleItems(qMin(kMaxDatabaseLines, qMax(1, cbxDatabases->count())));
    // A bound session takes the first entry whatever was shown before, and the user cannot change
    // it because updateActions disables the list.
    if (m_session.IsDatabaseBound && cbxDatabases->count() > 0) {
        cbxDatabases->setCurrentIndex(0);
        m_currentDatabase = databases.Items(0);
    } else {
        const int index = cbxDatabases->findText(previous);
        // A combo box selects its first item by itself when filled from empty. Setting the index,
        // which is -1 when the earlier name is gone or was blank, removes that selection so that
        // the list agrees with a null m_currentDatabase.
        cbxDatabases->setCurrentIndex(index);
        // The cache may have been reloaded: find the chosen database again by name.
        m_currentDatabase = index >= 0 ? databases.Find(previous.toStdString()) : nullptr;
    }
    // Each editor holds a pointer of its own, so all of them are renewed after a refill, also with
    // null.
    for (int i = 0; i < SheetCount(); ++i)
        Sheet(i)->Editor->CurrentDatabase = m_currentDatabase;
    updateActions();
}

void TFrameSQL::chooseDatabase(int index)
{
    if (m_running || index < 0)
        return;
    // Looks the database up by its shown name and not by the row number, and gives up if the cache
    // no longer has it.
    TCacheDatabase* database =
        m_session.Databases->Find(cbxDatabases->itemText(index).toStdString());
    if (!database)
        return;
    if (!m_session.IsDatabaseBound) {
        TBusyScope busy;
        const TQueryLogItem item = m_session.Databases->UseDatabase(*database);
        if (IsError(item.Error)) {
            ShowMySQLError(item.Error, this);
            return;
        }
    }
    // Reached only when UseDatabase reported no error or the session is bound, in which case no
    // switch is sent. Until then the view and its editors keep the previous database.
    m_currentDatabase = database;
    for (int i = 0; i < SheetCount(); ++i)
        Sheet(i)->Editor->CurrentDatabase = database;
}
