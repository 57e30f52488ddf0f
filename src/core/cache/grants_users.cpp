/*
 * Reads the server's accounts, their privileges and their roles from the grant tables into memory,
 * and writes the scripts that change them. Load fills the list: accounts come first, then the
 * database, table and routine grants, whose rows are attached to the account with the same user
 * and host, while roles go to a list of their own. Role grants, the session's account and the
 * plugin names are fetched when first asked for and kept. The methods that return SQL combine this
 * state with the wanted values through TGrantsStatements and leave running the script to the
 * caller, so the lists keep the old state until they are read again.
 */
#include "core/cache/grants_users.h"

#include "core/cache/cache_connection.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/grants_statements.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The result columns of one level's privileges: the position of each table entry's column in the
// result, or -1 where the result has none.
template <TPrivilegeLevel L> class TPrivilegeColumns {
public:
    // Looks the positions up once per result, so that Read can go by index on each row. An
    // instance therefore fits only the result it was built from.
    explicit TPrivilegeColumns(const TMyQuery& query)
    {
        const auto table = privilegeTable(L);
        for (size_t i = 0; i < table.size(); ++i) {
            m_index[i] = query.fieldIndex(table[i].Column);
            if (m_index[i] >= 0)
                m_available.Include(i);
        }
    }
    // Tells a privilege the server has no column for from one an account merely lacks: Read leaves
    // out both.
    TPrivilegeSet<L> Available() const { return m_available; }
    // The privileges of the current row: available columns holding exactly "Y".
    TPrivilegeSet<L> Read(const TMyQuery& query) const
    {
        TPrivilegeSet<L> s;
        for (size_t i = 0; i < TPrivilegeSet<L>::kSize; ++i) {
            const int col = m_index[i];
            if (col >= 0 && !query.isNull(static_cast<size_t>(col)) &&
                query.value(static_cast<size_t>(col)) == "Y")
                s.Include(i);
        }
        return s;
    }

private:
    // The constructor fills one entry per row of privilegeTable(L). An entry left at 0 would make
    // Read test column 0, so kSize and the table's size must agree.
    std::array<int, TPrivilegeSet<L>::kSize> m_index{};
    TPrivilegeSet<L> m_available;
};

// The value of column `col` of the current row; empty for NULL or a missing column.
std::string valueAt(const TMyQuery& query, int col)
{
    // The sign test has to come first: -1 cast to size_t would be a huge index.
    if (col < 0 || query.isNull(static_cast<size_t>(col)))
        return {};
    return std::string(query.value(static_cast<size_t>(col)));
}

// Opens `sql` into `result`; false (result freed) when it failed.
bool openGrantQuery(TCacheConnection& session, std::string_view sql, TQueryResult& result)
{
    // On success the caller owns `result` and has to pass it to FreeResult when done. A failure is
    // reported only by the return value and `result.LogItem`, which the callers here don't look
    // at.
    session.OpenQuery(sql, result);
    // Both tests are needed, because callers dereference DataSet without checking it.
    if (!IsError(result.LogItem.Error) && result.DataSet)
        return true;
    FreeResult(result);
    return false;
}

} // namespace

// --- TGrantsUser ---

TGrantsUser::TGrantsUser(TGrantsUserList& owner, std::string userName, std::string host,
                         TGlobalPrivileges privileges, std::string password)
    : UserName(std::move(userName))
    , Host(std::move(host))
    , Privileges(privileges)
    , Password(std::move(password))
    , Databases(*this)
    , Tables(*this)
    , Columns(*this)
    , Routines(*this)
    , m_owner(&owner)
{
}

// For example "bob" at "%" shows as "bob", and at "localhost" as "bob@localhost". An empty host
// and "%" give the same text, so it can't serve as a key.
std::string TGrantsUser::DisplayName() const
{
    if (Host.empty() || Host == "%")
        return UserName;
    return UserName + '@' + Host;
}

// --- TGrantsUserList ---

TGrantsUserList::TGrantsUserList(TCacheConnection& session)
    : m_session(session)
{
}

TGrantsUserList::~TGrantsUserList() = default;

// Keeps the session's account and the plugin names, which don't come from the account rows.
// Pointers handed out earlier by Find or Add must not be used afterwards.
void TGrantsUserList::clear()
{
    m_items.clear();
    m_roles.clear();
    m_roleGrantsLoaded = false;
    m_availableGlobal = {};
    m_availableDatabase = {};
    m_availableTable = {};
    m_availableRoutine = {};
}

// Clearing m_loaded is what makes the next Load read the tables again.
void TGrantsUserList::Reset()
{
    clear();
    m_sessionAccount.reset();
    m_plugins.reset();
    m_loaded = false;
}

// Compares both parts exactly, including case, and returns the first match. Roles are kept in
// m_roles and are not found here.
int TGrantsUserList::IndexOf(std::string_view userName, std::string_view host) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->UserName == userName && m_items[i]->Host == host)
            return static_cast<int>(i);
    }
    return -1;
}

TGrantsUser* TGrantsUserList::Find(std::string_view userName, std::string_view host) const
{
    const int i = IndexOf(userName, host);
    return i < 0 ? nullptr : m_items[static_cast<size_t>(i)].get();
}

TGrantsUser* TGrantsUserList::Find(size_t position) const
{
    return position < m_items.size() ? m_items[position].get() : nullptr;
}

// The list stores pointers, so the returned address stays good while more accounts are added.
// Duplicates are not checked: Find would go on returning the earlier entry.
TGrantsUser* TGrantsUserList::Add(std::string userName, std::string host,
                                  TGlobalPrivileges privileges, std::string password)
{
    m_items.push_back(std::make_unique<TGrantsUser>(*this, std::move(userName), std::move(host),
                                                    privileges, std::move(password)));
    return m_items.back().get();
}

bool TGrantsUserList::SupportsRoutineGrants() const
{
    return m_session.CompareVersion("5.0.2") >= 0;
}

void TGrantsUserList::Load()
{
    // Returning here leaves the present contents as they are, also when the user table can't be
    // read.
    if (m_loaded || !m_session.CanReadUserTable())
        return;
    clear();
    // Has to be read before the accounts, since readAccounts decides row by row whether an account
    // is a role.
    const TAccountKeys roles = isMySQL8(m_session) ? readRoles() : TAccountKeys{};
    TQueryResult result;
    // A failure here leaves the list empty and m_loaded false, so the next call tries again.
    if (!openGrantQuery(m_session, "select * from mysql.user", result))
        return;
    readAccounts(*result.DataSet, roles);
    FreeResult(result);
    // The grant loaders look accounts up with Find, so they can run only after readAccounts has
    // filled the list.
    loadDatabaseGrants();
    loadTableGrants();
    if (SupportsRoutineGrants())
        loadRoutineGrants();
    // Where the cache doesn't keep lists, m_loaded stays false and each Load call reads everything
    // anew.
    if (cacheKeepsLists(m_session))
        m_loaded = true;
}

// MySQL 8 stores roles as ordinary rows of mysql.user, so an account that has been granted to
// another is taken for a role. One granted to several accounts is listed several times, which does
// no harm in a list that is only searched. A failed query gives an empty list.
TGrantsUserList::TAccountKeys TGrantsUserList::readRoles()
{
    TAccountKeys roles;
    TQueryResult result;
    if (!openGrantQuery(m_session, "select from_user, from_host from mysql.role_edges", result))
        return roles;
    TMyQuery& q = *result.DataSet;
    for (q.first(); !q.eof(); q.next())
        roles.emplace_back(q.asString("from_user"), q.asString("from_host"));
    FreeResult(result);
    return roles;
}

void TGrantsUserList::readAccounts(TMyQuery& q, const TAccountKeys& roles)
{
    const TPrivilegeColumns<TPrivilegeLevel::Global> columns(q);
    m_availableGlobal = columns.Available();
    // Which of these columns exist depends on the server. A missing one has a negative position,
    // which valueAt turns into an empty text.
    const int password = q.fieldIndex("password");
    const int authentication = q.fieldIndex("authentication_string");
    const int isRole = q.fieldIndex("is_role");
    const int plugin = q.fieldIndex("plugin");
    // Left at -1 on other servers, so that a locked account without a password is not taken for a
    // role there.
    const int locked = isMySQL8(m_session) ? q.fieldIndex("account_locked") : -1;
    for (q.first(); !q.eof(); q.next()) {
        std::string credential = valueAt(q, password);
        // Covers servers without a password column as well as rows where it is NULL or empty.
        if (credential.empty())
            credential = valueAt(q, authentication);
        std::string user = q.asString("user");
        std::string host = q.asString("host");
        // Any one of three signs makes a role: the is_role flag, a locked account without a
        // credential (the state "create role" leaves on MySQL 8), or a grant to another account. A
        // locked account with a password therefore stays an account unless it appears in `roles`.
        const bool role =
            valueAt(q, isRole) == "Y" || (valueAt(q, locked) == "Y" && credential.empty()) ||
            std::find(roles.begin(), roles.end(), std::make_pair(user, host)) != roles.end();
        if (role) {
            // `user` and `host` may be moved from only now, after the search above has used them.
            m_roles.push_back(std::make_unique<TGrantsUser>(*this, std::move(user), std::move(host),
                                                            columns.Read(q), std::string()));
            m_roles.back()->IsRole = true;
            continue;
        }
        // The stored plugin is later passed to AlterAccount as the current one, so that a password
        // change can keep it.
        Add(std::move(user), std::move(host), columns.Read(q), std::move(credential))->Plugin =
            valueAt(q, plugin);
    }
}

// Rows whose user and host match no listed account, such as those of a role, are skipped. When the
// query fails, the accounts' database lists are not marked as loaded.
void TGrantsUserList::loadDatabaseGrants()
{
    TQueryResult result;
    if (!openGrantQuery(m_session, "select * from mysql.db", result))
        return;
    TMyQuery& q = *result.DataSet;
    const TPrivilegeColumns<TPrivilegeLevel::Database> columns(q);
    m_availableDatabase = columns.Available();
    for (q.first(); !q.eof(); q.next()) {
        if (TGrantsUser* account = Find(q.asString("user"), q.asString("host")))
            account->Databases.Add(q.asString("db"), columns.Read(q));
    }
    FreeResult(result);
    // Goes over all accounts, not just those with rows, so that one without database grants is
    // marked as loaded too.
    for (const auto& account : m_items)
        account->Databases.markLoaded();
}

// The query turns the table_priv set into one "Y" or "N" column per privilege, so that
// TPrivilegeColumns can read it like the other levels.
void TGrantsUserList::loadTableGrants()
{
    TQueryResult result;
    if (!openGrantQuery(m_session, tablePrivilegesQuery(), result))
        return;
    TMyQuery& q = *result.DataSet;
    const TPrivilegeColumns<TPrivilegeLevel::Table> columns(q);
    m_availableTable = columns.Available();
    for (q.first(); !q.eof(); q.next()) {
        if (TGrantsUser* account = Find(q.asString("user"), q.asString("host")))
            account->Tables.Add(q.asString("db"), q.asString("table_name"), columns.Read(q));
    }
    FreeResult(result);
    for (const auto& account : m_items)
        account->Tables.markLoaded();
}

void TGrantsUserList::loadRoutineGrants()
{
    TQueryResult result;
    if (!openGrantQuery(m_session, routinePrivilegesQuery(), result))
        return;
    TMyQuery& q = *result.DataSet;
    const TPrivilegeColumns<TPrivilegeLevel::Routine> columns(q);
    m_availableRoutine = columns.Available();
    for (q.first(); !q.eof(); q.next()) {
        TGrantsUser* account = Find(q.asString("user"), q.asString("host"));
        if (!account)
            continue;
        // Packages (MariaDB) have grants of their own that the routine statements cannot name.
        const std::string type = q.asString("routine_type");
        // Kept with the grant because a function and a procedure may share a name in one database.
        const bool isFunction = equalsNoCase(type, "function");
        if (!isFunction && !equalsNoCase(type, "procedure"))
            continue;
        account->Routines.Add(q.asString("db"), q.asString("routine_name"), isFunction,
                              columns.Read(q));
    }
    FreeResult(result);
    for (const auto& account : m_items)
        account->Routines.markLoaded();
}

// Builds one "if" column per set member, with the members and their spelling depending on the
// server version.
std::string TGrantsUserList::tablePrivilegesQuery() const
{
    // The introducer fixes the character set of the literals, whatever the connection uses.
    const std::string introducer = m_session.CompareVersion("5.0.0") >= 0 ? "_utf8" : "";
    const bool views = m_session.CompareVersion("5.0.1") >= 0;
    // find_in_set returns a position counted from 1, or 0 when the member is absent. With
    // table_priv "Select,Insert", the member "Insert" gives 2 and so 'Y', while "Delete" gives 0
    // and so 'N'.
    const auto flag = [&](std::string_view member, std::string_view column, bool last = false) {
        return "  if(find_in_set(" + introducer + "'" + std::string(member) +
               "', table_priv) > 0, 'Y', 'N') as " + std::string(column) + (last ? "" : ",") +
               "\r\n";
    };
    std::string sql = "select\r\n  Host,\r\n  Db,\r\n  User,\r\n  Table_name,\r\n";
    sql += flag("Select", "Select_priv");
    sql += flag("Insert", "Insert_priv");
    sql += flag("Update", "Update_priv");
    sql += flag("Delete", "Delete_priv");
    sql += flag("Create", "Create_priv");
    sql += flag("Drop", "Drop_priv");
    sql += flag("Grant", "Grant_priv");
    sql += flag("Index", "Index_priv");
    sql += flag("Alter", "Alter_priv");
    // Without these columns the two view privileges stay out of m_availableTable on older servers.
    if (views) {
        sql += flag("Create view", "Create_view_priv");
        sql += flag("Show view", "Show_view_priv");
    }
    // Passing true drops the trailing comma, so this call has to stay the last one before "from".
    sql += flag("References", "References_priv", true);
    sql += "from\r\n  mysql.tables_priv";
    return sql;
}

// The aliases have to match the column names in the routine privilege table, because
// TPrivilegeColumns finds the values by those names.
const char* TGrantsUserList::routinePrivilegesQuery()
{
    return "select\r\n"
           "  Host,\r\n"
           "  Db,\r\n"
           "  User,\r\n"
           "  Routine_name,\r\n"
           "  Routine_type,\r\n"
           "  if(find_in_set('Execute', proc_priv) > 0, 'Y', 'N') as Execute_priv,\r\n"
           "  if(find_in_set('Alter Routine', proc_priv) > 0, 'Y', 'N') as Alter_Routine_priv,\r\n"
           "  if(find_in_set('Grant', proc_priv) > 0, 'Y', 'N') as Grant_priv\r\n"
           "from\r\n"
           "  mysql.procs_priv";
}

// --- statements ---

std::string TGrantsUserList::GetCreateSQL(std::string_view userName, std::string_view host,
                                          TGlobalPrivileges privileges,
                                          std::optional<std::string_view> password,
                                          std::string_view plugin, const TRoleNames& roles) const
{
    std::string sql =
        TGrantsStatements(m_session).CreateAccount({userName, host}, privileges, password, plugin);
    // Comes second in the script because the account must exist before roles can be granted to it.
    const std::string grants = GetRolesSQL(userName, host, roles);
    if (grants.empty())
        return sql;
    // The create script's last statement may end without ";".
    while (!sql.empty() && (sql.back() == '\n' || sql.back() == '\r'))
        sql.pop_back();
    // A script ending in "...\r\n" is trimmed and closed with ";", then a blank line and the role
    // statements follow. Without the ";" the server would see the two parts as one statement.
    if (!sql.empty() && sql.back() != ';')
        sql += ';';
    return sql + "\r\n\r\n" + grants;
}

// A null `roles` leaves the account's roles alone, while an empty list revokes those in
// GrantedRoles. LoadRoleGrants has to run first, or there is nothing to compare the wanted roles
// with.
std::string TGrantsUserList::GetAlterSQL(const TGrantsUser& account, std::string_view userName,
                                         std::string_view host, TGlobalPrivileges privileges,
                                         std::optional<std::string_view> password,
                                         std::string_view plugin, const TRoleNames* roles) const
{
    // Every line of the roles script ends its statement, and it names the account before the
    // rename that ends the account script.
    return (roles ? GetRolesSQL(account, *roles) : std::string()) +
           TGrantsStatements(m_session).AlterAccount({account.UserName, account.Host},
                                                     account.Privileges, {userName, host},
                                                     privileges, password, plugin, account.Plugin);
}

// --- roles ---

void TGrantsUserList::LoadRoleGrants()
{
    // Accounts must already be loaded, since rows are matched through Find. Calling this on an
    // empty list would drop the rows and still set the flag.
    if (m_roleGrantsLoaded || !grantsSyntax(m_session).Roles)
        return;
    // Set before the query, so a failed one is not repeated until clear() resets the flag.
    m_roleGrantsLoaded = true;
    const bool mariadb = m_session.IsMariaDB();
    TQueryResult result;
    if (!openGrantQuery(m_session,
                        mariadb ? "select User, Host, Role from mysql.roles_mapping"
                                : "select from_user, from_host, to_user, to_host from "
                                  "mysql.role_edges",
                        result))
        return;
    TMyQuery& q = *result.DataSet;
    for (q.first(); !q.eof(); q.next()) {
        if (mariadb) {
            // A MariaDB role has no host, so the second part stays empty.
            if (TGrantsUser* account = Find(q.asString("user"), q.asString("host")))
                account->GrantedRoles.emplace_back(q.asString("role"), std::string());
        } else if (TGrantsUser* account = Find(q.asString("to_user"), q.asString("to_host"))) {
            // In role_edges the "from" side is the role and the "to" side the account that holds
            // it.
            account->GrantedRoles.emplace_back(q.asString("from_user"), q.asString("from_host"));
        }
    }
    FreeResult(result);
}

namespace {

// The entries are views into the strings of `roles`, which must outlive the result and stay
// unchanged meanwhile.
std::vector<TGrantee> grantees(const TRoleNames& roles)
{
    std::vector<TGrantee> out;
    for (const auto& [name, host] : roles)
        out.push_back({name, host});
    return out;
}

} // namespace

// The roles held are taken from GrantedRoles. If they weren't loaded, each wanted role is granted
// again and none is revoked.
std::string TGrantsUserList::GetRolesSQL(const TGrantsUser& account,
                                         const TRoleNames& granted) const
{
    return TGrantsStatements(m_session).ChangeRoles(
        {account.UserName, account.Host}, grantees(account.GrantedRoles), grantees(granted));
}

// For an account that doesn't exist yet: nothing is held, so the script contains grants only.
std::string TGrantsUserList::GetRolesSQL(std::string_view userName, std::string_view host,
                                         const TRoleNames& granted) const
{
    return TGrantsStatements(m_session).ChangeRoles({userName, host}, {}, grantees(granted));
}

// --- the session's account and the offered plugins ---

std::pair<std::string, std::string> TGrantsUserList::SessionAccount()
{
    if (m_sessionAccount)
        return *m_sessionAccount;
    // Returned empty when the query fails; that result is not stored, so the next call asks again.
    std::pair<std::string, std::string> account;
    TQueryResult result;
    if (openGrantQuery(m_session, "select current_user()", result)) {
        TMyQuery& q = *result.DataSet;
        q.first();
        if (!q.eof() && !q.isNull(0)) {
            // A host holds no "@"; a user name may.
            const std::string text(q.value(0));
            // Splitting at the last "@" turns "a@b@localhost" into user "a@b" and host
            // "localhost".
            const size_t at = text.rfind('@');
            account = at == std::string::npos
                          ? std::make_pair(text, std::string())
                          : std::make_pair(text.substr(0, at), text.substr(at + 1));
            m_sessionAccount = account;
        }
        FreeResult(result);
    }
    return account;
}

// current_user() names the account the server matched, with its host pattern such as "%", and not
// the client's own host. That is why it can be compared directly with UserName and Host.
bool TGrantsUserList::IsSessionAccount(const TGrantsUser& account)
{
    const auto [user, host] = SessionAccount();
    return !account.IsRole && account.UserName == user && account.Host == host;
}

// The reference points into m_plugins and is good until Reset.
const std::vector<std::string>& TGrantsUserList::AuthenticationPlugins()
{
    if (m_plugins)
        return *m_plugins;
    // Stored before anything is asked, so an unsupported server or a failed query leaves an empty
    // list that is kept until Reset.
    m_plugins.emplace();
    if (!grantsSyntax(m_session).AuthPlugins)
        return *m_plugins;
    static constexpr std::array<std::string_view, 3> kMariaDB{"mysql_native_password", "ed25519",
                                                              "unix_socket"};
    static constexpr std::array<std::string_view, 2> kMySQL{"caching_sha2_password",
                                                            "mysql_native_password"};
    TQueryResult result;
    if (!openGrantQuery(m_session,
                        "select plugin_name from information_schema.plugins where "
                        "plugin_type = 'AUTHENTICATION' and plugin_status = 'ACTIVE'",
                        result))
        return *m_plugins;
    // Holds copies of the names, because the result is freed before they are compared.
    std::vector<std::string> active;
    TMyQuery& q = *result.DataSet;
    for (q.first(); !q.eof(); q.next())
        active.emplace_back(q.value(0));
    FreeResult(result);
    // Offers the names that are both in the fixed list and active, in the order of the fixed list.
    // If MariaDB reports "unix_socket" and then "mysql_native_password", the latter is still
    // offered first.
    const auto offer = [&](const auto& names) {
        for (const std::string_view name : names) {
            if (std::find(active.begin(), active.end(), name) != active.end())
                m_plugins->emplace_back(name);
        }
    };
    if (m_session.IsMariaDB())
        offer(kMariaDB);
    else
        offer(kMySQL);
    return *m_plugins;
}

// The account stays in this list after the script has run; Reset and Load bring the list up to
// date.
std::string TGrantsUserList::GetDropSQL(const TGrantsUser& account) const
{
    return TGrantsStatements(m_session).DropAccount({account.UserName, account.Host});
}
