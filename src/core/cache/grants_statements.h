#pragma once

#include "core/cache/grants_privileges.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCacheConnection;

// Which statements a server takes for account and privilege changes.
struct TGrantsSyntax {
    // From server 5.0.2 on: create user, grant, revoke, rename user, drop user. Before: inserts,
    // updates and deletes on the grant tables of the mysql database, ended by "flush privileges".
    bool AccountStatements = true;
    // From server 5.0.6 on: "table ", "function " or "procedure " before the object of a table or
    // routine grant.
    bool ObjectKind = true;
    // From MySQL 5.7.6 and MariaDB 10.2 on: passwords are set by "create user ... identified by"
    // and "alter user ... identified by"; no grant carries a password and password() is not used
    // (MySQL 8 has neither).
    bool AccountPasswords = true;
    // From MySQL 8.0 and MariaDB 10.4 on: an account's authentication plugin is named in create
    // user and alter user ("identified with" on MySQL, "identified via" on MariaDB), and an alter
    // that sets a password names the account's plugin so that the plugin is kept.
    bool AuthPlugins = true;
    // MariaDB writes plugins as "identified via PLUGIN using password('...')".
    bool MariaDBAuth = true;
    // From MySQL 8.0 and MariaDB 10.0.5 on: roles.
    bool Roles = true;
};
TGrantsSyntax grantsSyntax(const TCacheConnection& session);

// Whether an account that logs in through `plugin` has a password (unix_socket and auth_socket
// have none).
bool authPluginTakesPassword(std::string_view plugin);
// Whether `plugin` may be written into a statement as a bare word: ASCII letters, digits and "_",
// at least one byte.
bool isPluginName(std::string_view plugin);

// An account as grant statements name it.
struct TGrantee {
    std::string_view UserName;
    std::string_view Host;
};

// Builds the scripts that change accounts and privileges on one session's server. A script is a
// sequence of lines, each ended by CR LF; an empty text means there is nothing to do. Every value
// between single quotes is escaped by the session's connection (its character set and SQL mode);
// every name between back-ticks has its back-ticks doubled. Privilege lists name the privileges
// in table order, one per line. A given password may be empty: it then clears the password.
// A new account gets its password in the statement that creates it. A plugin (where the server
// names plugins, see TGrantsSyntax::AuthPlugins; ignored elsewhere) must pass isPluginName, else
// the builders throw std::invalid_argument; a password given with a plugin that takes none is
// left out.
class TGrantsStatements {
public:
    explicit TGrantsStatements(const TCacheConnection& session);

    const TGrantsSyntax& Syntax() const { return m_syntax; }

    // `plugin` empty: the server's default plugin.
    std::string CreateAccount(TGrantee account, TGlobalPrivileges privileges,
                              std::optional<std::string_view> password,
                              std::string_view plugin = {}) const;
    // `account` and `old` are the account's current name and privileges; `renamed` its new name.
    // `plugin` is the plugin the account is to use (empty: the one it has), `currentPlugin` the
    // one it has (empty: unknown). A password change names the plugin the account keeps; a
    // change of plugin alone is written too (with no password: a plugin that takes a password
    // then has an empty one).
    std::string AlterAccount(TGrantee account, TGlobalPrivileges old, TGrantee renamed,
                             TGlobalPrivileges privileges, std::optional<std::string_view> password,
                             std::string_view plugin = {},
                             std::string_view currentPlugin = {}) const;
    std::string DropAccount(TGrantee account) const;
    // Grants `account` the roles of `granted` that `held` lacks and revokes those of `held` that
    // `granted` lacks; empty when they are the same (or the server has no roles). A role is
    // named by its name (MariaDB) or its name and host (MySQL).
    std::string ChangeRoles(TGrantee account, const std::vector<TGrantee>& held,
                            const std::vector<TGrantee>& granted) const;

    // `database` is written as given: a pattern in which "_" and "%" are wildcards.
    std::string CreateDatabaseGrant(TGrantee account, std::string_view database,
                                    TDatabasePrivileges privileges) const;
    std::string AlterDatabaseGrant(TGrantee account, std::string_view database,
                                   TDatabasePrivileges old, TDatabasePrivileges privileges) const;
    std::string DropDatabaseGrant(TGrantee account, std::string_view database,
                                  TDatabasePrivileges old) const;

    std::string CreateTableGrant(TGrantee account, std::string_view database,
                                 std::string_view table, TTablePrivileges privileges) const;
    std::string AlterTableGrant(TGrantee account, std::string_view database, std::string_view table,
                                TTablePrivileges old, TTablePrivileges privileges) const;
    std::string DropTableGrant(TGrantee account, std::string_view database, std::string_view table,
                               TTablePrivileges old) const;

    // Routine grants exist from server 5.0.2 on; they are always written as grant statements.
    std::string CreateRoutineGrant(TGrantee account, std::string_view database,
                                   std::string_view routine, bool isFunction,
                                   TRoutinePrivileges privileges) const;
    std::string AlterRoutineGrant(TGrantee account, std::string_view database,
                                  std::string_view routine, bool isFunction, TRoutinePrivileges old,
                                  TRoutinePrivileges privileges) const;
    std::string DropRoutineGrant(TGrantee account, std::string_view database,
                                 std::string_view routine, bool isFunction,
                                 TRoutinePrivileges old) const;

private:
    std::string value(std::string_view text) const;
    // " identified ..." for `password` and `plugin` (empty: the password alone); empty when
    // neither is given.
    std::string credentials(std::optional<std::string_view> password,
                            std::string_view plugin) const;
    std::string grantee(TGrantee account) const;
    std::string objectName(std::string_view kind, std::string_view database,
                           std::string_view name) const;

    const TCacheConnection& m_session;
    TGrantsSyntax m_syntax;
};

// The keywords of `privileges` in table order, each after a line break and two blanks, joined by
// ", ": the text after "grant " and "revoke ".
template <TPrivilegeLevel L> std::string privilegeList(TPrivilegeSet<L> privileges)
{
    std::string out;
    const auto table = privilegeTable(L);
    for (size_t i = 0; i < table.size(); ++i) {
        if (!privileges.Has(i))
            continue;
        if (!out.empty())
            out += ", ";
        out += "\r\n  ";
        out += table[i].Keyword;
    }
    return out;
}

// The Table_priv set text of `privileges`: the set members in table order joined by ",".
std::string tablePrivilegeSetText(TTablePrivileges privileges);
