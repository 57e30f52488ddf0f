/*
 * Wraps a Scintilla editor with edit actions, file loading and saving. Loading picks the encoding
 * and line-end mode from the file's bytes; the encoding is kept in m_encoding and decides how a
 * later save turns the text back into bytes. Inside the editor the text is UTF-8 whatever the
 * file's encoding, so positions exchanged with Scintilla count bytes, not characters. Saving runs
 * between the beforeSave and afterSave signals, and the owner steers it through FileName and
 * AskFileName. Key presses pass through an event filter before the editor sees them.
 */
#include "ui/common/frame_editor.h"

#include "ui/common/message_box.h"
#include "ui/common/sql_highlighter.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

// The end-of-line mode of the first line end in `bytes` (line feed when there is none).
QsciScintilla::EolMode eolModeOf(const QByteArray& bytes)
{
    const qsizetype pos = bytes.indexOf('\n');
    const qsizetype cr = bytes.indexOf('\r');
    // A carriage return decides only when it comes before the first line feed. In "a\r\nb" cr is 1
    // and pos is 2, and the next byte is a line feed, so the mode is Windows; in "a\nb\r\n" pos is
    // 1 and cr is 3, so it is Unix. The size check covers a carriage return that is the last byte,
    // which gives Mac.
    if (cr >= 0 && (pos < 0 || cr < pos))
        return cr + 1 < bytes.size() && bytes.at(cr + 1) == '\n' ? QsciScintilla::EolWindows
                                                                 : QsciScintilla::EolMac;
    return QsciScintilla::EolUnix;
}

} // namespace

TFrameEditor::TFrameEditor(QWidget* parent)
    : TFrameBase(parent)
{
    nameFrame("TFrameEditor");
    ed = new QsciScintilla(this);
    ed->setObjectName(QStringLiteral("ed"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(ed);
    // SelectedText decodes the component's raw bytes as UTF-8 and depends on this setting, also
    // for files loaded as Latin-1.
    ed->setUtf8(true);
    ed->setFont(TSqlHighlighter::EditorFont());
    ed->setMarginsFont(TSqlHighlighter::EditorFont());
    ed->setMarginLineNumbers(0, true);
    ed->setMarginWidth(0, QStringLiteral("00000"));
    ed->setTabWidth(2);
    ed->setIndentationsUseTabs(true);
    ed->setAutoIndent(true);
    ed->setEolMode(QsciScintilla::EolUnix);
    // Scrolling past the end of the longest line.
    ed->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1L);
    ed->installEventFilter(this);

    // Adding the action to the frame is what makes its shortcut work without a menu. An empty key,
    // as for actSave, leaves the action without a shortcut.
    auto make = [this](const char* name, QKeySequence key) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        // Only the editor that holds the focus takes the key.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    actCut = make("actCut", QKeySequence(Qt::CTRL | Qt::Key_X));
    actCopy = make("actCopy", QKeySequence(Qt::CTRL | Qt::Key_C));
    actPaste = make("actPaste", QKeySequence(Qt::CTRL | Qt::Key_V));
    actUndo = make("actUndo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    actRedo = make("actRedo", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z));
    actSelectAll = make("actSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
    actSave = make("actSave", QKeySequence());
    connect(actCut, &QAction::triggered, ed, &QsciScintilla::cut);
    connect(actCopy, &QAction::triggered, ed, &QsciScintilla::copy);
    connect(actPaste, &QAction::triggered, ed, &QsciScintilla::paste);
    connect(actUndo, &QAction::triggered, ed, &QsciScintilla::undo);
    connect(actRedo, &QAction::triggered, ed, &QsciScintilla::redo);
    connect(actSelectAll, &QAction::triggered, ed, [this] { ed->selectAll(true); });
    connect(actSave, &QAction::triggered, this, [this] { Save(); });
    connect(ed, &QsciScintilla::textChanged, this, [this] { UpdateEditActions(); });
    // The clipboard can change while the text does not, so Paste needs its own trigger besides
    // textChanged.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { UpdateEditActions(); });
    // Virtual calls made in a constructor stop at this class: an override in a descendant does not
    // run here, so the descendant must call its own once it is built.
    UpdateEditActions();
    Translate();
}

void TFrameEditor::FocusMain()
{
    if (ed->isVisible())
        ed->setFocus();
}

void TFrameEditor::UpdateEditActions()
{
    actPaste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    actRedo->setEnabled(ed->isRedoAvailable());
    actUndo->setEnabled(ed->isUndoAvailable());
}

void TFrameEditor::Translate()
{
    TranslateControls("frame_editor",
                      {actCut, actCopy, actPaste, actUndo, actRedo, actSelectAll, actSave});
}

QString TFrameEditor::Text() const
{
    return ed->text();
}

void TFrameEditor::SetText(const QString& text)
{
    ed->setText(text);
}

// Both read the selection from the editor component itself: the widget's own selection flag is
// updated only when the screen is repainted, so right after typing over a selection it still
// reports the selection that the typing replaced.
QString TFrameEditor::SelectedText() const
{
    const long start = ed->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = ed->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    if (end <= start)
        return QString();
    // The range call writes a terminating NUL after the text, hence one byte more than the
    // selection. A selected "é" is two bytes, so the buffer holds three and is then cut back to
    // two.
    QByteArray bytes(static_cast<qsizetype>(end - start + 1), '\0');
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, start, end, bytes.data());
    bytes.truncate(static_cast<qsizetype>(end - start));
    return QString::fromUtf8(bytes);
}

bool TFrameEditor::HasSelection() const
{
    return ed->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEMPTY) == 0;
}

bool TFrameEditor::IsModified() const
{
    return ed->isModified();
}

void TFrameEditor::SetModified(bool modified)
{
    ed->setModified(modified);
}

// All checks run on the bytes before the editor, m_encoding or FileName is touched, so a failed
// load changes none of them.
bool TFrameEditor::LoadFromFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    if (bytes.contains('\0')) {
        error = TextOf("frame_editor.msgNulBytes");
        return false;
    }
    // Stateless makes a multi-byte sequence cut off at the end of the file count as an error;
    // otherwise the decoder would hold it back, waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    m_encoding = TEncoding::Utf8;
    if (utf8.hasError()) {
        // Latin-1 maps each of the 256 byte values to one character, so this fallback cannot fail.
        text = QString::fromLatin1(bytes);
        m_encoding = TEncoding::Latin1;
    }
    ed->setEolMode(eolModeOf(bytes));
    ed->setText(text);
    // Filling the editor counts as a change, so the mark is cleared after setText, not before.
    ed->setModified(false);
    FileName = path;
    return true;
}

// Encodes first and opens the file afterwards, so a text that cannot be encoded never reaches the
// disk. Only that refusal shows a message; open, write and commit failures just return false.
bool TFrameEditor::writeFile(const QString& path, const QString& text)
{
    QByteArray bytes;
    if (m_encoding == TEncoding::Latin1) {
        QStringEncoder latin1(QStringEncoder::Latin1);
        bytes = latin1.encode(text);
        // The error state is meaningful only after the assignment above has run the conversion.
        // "é" (U+00E9) becomes the byte E9, while "€" (U+20AC) has no Latin-1 byte and sets the
        // error.
        if (latin1.hasError()) {
            TMessageRequest request;
            request.icon = QMessageBox::Warning;
            request.text = TextOf("frame_editor.msgNotLatin1");
            ShowMessage(this, request);
            return false;
        }
    } else {
        bytes = text.toUtf8();
    }
    // QSaveFile writes to a temporary file and replaces the target in commit. Returning before
    // that leaves an existing file with its old contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool TFrameEditor::Save()
{
    emit beforeSave();
    // Read after beforeSave, since a slot may have just set FileName. The choice stays in this
    // local copy until the write succeeds, so a cancel or a failed write keeps the old name.
    QString path = FileName;
    if (AskFileName || path.isEmpty()) {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(DefaultSuffix);
        if (!FileFilter.isEmpty())
            dialog.setNameFilter(FileFilter);
        if (!path.isEmpty())
            dialog.selectFile(path);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            // Cancelling also emits afterSave, so each beforeSave is paired with one afterSave.
            emit afterSave(false);
            return false;
        }
        path = dialog.selectedFiles().constFirst();
    }
    const bool ok = writeFile(path, HasSelection() ? SelectedText() : Text());
    if (ok) {
        FileName = path;
        // Asking is one-shot: after a successful save the next one goes straight to FileName
        // unless the owner sets the flag again.
        AskFileName = false;
        ed->setModified(false);
    }
    emit afterSave(ok);
    return ok;
}

bool TFrameEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ed && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // An installed handler replaces the Escape rule as well. When it returns false, the key
        // goes on to the editor as ordinary input.
        if (KeyHandler)
            return KeyHandler(key);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            window()->close();
            return true;
        }
    }
    return TFrameBase::eventFilter(watched, event);
}
