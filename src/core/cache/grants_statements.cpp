/*
 * Writes the SQL text that creates, changes and drops accounts, their roles and their grants. The
 * constructor derives syntax flags from the session's server, and the methods branch on them:
 * servers with account statements get create user, grant and revoke, older ones get direct writes
 * to the mysql grant tables followed by flush privileges. Routine grants have only the first form.
 * Alterations compare an old with a new privilege set, so callers must pass what the account
 * really holds. Lines are gathered in a TScript and joined at the end.
 */
#include "core/cache/grants_statements.h"

#include "core/cache/cache_connection.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/sql_names.h"
#include "core/shell/text_format.h"

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A script under construction: lines, each ended by CR LF in the text.
class TScript {
public:
    void line(std::string text) { m_lines.push_back(std::move(text)); }
    void emptyLine() { m_lines.emplace_back(); }
    // One line per item, `indent` before it and a comma after every item but the last.
    void items(std::string_view indent, const std::vector<std::string>& items)
    {
        // Two items give "Host," and "User"; an empty list adds no line.
        for (size_t i = 0; i < items.size(); ++i)
            line(std::string(indent) + items[i] + (i + 1 < items.size() ? "," : ""));
    }
    std::string text() const { return joinCrLf(m_lines); }

private:
    std::vector<std::string> m_lines;
};

// Ends `s` with the where clause that names one row of a grant table by account and `columns`,
// then the reload of the grant tables. `value` quotes a value for the connection.
template <typename Quote>
std::string
grantRowCondition(TScript& s, const Quote& value, const TGrantee& account,
                  std::initializer_list<std::pair<const char*, std::string_view>> columns)
{
    // The caller has already written the head of the update or delete. User and Host are both
    // tested, since either alone would also match rows of other accounts.
    s.line("  where");
    s.line("    User = " + value(account.UserName) + " and");
    s.line("    Host = " + value(account.Host) + (columns.size() ? " and" : ";"));
    // Counts down to find the last condition: with Db and Table_name it starts at 2, so Db ends in
    // " and" (1 left) and Table_name in ";" (0 left).
    size_t left = columns.size();
    for (const auto& [column, text] : columns)
        s.line("    " + std::string(column) + " = " + value(text) + (--left ? " and" : ";"));
    s.emptyLine();
    // The server works from a copy of the grant tables in memory, so direct changes to the rows
    // take effect only after this statement.
    s.line("flush privileges");
    return s.text();
}

// "grant <list>" / "on" / "  <target>" / "to" / "  <grantee><tail>".
template <TPrivilegeLevel L>
void grantBlock(TScript& s, TPrivilegeSet<L> privileges, std::string_view target,
                const std::string& who, std::string_view tail)
{
    // A grant must name at least one privilege, so callers test for an empty set first. They pass
    // ";" as tail when more statements follow and nothing when the grant ends the script.
    s.line("grant " + privilegeList(privileges));
    s.line("on");
    s.line("  " + std::string(target));
    s.line("to");
    s.line("  " + who + std::string(tail));
}

// Closes with ";" and an empty line, so a further statement can follow directly. As with the
// grant, callers must not pass an empty set.
template <TPrivilegeLevel L>
void revokeBlock(TScript& s, TPrivilegeSet<L> privileges, std::string_view target,
                 const std::string& who)
{
    s.line("revoke " + privilegeList(privileges));
    s.line("on");
    s.line("  " + std::string(target));
    s.line("from");
    s.line("  " + who + ";");
    s.emptyLine();
}

// Revokes what `old` holds and `now` lacks, then grants what `now` adds; the grant ends the
// script (no ";").
template <TPrivilegeLevel L>
std::string alterGrant(std::string_view target, const std::string& who, TPrivilegeSet<L> old,
                       TPrivilegeSet<L> now)
{
    TScript s;
    // With old {select, insert} and now {insert, update} this revokes select and the next step
    // grants update; insert is in both sets and is not touched. When nothing is added, the text
    // ends with the revoke's ";" and empty line.
    if (const auto removed = old - now; !removed.Empty())
        revokeBlock(s, removed, target, who);
    if (const auto added = now - old; !added.Empty())
        grantBlock(s, added, target, who, "");
    return s.text();
}

// "revoke all privileges" of one grant; grant option, which "all privileges" leaves, on its own.
std::string dropGrant(std::string_view target, const std::string& who, bool grantOption)
{
    TScript s;
    const std::string all = "revoke all privileges on " + std::string(target) + " from " + who;
    // The first statement needs its ";" only when the second one follows.
    if (grantOption) {
        s.line(all + ";");
        s.line("revoke grant option on " + std::string(target) + " from " + who + ";");
    } else {
        s.line(all);
    }
    return s.text();
}

// "<column> = 'Y'" for each added position and "<column> = 'N'" for each removed one, in table
// order.
template <TPrivilegeLevel L>
void changedColumns(std::vector<std::string>& out, TPrivilegeSet<L> old, TPrivilegeSet<L> now)
{
    const auto table = privilegeTable(L);
    // With old {select} and now {insert} the result is select_priv = 'N' and insert_priv = 'Y'.
    // Positions that are equal in both sets give nothing, so an unchanged set leaves the output as
    // it was.
    for (size_t i = 0; i < table.size(); ++i) {
        if (now.Has(i) != old.Has(i))
            out.push_back(std::string(table[i].Column) + (now.Has(i) ? " = 'Y'" : " = 'N'"));
    }
}

// Appends the column names of the members, in table order. The insert statements pair this list
// with memberValues by position, so both must be called with the same set and at the same point of
// their lists.
template <TPrivilegeLevel L> void memberColumns(std::vector<std::string>& out, TPrivilegeSet<L> s)
{
    const auto table = privilegeTable(L);
    for (size_t i = 0; i < table.size(); ++i) {
        if (s.Has(i))
            out.emplace_back(table[i].Column);
    }
}

// Gives one 'Y' per member, in the same order as memberColumns. Privileges outside the set appear
// in neither list, which leaves their columns to the table's defaults.
template <TPrivilegeLevel L> void memberValues(std::vector<std::string>& out, TPrivilegeSet<L> s)
{
    for (size_t i = 0; i < s.kSize; ++i) {
        if (s.Has(i))
            out.emplace_back("'Y'");
    }
}

} // namespace

// The one place where server versions become choices of syntax; the builders below test these
// flags and never a version number.
TGrantsSyntax grantsSyntax(const TCacheConnection& session)
{
    TGrantsSyntax s;
    s.AccountStatements = session.CompareVersion("5.0.2") >= 0;
    s.ObjectKind = session.CompareVersion("5.0.6") >= 0;
    s.AccountPasswords = serverHas(session, "5.7.6", "10.2.0");
    // These minimums lie above those of AccountPasswords, so a server that can change plugins also
    // takes a password through alter user. AlterAccount relies on this when only the plugin
    // changes.
    s.AuthPlugins = serverHas(session, "8.0.0", "10.4.0");
    s.MariaDBAuth = session.IsMariaDB();
    s.Roles = serverHas(session, "8.0.0", "10.0.5");
    return s;
}

// These two plugins identify the account by the operating system user at the other end of the
// socket, so a password has no meaning for them. The comparison is exact, and any other name
// counts as taking a password.
bool authPluginTakesPassword(std::string_view plugin)
{
    return plugin != "unix_socket" && plugin != "auth_socket";
}

// Accepts ASCII letters, digits and underscores only: auth_socket passes, auth-socket and an empty
// name do not. The name goes into the statement without quotes, so nothing else may get through.
bool isPluginName(std::string_view plugin)
{
    if (plugin.empty())
        return false;
    for (const char c : plugin) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word)
            return false;
    }
    return true;
}

// Builds the value of the Table_priv set column. Positions 0, 6 and 10 give "Select,Grant,Create
// view": the set members, not the keywords, and no spaces after the commas. An empty set gives an
// empty text.
std::string tablePrivilegeSetText(TTablePrivileges privileges)
{
    std::string out;
    for (size_t i = 0; i < kTablePrivileges.size(); ++i) {
        if (!privileges.Has(i))
            continue;
        if (!out.empty())
            out += ',';
        out += kTablePrivileges[i].SetMember;
    }
    return out;
}

TGrantsStatements::TGrantsStatements(const TCacheConnection& session)
    : m_session(session)
    , m_syntax(grantsSyntax(session))
{
}

std::string TGrantsStatements::value(std::string_view text) const
{
    return quoteValue(m_session, text);
}

// Returns the clause with its leading space, ready to follow an account name, or nothing when
// there is neither a password nor a usable plugin. For a plugin p and a password, MariaDB gets
// "identified via p using password(...)" and other servers get "identified with p by ...".
std::string TGrantsStatements::credentials(std::optional<std::string_view> password,
                                           std::string_view plugin) const
{
    // Without plugin support the plugin is ignored, even if one was given. A password that is
    // present but empty still writes the clause; only an absent one omits it.
    if (!m_syntax.AuthPlugins || plugin.empty())
        return password ? " identified by " + value(*password) : std::string();
    // Throws instead of leaving the plugin out, which would silently set up a different way to log
    // in.
    if (!isPluginName(plugin))
        throw std::invalid_argument("not an authentication plugin name: " + std::string(plugin));
    const std::string name(plugin);
    // A password given for a socket plugin is dropped here without an error.
    const bool withPassword = password && authPluginTakesPassword(plugin);
    if (m_syntax.MariaDBAuth) {
        std::string out = " identified via " + name;
        if (withPassword)
            out += " using password(" + value(*password) + ")";
        return out;
    }
    std::string out = " identified with " + name;
    if (withPassword)
        out += " by " + value(*password);
    return out;
}

// User name and host are quoted one by one with the @ between them; quoted as a whole, the text
// would be read as a user name alone.
std::string TGrantsStatements::grantee(TGrantee account) const
{
    return value(account.UserName) + '@' + value(account.Host);
}

std::string TGrantsStatements::objectName(std::string_view kind, std::string_view database,
                                          std::string_view name) const
{
    std::string out;
    // Newer syntax names the kind before the object, as in "table db.t"; older servers accept only
    // the bare name.
    if (m_syntax.ObjectKind) {
        out += kind;
        out += ' ';
    }
    return out + quoteName(database, name);
}

// --- accounts ---

std::string TGrantsStatements::CreateAccount(TGrantee account, TGlobalPrivileges privileges,
                                             std::optional<std::string_view> password,
                                             std::string_view plugin) const
{
    TScript s;
    if (!m_syntax.AccountStatements) {
        // Columns and values are two parallel lists. Whatever is added to one must be added to the
        // other in the same step, as the optional password shows. The plugin plays no part in this
        // form.
        std::vector<std::string> columns{"Host", "User"};
        std::vector<std::string> values{value(account.Host), value(account.UserName)};
        if (password) {
            columns.emplace_back("Password");
            values.push_back("password(" + value(*password) + ")");
        }
        memberColumns(columns, privileges);
        memberValues(values, privileges);
        s.line("insert");
        s.line("  into mysql.user(");
        s.items("    ", columns);
        s.line("  )");
        s.line("  values(");
        s.items("    ", values);
        s.line("  );");
        s.emptyLine();
        s.line("flush privileges");
        return s.text();
    }
    // The password goes into create user, so that the account never exists without it.
    s.line("create user " + grantee(account) + credentials(password, plugin) + ";");
    s.emptyLine();
    // An account may start without global privileges; the script then consists of create user
    // alone.
    if (!privileges.Empty())
        grantBlock(s, privileges, "*.*", grantee(account), "");
    return s.text();
}

std::string TGrantsStatements::AlterAccount(TGrantee account, TGlobalPrivileges old,
                                            TGrantee renamed, TGlobalPrivileges privileges,
                                            std::optional<std::string_view> password,
                                            std::string_view plugin,
                                            std::string_view currentPlugin) const
{
    // With old {select, insert} and privileges {insert, file}, added is {file} and removed is
    // {select}.
    const TGlobalPrivileges added = privileges - old;
    const TGlobalPrivileges removed = old - privileges;
    const bool newUser = renamed.UserName != account.UserName;
    const bool newHost = renamed.Host != account.Host;
    // The account's present name. Every statement before the rename uses it, so the rename has to
    // come last.
    const std::string who = grantee(account);
    TScript s;
    if (m_syntax.AccountStatements) {
        if (!removed.Empty())
            revokeBlock(s, removed, "*.*", who);
        if (!added.Empty()) {
            grantBlock(s, added, "*.*", who, ";");
            s.emptyLine();
        }
        // An empty plugin means that the caller wants no change, and naming the current one again
        // changes nothing either.
        const bool newPlugin = m_syntax.AuthPlugins && !plugin.empty() && plugin != currentPlugin;
        if (password || newPlugin) {
            // A new password alone keeps the current plugin in the clause. Without it, alter user
            // would move the account to the server's default plugin.
            const std::string_view kept = plugin.empty() ? currentPlugin : plugin;
            // Servers with this flag set password and plugin through alter user. The older set
            // password form hashes the text with password() and can't carry a plugin, so it is
            // written only when there is a password.
            if (m_syntax.AccountPasswords)
                s.line("alter user " + who + credentials(password, kept) + ";");
            else if (password)
                s.line("set password for " + who + " = password(" + value(*password) + ");");
            s.emptyLine();
        }
        // One rename covers a change of user name, host or both, and the server moves the
        // account's grants along with it.
        if (newUser || newHost)
            s.line("rename user " + who + " to " + grantee(renamed));
        return s.text();
    }

    // Older servers get a single update of the mysql.user row, in which name, host, password and
    // privileges change together.
    std::vector<std::string> assignments;
    if (newUser)
        assignments.push_back("User = " + value(renamed.UserName));
    if (newHost)
        assignments.push_back("Host = " + value(renamed.Host));
    if (password)
        assignments.push_back("Password = password(" + value(*password) + ")");
    changedColumns(assignments, old, privileges);
    // With no difference at all there is nothing to write, not even the flush.
    if (assignments.empty())
        return {};
    s.line("update mysql.user");
    s.line("  set");
    s.items("    ", assignments);
    s.line("  where");
    // The condition uses the old name and host, which the row still has when the update looks for
    // it.
    s.line("    User = " + value(account.UserName) + " and");
    s.line("    Host = " + value(account.Host) + ";");
    s.emptyLine();
    // The grant tables refer to the account by name and host only. Without these updates its
    // database, table and column grants would stay behind under the old name.
    if (newUser || newHost) {
        for (const char* table : {"mysql.db", "mysql.tables_priv", "mysql.columns_priv"}) {
            s.line("update");
            s.line("  " + std::string(table));
            s.line("set");
            s.line("  User = " + value(renamed.UserName) + ",");
            s.line("  Host = " + value(renamed.Host));
            s.line("where");
            s.line("  Host = " + value(account.Host) + " and");
            s.line("  User = " + value(account.UserName) + ";");
            s.emptyLine();
        }
    }
    s.line("flush privileges");
    return s.text();
}

std::string TGrantsStatements::DropAccount(TGrantee account) const
{
    TScript s;
    if (m_syntax.AccountStatements) {
        s.line("drop user " + grantee(account));
        return s.text();
    }
    // There is no drop user to rely on here, so the rows are deleted table by table; the account's
    // own row in mysql.user goes last.
    for (const char* table : {"mysql.db", "mysql.tables_priv", "mysql.user"}) {
        s.line("delete");
        s.line("  from");
        s.line("    " + std::string(table));
        s.line("  where");
        s.line("    User = " + value(account.UserName) + " and");
        s.line("    Host = " + value(account.Host) + ";");
        s.emptyLine();
    }
    s.line("flush privileges");
    return s.text();
}

std::string TGrantsStatements::ChangeRoles(TGrantee account, const std::vector<TGrantee>& held,
                                           const std::vector<TGrantee>& granted) const
{
    // Servers without roles get an empty script, whatever lists are passed.
    if (!m_syntax.Roles)
        return {};
    // A role is matched by user name and host together, exactly, so the same name under another
    // host is a different role.
    const auto contains = [](const std::vector<TGrantee>& roles, const TGrantee& role) {
        for (const TGrantee& r : roles) {
            if (r.UserName == role.UserName && r.Host == role.Host)
                return true;
        }
        return false;
    };
    // MariaDB roles have no host part, so only the name is written; elsewhere a role is named like
    // an account.
    const auto roleName = [this](const TGrantee& role) {
        return m_syntax.MariaDBAuth ? value(role.UserName) : grantee(role);
    };
    TScript s;
    // Held {a, b} and granted {b, c} give a revoke of a, then a grant of c; b is in both lists and
    // is left alone. Equal lists give no statement.
    for (const TGrantee& role : held) {
        if (!contains(granted, role))
            s.line("revoke " + roleName(role) + " from " + grantee(account) + ";");
    }
    for (const TGrantee& role : granted) {
        if (!contains(held, role))
            s.line("grant " + roleName(role) + " to " + grantee(account) + ";");
    }
    return s.text();
}

// --- database grants ---

std::string TGrantsStatements::CreateDatabaseGrant(TGrantee account, std::string_view database,
                                                   TDatabasePrivileges privileges) const
{
    TScript s;
    if (m_syntax.AccountStatements) {
        // A grant can't name zero privileges, so there is nothing to write. The insert below has
        // no such limit and would add a row without privileges.
        if (privileges.Empty())
            return {};
        // The name arrives in its stored form, with wildcards already escaped where needed, and is
        // only quoted here. The ".*" stands outside the quotes because it is syntax, not part of
        // the name.
        grantBlock(s, privileges, quoteName(database) + ".*", grantee(account), "");
        return s.text();
    }
    std::vector<std::string> columns{"Host", "User", "Db"};
    std::vector<std::string> values{value(account.Host), value(account.UserName), value(database)};
    memberColumns(columns, privileges);
    memberValues(values, privileges);
    s.line("insert");
    s.line("  into mysql.db(");
    s.items("    ", columns);
    s.line("  )");
    s.line("  values(");
    s.items("    ", values);
    s.line("  );");
    s.emptyLine();
    s.line("flush privileges");
    return s.text();
}

std::string TGrantsStatements::AlterDatabaseGrant(TGrantee account, std::string_view database,
                                                  TDatabasePrivileges old,
                                                  TDatabasePrivileges privileges) const
{
    if (m_syntax.AccountStatements)
        return alterGrant(quoteName(database) + ".*", grantee(account), old, privileges);
    std::vector<std::string> assignments;
    changedColumns(assignments, old, privileges);
    // Tested before the script is started, since an update without assignments is not valid SQL.
    if (assignments.empty())
        return {};
    TScript s;
    s.line("update mysql.db");
    s.line("  set");
    s.items("    ", assignments);
    // Lends the connection's quoting to grantRowCondition, which is a free function and has no
    // session of its own.
    const auto quote = [this](std::string_view text) { return value(text); };
    // Db is compared with the stored pattern as text, so a name such as my\_db must be passed with
    // its backslash to find its row.
    return grantRowCondition(s, quote, account, {{"Db", database}});
}

std::string TGrantsStatements::DropDatabaseGrant(TGrantee account, std::string_view database,
                                                 TDatabasePrivileges old) const
{
    // "Revoke all privileges" needs no list of what is held; the old set is asked only about grant
    // option. The older form deletes the whole row and doesn't look at the set.
    if (m_syntax.AccountStatements)
        return dropGrant(quoteName(database) + ".*", grantee(account),
                         old.Has(kDatabaseGrantOption));
    TScript s;
    s.line("delete");
    s.line("  from");
    s.line("    mysql.db");
    const auto quote = [this](std::string_view text) { return value(text); };
    return grantRowCondition(s, quote, account, {{"Db", database}});
}

// --- table grants ---

std::string TGrantsStatements::CreateTableGrant(TGrantee account, std::string_view database,
                                                std::string_view table,
                                                TTablePrivileges privileges) const
{
    TScript s;
    if (m_syntax.AccountStatements) {
        if (privileges.Empty())
            return {};
        grantBlock(s, privileges, objectName("table", database, table), grantee(account), "");
        return s.text();
    }
    s.line("insert");
    s.line("  into mysql.tables_priv(");
    s.items("    ", {"Host", "User", "Db", "Table_name", "Table_priv"});
    s.line("  )");
    s.line("  values(");
    // The values follow the order of the column names above. All table privileges share one set
    // column, so the row has five values however many privileges are granted.
    s.items("    ", {value(account.Host), value(account.UserName), value(database), value(table),
                     value(tablePrivilegeSetText(privileges))});
    s.line("  );");
    s.emptyLine();
    s.line("flush privileges");
    return s.text();
}

std::string TGrantsStatements::AlterTableGrant(TGrantee account, std::string_view database,
                                               std::string_view table, TTablePrivileges old,
                                               TTablePrivileges privileges) const
{
    if (m_syntax.AccountStatements)
        return alterGrant(objectName("table", database, table), grantee(account), old, privileges);
    TScript s;
    s.line("update mysql.tables_priv");
    s.line("  set");
    // Writes the complete new set instead of the differences, because the single column holds
    // every table privilege. The old set is therefore not used in this form.
    s.line("    Table_priv = " + value(tablePrivilegeSetText(privileges)));
    const auto quote = [this](std::string_view text) { return value(text); };
    return grantRowCondition(s, quote, account, {{"Db", database}, {"Table_name", table}});
}

std::string TGrantsStatements::DropTableGrant(TGrantee account, std::string_view database,
                                              std::string_view table, TTablePrivileges old) const
{
    if (m_syntax.AccountStatements)
        return dropGrant(objectName("table", database, table), grantee(account),
                         old.Has(kTableGrantOption));
    TScript s;
    s.line("delete");
    s.line("  from");
    s.line("    mysql.tables_priv");
    const auto quote = [this](std::string_view text) { return value(text); };
    // Database and table name are both needed, as tables_priv has one row per table and Db alone
    // would also match the account's other tables.
    return grantRowCondition(s, quote, account, {{"Db", database}, {"Table_name", table}});
}

// --- routine grants ---

std::string TGrantsStatements::CreateRoutineGrant(TGrantee account, std::string_view database,
                                                  std::string_view routine, bool isFunction,
                                                  TRoutinePrivileges privileges) const
{
    // Tested before anything is written, as a grant without a privilege is no valid statement.
    if (privileges.Empty())
        return {};
    TScript s;
    grantBlock(s, privileges, objectName(isFunction ? "function" : "procedure", database, routine),
               grantee(account), "");
    return s.text();
}

std::string TGrantsStatements::AlterRoutineGrant(TGrantee account, std::string_view database,
                                                 std::string_view routine, bool isFunction,
                                                 TRoutinePrivileges old,
                                                 TRoutinePrivileges privileges) const
{
    // Old {execute} and new {execute, alter routine} give only a grant of alter routine. Equal
    // sets give a script without statements.
    return alterGrant(objectName(isFunction ? "function" : "procedure", database, routine),
                      grantee(account), old, privileges);
}

std::string TGrantsStatements::DropRoutineGrant(TGrantee account, std::string_view database,
                                                std::string_view routine, bool isFunction,
                                                TRoutinePrivileges old) const
{
    // Position 2 of the routine table is grant option; when the old set has it, a second revoke
    // follows the first.
    return dropGrant(objectName(isFunction ? "function" : "procedure", database, routine),
                     grantee(account), old.Has(kRoutineGrantOption));
}
