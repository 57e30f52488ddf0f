/*
 * Lists the tables of the bound database, shows the focused one in the status panels and an
 * embedded table browser, and runs the create, alter, structure and drop commands on it. FillList
 * loads the cached table list and turns it into rows; focusChanged first checks whether the
 * browser may leave its table, then brings actions, panels and browser in line and emits
 * tableFocused. Commands that change the list end in a reload, which may run on a worker, so the
 * name to focus waits in m_selectAfterLoad until a FillList takes it.
 */
#include "ui/schema/frame_database_tables.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"
#include "core/shell/text_format.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/schema/form_table.h"
#include "ui/schema/form_table_struct.h"
#include "ui/schema/frame_table.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QTreeWidget>
#include <utility>

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A negative size counts as 0: cast to unsigned, -1 would show as 18446744073709551615 bytes.
QString byteSize(int64_t bytes)
{
    return qs(FormatByteSize(static_cast<uint64_t>(bytes < 0 ? 0 : bytes)));
}

} // namespace

TFrameDatabaseTables::TFrameDatabaseTables(TCacheConnection& session, QWidget* parent)
    : TFrameDatabaseList("frame_database_tables", session, kColumns, {kColName}, true, parent)
{
    nameFrame("TFrameDatabaseTables");
    frameTable = new TFrameTable(session, TFrameTable::THost::Tables, panDetail);
    // The three action pointers get their objects here, so this call has to come before the
    // connects, Translate and focusChanged, which use them.
    addObjectCommands(actCreate, actAlter, actStruct);
    panStatusEngine = addStatusPanel("panStatusEngine");
    panStatusRows = addStatusPanel("panStatusRows");
    panStatusData = addStatusPanel("panStatusData");
    panStatusIndex = addStatusPanel("panStatusIndex");
    panStatusCollation = addStatusPanel("panStatusCollation");
    panStatusComment = addStatusPanel("panStatusComment");
    panStatusComment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column is hidden, not removed, so the Column values stay valid as indexes; FillList
    // gives it an empty text.
    tree->setColumnHidden(kColCollation, !session.SupportsTableCollation());
    sortByName(kColName);
    connect(actStruct, &QAction::triggered, this,
            [this] { RunGuarded([this] { actStructExecute(); }); });
    connect(actCreate, &QAction::triggered, this,
            [this] { RunGuarded([this] { runTableDialog(false); }); });
    connect(actAlter, &QAction::triggered, this,
            [this] { RunGuarded([this] { runTableDialog(true); }); });
    // Goes through the action, so a double click on a system view does nothing: focusChanged has
    // disabled actAlter there.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (actAlter->isEnabled())
            actAlter->trigger();
    });
    // runTableDialog calls this without a test, and an empty std::function would throw, so a
    // default is set from the start.
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    Translate();
    focusChanged();
}

void TFrameDatabaseTables::Translate()
{
    TFrameDatabaseList::Translate();
    TranslateControls(m_group, {actCreate, actAlter, actStruct});
    // A new column needs an entry here, one in Column and a cell at the same position in the
    // FillList row.
    TranslateHeader(tree, m_group,
                    {{kColName, "lvcName"},
                     {kColEngine, "lvcEngine"},
                     {kColRows, "lvcRows"},
                     {kColAvgRow, "lvcAvgRow"},
                     {kColData, "lvcData"},
                     {kColIndex, "lvcIndex"},
                     {kColFree, "lvcFree"},
                     {kColFull, "lvcFull"},
                     {kColMax, "lvcMax"},
                     {kColCollation, "lvcCollation"},
                     {kColComment, "lvcComment"}});
}

TCacheTable* TFrameDatabaseTables::FocusedTable() const
{
    return focusedTableRow();
}

void TFrameDatabaseTables::FillList(const QString& requested)
{
    // A name passed in wins and leaves the stored one for a later fill; the stored one is cleared
    // as it is taken, so it moves the focus only once.
    const QString select =
        requested.isEmpty() ? std::exchange(m_selectAfterLoad, QString()) : requested;
    TBusyScope busy;
    if (m_database)
        m_database->Tables.Load(m_session.SupportsViews());
    const bool collation = m_session.SupportsTableCollation();
    m_addon->BeginUpdate();
    if (m_database) {
        for (const auto& table : m_database->Tables) {
            // Ordinary views are skipped, but a system view passes although it counts as a view
            // too.
            if (table->IsView() && table->Kind != TTableKind::SystemView)
                continue;
            if (!listsTable(*table, *frameTable))
                continue;
            // The cells follow the order of Column. The full size is data plus index without the
            // free space: 16384 and 16384 bytes show as the size of 32768. The number after the
            // cells is 1 for a temporary table, 2 for a system view and 0 for the rest.
            m_addon->AddOrUpdate(
                {qs(table->Name), qs(table->EngineDisplayName()), QString::number(table->Rows),
                 byteSize(table->AvgRowLength), byteSize(table->DataLength),
                 byteSize(table->IndexLength), byteSize(table->DataFree),
                 byteSize(table->DataLength + table->IndexLength), byteSize(table->MaxDataLength),
                 collation ? QLatin1Char(' ') + qs(table->Collation) : QString(),
                 qs(table->Comment)},
                table->Kind == TTableKind::Temporary    ? 1
                : table->Kind == TTableKind::SystemView ? 2
                                                        : 0,
                qs(table->Name));
        }
    }
    // Comes after the loop, as a table just created can only be focused once its row exists.
    if (!select.isEmpty())
        m_addon->FocusRow({kColName}, {select});
    m_addon->EndUpdate();
    if (panDetail)
        panDetail->setVisible(tree->topLevelItemCount() > 0);
}

void TFrameDatabaseTables::focusChanged()
{
    TCacheTable* table = FocusedTable();
    // Asked before anything is touched: on a refusal the actions, panels and browser still belong
    // to the previous table, and no signal goes out.
    if (!mayLeaveTable(*frameTable, table))
        return;
    // System views can be browsed but not dropped, altered or opened in the structure window.
    // Without a focused table the three commands are off as well.
    const bool changeable = table && table->Kind != TTableKind::SystemView;
    actDrop->setEnabled(changeable);
    actAlter->setEnabled(changeable);
    actStruct->setEnabled(changeable);
    // Create needs a database but no row, so it also works on an empty list.
    actCreate->setEnabled(m_database != nullptr);
    const auto blank = [](const QString& text) { return QLatin1Char(' ') + text; };
    panStatusEngine->setText(table ? blank(qs(table->EngineDisplayName())) : QString());
    panStatusRows->setText(table ? blank(QString::number(table->Rows)) : QString());
    panStatusData->setText(table ? blank(byteSize(table->DataLength)) : QString());
    panStatusIndex->setText(table ? blank(byteSize(table->IndexLength)) : QString());
    panStatusCollation->setText(
        table && m_session.SupportsTableCollation() ? blank(qs(table->Collation)) : QString());
    panStatusComment->setText(table ? blank(qs(table->Comment)) : QString());
    frameTable->Bind(table);
    if (table)
        frameTable->ShowActiveTab();
    // Emitted last, so receivers find the actions and the browser already set for this table.
    emit tableFocused(table);
}

void TFrameDatabaseTables::actDropExecute()
{
    TCacheTable* table = FocusedTable();
    if (!table || !ConfirmYesNo(this, FormatKey("messages.drop_table", qs(table->Name))))
        return;
    // The SQL is built from the cached table before the list is refreshed. After a failed drop the
    // list is not read again.
    if (executeDrop(m_database->Tables.DropTableSQL(*table)))
        refreshAfterDrop();
}

void TFrameDatabaseTables::actRefreshExecute()
{
    reloadTables();
}

void TFrameDatabaseTables::actStructExecute()
{
    if (TCacheTable* table = FocusedTable()) {
        TFormTableStruct window(*table, this);
        window.ShowDialog();
    }
}

void TFrameDatabaseTables::runTableDialog(bool alter)
{
    // Create passes a null table to the dialog; Alter without a focused table ends at the next
    // test.
    TCacheTable* table = alter ? FocusedTable() : nullptr;
    if (!m_database || (alter && !table))
        return;
    // The dialog changes the table list, which is read anew after it: held changes are applied
    // or discarded first.
    if (!leaveTables())
        return;
    TFormTable dialog(alter ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create, *m_database,
                      table, this);
    dialog.UpdateControls();
    // A cancelled dialog returns before m_selectAfterLoad is set, so no old name is left to move
    // the focus at some later fill.
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    // The list is read again (maybe on a worker): the next fill focuses the new name.
    m_selectAfterLoad = dialog.ResultName();
    actRefreshExecute();
}
