/*
 * Lists the stored procedures and functions of a database and lets the user create, change or drop
 * them. A hidden column holds the kind as "0" for a procedure and "1" for a function; it belongs
 * to the row key, so a procedure and a function of the same name are two rows. After an accepted
 * dialog, the name and kind are put aside, the cached routines are reset and the host reloads the
 * page; the FillList that follows picks them up to focus the routine.
 */
#include "ui/schema/frame_database_routines.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/routines.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/schema/form_routine.h"

#include <QAction>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <utility>

TFrameDatabaseRoutines::TFrameDatabaseRoutines(TCacheConnection& session, QWidget* parent)
    : TFrameDatabaseList("frame_database_routines", session, kColumns, {kColName, kColKind}, false,
                         parent)
{
    nameFrame("TFrameDatabaseRoutines");
    const auto action = [this](const char* name) {
        auto* act = new QAction(this);
        act->setObjectName(QString::fromLatin1(name));
        tbList->addAction(act);
        // Inserting each command before actDrop keeps the order of the calls below in the menu.
        // The toolbar gets actDrop after the three, so both show the same order.
        tree->insertAction(actDrop, act);
        return act;
    };
    actCreateProcedure = action("actCreateProcedure");
    actCreateFunction = action("actCreateFunction");
    actAlter = action("actAlter");
    actCreateProcedure->setIcon(ThemeIcon("list-add", "new"));
    actCreateFunction->setIcon(ThemeIcon("list-add", "new"));
    actAlter->setIcon(ThemeIcon("document-properties", "edit"));
    tbList->addAction(actDrop);
    // The second argument is the kind, coded as in the hidden column: 0 for a procedure, 1 for a
    // function. The alter command passes 0, but there the focused routine decides.
    connect(actCreateProcedure, &QAction::triggered, this,
            [this] { RunGuarded([this] { runRoutineDialog(false, 0); }); });
    connect(actCreateFunction, &QAction::triggered, this,
            [this] { RunGuarded([this] { runRoutineDialog(false, 1); }); });
    connect(actAlter, &QAction::triggered, this,
            [this] { RunGuarded([this] { runRoutineDialog(true, 0); }); });
    // Goes through the action, so a double click does the same as the command and does nothing
    // while it is disabled.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (actAlter->isEnabled())
            actAlter->trigger();
    });
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    tree->setColumnHidden(kColKind, true);
    panStatus->hide();
    // Procedures come before functions, as "0" sorts before "1": the procedure "zeta" stands above
    // the function "alpha". Within a kind the names sort without regard to case, and exact texts
    // break ties.
    m_addon->SetCompare([](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        if (a.text(kColKind) != b.text(kColKind))
            return a.text(kColKind) < b.text(kColKind);
        const int c = a.text(kColName).compare(b.text(kColName), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.text(kColName) < b.text(kColName);
    });
    Translate();
    // No row is focused and no database bound yet, so this starts with all four commands disabled.
    focusChanged();
}

void TFrameDatabaseRoutines::Translate()
{
    TFrameDatabaseList::Translate();
    TranslateControls(m_group, {actCreateProcedure, actCreateFunction, actAlter});
    TranslateHeader(tree, m_group,
                    {{kColName, "lvcName"},
                     {kColSecurity, "lvcSecurity"},
                     {kColDefiner, "lvcDefiner"},
                     {kColComment, "lvcComment"}});
    m_addon->FitHeader();
}

TRoutine* TFrameDatabaseRoutines::FocusedRoutine() const
{
    if (!m_database || !tree->currentItem())
        return nullptr;
    const QTreeWidgetItem* row = tree->currentItem();
    // The name alone is not enough, since the server lets a procedure and a function share one.
    // Any text but "1" reads as a procedure.
    return m_database->Routines.Find(row->text(kColName).toStdString(),
                                     row->text(kColKind) == QLatin1String("1")
                                         ? TRoutineKind::Function
                                         : TRoutineKind::Procedure);
}

void TFrameDatabaseRoutines::FillList(const QString& requested)
{
    // Taking the waiting name also clears it, so it moves the focus once and later refills, such
    // as those from the filter box, leave the focus alone.
    const QString select =
        requested.isEmpty() ? std::exchange(m_selectAfterLoad, QString()) : requested;
    const QString selectKind = std::exchange(m_selectKindAfterLoad, QString());
    TBusyScope busy;
    if (m_database)
        m_database->Owner().LoadRoutines();
    m_addon->BeginUpdate();
    if (m_database) {
        for (const auto& routine : m_database->Routines) {
            if (!passesFilter(routine->Name))
                continue;
            const bool function = routine->Kind == TRoutineKind::Function;
            const QString name = QString::fromStdString(routine->Name);
            // The cells follow the column order, with the hidden kind last. A routine skipped by
            // the filter is not added in this pass, and its row goes when the update ends.
            m_addon->AddOrUpdate(
                {name,
                 GroupText("strings",
                           routine->Security == TRoutineSecurity::Invoker ? "Invoker" : "Definer"),
                 QString::fromStdString(routine->Definer), QString::fromStdString(routine->Comment),
                 function ? QStringLiteral("1") : QStringLiteral("0")},
                function ? 1 : 0, name);
        }
    }
    // A name that comes without a kind is looked for among the procedures.
    if (!select.isEmpty())
        m_addon->FocusRow({kColName, kColKind},
                          {select, selectKind.isEmpty() ? QStringLiteral("0") : selectKind});
    m_addon->EndUpdate();
}

void TFrameDatabaseRoutines::focusChanged()
{
    // Drop and Alter need a row that still leads to a cached routine; the create commands need
    // just a database.
    actDrop->setEnabled(FocusedRoutine() != nullptr);
    actAlter->setEnabled(FocusedRoutine() != nullptr);
    actCreateProcedure->setEnabled(m_database != nullptr);
    actCreateFunction->setEnabled(m_database != nullptr);
}

void TFrameDatabaseRoutines::actDropExecute()
{
    TRoutine* routine = FocusedRoutine();
    if (!routine)
        return;
    const char* key = routine->Kind == TRoutineKind::Function ? "messages.drop_function"
                                                              : "messages.drop_procedure";
    if (!ConfirmYesNo(this, FormatKey(key, QString::fromStdString(routine->Name))))
        return;
    // Does not go through executeDrop: dropping a routine frees no table, so held changes in the
    // table browsers need no question.
    const TQueryLogItem item = m_database->Routines.DropRoutine(*routine);
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    refreshAfterDrop();
}

void TFrameDatabaseRoutines::actRefreshExecute()
{
    // Resets the routines and leaves the table list alone, so the table browsers keep their
    // tables. The reload by the host then reads the routines again.
    if (m_database)
        m_database->Owner().ResetRoutines();
    if (ShowDatabase)
        ShowDatabase();
}

void TFrameDatabaseRoutines::runRoutineDialog(bool alter, int kind)
{
    TRoutine* routine = alter ? FocusedRoutine() : nullptr;
    if (!m_database || (alter && !routine))
        return;
    TFormRoutine dialog(
        alter ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create, m_database->Routines,
        kind == 1 ? TRoutineKind::Function : TRoutineKind::Procedure, routine, this);
    // Read before the dialog runs, so the routine is not touched once the dialog may have replaced
    // it.
    const bool function = alter ? routine->Kind == TRoutineKind::Function : kind == 1;
    // A cancelled dialog causes no reload and leaves no name waiting for the next fill.
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    // The list is read again (maybe on a worker): the next fill focuses the routine.
    m_selectAfterLoad = dialog.edName->text().trimmed();
    m_selectKindAfterLoad = function ? QStringLiteral("1") : QStringLiteral("0");
    actRefreshExecute();
}
