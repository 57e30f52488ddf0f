/*
 * Lists the views of the bound database and shows the focused one in the status panels and an
 * embedded table browser. Views come from the same cached list as tables; FillList picks them out
 * by kind. focusChanged first checks whether the browser may leave its view, then updates actions,
 * panels and browser and emits tableFocused. The view dialog stores its result name in
 * m_selectAfterLoad before the reload, and the next FillList without a name focuses it.
 */
#include "ui/schema/frame_database_views.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"
#include "ui/schema/form_table_struct.h"
#include "ui/schema/form_view.h"
#include "ui/schema/frame_table.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QTreeWidget>
#include <utility>

TFrameDatabaseViews::TFrameDatabaseViews(TCacheConnection& session, QWidget* parent)
    : TFrameDatabaseList("frame_database_views", session, kColumns, {kColName}, true, parent)
{
    nameFrame("TFrameDatabaseViews");
    frameTable = new TFrameTable(session, TFrameTable::THost::Views, panDetail);
    // Sets the three action pointers, so it has to precede the connects, Translate and
    // focusChanged.
    addObjectCommands(actCreate, actAlter, actStruct);
    panStatusCheck = addStatusPanel("panStatusCheck");
    panStatusUpdatable = addStatusPanel("panStatusUpdatable");
    panStatusSecurity = addStatusPanel("panStatusSecurity");
    panStatusDefiner = addStatusPanel("panStatusDefiner");
    panStatusDefiner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Security and definer depend on the same server ability, so both columns are hidden together;
    // the Column indexes stay valid.
    tree->setColumnHidden(kColSecurity, !session.SupportsViewSecurity());
    tree->setColumnHidden(kColDefiner, !session.SupportsViewSecurity());
    sortByName(kColName);
    connect(actStruct, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // The view is looked up when the command runs, so the window opens on the row focused
            // at that moment, or not at all without one.
            if (TCacheTable* view = FocusedView()) {
                TFormTableStruct window(*view, this);
                window.ShowDialog();
            }
        });
    });
    connect(actCreate, &QAction::triggered, this,
            [this] { RunGuarded([this] { runViewDialog(false); }); });
    connect(actAlter, &QAction::triggered, this,
            [this] { RunGuarded([this] { runViewDialog(true); }); });
    // The action's state decides, so a double click does nothing while Alter is disabled.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (actAlter->isEnabled())
            actAlter->trigger();
    });
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    Translate();
    // Needs frameTable, the panels and the actions, so it runs last; it sets the state for the
    // time before the first fill.
    focusChanged();
}

void TFrameDatabaseViews::Translate()
{
    TFrameDatabaseList::Translate();
    TranslateControls(m_group, {actCreate, actAlter, actStruct});
    TranslateHeader(tree, m_group,
                    {{kColName, "lvcName"},
                     {kColCheck, "lvcCheck"},
                     {kColUpdatable, "lvcUpdatable"},
                     {kColSecurity, "lvcSecurity"},
                     {kColDefiner, "lvcDefiner"}});
}

TCacheTable* TFrameDatabaseViews::FocusedView() const
{
    return focusedTableRow();
}

void TFrameDatabaseViews::FillList(const QString& requested)
{
    // A name passed in wins and leaves the stored one in place; otherwise the stored one is taken
    // and cleared, so it is used once.
    const QString select =
        requested.isEmpty() ? std::exchange(m_selectAfterLoad, QString()) : requested;
    TBusyScope busy;
    if (m_database)
        m_database->Tables.Load(m_session.SupportsViews());
    m_addon->BeginUpdate();
    if (m_database) {
        for (const auto& table : m_database->Tables) {
            // Compares the kind instead of asking IsView, which would let system views in; those
            // belong to the Tables tab.
            if (table->Kind == TTableKind::View && listsTable(*table, *frameTable)) {
                const QString name = QString::fromStdString(table->Name);
                m_addon->AddOrUpdate({name}, 0, name);
            }
        }
    }
    // The row must exist before it can be focused, so this follows the loop.
    if (!select.isEmpty())
        m_addon->FocusRow({kColName}, {select});
    m_addon->EndUpdate();
    // Without any view there is nothing to browse, so the detail panel disappears with the last
    // row.
    if (panDetail)
        panDetail->setVisible(tree->topLevelItemCount() > 0);
}

void TFrameDatabaseViews::focusChanged()
{
    TCacheTable* view = FocusedView();
    // On a refusal nothing below may run: the actions, panels and browser still describe the
    // previous view.
    if (!mayLeaveTable(*frameTable, view))
        return;
    // The pointer alone decides here, as the list holds no system views, which could not be
    // changed.
    actDrop->setEnabled(view);
    actAlter->setEnabled(view);
    actStruct->setEnabled(view);
    actCreate->setEnabled(m_database != nullptr);
    const auto word = [](const char* key) { return QLatin1Char(' ') + GroupText("strings", key); };
    // Texts that get no value stay empty, which clears the panels when no view is focused. A view
    // with check option Local that is updatable and has security Invoker gets the words of the
    // keys coLocal, Yes and Invoker, each after a blank; a check option other than Cascaded or
    // Local leaves its panel empty.
    QString check, updatable, security, definer;
    if (view) {
        if (view->CheckOption == TViewCheckOption::Cascaded)
            check = word("coCascaded");
        else if (view->CheckOption == TViewCheckOption::Local)
            check = word("coLocal");
        updatable = word(view->IsUpdatable ? "Yes" : "No");
        if (view->ViewSecurity == TViewSecurity::Definer)
            security = word("Definer");
        else if (view->ViewSecurity == TViewSecurity::Invoker)
            security = word("Invoker");
        definer = QLatin1Char(' ') + QString::fromStdString(view->ViewDefiner);
    }
    panStatusCheck->setText(check);
    panStatusUpdatable->setText(updatable);
    panStatusSecurity->setText(security);
    panStatusDefiner->setText(definer);
    frameTable->Bind(view);
    if (view)
        frameTable->ShowActiveTab();
    emit tableFocused(view);
}

void TFrameDatabaseViews::actDropExecute()
{
    TCacheTable* view = FocusedView();
    if (!view ||
        !ConfirmYesNo(this, FormatKey("messages.drop_view", QString::fromStdString(view->Name))))
        return;
    // Views share the cached list with the tables, so the same DropTableSQL serves both; only the
    // question differs. The list is refreshed only after a successful drop.
    if (executeDrop(m_database->Tables.DropTableSQL(*view)))
        refreshAfterDrop();
}

void TFrameDatabaseViews::actRefreshExecute()
{
    reloadTables();
}

void TFrameDatabaseViews::runViewDialog(bool alter)
{
    // Null stands for a new view; Alter without a focused view ends at the next test.
    TCacheTable* view = alter ? FocusedView() : nullptr;
    if (!m_database || (alter && !view))
        return;
    // The dialog changes the table list, which is read anew after it: held changes are applied
    // or discarded first.
    if (!leaveTables())
        return;
    TFormView dialog(alter ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create,
                     m_database->Tables, view, this);
    // Cancel leaves both the list and m_selectAfterLoad as they were.
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    // The list is read again (maybe on a worker): the next fill focuses the name.
    m_selectAfterLoad = dialog.ResultName();
    // The name has to be stored before this call, as the fill may already happen within it.
    actRefreshExecute();
}
