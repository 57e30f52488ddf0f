#pragma once

#include "core/cache/cache_connection.h"
#include "ui/common/frame_editor.h"

#include <QString>

class QTimer;
class QTreeWidget;
class TCacheDatabase;
class TSqlHighlighter;

// The SQL editor of one script tab: MySQL colouring, name completion from the session's schema
// cache (Ctrl+Space, or 500 ms after a typed full stop), and the last run's result.
// GUI thread only.
class TFrameSQLEditor : public TFrameEditor {
    Q_OBJECT
public:
    TFrameSQLEditor(TCacheConnection* session, QWidget* parent);
    ~TFrameSQLEditor() override;

    TCacheConnection* Session() const { return m_session; }
    // The database completion proposes from when no path is typed; null for none.
    TCacheDatabase* CurrentDatabase = nullptr;
    // While set, completion uses only what the cache holds: another thread uses the connection.
    bool SessionBusy = false;
    // While set, completion proposes nothing: another thread fills the schema cache.
    bool CacheBusy = false;

    // Opens the proposal list for the caret (nothing opens when it would be empty). Returns the
    // number of proposals shown.
    int ShowCompletion();
    // Inserts `text` before `column` of `line` (0-based, in characters), appending empty lines
    // up to `line` and padding the line with blanks up to `column` first.
    void InsertTextAt(int line, int column, const QString& text);
    // InsertTextAt the caret.
    void InsertText(const QString& text);

    void Translate() override;

    // The last run: its dataset (owned), the error number of its last statement (0 when it
    // succeeded) and the message shown for it.
    TQueryResult Result;
    int ErrorCode = 0;
    QString MessageText;

    QTreeWidget* cp;

signals:
    // A run of this editor's text ended and Result, ErrorCode and MessageText hold its outcome.
    void executed();

private:
    void startCompletionTimer(int character);
    void filterProposals();
    void completeWith(int row);
    void hideProposals();
    // Byte text of the current line before the caret, and the caret's byte position.
    QByteArray lineBeforeCaret(long& caret) const;

    TCacheConnection* m_session;
    TSqlHighlighter* m_highlighter;
    QTimer* m_completionTimer;
    // Start of the name being completed (byte position in the document).
    long m_wordStart = 0;

    friend class TCompletionKeys;
};
