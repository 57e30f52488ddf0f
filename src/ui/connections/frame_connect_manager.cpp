/*
 * Groups the stored profiles into tabs by display host and port and runs the commands on them.
 * Everything passes through refresh: it reloads the store, refills the host lists, sorts the tabs,
 * drops empty ones and then updates the active list and the actions. The rows point into the
 * store, so whatever changes the store must be followed by refresh. Commands act on the focused
 * row of the tab on top, and a connect leaves the frame only as a signal.
 */
#include "ui/connections/frame_connect_manager.h"

#include "core/connections/connections.h"
#include "core/shell/text_format.h"
#include "ui/common/addon_eltree.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"
#include "ui/common/workspace_directory.h"
#include "ui/connections/form_edit_connection.h"
#include "ui/connections/frame_active_connections.h"
#include "ui/connections/frame_connect_manager_host_list.h"

#include <QAction>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

namespace {
constexpr int kActiveAreaMinimum = 150;
}

TFrameConnectManager::TFrameConnectManager(const TWorkspaceDirectory& directory,
                                           TConnections& store, QWidget* parent)
    : QWidget(parent)
    , m_directory(directory)
    , m_store(store)
{
    setObjectName(QStringLiteral("FrameConnectManager"));
    // The actions start without text; Translate supplies it.
    auto make = [this](const char* name, const char* themeName, const char* fallback) {
        auto* action = new QAction(ThemeIcon(themeName, fallback), QString(), this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    actNew = make("actNew", "document-new", "new");
    actEdit = make("actEdit", "document-properties", "edit");
    actDelete = make("actDelete", "edit-delete", "delete");
    actConnect = make("actConnect", "network-connect", "connect");
    actRefresh = make("actRefresh", "view-refresh", "refresh");
    connect(actNew, &QAction::triggered, this,
            [this] { RunGuarded([this] { runProfileDialog(false); }); });
    connect(actEdit, &QAction::triggered, this,
            [this] { RunGuarded([this] { runProfileDialog(true); }); });
    connect(actDelete, &QAction::triggered, this,
            [this] { RunGuarded([this] { deleteProfile(); }); });
    connect(actConnect, &QAction::triggered, this,
            [this] { RunGuarded([this] { connectProfile(); }); });
    connect(actRefresh, &QAction::triggered, this, [this] { RunGuarded([this] { refresh(); }); });

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbConnections"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->addAction(actNew);
    m_toolbar->addAction(actEdit);
    m_toolbar->addAction(actDelete);
    m_toolbar->addSeparator();
    m_toolbar->addAction(actConnect);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splMain"));
    m_splitter->setChildrenCollapsible(false);
    pcMain = new QTabWidget(m_splitter);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setDocumentMode(true);
    pcActive = new QTabWidget(m_splitter);
    pcActive->setObjectName(QStringLiteral("pcActive"));
    pcActive->setDocumentMode(true);
    pcActive->setMinimumHeight(kActiveAreaMinimum);
    tshActiveConnections = new QWidget(pcActive);
    tshActiveConnections->setObjectName(QStringLiteral("tshActiveConnections"));
    m_active = new TFrameActiveConnections(directory, tshActiveConnections);
    auto* activeLayout = new QVBoxLayout(tshActiveConnections);
    activeLayout->setContentsMargins(0, 0, 0, 0);
    activeLayout->addWidget(m_active);
    pcActive->addTab(tshActiveConnections, QString());
    m_splitter->addWidget(pcMain);
    m_splitter->addWidget(pcActive);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    connect(m_active, &TFrameActiveConnections::workspaceClosed, this,
            &TFrameConnectManager::RefreshActive);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_splitter, 1);

    // RefreshActive, called at the end of refresh, builds the tab caption from this text, so it
    // must be set first.
    m_activeCaption = GroupText("frame_connect_manager", "tshActiveConnections");
    refresh();
    // The tab bar keeps its current tab current while refresh sorts, so the tab created first may
    // now stand anywhere. This puts the first one in caption order on top.
    if (pcMain->count() > 0)
        pcMain->setCurrentIndex(0);
}

TFrameConnectManager::~TFrameConnectManager() = default;

void TFrameConnectManager::Translate()
{
    TranslateControls("frame_connect_manager",
                      {actNew, actEdit, actDelete, actConnect, actRefresh});
    m_activeCaption = GroupText("frame_connect_manager", "tshActiveConnections");
    // The cast holds because refresh adds nothing but host lists to pcMain. The lists are
    // translated before refresh, since it fills the cells with the word for yes that each list
    // fetches in its own Translate.
    for (int i = 0; i < pcMain->count(); ++i)
        static_cast<TFrameConnectManagerHostList*>(pcMain->widget(i))->Translate();
    m_active->Translate();
    refresh();
}

void TFrameConnectManager::refresh()
{
    try {
        m_store.LoadAll();
    } catch (...) {
        // The rows would refer to profiles that are gone.
        while (pcMain->count() > 0) {
            // removeTab only takes the page out of the tab widget and does not delete it, so the
            // page is deleted by hand.
            QWidget* page = pcMain->widget(0);
            pcMain->removeTab(0);
            delete page;
        }
        pcMain->hide();
        // With no tabs left this disables Connect, Edit and Delete, while New and Refresh stay
        // usable for another try. The exception then goes on to the caller.
        UpdateActions();
        throw;
    }
    // The lists are gathered apart from the tab widget, so the later loops are not disturbed when
    // tabs move or are removed. Each list in the vector gets one BeginUpdate and one EndUpdate.
    // Until its rows are refilled, FocusedProfile must not be used, as LoadAll has replaced the
    // profiles.
    std::vector<TFrameConnectManagerHostList*> lists;
    for (int i = 0; i < pcMain->count(); ++i)
        lists.push_back(static_cast<TFrameConnectManagerHostList*>(pcMain->widget(i)));
    for (TFrameConnectManagerHostList* list : lists)
        list->Addon().BeginUpdate();

    for (int p = 0; p < m_store.Count(); ++p) {
        TConnection& profile = m_store.Items(p);
        const QString host = QString::fromStdString(HostDisplayName(profile.Host));
        TFrameConnectManagerHostList* target = nullptr;
        // Host and port must both match, the host with regard to letter case. Profiles for db1 on
        // 3306 and db1 on 3307 therefore get two tabs, while two profiles for db1 on 3306 share
        // one.
        for (TFrameConnectManagerHostList* list : lists) {
            if (list->DisplayHost() == host && list->Port() == profile.Port) {
                target = list;
                break;
            }
        }
        if (!target) {
            target = new TFrameConnectManagerHostList(host, profile.Port, pcMain);
            // The double click goes through the action, not straight to connectProfile, so it does
            // nothing while Connect is disabled.
            connect(target, &TFrameConnectManagerHostList::connectRequested, actConnect,
                    &QAction::trigger);
            // A list created here missed the loop above, but EndUpdate below will run on it too.
            target->Addon().BeginUpdate();
            pcMain->addTab(target, target->Caption());
            lists.push_back(target);
        }
        target->AddProfile(profile);
    }

    // Tabs by caption, without regard to case.
    QTabBar* bar = pcMain->tabBar();
    for (int i = 0; i < pcMain->count() - 1; ++i) {
        for (int j = i + 1; j < pcMain->count(); ++j) {
            if (pcMain->tabText(i).compare(pcMain->tabText(j), Qt::CaseInsensitive) > 0) {
                // The two moves swap tabs i and j. With C, B, A, i = 0 and j = 2, the first move
                // gives A, C, B and the second takes C from 1 to 2, giving A, B, C. For neighbours
                // the second move goes nowhere.
                bar->moveTab(j, i);
                bar->moveTab(i + 1, j);
            }
        }
    }

    for (TFrameConnectManagerHostList* list : lists)
        list->Addon().EndUpdate();
    for (TFrameConnectManagerHostList* list : lists) {
        // The rows are counted only after EndUpdate, when the refill is complete. A list without
        // rows belongs to a server that has no profile any more.
        if (list->Tree()->topLevelItemCount() == 0) {
            pcMain->removeTab(pcMain->indexOf(list));
            delete list;
        }
    }

    RefreshActive();
    // This and UpdateActions depend on the final number of tabs, so they follow the removal.
    pcMain->setVisible(pcMain->count() > 0);
    UpdateActions();
}

void TFrameConnectManager::RefreshActive()
{
    SetTabCaption(
        pcActive, tshActiveConnections,
        QStringLiteral("%1 (%2)").arg(m_activeCaption).arg(m_directory.WorkspaceList().size()));
    m_active->RefreshList();
}

void TFrameConnectManager::UpdateActions()
{
    const bool haveTabs = pcMain->count() > 0;
    // IsConnecting is read only at this moment, so the method has to be called again when a
    // connect starts or ends.
    actConnect->setEnabled(haveTabs && !m_directory.IsConnecting());
    actEdit->setEnabled(haveTabs);
    actDelete->setEnabled(haveTabs);
}

TFrameConnectManagerHostList* TFrameConnectManager::CurrentHostList() const
{
    // Without tabs currentWidget is null, and the cast keeps it null.
    return static_cast<TFrameConnectManagerHostList*>(pcMain->currentWidget());
}

TConnection* TFrameConnectManager::SelectedProfile() const
{
    const TFrameConnectManagerHostList* list = CurrentHostList();
    return list ? list->FocusedProfile() : nullptr;
}

std::unique_ptr<TFormEditConnection> TFrameConnectManager::CreateProfileDialog(bool edit)
{
    if (edit) {
        TConnection* profile = SelectedProfile();
        if (!profile)
            return nullptr;
        return std::make_unique<TFormEditConnection>(m_store, profile, *profile, this);
    }
    TConnectionRec initial;
    // With no tab to copy from, the dialog opens with an empty host and port 3306.
    initial.Host.clear();
    initial.Port = 3306;
    if (const TFrameConnectManagerHostList* list = CurrentHostList()) {
        // This is the display name the tab was grouped by, not the Host text of one of its
        // profiles.
        initial.Host = list->DisplayHost().toStdString();
        initial.Port = list->Port();
    }
    return std::make_unique<TFormEditConnection>(m_store, nullptr, initial, this);
}

void TFrameConnectManager::runProfileDialog(bool edit)
{
    std::unique_ptr<TFormEditConnection> dialog = CreateProfileDialog(edit);
    // The dialog is null when Edit finds no focused row. After Cancel the store is not reloaded.
    if (dialog && dialog->exec() == QDialog::Accepted)
        refresh();
}

void TFrameConnectManager::deleteProfile()
{
    TConnection* profile = SelectedProfile();
    // The question is asked only when there is a profile to delete.
    if (!profile || !ConfirmYesNo(this, TextOf("messages.drop_connection")))
        return;
    m_store.DeleteProfile(*profile);
    // The row still holds the pointer to the deleted profile, so the refill follows at once.
    refresh();
}

void TFrameConnectManager::connectProfile()
{
    if (const TConnection* profile = SelectedProfile())
        emit connectRequested(static_cast<const TConnectionRec&>(*profile));
}
