/*
 * Shows the open workspaces as rows and turns a double click, the context menu or the two actions
 * into signals. RefreshList copies the directory's list into the tree and stores the identity as
 * row data; focusedWorkspace reads it back and checks it against the directory before a signal
 * goes out. The frame keeps no list of its own, so the rows are as old as the last RefreshList
 * call.
 */
#include "ui/connections/frame_active_connections.h"

#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"
#include "ui/common/workspace_directory.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

TFrameActiveConnections::TFrameActiveConnections(const TWorkspaceDirectory& directory,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_directory(directory)
{
    setObjectName(QStringLiteral("FrameActiveConnections"));
    treeMain = new QTreeWidget(this);
    treeMain->setObjectName(QStringLiteral("treeMain"));
    treeMain->setColumnCount(kColumns);
    treeMain->setColumnHidden(kColIdentity, true);
    treeMain->setRootIsDecorated(false);
    treeMain->setUniformRowHeights(true);
    treeMain->setSelectionMode(QAbstractItemView::SingleSelection);
    treeMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeMain->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(treeMain);

    actSwitch = new QAction(this);
    actSwitch->setObjectName(QStringLiteral("actSwitch"));
    actDisconnect = new QAction(this);
    actDisconnect->setObjectName(QStringLiteral("actDisconnect"));
    m_popup = new QMenu(this);
    m_popup->addAction(actSwitch);
    m_popup->addAction(actDisconnect);
    m_popup->setDefaultAction(actSwitch);

    connect(actSwitch, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (const int identity = focusedWorkspace())
                emit switchRequested(identity);
        });
    });
    // The identity is fetched before the first signal, because handling the close may already
    // change the directory. workspaceClosed is emitted second, so that a listener that refills the
    // list on it does so after the close request went out.
    connect(actDisconnect, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (const int identity = focusedWorkspace()) {
                emit closeRequested(identity);
                emit workspaceClosed();
            }
        });
    });
    // A disabled QAction ignores trigger, so a double click obeys the same enabled state as the
    // menu.
    connect(treeMain, &QTreeWidget::itemDoubleClicked, actSwitch, &QAction::trigger);
    connect(treeMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (treeMain->itemAt(at))
            m_popup->popup(treeMain->viewport()->mapToGlobal(at));
    });

    // The identity stands in both column lists, so two workspaces with the same host, port, user
    // and database still differ in one column.
    m_addon = new TAddonElTree(treeMain, {kColHost, kColPort, kColUser, kColDatabase, kColIdentity},
                               {kColHost, kColPort, kColUser, kColDatabase, kColIdentity},
                               Qt::CaseSensitive);
    // The handler and the call below use m_addon and both actions, so they come after these exist.
    m_addon->SetFocusHandler([this] { updateActions(); });
    updateActions();
    Translate();
}

void TFrameActiveConnections::Translate()
{
    TranslateHeader(treeMain, "frame_active_connections",
                    {{kColHost, "lvcHost"},
                     {kColPort, "lvcPort"},
                     {kColUser, "lvcUser"},
                     {kColDatabase, "lvcDatabase"}});
    TranslateControls("frame_active_connections", {actSwitch, actDisconnect});
    treeMain->header()->resizeSection(kColHost, 220);
}

void TFrameActiveConnections::RefreshList()
{
    m_addon->BeginUpdate();
    for (const TWorkspaceInfo& workspace : m_directory.WorkspaceList()) {
        m_addon->AddOrUpdate({workspace.host, QString::number(workspace.port), workspace.userName,
                              workspace.database, QString::number(workspace.identity)},
                             0, workspace.identity);
    }
    m_addon->EndUpdate();
}

int TFrameActiveConnections::focusedWorkspace() const
{
    const QTreeWidgetItem* row = treeMain->currentItem();
    if (!row)
        return 0;
    const int identity = TAddonElTree::Data(row).toInt();
    // A row can outlast its workspace until the next RefreshList. A stale identity gives 0, which
    // the callers take as nothing to do, so 0 cannot serve as the identity of a workspace.
    for (const TWorkspaceInfo& workspace : m_directory.WorkspaceList()) {
        if (workspace.identity == identity)
            return identity;
    }
    return 0;
}

void TFrameActiveConnections::updateActions()
{
    // The current row is read after KeepFocus, so the actions match the focus as that call leaves
    // it.
    m_addon->KeepFocus();
    const bool focused = treeMain->currentItem() != nullptr;
    actSwitch->setEnabled(focused);
    actDisconnect->setEnabled(focused);
}
