#include "ui/sql/frame_sql.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"
#include "core/shell/config.h"
#include "core/shell/session_file.h"
#include "core/sql/statement_at.h"
#include "ui/common/errors.h"
#include "ui/common/form_export.h"
#include "ui/common/form_import.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/sql/form_query_report.h"
#include "ui/sql/form_sql_execute.h"
#include "ui/sql/frame_explain.h"
#include "ui/sql/frame_query_data.h"
#include "ui/sql/frame_sql_files.h"
#include "ui/sql/frame_sql_history.h"
#include "ui/sql/frame_sql_objects.h"
#include "ui/sql/frame_sql_sheet.h"
#include "ui/sql/sql_run.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

constexpr std::string_view kTabKeys = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kMaxDatabaseLines = 32;
constexpr int kClockMs = 100;

QString untitled()
{
    return TextOf("frame_sql.strUntitled");
}

QWidget* placeholderPage(QTabWidget* tabs, const char* name)
{
    auto* page = new QWidget(tabs);
    page->setObjectName(QString::fromLatin1(name));
    tabs->addTab(page, QString());
    return page;
}

// A filled dot, the usual sign of unsaved changes.
QIcon modifiedMarker()
{
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 80, 0));
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    return QIcon(dot);
}

QString rowsMessage(size_t rows, double seconds)
{
    const QString time = QString::asprintf("%.2f sec", seconds);
    if (rows == 0)
        return time;
    return QStringLiteral("%1 %2 (%3)")
        .arg(rows)
        .arg(TextOf(rows == 1 ? "frame_sql.strRow" : "frame_sql.strRows"), time);
}

} // namespace

QString FileRunSummary(const TFormSQLExecute& form, const QString& path)
{
    QStringList lines;
    if (form.Stopped())
        lines << TextOf("frame_sql.msgStopped");
    lines << FormatKey("frame_sql.strSummaryStatements", QString::number(form.Statements()));
    lines << FormatKey("frame_sql.strSummaryFailed", QString::number(form.FailedStatements()));
    if (form.FirstFailure() >= 0) {
        const int64_t line = StatementLineInFile(path.toStdString(), form.FirstFailure());
        lines << FormatKey("frame_sql.strSummaryFirstFailure",
                           line > 0 ? QString::number(line) : QStringLiteral("?"));
        lines << form.FirstFailureMessage();
    }
    lines << FormatKey("frame_sql.strSummaryElapsed", QString::asprintf("%.2f", form.Elapsed()));
    return lines.join(QLatin1Char('\n'));
}

TFrameSQL::TFrameSQL(TCacheConnection& session, TSessionFile* sessionFile, QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
    , m_sessionFile(sessionFile)
{
    setObjectName(
        QStringLiteral("Frame_%1")
            .arg(reinterpret_cast<quintptr>(this) & 0xffffffffu, 8, 16, QLatin1Char('0')));
    m_run = new TSqlRun(m_session, this);
    connect(m_run, &TSqlRun::runningChanged, this, &TFrameSQL::setRunning);
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(kClockMs);
    connect(m_clockTimer, &QTimer::timeout, this, &TFrameSQL::showRunClock);

    createActions();
    createLayout();
    createMenus();
    Explain = new TExplainCommands(*this, m_session, [this](bool busy) { setRunning(busy); });
    readPanelSettings();
    tshUsers->setVisible(m_session.CanReadUserTable());
    pcTop->setTabVisible(pcTop->indexOf(tshUsers), m_session.CanReadUserTable());
    RestoreScripts();
    fillDatabases();
    Translate();
    updateActions();
}

TFrameSQL::~TFrameSQL()
{
    // A run still going is stopped and waited for before the tabs go.
    m_run->Detach();
    delete m_run;
    m_run = nullptr;
    SaveScripts();
    writePanelSettings();
}

void TFrameSQL::createActions()
{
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
    actExecuteCurrent = make("actExecuteCurrent", {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                                   QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actExecFile = make("actExecFile", {});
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
    if (QWidget* button = tbMain->widgetForAction(actSaveall))
        button->setVisible(false);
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
    createSidePanels();
    tshHistory = placeholderPage(rzBottomPanel, "tshHistory");
    History = new TFrameSQLHistory(m_session.Connection->params(), tshHistory);
    connect(History, &TFrameSQLHistory::pasteText, this, &TFrameSQL::InsertText);
    rzLeftSplit->addWidget(pcTop);
    rzLeftSplit->addWidget(rzBottomPanel);

    pcMain = new QTabWidget(rzMain);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setMovable(true);
    pcMain->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    rzMain->addWidget(rzLeftPanel);
    rzMain->addWidget(pcMain);
    rzMain->setStretchFactor(1, 1);
    connect(pcMain, &QTabWidget::currentChanged, this, &TFrameSQL::tabShown);
    connect(pcMain->tabBar(), &QTabBar::tabMoved, this, [this] { renumberTabs(); });
    connect(rzMain, &QSplitter::splitterMoved, this, [this] {
        if (rzLeftPanel->isVisible())
            m_leftWidth = rzMain->sizes().value(0, m_leftWidth);
    });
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
        popEditor->clear();
        TFrameSQLSheet* sheet = ActiveSheet();
        popEditor->addAction(actExecute);
        popEditor->addAction(actExecuteCurrent);
        popEditor->addAction(actStop);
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

void TFrameSQL::readPanelSettings()
{
    m_leftVisible = ReadConfigBool("sql.left_panel.visible", true);
    m_leftWidth = ReadConfigInt("sql.left_panel.width", 273);
    m_bottomVisible = ReadConfigBool("sql.left_panel.bottom_panel.visible", true);
    m_bottomHeight = ReadConfigInt("sql.left_panel.bottom_panel.height", 292);
    actResultBelow->setChecked(ReadConfigBool("sql.result_below", false));
    rzLeftPanel->setVisible(m_leftVisible);
    rzBottomPanel->setVisible(m_bottomVisible);
    rzMain->setSizes({m_leftWidth, qMax(1, width() - m_leftWidth)});
    rzLeftSplit->setSizes({qMax(1, height() - m_bottomHeight), m_bottomHeight});
}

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
        if (sheet->Path.isEmpty())
            sheet->DisplayName = untitled();
        sheet->Translate();
    }
    renumberTabs();
}

int TFrameSQL::SheetCount() const
{
    return pcMain->count();
}

TFrameSQLSheet* TFrameSQL::Sheet(int index) const
{
    QWidget* page = pcMain->widget(index);
    return page ? page->findChild<TFrameSQLSheet*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TFrameSQLSheet* TFrameSQL::ActiveSheet() const
{
    return Sheet(pcMain->currentIndex());
}

bool TFrameSQL::IsRunning() const
{
    return m_running;
}

void TFrameSQL::renumberTabs()
{
    for (int i = 0; i < pcMain->count(); ++i) {
        const TFrameSQLSheet* sheet = Sheet(i);
        QString name = sheet ? sheet->DisplayName : QString();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (i < static_cast<int>(kTabKeys.size()))
            pcMain->setTabText(
                i, QStringLiteral("&%1. %2").arg(QString(QLatin1Char(kTabKeys[i])), name));
        else
            pcMain->setTabText(i, name);
    }
}

void TFrameSQL::showModified(TFrameSQLSheet* sheet)
{
    const int index = pcMain->indexOf(sheet->parentWidget());
    if (index < 0)
        return;
    pcMain->setTabIcon(index, sheet->Editor->IsModified() ? modifiedMarker() : QIcon());
}

void TFrameSQL::updateActions()
{
    const bool any = pcMain->count() > 0;
    pcMain->setVisible(any);
    actSave->setEnabled(any);
    actSaveall->setEnabled(any);
    actClose->setEnabled(any);
    actCopyPage->setEnabled(any);
    actTextResult->setEnabled(any);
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

void TFrameSQL::tabShown(int index)
{
    TFrameSQLSheet* sheet = Sheet(index);
    if (sheet)
        sheet->PageShown();
    announceDocument();
}

QString TFrameSQL::DocumentName() const
{
    const TFrameSQLSheet* sheet = ActiveSheet();
    return sheet && !sheet->Path.isEmpty() ? QFileInfo(sheet->Path).fileName() : QString();
}

void TFrameSQL::announceDocument()
{
    const QString name = DocumentName();
    if (name == m_announcedDocument)
        return;
    m_announcedDocument = name;
    emit documentChanged();
}

TFrameSQLSheet* TFrameSQL::OpenScript(const QString& textOrPath, bool isFile, bool activate)
{
    TFrameSQLSheet* sheet = nullptr;
    QString path;
    if (isFile) {
        const QFileInfo info(textOrPath);
        if (!info.exists() || !info.isFile())
            return nullptr;
        path = info.absoluteFilePath();
        for (int i = 0; i < SheetCount() && !sheet; ++i) {
            if (Sheet(i)->Path.compare(path, Qt::CaseInsensitive) == 0)
                sheet = Sheet(i);
        }
    }
    if (!sheet) {
        auto* page = new QWidget(pcMain);
        sheet = new TFrameSQLSheet(&m_session, page);
        TFrameSQLEditor* editor = sheet->Editor;
        if (isFile) {
            QString error;
            if (!editor->LoadFromFile(path, error)) {
                delete page;
                TMessageRequest request;
                request.icon = QMessageBox::Warning;
                request.text =
                    FormatKey("frame_sql.msgCannotOpen", path) + QLatin1Char('\n') + error;
                ShowMessage(this, request);
                return nullptr;
            }
            sheet->Path = path;
            sheet->DisplayName = QFileInfo(path).fileName();
        } else {
            sheet->DisplayName = untitled();
            editor->SetText(textOrPath);
            editor->SetModified(false);
        }
        editor->CurrentDatabase = m_currentDatabase;
        editor->SessionBusy = m_running;
        editor->CacheBusy = Objects->IsLoading();
        editor->KeyHandler = [this](QKeyEvent* event) { return editorKey(event); };
        editor->ed->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(editor->ed, &QWidget::customContextMenuRequested, this,
                [this, editor](const QPoint& at) { popEditor->exec(editor->ed->mapToGlobal(at)); });
        sheet->Grid->SetPopupMenu(popResult);
        sheet->SetSplit(actResultBelow->isChecked());
        sheet->Grid->SetSessionBusy(m_running);
        connect(editor, &TFrameEditor::beforeSave, this, [sheet] {
            sheet->Editor->AskFileName = sheet->Path.isEmpty();
            sheet->Editor->FileName = sheet->Path;
        });
        connect(editor, &TFrameEditor::afterSave, this, [this, sheet](bool ok) {
            if (!ok)
                return;
            sheet->Path = QFileInfo(sheet->Editor->FileName).absoluteFilePath();
            sheet->DisplayName = QFileInfo(sheet->Path).fileName();
            renumberTabs();
            announceDocument();
            // A script saved under the panel's folder shows there at once.
            Files->RefreshFiles();
        });
        pcMain->addTab(page, QString());
        connect(editor->ed, &QsciScintilla::modificationChanged, this,
                [this, sheet] { showModified(sheet); });
        showModified(sheet);
    }
    renumberTabs();
    updateActions();
    if (activate) {
        pcMain->setCurrentWidget(sheet->parentWidget());
        sheet->FocusMain();
    }
    return sheet;
}

void TFrameSQL::InsertText(const QString& text)
{
    if (TFrameSQLSheet* sheet = ActiveSheet()) {
        sheet->Editor->InsertText(text);
        sheet->Editor->FocusMain();
    }
}

bool TFrameSQL::SaveSheet(TFrameSQLSheet* sheet)
{
    return sheet && sheet->Editor->Save();
}

void TFrameSQL::saveAll()
{
    for (int i = 0; i < SheetCount(); ++i)
        SaveSheet(Sheet(i));
}

bool TFrameSQL::CloseSheet(TFrameSQLSheet* sheet)
{
    if (!sheet)
        return false;
    TFrameSQLEditor* editor = sheet->Editor;
    // An untitled tab's text exists nowhere else: closing it asks as for a changed file.
    const bool unsaved = editor->IsModified() || sheet->Path.isEmpty();
    if (unsaved && !editor->Text().trimmed().isEmpty()) {
        TMessageRequest request;
        request.icon = QMessageBox::Question;
        request.text = FormatKey("messages.close_sql_file", sheet->DisplayName);
        request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        request.defaultButton = QMessageBox::Yes;
        const QMessageBox::StandardButton answer = ::ShowMessage(this, request);
        if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton)
            return false;
        if (answer == QMessageBox::Yes && !SaveSheet(sheet))
            return false;
    }
    if (sheet == m_runningSheet)
        m_run->Detach();
    QWidget* page = sheet->parentWidget();
    pcMain->removeTab(pcMain->indexOf(page));
    delete page;
    renumberTabs();
    updateActions();
    return true;
}

void TFrameSQL::copyPage()
{
    const TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet)
        return;
    const TFrameSQLEditor* editor = sheet->Editor;
    OpenScript(editor->HasSelection() ? editor->SelectedText() : editor->Text(), false, true);
}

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
        action->setToolTip(QStringLiteral("%1 (%2)").arg(action->toolTip(), joined));
        if (keys.size() > 1) {
            // A menu shows the text after a tab as the item's keys; buttons show the caption.
            const QString caption = action->text();
            action->setText(caption + QLatin1Char('\t') + joined);
            action->setIconText(QString(caption).remove(QLatin1Char('&')));
        }
    }
}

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
            const bool back =
                event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
            pcMain->setCurrentIndex((pcMain->currentIndex() + (back ? count - 1 : 1)) % count);
        }
        return true;
    }
    return false;
}

void TFrameSQL::SaveScripts()
{
    if (!m_sessionFile)
        return;
    std::vector<TSessionScript> scripts;
    for (int i = 0; i < SheetCount(); ++i) {
        const TFrameSQLSheet* sheet = Sheet(i);
        const QString text = sheet->Editor->Text().trimmed();
        if (text.isEmpty())
            continue;
        TSessionScript script;
        if (!sheet->Path.isEmpty())
            script.fileName = sheet->Path.toStdString();
        else
            script.text = text.toStdString();
        script.active = i == pcMain->currentIndex();
        scripts.push_back(std::move(script));
    }
    m_sessionFile->SetScripts(std::move(scripts));
}

void TFrameSQL::RestoreScripts()
{
    TFrameSQLSheet* active = nullptr;
    if (m_sessionFile) {
        for (const TSessionScript& script : m_sessionFile->Scripts()) {
            TFrameSQLSheet* sheet =
                script.fileName.empty()
                    ? OpenScript(QString::fromStdString(script.text), false, false)
                    : OpenScript(QString::fromStdString(script.fileName), true, false);
            if (sheet && script.active)
                active = sheet;
        }
    }
    if (SheetCount() == 0)
        active = OpenScript(QString(), false, true);
    if (active)
        pcMain->setCurrentWidget(active->parentWidget());
}

void TFrameSQL::RefreshView()
{
    fillDatabases();
    refreshTopPanel();
}

void TFrameSQL::fillDatabases()
{
    TCacheDatabases& databases = *m_session.Databases;
    if (!m_running)
        databases.Load();
    const QString previous = cbxDatabases->currentText();
    cbxDatabases->clear();
    for (const auto& database : databases)
        cbxDatabases->addItem(QString::fromStdString(database->Name));
    cbxDatabases->setMaxVisibleItems(qMin(kMaxDatabaseLines, qMax(1, cbxDatabases->count())));
    if (m_session.IsDatabaseBound && cbxDatabases->count() > 0) {
        cbxDatabases->setCurrentIndex(0);
        m_currentDatabase = databases.Items(0);
    } else {
        const int index = cbxDatabases->findText(previous);
        cbxDatabases->setCurrentIndex(index);
        // The cache may have been reloaded: find the chosen database again by name.
        m_currentDatabase = index >= 0 ? databases.Find(previous.toStdString()) : nullptr;
    }
    for (int i = 0; i < SheetCount(); ++i)
        Sheet(i)->Editor->CurrentDatabase = m_currentDatabase;
    updateActions();
}

void TFrameSQL::chooseDatabase(int index)
{
    if (m_running || index < 0)
        return;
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
    m_currentDatabase = database;
    for (int i = 0; i < SheetCount(); ++i)
        Sheet(i)->Editor->CurrentDatabase = database;
}

void TFrameSQL::execute(bool current)
{
    TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet || m_running)
        return;
    TFrameSQLEditor* editor = sheet->Editor;
    std::string text;
    if (current) {
        // Scintilla positions are byte offsets into the UTF-8 text.
        const QByteArray bytes = editor->Text().toUtf8();
        const long caret = editor->ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const std::optional<TStatementAt> at =
            StatementAt(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                        static_cast<size_t>(qMax(0L, caret)));
        if (!at)
            return;
        text = at->Script();
    } else {
        text = (editor->HasSelection() ? editor->SelectedText() : editor->Text()).toStdString();
    }
    sheet->Grid->ShowDataSet(nullptr, &m_session);
    FreeResult(editor->Result);
    editor->ErrorCode = 0;
    editor->MessageText.clear();
    m_runningSheet = sheet;

    const QPointer<TFrameSQLSheet> target = sheet;
    m_run->OnStatementStarted = nullptr;
    m_run->OnStatementDone = [this](const TRunStatement& done) { History->Record(done); };
    m_run->OnResult = [this, target](std::vector<TFieldInfo> fields) {
        if (!target)
            return;
        auto dataset = std::make_unique<TMyQuery>(m_session.Connection.get());
        dataset->CachedUpdates = true;
        dataset->setFields(std::move(fields));
        target->Grid->ShowDataSet(dataset.get(), &m_session);
        target->Editor->Result.DataSet = std::move(dataset);
        if (target->pcSheet->currentWidget() != target->tshResult)
            target->pcSheet->setCurrentWidget(target->tshResult);
    };
    m_run->OnRows = [target](TRowStore&& rows) {
        if (!target || !target->Editor->Result.DataSet)
            return;
        target->Editor->Result.DataSet->appendRows(std::move(rows));
        target->Grid->RowsAppended();
    };
    m_run->OnFinished = [this](const TRunSummary& summary) { runFinished(summary); };
    m_run->Start(std::move(text));
}

void TFrameSQL::runFinished(const TRunSummary& summary)
{
    TFrameSQLSheet* sheet = m_runningSheet;
    m_runningSheet = nullptr;
    if (!sheet)
        return;
    TFrameSQLEditor* editor = sheet->Editor;
    TQueryResult& result = editor->Result;
    result.ElapsedSeconds = summary.elapsed;
    result.LogItem.Error = summary.lastError;
    TMyQuery* dataset = result.DataSet.get();
    const size_t rows = dataset ? dataset->recordCount() : 0;
    bool failed = false;
    if (summary.stopped) {
        // What arrived before the stop stays on screen.
        QString text = TextOf("frame_sql.msgStopped");
        if (IsError(summary.stopError))
            text += QStringLiteral(" ") + QString::fromStdString(summary.stopError.Message);
        else if (IsError(summary.lastError))
            text += QStringLiteral(" ") + QString::fromStdString(summary.lastError.Message);
        editor->ErrorCode = summary.lastError.Number;
        editor->MessageText = text;
        failed = true;
    } else if (IsError(summary.lastError)) {
        editor->ErrorCode = summary.lastError.Number;
        editor->MessageText = QString::fromStdString(summary.lastError.Message);
        sheet->Grid->ShowDataSet(nullptr, &m_session);
        FreeResult(result);
        QApplication::beep();
        failed = true;
    } else {
        editor->MessageText = rowsMessage(rows, summary.elapsed);
    }
    sheet->ShowMessage(editor->MessageText, failed);
    // Split, the rows are in view already and the focus stays where it is.
    if (!failed && result.DataSet && result.DataSet->active() && sheet == ActiveSheet() &&
        !sheet->IsSplit())
        sheet->GotoResult();
    emit editor->executed();
}

void TFrameSQL::stop()
{
    if (m_running)
        m_run->Stop();
}

void TFrameSQL::setRunning(bool running)
{
    m_running = running;
    for (TFrameSQLPanel* panel : m_sidePanels)
        panel->SetSessionBusy(running);
    for (int i = 0; i < SheetCount(); ++i) {
        Sheet(i)->Editor->SessionBusy = running;
        Sheet(i)->Grid->SetSessionBusy(running);
    }
    if (running) {
        m_clock.start();
        m_clockTimer->start();
        showRunClock();
    } else {
        m_clockTimer->stop();
    }
    updateActions();
    emit runningChanged(running);
}

void TFrameSQL::showRunClock()
{
    if (!m_runningSheet)
        return;
    const double seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    m_runningSheet->ShowMessage(
        FormatKey("frame_sql.msgRunning", QString::asprintf("%.1f", seconds)), false);
}

void TFrameSQL::executeFile()
{
    if (m_running)
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgOpenFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("*.sql (*.sql)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    TFormSQLExecute form(m_session, path, this);
    connect(&form, &TFormSQLExecute::runningChanged, this, &TFrameSQL::setRunning);
    form.Run();
    TMessageRequest request;
    request.icon = form.FailedStatements() > 0 || form.Stopped() ? QMessageBox::Warning
                                                                 : QMessageBox::Information;
    request.caption = TextOf("form_sql_execute.capCaption");
    request.text = FileRunSummary(form, path);
    ShowMessage(this, request);
}

void TFrameSQL::textResult()
{
    const TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet)
        return;
    ShowQueryReport(this, sheet->Editor->Text().toStdString(), sheet->Grid->DataSet(),
                    sheet->MessageText().toStdString());
}

void TFrameSQL::exportResult()
{
    TFrameSQLSheet* sheet = ActiveSheet();
    if (!sheet || m_running)
        return;
    // The selection, else the statement at the caret: it runs again on the export's own session,
    // straight into the file.
    TFrameSQLEditor* editor = sheet->Editor;
    std::string sql;
    if (editor->HasSelection()) {
        sql = editor->SelectedText().toStdString();
    } else {
        const QByteArray bytes = editor->Text().toUtf8();
        const long caret = editor->ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const std::optional<TStatementAt> at =
            StatementAt(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                        static_cast<size_t>(qMax(0L, caret)));
        if (at)
            sql = at->Script();
    }
    if (QString::fromStdString(sql).trimmed().isEmpty())
        return;
    TExportSource source;
    source.Sql = std::move(sql);
    if (m_currentDatabase)
        source.Database = m_currentDatabase->Name;
    RunExportDialog(m_session, std::move(source), this);
}

void TFrameSQL::importFile()
{
    if (m_running)
        return;
    if (!m_currentDatabase) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = GroupText("frame_sql", "msgImportNoDatabase");
        ShowMessage(this, request);
        return;
    }
    QStringList tables;
    if (m_currentDatabase->Tables.Loaded()) {
        for (const auto& table : m_currentDatabase->Tables)
            if (table->Kind == TTableKind::BaseTable)
                tables << QString::fromStdString(table->Name);
    }
    RunImportDialog(m_session, m_currentDatabase->Name, tables, QString(), this);
}
