/*
 * Shows a table's triggers from the schema cache and turns the tab's commands into dialog runs or
 * a DROP statement. Reading and showing are split: loadList only fills the cache, perhaps on a
 * worker thread, and fillRows later builds the rows from it. Modify and Drop keep no pointer to a
 * trigger between calls but look it up again by the focused row's name. An accepted dialog ends in
 * the same reset and reload as Refresh.
 */
#include "ui/schema/frame_table_triggers.h"

#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/triggers.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/schema/form_trigger.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

TFrameTableTriggers::TFrameTableTriggers(QWidget* parent)
    : TFrameTableList("frame_table_triggers", kColumns, parent)
{
    nameFrame("TFrameTableTriggers");
    // The commands must exist before the next two calls: actCreate and actModify are null until
    // this line, and both Translate and updateActions use them.
    addEditCommands([this](bool modify) { runTriggerDialog(modify); });
    Translate();
    updateActions();
}

void TFrameTableTriggers::Translate()
{
    TFrameTableList::Translate();
    TranslateControls(m_group, {actCreate, actModify});
    TranslateHeader(
        tree, m_group,
        {{kColTrigger, "lvcTrigger"}, {kColEvent, "lvcEvent"}, {kColDefiner, "lvcDefiner"}});
    m_addon->FitHeader();
}

void TFrameTableTriggers::loadList(TCacheTable& table) const
{
    table.Database().LoadTriggers();
}

void TFrameTableTriggers::fillRows()
{
    m_addon->BeginUpdate();
    if (m_table) {
        for (const auto& trigger : m_table->Triggers) {
            // Two-way choice: whatever is not Before reads as "after". Before with Update gives
            // "before update".
            const QString timing = trigger->Timing == TTriggerTiming::Before
                                       ? QStringLiteral("before ")
                                       : QStringLiteral("after ");
            const QString event = trigger->Event == TTriggerEvent::Insert ? QStringLiteral("insert")
                                  : trigger->Event == TTriggerEvent::Update
                                      ? QStringLiteral("update")
                                      : QStringLiteral("delete");
            m_addon->AddOrUpdate({QString::fromStdString(trigger->Name), timing + event,
                                  QString::fromStdString(trigger->Definer)},
                                 0, QString::fromStdString(trigger->Name));
        }
    }
    m_addon->EndUpdate();
}

void TFrameTableTriggers::updateActions()
{
    TFrameTableList::updateActions();
    // Views get neither command; the null test has to come first because IsView is called on the
    // table.
    const bool table = m_table && !m_table->IsView();
    actCreate->setEnabled(table);
    actModify->setEnabled(table && tree->currentItem());
}

void TFrameTableTriggers::runTriggerDialog(bool modify)
{
    if (!m_table || m_table->IsView())
        return;
    // For Create the pointer stays null on purpose; for Modify a null means that the focused name
    // is not in the cache, and no dialog opens.
    TTrigger* trigger = modify ? m_table->Triggers.Find(FocusedName().toStdString()) : nullptr;
    if (modify && !trigger)
        return;
    TFormTrigger dialog(modify ? TFormDialog::TMode::Alter : TFormDialog::TMode::Create,
                        m_table->Triggers, trigger, this);
    if (RunDialog(dialog) == QDialog::Accepted)
        actRefreshExecute();
}

void TFrameTableTriggers::actRefreshExecute()
{
    if (!m_table)
        return;
    // FillList reads only when needed, so without this reset it would show the cached triggers
    // again.
    m_table->Database().ResetTriggers();
    FillList();
}

void TFrameTableTriggers::actDropExecute()
{
    if (!m_table)
        return;
    TTrigger* trigger = m_table->Triggers.Find(FocusedName().toStdString());
    if (!trigger)
        return;
    // Built here and captured by value, so the drop itself does not need the trigger object.
    const std::string sql = m_table->Triggers.DropTriggerSQL(*trigger);
    confirmAndDrop("messages.drop_trigger", trigger->Name, [this, sql] { return execute(sql); });
}
