/*
 * Fills a tree from the session's user list and keeps it in step: a refresh adds missing accounts,
 * deletes items whose account is gone and sorts the rest. Items are matched by the quoted account
 * text they carry, not by caption. A refresh requested while the session is busy is only noted and
 * runs after its release.
 */
#include "ui/sql/frame_sql_users.h"

#include "core/cache/cache_connection.h"
#include "core/cache/grants_users.h"
#include "core/db/sql_escape.h"
#include "core/shell/busy_cursor.h"

#include <QSet>
#include <QTimer>

TFrameSQLUsers::TFrameSQLUsers(TCacheConnection& session, QWidget* parent)
    : TFrameSQLPanel("TFrameSQLUsers", "frame_sql_users", false, parent)
    , m_session(session)
{
    // Items are added unsorted and sorted once at the end of RefreshPanel(), so the order does not
    // shift during its loops.
    tree->setSortingEnabled(false);
    Translate();
    updateActions();
}

QString TFrameSQLUsers::AccountText(const std::string& userName, const std::string& host)
{
    return QStringLiteral("'%1'@'%2'")
        .arg(QString::fromStdString(EscapeSQLString(userName)),
             QString::fromStdString(EscapeSQLString(host)));
}

void TFrameSQLUsers::RefreshPanel()
{
    if (m_sessionBusy) {
        m_refreshPending = true;
        return;
    }
    m_refreshPending = false;
    TBusyScope busy;
    m_session.Users->Load();
    QSet<QString> present;
    for (const auto& user : *m_session.Users) {
        const QString caption = QString::fromStdString(user->DisplayName());
        const QString text = AccountText(user->UserName, user->Host);
        present.insert(text);
        bool found = false;
        // Captions can coincide: 'bob'@'%' and 'bob'@'' both show as bob, but their account texts
        // differ.
        for (int i = 0; i < tree->topLevelItemCount() && !found; ++i)
            found = ItemText(tree->topLevelItem(i)) == text;
        if (found)
            continue;
        auto* item = new QTreeWidgetItem(tree, {caption});
        item->setData(0, kTextRole, text);
    }
    // Runs backwards so that a removal does not shift the indexes still to be visited. A taken
    // item belongs to the caller, hence the delete.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        if (!present.contains(ItemText(tree->topLevelItem(i))))
            delete tree->takeTopLevelItem(i);
    }
    tree->sortItems(0, Qt::AscendingOrder);
    updateActions();
}

void TFrameSQLUsers::SetSessionBusy(bool busy)
{
    TFrameSQLPanel::SetSessionBusy(busy);
    // The zero timer lets the current call return first. If the session is busy again by then,
    // RefreshPanel() just notes the request once more.
    if (!busy && m_refreshPending)
        QTimer::singleShot(0, this, [this] { RefreshPanel(); });
}

void TFrameSQLUsers::actRefreshExecute()
{
    // Unlike RefreshPanel(), this drops the request while busy instead of keeping it.
    if (m_sessionBusy)
        return;
    m_session.Users->Reset();
    RefreshPanel();
}
