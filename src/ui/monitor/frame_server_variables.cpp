/*
 * Lists the server's variables in three columns: name, value and a comment worked out from the
 * two. A refresh has the session's server cache load the selected scope, then turns the cached
 * rows into list rows between beginFill and endFill. resetList resets that cache.
 */
#include "ui/monitor/frame_server_variables.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/cache/server_status_format.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/translate.h"

#include <QTreeWidget>

TFrameServerVariables::TFrameServerVariables(TCacheConnection& session, QWidget* parent)
    : TFrameServerList("frame_server_variables", kColumns, {kColName}, parent)
    , m_session(session)
{
    nameFrame("TFrameServerVariables");
    addScopeList();
    Translate();
}

void TFrameServerVariables::Translate()
{
    translateBase();
    TranslateHeader(treeMain, m_group,
                    {{kColName, "lvcName"}, {kColValue, "lvcValue"}, {kColComment, "lvcComment"}});
    m_addon->FitHeader();
}

void TFrameServerVariables::resetList()
{
    m_session.Server->ResetVariables();
}

void TFrameServerVariables::RefreshPanel()
{
    // The load comes before beginFill, so an exception thrown by it leaves no fill half done.
    m_session.Server->LoadVariables(sessionScope());
    beginFill();
    for (const QStringList& cells :
         readRows(m_session.Server->Variables(), {"variable_name", "value"})) {
        // The cells come in the order of the names given to readRows: 0 is the name, 1 the value.
        const QString comment =
            QString::fromStdString(variableComment(cells[0].toStdString(), cells[1].toStdString()));
        QTreeWidgetItem* row = m_addon->AddOrUpdate({cells[0], cells[1], comment}, 0, QVariant());
        row->setForeground(kColName, QBrush(Qt::black));
        row->setForeground(kColValue, kColourNavy);
        row->setForeground(kColComment, kColourGreen);
    }
    endFill();
}
