#pragma once

#include "ui/common/view_registry.h"

#include <QIcon>
#include <string_view>

// Ids of the views of a workspace, in the order of the View menu.
inline constexpr std::string_view kViewDatabase = "database";
inline constexpr std::string_view kViewSQL = "sql";
inline constexpr std::string_view kViewGrants = "grants";
inline constexpr std::string_view kViewVariables = "variables";
inline constexpr std::string_view kViewStatus = "status";
inline constexpr std::string_view kViewThreads = "threads";
inline constexpr std::string_view kViewEngines = "engines";
inline constexpr std::string_view kViewCharsets = "charsets";
inline constexpr std::string_view kViewInnoDBStatus = "innodb_status";
inline constexpr std::string_view kViewDashboard = "dashboard";
inline constexpr std::string_view kViewLog = "log";

// Registers every view of the program, in menu order (see TViewRegistry for one registration).
void RegisterWorkspaceViews(TViewRegistry& registry);

// The icon of a view's command and View menu item.
QIcon ViewIcon(const TViewSpec& view);

// The registry filled by RegisterWorkspaceViews on first use. GUI thread only.
const TViewRegistry& WorkspaceViews();
