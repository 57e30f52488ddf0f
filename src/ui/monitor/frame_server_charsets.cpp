/*
 * Lists the server's character sets and, below them, the collations of the focused one.
 * RefreshPanel loads both sets of rows and fills the upper list; the focus handler then runs
 * fillCollations, which filters the collations by the name in the current row. Moving the focus
 * later repeats only that filtering on rows already loaded. Translate refills the lower list too,
 * since some of its cells hold translated words.
 */
#include "ui/monitor/frame_server_charsets.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/translate.h"

#include <QLayout>
#include <QTreeWidget>

namespace {

constexpr int kCollationsHeight = 121;

} // namespace

TFrameServerCharsets::TFrameServerCharsets(TCacheConnection& session, QWidget* parent)
    : TFrameServerList("frame_server_charsets", kColumns, {}, parent)
    , m_session(session)
{
    nameFrame("TFrameServerCharsets");
    treeCollations = new QTreeWidget(this);
    treeCollations->setObjectName(QStringLiteral("treeCollations"));
    treeCollations->setColumnCount(kCollationColumns);
    treeCollations->setRootIsDecorated(false);
    treeCollations->setUniformRowHeights(true);
    treeCollations->setSelectionMode(QAbstractItemView::SingleSelection);
    treeCollations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeCollations->setFixedHeight(kCollationsHeight);
    // Relies on the base constructor having installed a layout; the collations go to its end,
    // below what is already there.
    layout()->addWidget(treeCollations);
    m_collationsAddon = new TAddonElTree(treeCollations,
                                         {kColCollation, kColCollationID, kColCollationDefault,
                                          kColCollationCompiled, kColCollationSortLength},
                                         {kColCollation}, Qt::CaseSensitive);

    // Names are compared without regard to case, so two that differ only in case count as equal
    // and neither sorts before the other.
    m_addon->SetCompare([](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        return a.text(kColName).compare(b.text(kColName), Qt::CaseInsensitive) < 0;
    });
    m_addon->SetFocusHandler([this] {
        m_addon->KeepFocus();
        fillCollations();
    });
    // Comes last because it uses both trees and both addons. While no row is current, its call of
    // fillCollations adds nothing and does not read the server's collations.
    Translate();
}

void TFrameServerCharsets::Translate()
{
    translateBase();
    TranslateHeader(treeMain, m_group,
                    {{kColName, "lvcCharsetName"},
                     {kColMaxLength, "lvcCharsetMax"},
                     {kColDefaultCollation, "lvcCharsetDefCollation"},
                     {kColDescription, "lvcCharsetComment"}});
    TranslateHeader(treeCollations, m_group,
                    {{kColCollation, "lvcCollationName"},
                     {kColCollationID, "lvcCollationID"},
                     {kColCollationDefault, "lvcCollationDefault"},
                     {kColCollationCompiled, "lvcCollationCompiled"},
                     {kColCollationSortLength, "lvcCollationSortLen"}});
    m_addon->FitHeader();
    m_collationsAddon->FitHeader();
    fillCollations();
}

// Both are dropped together, because the lower list matches collations to character sets by name
// and should not mix old rows with new ones.
void TFrameServerCharsets::resetList()
{
    m_session.Server->ResetCharsets();
    m_session.Server->ResetCollations();
}

// Surrounding spaces and case are ignored, so " YES" becomes the translated word. Anything else,
// including an empty cell, comes back exactly as it was given.
QString TFrameServerCharsets::yesNo(const QString& value) const
{
    const QString word = value.trimmed();
    if (word.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return TextOf("strings.Yes");
    if (word.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return TextOf("strings.No");
    return value;
}

void TFrameServerCharsets::RefreshPanel()
{
    // Both loads must come before endFill, whose focus handler already reads the collations.
    m_session.Server->LoadCharsets();
    m_session.Server->LoadCollations();
    beginFill();
    for (const QStringList& cells :
         readRows(m_session.Server->Charsets(),
                  {"Charset", "Maxlen", "Default collation", "Description"})) {
        QTreeWidgetItem* row = m_addon->AddOrUpdate(cells, 0, QVariant());
        row->setForeground(kColName, QBrush(Qt::black));
        row->setForeground(kColMaxLength, QBrush(Qt::black));
        row->setForeground(kColDefaultCollation, kColourNavy);
        row->setForeground(kColDescription, kColourGreen);
    }
    // Calls the focus handler, which fills the collations.
    endFill();
}

void TFrameServerCharsets::fillCollations()
{
    const QTreeWidgetItem* focused = treeMain->currentItem();
    const QString charset = focused ? focused->text(kColName) : QString();
    m_collationsAddon->BeginUpdate();
    // With no current row nothing is added, yet the update is still begun and ended as usual.
    if (!charset.isEmpty()) {
        for (const QStringList& cells :
             readRows(m_session.Server->Collations(),
                      {"Collation", "Id", "Default", "Compiled", "Sortlen", "Charset"})) {
            // The sixth cell, "Charset", is requested only for this test and is not shown. With
            // utf8mb4 focused, a row whose cell says latin1 is skipped.
            if (cells[5].compare(charset, Qt::CaseInsensitive) != 0)
                continue;
            m_collationsAddon->AddOrUpdate(
                {cells[0], cells[1], yesNo(cells[2]), yesNo(cells[3]), cells[4]}, 0, QVariant());
        }
    }
    m_collationsAddon->EndUpdate();
}
