/*
 * Lists the session's system variables in a tree, where each item carries the text "@@name" for
 * insertion. A refresh only adds names that are not listed yet; it removes none. If the session is
 * busy, the request is remembered and carried out after the session is released.
 */
#include "ui/sql/frame_sql_variables.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/db/my_query.h"
#include "core/shell/busy_cursor.h"

#include <QSet>
#include <QTimer>

TFrameSQLVariables::TFrameSQLVariables(TCacheConnection& session, QWidget* parent)
    : TFrameSQLPanel("TFrameSQLVariables", "frame_sql_variables", false, parent)
    , m_session(session)
{
    Translate();
    updateActions();
}

void TFrameSQLVariables::RefreshPanel()
{
    if (m_sessionBusy) {
        m_refreshPending = true;
        return;
    }
    m_refreshPending = false;
    TBusyScope busy;
    m_session.Server->LoadVariables(true);
    TMyQuery* variables = m_session.Server->Variables();
    // A null result and a missing column both end as -1, and the list then stays as it is.
    const int column = variables ? variables->fieldIndex("variable_name") : -1;
    if (column < 0)
        return;
    QSet<QString> listed;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        listed.insert(tree->topLevelItem(i)->text(0));
    for (variables->first(); !variables->eof(); variables->next()) {
        const QString name =
            QString::fromStdString(std::string(variables->value(static_cast<size_t>(column))));
        if (name.isEmpty() || listed.contains(name))
            continue;
        // The set grows with the tree, so a name that occurs twice in the result is still added
        // once.
        listed.insert(name);
        auto* item = new QTreeWidgetItem(tree, {name});
        // For autocommit the caption is "autocommit" and the inserted text "@@autocommit".
        item->setData(0, kTextRole, QStringLiteral("@@") + name);
    }
    tree->sortItems(0, Qt::AscendingOrder);
    updateActions();
}

void TFrameSQLVariables::SetSessionBusy(bool busy)
{
    TFrameSQLPanel::SetSessionBusy(busy);
    // Deferred until the current call has returned; RefreshPanel() checks the busy state again at
    // that point.
    if (!busy && m_refreshPending)
        QTimer::singleShot(0, this, [this] { RefreshPanel(); });
}

void TFrameSQLVariables::actRefreshExecute()
{
    if (m_sessionBusy)
        return;
    m_session.Server->ResetVariables();
    RefreshPanel();
}
