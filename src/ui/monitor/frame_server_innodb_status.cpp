/*
 * Shows the server's InnoDB monitor text in a read-only editor and colours its numbers and
 * punctuation. Refresh clears the text cached in the session's server object before it runs
 * RefreshPanel; any other call of RefreshPanel leaves the cache alone. The editor is written only
 * when the text differs from what it shows, and the highlighter then colours the new text block by
 * block.
 */
#include "ui/monitor/frame_server_innodb_status.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "ui/common/errors.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Numbers in navy, the punctuation of the monitor's section lines in dark green.
class TStatusHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override
    {
        // The word boundaries leave digits inside a word plain: 0.25 matches as one number, but
        // nothing in 0x7f12 does. Both expressions are static, so they are compiled once and not
        // again for every line.
        static const QRegularExpression number(QStringLiteral("\\b\\d+(\\.\\d+)?\\b"));
        // A run of dashes or equals signs counts from three on, so the minus in -5 stays plain
        // while a ruled line is coloured whole.
        static const QRegularExpression symbols(QStringLiteral("[-=]{3,}|[,;:()\\[\\]/]"));
        QTextCharFormat numberFormat;
        numberFormat.setForeground(QColor(0, 0, 128));
        QTextCharFormat symbolFormat;
        symbolFormat.setForeground(QColor(0, 91, 0));
        for (auto it = symbols.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            setFormat(static_cast<int>(match.capturedStart()),
                      static_cast<int>(match.capturedLength()), symbolFormat);
        }
        for (auto it = number.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            setFormat(static_cast<int>(match.capturedStart()),
                      static_cast<int>(match.capturedLength()), numberFormat);
        }
    }
};

} // namespace

TFrameServerInnoDBStatus::TFrameServerInnoDBStatus(TCacheConnection& session, QWidget* parent)
    : TWorkspaceView(parent)
    , m_session(session)
{
    nameFrame("TFrameServerInnoDBStatus");
    actRefresh = new QAction(ThemeIcon("view-refresh", "refresh"), QString(), this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    connect(actRefresh, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // Without this reset, RefreshPanel would find the cached text and leave the editor as
            // it is.
            m_session.Server->ResetInnoDBStatus();
            RefreshPanel();
        });
    });
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbMain"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->addAction(actRefresh);

    edStatus = new QPlainTextEdit(this);
    edStatus->setObjectName(QStringLiteral("edStatus"));
    edStatus->setReadOnly(true);
    edStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    edStatus->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The document is the highlighter's parent and deletes it, so no pointer is kept.
    new TStatusHighlighter(edStatus->document());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toolbar);
    layout->addWidget(edStatus, 1);
    Translate();
}

void TFrameServerInnoDBStatus::Translate()
{
    TranslateControls("frame_server_innodb_status", {actRefresh});
}

void TFrameServerInnoDBStatus::RefreshPanel()
{
    m_session.Server->LoadInnoDBStatus();
    const QString text = QString::fromStdString(m_session.Server->InnoDBStatus());
    // Leaving early on equal text also keeps the user's selection, which setPlainText would drop.
    if (text == edStatus->toPlainText())
        return;
    // setPlainText moves the view to the top, so the position is taken before and put back after.
    // The scroll bar limits the value to its range: 500 becomes 300 when the new text scrolls only
    // that far.
    const int scroll = edStatus->verticalScrollBar()->value();
    edStatus->setPlainText(text);
    edStatus->verticalScrollBar()->setValue(scroll);
}
