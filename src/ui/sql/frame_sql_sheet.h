#pragma once

#include "ui/common/frame_base.h"

#include <QString>

class QAction;
class QLabel;
class QSplitter;
class QTabWidget;
class TCacheConnection;
class TFrameQueryData;
class TFrameSQLEditor;

// One script tab of the SQL view: the tabs "Editor" and "Result" at the bottom, or, split, the
// editor above the result in a splitter; and the message line of the last run under them. Owns
// its editor and grid. GUI thread only.
class TFrameSQLSheet : public TFrameBase {
    Q_OBJECT
public:
    TFrameSQLSheet(TCacheConnection* session, QWidget* parent);

    void PageShown() override;
    // Focuses the editor or the grid, whichever tab is active.
    void FocusMain() override;
    void Translate();

    // Shows `text` on the message line, in maroon for an error, else in black.
    void ShowMessage(const QString& text, bool error);
    QString MessageText() const;

    // Shows the grid page and focuses the grid (split: focuses the grid).
    void GotoResult();
    void GotoEditor();

    // Split: the editor above the result in `spSheet`, both visible; otherwise the two pages.
    void SetSplit(bool split);
    bool IsSplit() const;

    // The script's file (empty until it was first saved) and the name its tab shows.
    QString Path;
    QString DisplayName;

    QTabWidget* pcSheet;
    QSplitter* spSheet;
    QWidget* tshEditor;
    QWidget* tshResult;
    QLabel* panMessage;
    TFrameSQLEditor* Editor;
    TFrameQueryData* Grid;
    QAction* actGotoResult;
    QAction* actGotoEditor;
};
