// The script tabs of the SQL view (TFrameSQL): opening, saving, closing and numbering them,
// and keeping them in the workspace's session file.

#include "core/cache/cache_connection.h"
#include "core/shell/session_file.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/sql/frame_query_data.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_files.h"
#include "ui/sql/frame_sql_internal.h"
#include "ui/sql/frame_sql_objects.h"
#include "ui/sql/frame_sql_sheet.h"
#include "ui/sql/sql_run.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <Qsci/qsciscintilla.h>

namespace {

// Shortcut characters by tab position: the first tab gets 1, the tenth 0, the eleventh A. Tabs
// after the 36th get none.
constexpr std::string_view kTabKeys = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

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

} // namespace

int TFrameSQL::SheetCount() const
{
    return pcMain->count();
}

// The sheet is a direct child of its tab page, so the search goes one level deep. An index out of
// range, such as the -1 of an empty tab widget, gives null.
TFrameSQLSheet* TFrameSQL::Sheet(int index) const
{
    QWidget* page = pcMain->widget(index);
    return page ? page->findChild<TFrameSQLSheet*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TFrameSQLSheet* TFrameSQL::ActiveSheet() const
{
    return Sheet(pcMain->currentIndex());
}

// Rewrites every caption, because closing a tab shifts the positions, and with them the keys, of
// those after it.
void TFrameSQL::renumberTabs()
{
    for (int i = 0; i < pcMain->count(); ++i) {
        const TFrameSQLSheet* sheet = Sheet(i);
        QString name = sheet ? sheet->DisplayName : QString();
        // A single ampersand marks the shortcut key; a doubled one is drawn as itself. A file
        // "a&b.sql" in the first tab becomes "&1. a&&b.sql".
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
    // The tab widget knows the page, not the sheet inside it. A page that is not a tab gives -1
    // and is left alone.
    const int index = pcMain->indexOf(sheet->parentWidget());
    if (index < 0)
        return;
    pcMain->setTabIcon(index, sheet->Editor->IsModified() ? modifiedMarker() : QIcon());
}

void TFrameSQL::tabShown(int index)
{
    TFrameSQLSheet* sheet = Sheet(index);
    if (sheet)
        sheet->PageShown();
    // Also runs when no tab is left, so that the document name can change to empty.
    announceDocument();
}

QString TFrameSQL::DocumentName() const
{
    const TFrameSQLSheet* sheet = ActiveSheet();
    return sheet && !sheet->Path.isEmpty() ? QFileInfo(sheet->Path).fileName() : QString();
}

// Emits only when the name differs from the last one announced, so it can be called after any
// event that might have changed the active tab or its path.
void TFrameSQL::announceDocument()
{
    const QString name = DocumentName();
    if (name == m_announcedDocument)
        return;
    m_announcedDocument = name;
    emit documentChanged();
}

// Returns the sheet already open for a file, or a new one; null if the path is not an existing
// file or loading fails. Plain text gets a new tab each time.
TFrameSQLSheet* TFrameSQL::OpenScript(const QString& textOrPath, bool isFile, bool activate)
{
    TFrameSQLSheet* sheet = nullptr;
    QString path;
    if (isFile) {
        const QFileInfo info(textOrPath);
        if (!info.exists() || !info.isFile())
            return nullptr;
        // Sheets store absolute paths, so a relative path to an open file has to be made absolute
        // before it can match.
        path = info.absoluteFilePath();
        for (int i = 0; i < SheetCount() && !sheet; ++i) {
            // Untitled sheets have an empty path and so cannot match. Letter case is ignored:
            // "C:/Sql/a.sql" finds the tab of "c:/sql/A.sql".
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
                // The page is not a tab yet, so deleting it, and the sheet as its child, undoes
                // everything.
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
            // Text passed in does not count as a change, so the tab starts without the marker;
            // CloseSheet() still asks about it because the path is empty.
            editor->SetModified(false);
        }
        // A tab can be opened while a run or a load is under way, so the new editor takes over the
        // present state instead of waiting for the next change.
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
        // The sheet holds the valid path, so it is copied to the editor right before each save; a
        // sheet without one sets AskFileName.
        connect(editor, &TFrameEditor::beforeSave, this, [sheet] {
            sheet->Editor->AskFileName = sheet->Path.isEmpty();
            sheet->Editor->FileName = sheet->Path;
        });
        // The save may have gone to another file, so path and name are read back from the editor,
        // but only after success; a failed save leaves the sheet as it was.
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
        // Connected after the text is in place, so the signals of loading do not arrive here; the
        // direct call below sets the first icon.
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

// The result of a save is not looked at, so one that fails does not keep the later tabs from being
// saved.
void TFrameSQL::saveAll()
{
    for (int i = 0; i < SheetCount(); ++i)
        SaveSheet(Sheet(i));
}

// Returns true only when the tab is gone. A cancelled question or a failed save keeps it open.
bool TFrameSQL::CloseSheet(TFrameSQLSheet* sheet)
{
    if (!sheet)
        return false;
    TFrameSQLEditor* editor = sheet->Editor;
    // An untitled tab's text exists nowhere else: closing it asks as for a changed file.
    const bool unsaved = editor->IsModified() || sheet->Path.isEmpty();
    // Text made up only of whitespace closes without a question.
    if (unsaved && !editor->Text().trimmed().isEmpty()) {
        TMessageRequest request;
        request.icon = QMessageBox::Question;
        request.text = FormatKey("messages.close_sql_file", sheet->DisplayName);
        request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        request.defaultButton = QMessageBox::Yes;
        const QMessageBox::StandardButton answer = ::ShowMessage(this, request);
        // A box dismissed without a choice counts as Cancel, so nothing is discarded unasked.
        if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton)
            return false;
        if (answer == QMessageBox::Yes && !SaveSheet(sheet))
            return false;
    }
    // Has to come before the delete below, since the run would otherwise still refer to this
    // sheet.
    if (sheet == m_runningSheet)
        m_run->Detach();
    QWidget* page = sheet->parentWidget();
    // removeTab() only takes the page out of the widget; the delete destroys it together with its
    // sheet.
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

// Stores a tab with a file by its path and an untitled one by its trimmed text; blank tabs are
// left out.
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
        // If the current tab was left out as blank, no script is marked active.
        script.active = i == pcMain->currentIndex();
        scripts.push_back(std::move(script));
    }
    m_sessionFile->SetScripts(std::move(scripts));
}

// Opens the stored scripts without activating them, so the focus does not jump from tab to tab,
// then selects the marked one. A file that cannot be opened yields null and is passed over.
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
    // Tabs are counted, not stored scripts, so an empty tab also appears when none of the stored
    // files could be opened.
    if (SheetCount() == 0)
        active = OpenScript(QString(), false, true);
    if (active)
        pcMain->setCurrentWidget(active->parentWidget());
}
