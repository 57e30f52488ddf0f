#pragma once

#include "ui/common/frame_base.h"

#include <QString>
#include <functional>

class QAction;
class QKeyEvent;
class QsciScintilla;

// A text editor frame: a monospace editor with line numbers, tab width 2 (tabs kept), auto-indent
// and grouped undo, the editing commands and Save. The commands' shortcuts reach the editor only
// while the frame holds the focus. Files are read and written as bytes: text that is valid UTF-8
// is edited as UTF-8; any other file is edited as ISO 8859-1 (every byte one character) and saved
// back in that encoding, so no byte is lost either way. GUI thread only.
class TFrameEditor : public TFrameBase {
    Q_OBJECT
public:
    enum class TEncoding { Utf8, Latin1 };

    explicit TFrameEditor(QWidget* parent);

    void FocusMain() override;
    // Enables Paste while the clipboard holds text, Redo and Undo while they are possible.
    virtual void UpdateEditActions();
    virtual void Translate();

    // The whole text, and the selected text (empty when nothing is selected).
    QString Text() const;
    void SetText(const QString& text);
    QString SelectedText() const;
    bool HasSelection() const;
    bool IsModified() const;
    void SetModified(bool modified);

    // Reads `path` into the editor (see the class comment). False with `error` set when the file
    // cannot be read or holds NUL bytes (which the editor cannot hold); the editor is then left
    // as it was.
    bool LoadFromFile(const QString& path, QString& error);
    TEncoding Encoding() const { return m_encoding; }

    // Saves: emits beforeSave (the owner may set FileName and AskFileName there), asks for a file
    // name when AskFileName is set (cancel fails), writes the selection when one exists, else the
    // whole text, in the editor's encoding, clears the modified mark on success and emits
    // afterSave. A text the encoding cannot hold is refused with a message. True on success.
    bool Save();
    // The file Save writes to, or proposes in its dialog.
    QString FileName;
    bool AskFileName = false;
    // The save dialog's default suffix and filter.
    QString DefaultSuffix;
    QString FileFilter;

    // Replaces the editor's own key handling (by default Escape closes the window); returns
    // true when the key was handled.
    std::function<bool(QKeyEvent*)> KeyHandler;

    QsciScintilla* ed;
    QAction* actCut;
    QAction* actCopy;
    QAction* actPaste;
    QAction* actUndo;
    QAction* actRedo;
    QAction* actSelectAll;
    QAction* actSave;

signals:
    void beforeSave();
    void afterSave(bool success);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes `text` to `path` in the editor's encoding; false when it cannot.
    bool writeFile(const QString& path, const QString& text);

    TEncoding m_encoding = TEncoding::Utf8;
};
