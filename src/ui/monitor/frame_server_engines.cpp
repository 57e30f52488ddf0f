/*
 * Lists the storage engines the server reports, with the support word turned into the interface
 * language. Refresh drops the engine list held by the session's server object and loads it again,
 * while showing the view only loads it. Each row keeps the server's own support word as its data,
 * so a language change can rewrite the cells without a new read.
 */
#include "ui/monitor/frame_server_engines.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/translate.h"

#include <QTreeWidget>

// The empty list of filter columns means the base makes no filter box.
TFrameServerEngines::TFrameServerEngines(TCacheConnection& session, QWidget* parent)
    : TFrameServerList("frame_server_engines", kColumns, {}, parent)
    , m_session(session)
{
    nameFrame("TFrameServerEngines");
    Translate();
}

void TFrameServerEngines::Translate()
{
    translateBase();
    TranslateHeader(
        treeMain, m_group,
        {{kColEngine, "lvcEngine"}, {kColSupport, "lvcSupport"}, {kColComment, "lvcComment"}});
    m_addon->FitHeader();
    // The support texts follow the language; each row keeps the server's word.
    for (int i = 0; i < treeMain->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = treeMain->topLevelItem(i);
        row->setText(kColSupport, supportText(TAddonElTree::Data(row).toString()));
    }
}

void TFrameServerEngines::resetList()
{
    m_session.Server->ResetEngines();
}

QString TFrameServerEngines::supportText(const QString& support) const
{
    // Only the comparison uses the trimmed word: " YES " gives the text of esvYes, while DISABLED
    // matches none of the three and comes back exactly as received.
    const QString word = support.trimmed();
    if (word.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return groupText("esvYes");
    if (word.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return groupText("esvNo");
    if (word.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return groupText("esvDefault");
    return support;
}

void TFrameServerEngines::RefreshPanel()
{
    m_session.Server->LoadEngines();
    beginFill();
    for (const QStringList& cells :
         readRows(m_session.Server->Engines(), {"Engine", "Support", "Comment"})) {
        // The last argument stores the untranslated word with the row, and Translate reads it back
        // through TAddonElTree::Data. Storing the translated text instead would make the next
        // language change miss all three comparisons.
        QTreeWidgetItem* row =
            m_addon->AddOrUpdate({cells[0], supportText(cells[1]), cells[2]}, 0, cells[1]);
        row->setForeground(kColEngine, QBrush(Qt::black));
        row->setForeground(kColSupport, kColourNavy);
        row->setForeground(kColComment, kColourGreen);
    }
    endFill();
}
