/*
 * Shows the profiles of one server, given by display host and port, as rows sorted by user and
 * database. AddProfile writes the visible cells and stores the profile's address in the row;
 * FocusedProfile hands that address back. The widget does not own the profiles, so the rows have
 * to be refilled whenever the store replaces them, between BeginUpdate and EndUpdate on the addon.
 */
#include "ui/connections/frame_connect_manager_host_list.h"

#include "core/connections/connections.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/translate.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

TFrameConnectManagerHostList::TFrameConnectManagerHostList(const QString& displayHost, int port,
                                                           QWidget* parent)
    : QWidget(parent)
    , m_displayHost(displayHost)
    , m_port(port)
{
    // The address makes the name unique among the lists alive at one time. It is written in hex,
    // padded to at least 8 digits: 0x1a2b gives frame_00001a2b, and longer addresses are not cut.
    setObjectName(
        QStringLiteral("frame_%1").arg(reinterpret_cast<quintptr>(this), 8, 16, QLatin1Char('0')));
    treeMain = new QTreeWidget(this);
    treeMain->setObjectName(QStringLiteral("treeMain"));
    treeMain->setColumnCount(kColumns);
    treeMain->setRootIsDecorated(false);
    treeMain->setUniformRowHeights(true);
    treeMain->setSelectionMode(QAbstractItemView::SingleSelection);
    treeMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(treeMain);

    m_addon = new TAddonElTree(treeMain,
                               {kColUser, kColDatabase, kColCharset, kColCompression, kColUseCache,
                                kColCachedUpdates, kColSQL},
                               {kColUser, kColDatabase}, Qt::CaseSensitive);
    m_addon->SetCompare([](const QTreeWidgetItem& a, const QTreeWidgetItem& b) {
        // Letter case counts only when both columns are otherwise equal. User root with database a
        // comes before Root with b, because the users tie here and a precedes b; by exact text
        // Root would come first.
        for (const int column : {kColUser, kColDatabase}) {
            const int byText = a.text(column).compare(b.text(column), Qt::CaseInsensitive);
            if (byText != 0)
                return byText < 0;
        }
        // Names equal but for letter case keep one order from refill to refill.
        for (const int column : {kColUser, kColDatabase}) {
            const int exact = a.text(column).compare(b.text(column), Qt::CaseSensitive);
            if (exact != 0)
                return exact < 0;
        }
        // Equal rows must give false in both directions, as sorting needs a strict order.
        return false;
    });
    connect(treeMain, &QTreeWidget::itemDoubleClicked, this,
            &TFrameConnectManagerHostList::connectRequested);
    // Sets m_yes, which AddProfile needs, before a row can be added.
    Translate();
}

QString TFrameConnectManagerHostList::Caption() const
{
    // For db1 the caption is db1 on port 3306 and db1 (3307) on port 3307. The manager sorts its
    // tabs by this text.
    return m_port == 3306 ? m_displayHost
                          : QStringLiteral("%1 (%2)").arg(m_displayHost).arg(m_port);
}

void TFrameConnectManagerHostList::AddProfile(TConnection& profile)
{
    const auto yes = [this](bool on) { return on ? m_yes : QString(); };
    // A script of nothing but white space counts as none and leaves its cell empty. The row keeps
    // the address of the profile, so the reference must be to the stored object, not to a
    // temporary copy.
    m_addon->AddOrUpdate({QString::fromStdString(profile.UserName),
                          QString::fromStdString(profile.Database),
                          QString::fromStdString(profile.Charset), yes(profile.Compress),
                          yes(profile.UseCache), yes(profile.CachedUpdates),
                          yes(!QString::fromStdString(profile.Script).trimmed().isEmpty())},
                         0, QVariant::fromValue(static_cast<void*>(&profile)));
}

TConnection* TFrameConnectManagerHostList::FocusedProfile() const
{
    const QTreeWidgetItem* row = treeMain->currentItem();
    // The void pointer is cast back to the type AddProfile stored. Without a current row the
    // result is null.
    return row ? static_cast<TConnection*>(TAddonElTree::Data(row).value<void*>()) : nullptr;
}

void TFrameConnectManagerHostList::Translate()
{
    TranslateHeader(treeMain, "frame_connect_manager",
                    {{kColUser, "lvcUser"},
                     {kColDatabase, "lvcDatabase"},
                     {kColCharset, "lvcCharset"},
                     {kColCompression, "lvcCompression"},
                     {kColUseCache, "lvcUseCache"},
                     {kColCachedUpdates, "lvcCachedUpdates"},
                     {kColSQL, "lvcSQL"}});
    // Cells already filled keep the old word until AddProfile writes them again, so a refill must
    // follow a change of language.
    m_yes = TextOf("strings.Yes");
    // This fits the widths once and does not follow later rows. The two name columns then get a
    // floor: a width of 90 becomes 160, while 240 stays.
    treeMain->header()->resizeSections(QHeaderView::ResizeToContents);
    if (treeMain->header()->sectionSize(kColUser) < 160)
        treeMain->header()->resizeSection(kColUser, 160);
    if (treeMain->header()->sectionSize(kColDatabase) < 160)
        treeMain->header()->resizeSection(kColDatabase, 160);
}
