#pragma once

#include "core/cache/grants_objects.h"
#include "core/cache/grants_privileges.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TCacheConnection;
class TGrantsUserList;
class TMyQuery;

// One account of the server with its global privileges and its grants at the lower levels.
// Roles by name and host (the host is empty on MariaDB).
using TRoleNames = std::vector<std::pair<std::string, std::string>>;

class TGrantsUser {
public:
    TGrantsUser(TGrantsUserList& owner, std::string userName, std::string host,
                TGlobalPrivileges privileges, std::string password);
    TGrantsUser(const TGrantsUser&) = delete;
    TGrantsUser& operator=(const TGrantsUser&) = delete;

    std::string UserName;
    // May be "%" or empty.
    std::string Host;
    TGlobalPrivileges Privileges;
    // The server's stored credential as read (password hash, or the authentication string where
    // the server keeps no password column); empty when the account has no password. Only tested
    // for emptiness, never written anywhere.
    std::string Password;
    // The authentication plugin as mysql.user names it; empty where the server has no such
    // column.
    std::string Plugin;
    // A role (not an account: nobody logs in as it).
    bool IsRole = false;
    // The roles granted to the account (name, host; the host is empty on MariaDB), read by
    // LoadRoleGrants.
    TRoleNames GrantedRoles;

    TGrantsDatabaseList Databases;
    TGrantsTableList Tables;
    TGrantsFieldList Columns;
    TGrantsRoutineList Routines;

    TGrantsUserList& Owner() const { return *m_owner; }
    // "user@host", or the user name alone when the host is empty or "%".
    std::string DisplayName() const;

private:
    TGrantsUserList* m_owner;
};

// The accounts of the server, in the order of mysql.user, with their privileges at the global,
// database, table and routine levels, read from the grant tables of the mysql database. Owned by
// the session; read on first use (Load) and kept until Reset. Roles are not accounts: they are
// kept apart in Roles(), with their global privileges only: on MariaDB the rows of mysql.user with
// is_role = 'Y'; on MySQL 8 the accounts that mysql.role_edges names as granted roles, and the
// locked accounts without a credential (the shape "create role" gives; such an account cannot log
// in either).
class TGrantsUserList {
public:
    explicit TGrantsUserList(TCacheConnection& session);
    ~TGrantsUserList();
    TGrantsUserList(const TGrantsUserList&) = delete;
    TGrantsUserList& operator=(const TGrantsUserList&) = delete;

    TCacheConnection& Session() const { return m_session; }

    // Reads the accounts and their grants unless loaded. Does nothing when the account may not
    // read mysql.user; a failed read of mysql.user leaves the list empty and not loaded; a failed
    // read of a lower level leaves that level's grants out (its lists stay not loaded). Failures
    // show in the query log only.
    void Load();
    // Frees every account; the list reloads on its next use.
    void Reset();
    bool Loaded() const { return m_loaded; }

    size_t Count() const { return m_items.size(); }
    // The account at `index`; the index must be below Count().
    TGrantsUser* Items(size_t index) const { return m_items[index].get(); }
    // Position of the first account whose user name and host equal the arguments exactly, or -1.
    int IndexOf(std::string_view userName, std::string_view host) const;
    TGrantsUser* Find(std::string_view userName, std::string_view host) const;
    // The account at `position`, or null.
    TGrantsUser* Find(size_t position) const;
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    // The roles of the last load, in the order of mysql.user; each has IsRole set.
    const std::vector<std::unique_ptr<TGrantsUser>>& Roles() const { return m_roles; }

    // Reads which roles each account holds (GrantedRoles), once per load, where the server has
    // roles; a failed read leaves them empty.
    void LoadRoleGrants();
    // The script that grants `account` the roles of `granted` (name, host) it lacks and revokes
    // those it holds and `granted` lacks; empty when nothing changes. The script names the
    // account as it is now: run it before a rename.
    std::string GetRolesSQL(const TGrantsUser& account, const TRoleNames& granted) const;
    // The same for an account that holds no role yet, named `userName`@`host`.
    std::string GetRolesSQL(std::string_view userName, std::string_view host,
                            const TRoleNames& granted) const;

    // The account the session is logged in as (current_user()), read once until Reset; empty
    // user and host when it cannot be read.
    std::pair<std::string, std::string> SessionAccount();
    // Whether `account` is the one the session is logged in as.
    bool IsSessionAccount(const TGrantsUser& account);
    // The authentication plugins a screen offers for new and altered accounts, in order of
    // preference: those of the server's flavour that the server has active (MariaDB:
    // mysql_native_password, ed25519, unix_socket; MySQL: caching_sha2_password,
    // mysql_native_password). Empty where statements do not name plugins
    // (TGrantsSyntax::AuthPlugins) or the list cannot be read. Read once until Reset.
    const std::vector<std::string>& AuthenticationPlugins();

    // Appends an account with empty grant lists.
    TGrantsUser* Add(std::string userName, std::string host, TGlobalPrivileges privileges,
                     std::string password);

    // Routine grants are read, shown and edited from server 5.0.2 on.
    bool SupportsRoutineGrants() const;

    // The privileges whose columns the last load found in the level's grant table or query.
    // Screens offer and show only these.
    TGlobalPrivileges AvailableGlobalPrivileges() const { return m_availableGlobal; }
    TDatabasePrivileges AvailableDatabasePrivileges() const { return m_availableDatabase; }
    TTablePrivileges AvailableTablePrivileges() const { return m_availableTable; }
    TRoutinePrivileges AvailableRoutinePrivileges() const { return m_availableRoutine; }

    // The script that creates the account with `privileges` on *.*. A given password (an empty
    // one too) always reaches the new account.
    // `plugin` empty: the server's default (see TGrantsStatements::CreateAccount). `roles`
    // (name, host) are granted to the new account after it was created.
    std::string GetCreateSQL(std::string_view userName, std::string_view host,
                             TGlobalPrivileges privileges, std::optional<std::string_view> password,
                             std::string_view plugin = {}, const TRoleNames& roles = {}) const;
    // The script that gives `account` the new global privileges, the password when one is given,
    // and the new name and host (renamed last). Only the privileges that differ are granted or
    // revoked, so privileges the global table does not list (event, trigger and newer ones) stay
    // as they are. `plugin` empty keeps the account's plugin, also when a password is set.
    // `roles`, when given, are the roles the account is to hold (granted and revoked before any
    // rename). Empty when nothing changes.
    std::string GetAlterSQL(const TGrantsUser& account, std::string_view userName,
                            std::string_view host, TGlobalPrivileges privileges,
                            std::optional<std::string_view> password, std::string_view plugin = {},
                            const TRoleNames* roles = nullptr) const;
    // The script that drops the account with all its grants.
    std::string GetDropSQL(const TGrantsUser& account) const;

private:
    // (user name, host) pairs.
    using TAccountKeys = std::vector<std::pair<std::string, std::string>>;

    void clear();
    // Appends an account for every row of mysql.user that is not a role.
    void readAccounts(TMyQuery& query, const TAccountKeys& roles);
    void loadDatabaseGrants();
    void loadTableGrants();
    void loadRoutineGrants();
    // The granted roles that mysql.role_edges names (MySQL 8); none when it cannot be read.
    TAccountKeys readRoles();
    // The queries that turn the set columns of tables_priv and procs_priv into one Y/N column per
    // privilege; the view privileges from server 5.0.1 on, the "_utf8" introducer from 5.0.0 on.
    std::string tablePrivilegesQuery() const;
    static const char* routinePrivilegesQuery();

    TCacheConnection& m_session;
    std::vector<std::unique_ptr<TGrantsUser>> m_items;
    std::vector<std::unique_ptr<TGrantsUser>> m_roles;
    bool m_loaded = false;
    bool m_roleGrantsLoaded = false;
    std::optional<std::pair<std::string, std::string>> m_sessionAccount;
    std::optional<std::vector<std::string>> m_plugins;
    TGlobalPrivileges m_availableGlobal;
    TDatabasePrivileges m_availableDatabase;
    TTablePrivileges m_availableTable;
    TRoutinePrivileges m_availableRoutine;
};
