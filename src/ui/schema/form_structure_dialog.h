#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QAction;
class QPushButton;
class QToolBar;
class QToolButton;
class TFrameSQLEditor;

// A read-only window with SQL text (a create statement) that can be saved to a file. The
// variant supplies the text and the proposed file name. GUI thread only.
class TFormStructureDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFormStructureDialog(QWidget* parent = nullptr);

    // The text to show.
    virtual QString BuildText() { return {}; }
    // The proposed file name: a plain name without folder (see SafeFileName).
    virtual QString FileName() { return {}; }

    // Puts BuildText into the editor; done when the window is first shown.
    void LoadText();
    // Asks for the file (AskSaveFile), then SaveTo. False when nothing was written.
    bool actSaveExecute();
    // Writes the editor's text to `path` atomically (a reader sees the old file or the new one).
    // False, after showing why, when the file cannot be written.
    bool SaveTo(const QString& path);
    // Runs the window modally.
    int ShowDialog();

    // Asks where to save, proposing `proposed` in the last folder; empty when cancelled. The
    // default shows a save dialog that asks before it overwrites a file.
    std::function<QString(const QString& proposed)> AskSaveFile;

    // `name` made fit to be one file name in any folder: every "/", "\\" and control character
    // becomes "_", so the name can neither leave its folder nor name one ("." and ".." stay
    // harmless because the callers put a prefix before them).
    static QString SafeFileName(const QString& name);

    QToolBar* tb;
    QAction* actSave;
    TFrameSQLEditor* edSQL;
    QPushButton* butOk;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};
