/*
 * Adds SQL colouring and a name-completion popup to the text editor. ShowCompletion finds where
 * the name before the caret starts, stores that byte position in m_wordStart and fills the popup
 * with the proposals for the text before it; filterProposals then hides the rows that do not match
 * what is typed and opens the popup. While the popup is open it holds the keyboard focus, and its
 * key filter passes typing on to the editor and filters again. completeWith replaces the text from
 * m_wordStart to the caret, so that position must stay valid for as long as the popup is open.
 */
#include "ui/common/frame_sql_editor.h"

#include "core/cache/completion.h"
#include "ui/common/sql_highlighter.h"
#include "ui/common/translate.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>

namespace {

constexpr int kCompletionLines = 16;
constexpr int kAutoCompletionMs = 500;

struct TKindLook {
    const char* key; // translation key of the kind word
    QColor colour;
};

TKindLook kindLook(TProposalKind kind)
{
    switch (kind) {
    case TProposalKind::Database:
        return {"strKindDatabase", QColor(Qt::black)};
    case TProposalKind::Table:
        return {"strKindTable", QColor(0, 0, 128)};
    case TProposalKind::Temporary:
        return {"strKindTemporary", QColor(192, 192, 192)};
    case TProposalKind::View:
        return {"strKindView", QColor(0, 128, 0)};
    case TProposalKind::SystemView:
        return {"strKindSystemView", QColor(128, 0, 128)};
    case TProposalKind::Procedure:
        return {"strKindProcedure", QColor(0, 128, 128)};
    case TProposalKind::Function:
        return {"strKindFunction", QColor(128, 0, 128)};
    case TProposalKind::Field:
        return {"strKindField", QColor(0, 0, 128)};
    }
    return {"strKindTable", QColor(Qt::black)};
}

// A byte that ends the name being completed when typed or met going backwards.
bool endsName(char c)
{
    // The cast matters where char is signed: bytes of a multi-byte UTF-8 character are 128 or more
    // and would otherwise be negative, pass as control characters and split the name.
    if (EndsCompletionName(c) || static_cast<unsigned char>(c) < 32)
        return true;
    static constexpr std::string_view kOthers = ",;=<>+-*/!'\"`\t";
    return kOthers.find(c) != std::string_view::npos;
}

constexpr int kInsertRole = Qt::UserRole;

} // namespace

// Keys typed while the proposal list is open: moving keys stay with the list, Tab and Enter
// complete, Escape closes, everything else goes to the editor and filters the list.
class TCompletionKeys : public QObject {
public:
    explicit TCompletionKeys(TFrameSQLEditor* editor)
        : QObject(editor)
        , m_editor(editor)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        QTreeWidget* list = m_editor->cp;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Returning false lets the list handle the key itself and move its current row.
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            // Without a current item the index is -1, and completeWith then closes the list
            // without inserting.
            m_editor->completeWith(list->indexOfTopLevelItem(list->currentItem()));
            return true;
        case Qt::Key_Escape:
            m_editor->hideProposals();
            return true;
        default:
            break;
        }
        // The editor must process the key first, because the caret read below has to be the one
        // after the edit. The event also passes the editor's own event filter, so an installed
        // KeyHandler sees it.
        QApplication::sendEvent(m_editor->ed, key);
        const QByteArray typed = key->text().toUtf8();
        long caret = 0;
        m_editor->lineBeforeCaret(caret);
        // A caret before the start means the name was deleted or left. With m_wordStart at 14 and
        // the caret at 16, two Backspaces still filter, now on an empty prefix, and the third
        // gives 13 and closes the list.
        if ((typed.size() == 1 && endsName(typed.at(0))) || caret < m_editor->m_wordStart)
            m_editor->hideProposals();
        else
            m_editor->filterProposals();
        return true;
    }

private:
    TFrameSQLEditor* m_editor;
};

TFrameSQLEditor::TFrameSQLEditor(TCacheConnection* session, QWidget* parent)
    : TFrameEditor(parent)
    , m_session(session)
{
    nameFrame("TFrameSQLEditor");
    m_highlighter = new TSqlHighlighter(ed);
    ed->setLexer(m_highlighter);
    DefaultSuffix = QStringLiteral("sql");
    FileFilter = QStringLiteral("*.sql (*.sql)");

    cp = new QTreeWidget(this);
    cp->setObjectName(QStringLiteral("cp"));
    cp->setWindowFlags(Qt::Popup);
    cp->setColumnCount(2);
    cp->setHeaderHidden(true);
    cp->setRootIsDecorated(false);
    cp->setUniformRowHeights(true);
    cp->setFont(TSqlHighlighter::EditorFont());
    cp->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cp->installEventFilter(new TCompletionKeys(this));
    connect(cp, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { completeWith(cp->indexOfTopLevelItem(item)); });

    m_completionTimer = new QTimer(this);
    // Single shot, and start() on a running timer begins the interval again, so a second full stop
    // within 500 ms postpones the popup.
    m_completionTimer->setSingleShot(true);
    m_completionTimer->setInterval(kAutoCompletionMs);
    connect(m_completionTimer, &QTimer::timeout, this, [this] {
        long caret = 0;
        const QByteArray line = lineBeforeCaret(caret);
        // Checked again when the time is up: if the user typed on after the full stop, or the
        // focus moved away, nothing opens.
        if (ed->hasFocus() && line.endsWith('.'))
            ShowCompletion();
    });
    connect(ed, &QsciScintillaBase::SCN_CHARADDED, this,
            [this](int character) { startCompletionTimer(character); });

    auto* complete = new QAction(this);
    complete->setObjectName(QStringLiteral("actComplete"));
    complete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    complete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(complete);
    connect(complete, &QAction::triggered, this, [this] { ShowCompletion(); });
    // The base constructor's call could not reach this class's override, so it is made again here.
    Translate();
}

TFrameSQLEditor::~TFrameSQLEditor()
{
    FreeResult(Result);
}

void TFrameSQLEditor::Translate()
{
    TFrameEditor::Translate();
}

void TFrameSQLEditor::startCompletionTimer(int character)
{
    if (character == '.')
        m_completionTimer->start();
}

// Works on bytes throughout, so that offsets in the returned text can be subtracted from the caret
// position. The extra byte in the buffer takes the NUL that the range call writes.
QByteArray TFrameSQLEditor::lineBeforeCaret(long& caret) const
{
    caret = ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret);
    const long lineStart = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    QByteArray bytes(static_cast<qsizetype>(caret - lineStart + 1), '\0');
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, lineStart, caret, bytes.data());
    bytes.truncate(static_cast<qsizetype>(caret - lineStart));
    return bytes;
}

int TFrameSQLEditor::ShowCompletion()
{
    hideProposals();
    if (!m_session || CacheBusy)
        return 0;
    long caret = 0;
    const QByteArray line = lineBeforeCaret(caret);
    qsizetype word = line.size();
    // Walks back to the byte after the nearest separator. For "a=cu" on a line starting at
    // position 100, the caret is 104 and word stops at 2, so m_wordStart is 104 - (4 - 2) = 102.
    while (word > 0 && !endsName(line.at(word - 1)))
        --word;
    m_wordStart = caret - (line.size() - word);
    // Only the text before the name is passed, "a=" in that example. The typed part is left to
    // filterProposals, so the same rows serve while the user types on or deletes.
    const std::vector<TProposal> proposals =
        BuildProposals(*m_session, std::string_view(line.constData(), static_cast<size_t>(word)),
                       CurrentDatabase, !SessionBusy);
    cp->clear();
    for (const TProposal& proposal : proposals) {
        const TKindLook look = kindLook(proposal.kind);
        auto* item = new QTreeWidgetItem(cp);
        item->setText(0, GroupText("frame_sql_editor", look.key));
        item->setForeground(0, look.colour);
        item->setText(1, QString::fromStdString(proposal.name));
        item->setForeground(1, QColor(Qt::black));
        // Kept apart from the visible name: filtering compares column 1, while completeWith
        // inserts this text.
        item->setData(0, kInsertRole, QString::fromStdString(proposal.insert));
    }
    filterProposals();
    int shown = 0;
    // When no row matched, the popup is not visible and the count stays 0.
    for (int i = 0; cp->isVisible() && i < cp->topLevelItemCount(); ++i)
        shown += cp->topLevelItem(i)->isHidden() ? 0 : 1;
    return shown;
}

void TFrameSQLEditor::filterProposals()
{
    long caret = 0;
    const QByteArray line = lineBeforeCaret(caret);
    // Counted in bytes and cut before decoding, since m_wordStart is a byte position. With nothing
    // typed the prefix is empty and every row matches.
    const qsizetype typedBytes = static_cast<qsizetype>(caret - m_wordStart);
    const QString typed = typedBytes > 0 ? QString::fromUtf8(line.right(typedBytes)) : QString();
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < cp->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = cp->topLevelItem(i);
        const bool shown = item->text(1).startsWith(typed, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first)
            first = item;
    }
    if (!first) {
        hideProposals();
        return;
    }
    // The first match becomes current after each filtering, so Enter or Tab takes it without any
    // arrow key.
    cp->setCurrentItem(first);
    // Size and place are set only on opening; further typing filters the list without moving it.
    // It opens one line height below the start of the name, in global coordinates because a popup
    // is a window of its own.
    if (!cp->isVisible()) {
        const int x = static_cast<int>(
            ed->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, m_wordStart));
        const int y = static_cast<int>(
            ed->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, m_wordStart));
        const int lineHeight =
            static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        const QPoint at = ed->viewport()->mapToGlobal(QPoint(x, y + lineHeight));
        const int rowHeight = cp->fontMetrics().height() + 2;
        cp->resize(360, rowHeight * kCompletionLines + 4);
        cp->move(at);
        cp->show();
        cp->setFocus();
    }
}

void TFrameSQLEditor::completeWith(int row)
{
    QTreeWidgetItem* item = row >= 0 ? cp->topLevelItem(row) : nullptr;
    const QString insert = item ? item->data(0, kInsertRole).toString() : QString();
    // Closes the list on every path, also when there is nothing to insert.
    hideProposals();
    if (insert.isEmpty())
        return;
    const long caret = ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // Selects what was typed so that the insertion replaces it: "cu" gives way to the full name
    // instead of being followed by it. If nothing was typed the selection is empty and the text
    // goes in at the caret.
    ed->SendScintilla(QsciScintillaBase::SCI_SETSEL, m_wordStart, caret);
    ed->replaceSelectedText(insert);
}

void TFrameSQLEditor::hideProposals()
{
    // ShowCompletion calls this even when no list is open; the check keeps such a call from
    // pulling the focus into the editor.
    if (cp->isVisible()) {
        cp->hide();
        ed->setFocus();
    }
}

void TFrameSQLEditor::InsertTextAt(int line, int column, const QString& text)
{
    while (ed->lines() <= line)
        ed->append(QStringLiteral("\n"));
    // The line's text includes its line end, which must not count as columns. For "ab" and column
    // 5 the length is 2, so three blanks are added before the text goes in.
    const int length = ed->text(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).size();
    if (length < column) {
        ed->setCursorPosition(line, length);
        ed->insertAt(QString(column - length, QLatin1Char(' ')), line, length);
    }
    ed->insertAt(text, line, column);
    ed->setCursorPosition(line, column + static_cast<int>(text.size()));
}

// The caret is on an existing line and within its length, so no lines or blanks are added on this
// path.
void TFrameSQLEditor::InsertText(const QString& text)
{
    int line = 0;
    int column = 0;
    ed->getCursorPosition(&line, &column);
    InsertTextAt(line, column, text);
}
