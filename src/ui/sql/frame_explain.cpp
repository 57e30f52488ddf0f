/*
 * Runs EXPLAIN for one SQL statement on a worker and shows the answer as a tree of operations with
 * raw text below it. A triggered command enters start, which picks the statement through
 * CurrentStatement, asks before an analyze that may change data, installs the listener delivery,
 * marks the session busy and starts the job. Success and failure both return through finish, which
 * releases the delivery and the busy mark and hands the outcome to ShowOutcome. The result window
 * is built at the first outcome and reused afterwards. updateActions combines the view's running
 * state with the runner's to enable the commands.
 */
#include "ui/sql/frame_explain.h"

#include "core/sql/statement_at.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/job_runner.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_sheet.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

constexpr const char* kGroup = "frame_explain";
// The item's raw text, for the viewer below the tree.
constexpr int kRawRole = Qt::UserRole + 1;
// The warning colour of full scans, filesorts and temporary tables.
const QColor kWarningColour(255, 224, 178);

// std::string texts are taken as UTF-8, which is what fromStdString decodes.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TFrameExplain::TFrameExplain(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frameExplain"));
    labStatement = new QLabel(this);
    // The statement and the server's message are shown as they are, never as markup.
    labStatement->setTextFormat(Qt::PlainText);
    labStatement->setObjectName(QStringLiteral("labStatement"));
    labStatement->setWordWrap(true);
    labStatement->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The splitter's children take their index from the order they are created in: the tree is 0
    // and the raw viewer 1. The stretch factors below rely on that and share extra height 3 to 1.
    rzExplain = new QSplitter(Qt::Vertical, this);
    rzExplain->setObjectName(QStringLiteral("rzExplain"));
    treePlan = new QTreeWidget(rzExplain);
    treePlan->setObjectName(QStringLiteral("treePlan"));
    treePlan->setColumnCount(ColCount);
    treePlan->setAlternatingRowColors(false);
    // ShowOutcome sizes every column to its contents; with stretching on, the last one would take
    // the leftover width instead.
    treePlan->header()->setStretchLastSection(false);
    memRaw = new QPlainTextEdit(rzExplain);
    memRaw->setObjectName(QStringLiteral("memRaw"));
    memRaw->setReadOnly(true);
    memRaw->setLineWrapMode(QPlainTextEdit::NoWrap);
    memRaw->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    rzExplain->setStretchFactor(0, 3);
    rzExplain->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(labStatement);
    layout->addWidget(rzExplain, 1);
    // Selecting an operation, by mouse or keyboard, refreshes the raw viewer. The signal's
    // arguments are ignored because showRaw reads the current item itself.
    connect(treePlan, &QTreeWidget::currentItemChanged, this, [this] { showRaw(); });
    // Comes last because it writes to the header and to all three widgets, which must exist by
    // then.
    Translate();
}

void TFrameExplain::Translate()
{
    TranslateHeader(treePlan, kGroup,
                    {{ColOperation, "colOperation"},
                     {ColTable, "colTable"},
                     {ColAccess, "colAccess"},
                     {ColKey, "colKey"},
                     {ColRows, "colRows"},
                     {ColFiltered, "colFiltered"},
                     {ColCost, "colCost"},
                     {ColActualRows, "colActualRows"},
                     {ColLoops, "colLoops"},
                     {ColActualTime, "colActualTime"}});
    treePlan->setAccessibleName(GroupText(kGroup, "treePlan"));
    memRaw->setAccessibleName(GroupText(kGroup, "memRaw"));
    labStatement->setAccessibleName(GroupText(kGroup, "labStatement"));
}

// Replaces everything shown before. A failed outcome leaves the tree empty and puts the SQL in the
// raw viewer, with the error message in the label.
void TFrameExplain::ShowOutcome(const TExplainOutcome& outcome)
{
    treePlan->clear();
    m_planText = qs(outcome.plan.text);
    if (!outcome.ok()) {
        labStatement->setText(FormatKey("frame_explain.msgFailed", qs(outcome.error.Message)));
        memRaw->setPlainText(qs(outcome.sql));
        return;
    }
    QString caption = qs(outcome.sql);
    // An outcome can be ok and still carry an error in its plan. That text goes on a second line
    // under the statement, and whatever nodes the plan has are still shown.
    if (!outcome.plan.error.empty())
        caption += QStringLiteral("\n") + qs(outcome.plan.error);
    labStatement->setText(caption);
    // The root is just a container and gets no row of its own; its children become the top-level
    // items.
    for (const auto& node : outcome.plan.root.children)
        addNode(node, nullptr);
    // Expanding comes before sizing, since a tree view measures the rows that are laid out and
    // collapsed children would not count towards the widths.
    treePlan->expandAll();
    for (int c = 0; c < ColCount; ++c)
        treePlan->resizeColumnToContents(c);
    // Until an operation is chosen, the viewer shows the whole plan.
    treePlan->setCurrentItem(nullptr);
    // Called directly because clearing the current item emits no signal when there was none, and
    // the viewer would then keep the text of the previous plan.
    showRaw();
}

// Adds one row for the node and then recurses into its children, so the tree mirrors the plan's
// nesting and order. A null parent makes a top-level item.
void TFrameExplain::addNode(const TPlanNode& node, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treePlan);
    item->setText(ColOperation, qs(node.operation));
    item->setText(ColTable, qs(node.table));
    item->setText(ColAccess, qs(node.access));
    item->setText(ColKey, qs(node.key));
    item->setText(ColRows, qs(node.rows));
    item->setText(ColFiltered, qs(node.filtered));
    item->setText(ColCost, qs(node.cost));
    item->setText(ColActualRows, qs(node.actualRows));
    item->setText(ColLoops, qs(node.loops));
    item->setText(ColActualTime, qs(node.actualTimeMs));
    // Relies on the order of the Column enum: everything from ColRows to the end holds figures and
    // is right-aligned. A new text column belongs before ColRows.
    for (int c = ColRows; c < ColCount; ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(ColOperation, kRawRole, qs(node.raw));

    QStringList tips;
    if (node.fullScan)
        tips << TextOf("frame_explain.strFullScan");
    if (node.filesort)
        tips << TextOf("frame_explain.strFilesort");
    if (node.temporary)
        tips << TextOf("frame_explain.strTemporary");
    // Tested before the unknown tip and the details are added, so that only the three warnings
    // colour the row. A node with a filesort and two details gets the colour and three tip lines;
    // one with just details stays plain.
    if (!tips.isEmpty()) {
        item->setIcon(ColOperation,
                      QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
        for (int c = 0; c < ColCount; ++c)
            item->setBackground(c, kWarningColour);
    }
    // An unknown operation is marked by italics alone, which keeps it distinct from a warning; a
    // node can carry both marks.
    if (node.unknown) {
        tips << TextOf("frame_explain.strUnknown");
        QFont font = item->font(ColOperation);
        font.setItalic(true);
        item->setFont(ColOperation, font);
    }
    for (const auto& [name, value] : node.details)
        tips << qs(name) + QStringLiteral(": ") + qs(value);
    // Details name tables and keys; the tip shows them as they are, never as markup.
    item->setToolTip(ColOperation,
                     Qt::convertFromPlainText(tips.join(QLatin1Char('\n')), Qt::WhiteSpacePre));
    for (const auto& child : node.children)
        addNode(child, item);
}

// The raw text sits in the operation column under kRawRole, whichever column the user clicked.
// Without a current item the text of the whole plan is used.
void TFrameExplain::showRaw()
{
    const QTreeWidgetItem* item = treePlan->currentItem();
    memRaw->setPlainText(item ? item->data(ColOperation, kRawRole).toString() : m_planText);
}

// ---- the commands ------------------------------------------------------------------------------

TExplainCommands::TExplainCommands(TFrameSQL& view, TCacheConnection& session,
                                   std::function<void(bool busy)> setBusy)
    : QObject(&view)
    , m_view(view)
    , m_session(session)
    , m_setBusy(std::move(setBusy))
    , m_runner(new TJobRunner(this))
{
    setObjectName(QStringLiteral("explainCommands"));
    // The view owns the actions. Adding them to it is what makes the shortcuts work while the
    // focus is in the view or one of its children, even with no menu open.
    auto make = [this](const char* name, const QKeySequence& key) {
        auto* action = new QAction(&m_view);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setIcon(ThemeIcon("system-search", "find"));
        m_view.addAction(action);
        return action;
    };
    actExplain = make("actExplain", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    actExplainAnalyze = make("actExplainAnalyze", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    connect(actExplain, &QAction::triggered, this,
            [this] { RunGuarded([this] { start(false); }); });
    connect(actExplainAnalyze, &QAction::triggered, this,
            [this] { RunGuarded([this] { start(true); }); });
    m_view.tbMain->addSeparator();
    m_view.tbMain->addAction(actExplain);
    m_view.tbMain->addAction(actExplainAnalyze);
    // The editor's menu is filled when it opens: the commands follow the view's own items.
    connect(m_view.popEditor, &QMenu::aboutToShow, this, [this] {
        m_view.popEditor->addSeparator();
        m_view.popEditor->addAction(actExplain);
        m_view.popEditor->addAction(actExplainAnalyze);
    });
    // The runner counts as running until the end callback has returned.
    connect(m_runner, &TJobRunner::finished, this, [this] { updateActions(); });
    // The view's own state is remembered here because updateActions also runs on the runner's
    // signal, when no such value is passed.
    connect(&m_view, &TFrameSQL::runningChanged, this, [this](bool running) {
        m_viewBusy = running;
        updateActions();
    });
    updateActions();
}

// The runner is deleted by hand although it is a child object: the base class would delete its
// children only after the members, the delivery scope among them, were already destroyed.
TExplainCommands::~TExplainCommands()
{
    // The worker ends before the delivery scope goes.
    delete m_runner;
    // IsRunning tests this pointer, so it answers false from here on.
    m_runner = nullptr;
    m_delivery.reset();
}

void TExplainCommands::Translate()
{
    TranslateControls(kGroup, {actExplain, actExplainAnalyze});
    // The window and its frame do not exist before the first outcome; finish calls this method
    // again once it has built them.
    if (m_dialog)
        m_dialog->setWindowTitle(TextOf("frame_explain.dlgExplain"));
    if (m_frame)
        m_frame->Translate();
}

bool TExplainCommands::IsRunning() const
{
    return m_runner && m_runner->IsRunning();
}

void TExplainCommands::updateActions()
{
    const bool enabled = !m_viewBusy && !IsRunning();
    actExplain->setEnabled(enabled);
    actExplainAnalyze->setEnabled(enabled);
}

std::string TExplainCommands::CurrentStatement() const
{
    TFrameSQLSheet* sheet = m_view.ActiveSheet();
    if (!sheet)
        return {};
    TFrameSQLEditor* editor = sheet->Editor;
    std::optional<TStatementAt> at;
    if (editor->HasSelection()) {
        const std::string selected = editor->SelectedText().toStdString();
        // Offset 0 picks the first statement when the selection spans several.
        at = StatementAt(selected, 0);
    } else {
        // Scintilla positions are byte offsets into the UTF-8 text.
        const QByteArray bytes = editor->Text().toUtf8();
        const long caret = editor->ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        at = StatementAt(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                         static_cast<size_t>(qMax(0L, caret)));
    }
    return at ? at->text : std::string();
}

void TExplainCommands::start(bool analyze)
{
    // Checked here as well as in the enabled state, so that a second run cannot start whichever
    // way this method is reached.
    if (m_viewBusy || IsRunning())
        return;
    const std::string statement = CurrentStatement();
    if (statement.empty()) {
        ShowMessage(&m_view,
                    {QMessageBox::Information, QString(), TextOf("frame_explain.msgNoStatement")});
        return;
    }
    // A plain EXPLAIN does not execute the statement, but EXPLAIN ANALYZE does, so an analyzed
    // DELETE would really delete. Declining leaves nothing to undo, as no state has been changed
    // yet.
    if (analyze && statementMayChangeData(statement) &&
        !ConfirmYesNo(&m_view, TextOf("frame_explain.msgConfirmAnalyze")))
        return;

    // The session's listeners (the status line, the Log view) live on the GUI thread: while the
    // worker explains, their calls are posted there.
    m_delivery =
        std::make_unique<TListenerDeliveryScope>(m_session, [](std::function<void()> call) {
            QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
        });
    // Set before the job starts, so that the session is already marked when the worker begins to
    // use it. finish takes the mark back.
    if (m_setBusy)
        m_setBusy(true);
    // The statement is copied into the job, so typing in the editor meanwhile does not affect it.
    // The session is captured by address and must outlive the run.
    TJob job = MakeJob([session = &m_session, statement,
                        analyze](TJobContext&) { return RunExplain(*session, statement, analyze); },
                       [this](TExplainOutcome outcome) { finish(outcome); });
    // A failed job is turned into an outcome that carries the message, so that finish also runs on
    // this path and the busy mark is not left standing.
    job.failed = [this](const TJobFailure& failure) {
        TExplainOutcome outcome;
        ClearError(0, failure.message, outcome.error);
        finish(outcome);
    };
    m_runner->Start(std::move(job));
    // The runner is running by now, so this disables both commands; its finished signal triggers
    // the update that enables them again.
    updateActions();
}

// Ends a run, good or bad. The runner still counts as running here, so the commands are not
// enabled from this method.
void TExplainCommands::finish(const TExplainOutcome& outcome)
{
    m_delivery.reset();
    if (m_setBusy)
        m_setBusy(false);
    if (!m_dialog) {
        m_dialog = new QDialog(&m_view);
        m_dialog->setObjectName(QStringLiteral("dlgExplain"));
        m_dialog->resize(900, 500);
        m_frame = new TFrameExplain(m_dialog);
        auto* layout = new QVBoxLayout(m_dialog);
        layout->addWidget(m_frame);
        // Sets the title of the new window, which earlier Translate calls had to skip.
        Translate();
    }
    m_frame->ShowOutcome(outcome);
    // The window is not modal: the editor stays usable beside it, and raise brings a reused window
    // back to the front.
    m_dialog->show();
    m_dialog->raise();
}
