#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class TCacheConnection;
class TWorkspaceView;
struct TViewContext;

// The views a workspace offers (Databases, SQL Editor, Grants, ...), in the order of the View
// menu. A workspace makes one command and one page per registered view, enables the command by
// the view's rule and creates the view through its factory the first time the command runs.
//
// A new window becomes a view of the workspace by one registration, in
// RegisterWorkspaceViews (shell/workspace_views.cpp):
//
//     registry.Register({.id = "grants",
//                        .command = "actGrants",     // caption: "frame_connection.actGrants"
//                        .page = "pageGrants",
//                        .menuItem = "miViewGrants",
//                        .iconTheme = "system-users",
//                        .iconFallback = "connect",
//                        .enabled = [](TCacheConnection& s) { return s.CanReadUserTable(); },
//                        .create = [](const TViewContext& c, QWidget* page) -> TWorkspaceView* {
//                            return new TFrameGrants(c.session, page);
//                        }});
//
// The view class derives from TWorkspaceView and lives in the window's own folder; only the
// registration in shell/ names it. A view without a factory is a placeholder: its command and
// menu item exist and stay disabled.
struct TViewSpec {
    // Unique; the value of the configuration's "active_panel" while the view is on top.
    std::string id{};
    // objectName of the workspace's command; its caption and hint are the translation
    // "frame_connection." + command.
    std::string command{};
    // objectName of the view's page in the workspace.
    std::string page{};
    // objectName of the main window's View menu item (captioned like the command).
    std::string menuItem{};
    // The icon of the command and the menu item: the desktop theme's icon of this freedesktop
    // name, else the program's own of this name (common/theme_icon.h); a generic one when empty.
    std::string iconTheme{};
    std::string iconFallback{};
    // A separator goes before the item in the View menu.
    bool separatorBefore = false;
    // The view works on a connection of its own: its command stays enabled while the session is
    // busy (TViewContext::setSessionBusy).
    bool ownConnection = false;
    // Whether the session supports the view; empty means always. Asked once when the workspace
    // opens (also for a placeholder, so that what it probes is known to the session).
    std::function<bool(TCacheConnection& session)> enabled{};
    // Creates the view inside `page`; empty for a placeholder. The workspace owns the view.
    std::function<TWorkspaceView*(const TViewContext& context, QWidget* page)> create{};
};

class TViewRegistry {
public:
    // Adds a view after the ones registered before. Throws std::invalid_argument for an empty id
    // or an id registered already.
    void Register(TViewSpec spec);

    const std::vector<TViewSpec>& Views() const { return m_views; }
    // The position of the view `id` in Views(), or -1.
    int IndexOf(std::string_view id) const;

private:
    std::vector<TViewSpec> m_views;
};
