/*
 * Ties the in-memory grants of one account to the script builder, for databases, tables and
 * routines. Add puts an item into its list, and the table and routine lists find items by exact
 * comparison of names. Each SQL method takes user name and host from the list's account, makes a
 * TGrantsStatements for that account's session and passes on the grant's identity and its stored
 * privileges. Those stored privileges are the old state against which changes are worked out, so a
 * stale model gives a wrong script.
 */
#include "core/cache/grants_objects.h"

#include "core/cache/grants_statements.h"
#include "core/cache/grants_users.h"
#include "core/cache/sql_names.h"

#include <memory>
#include <utility>

namespace {

// User name and host together identify an account, so both go into every statement built here.
TGrantee granteeOf(const TGrantsUser& account)
{
    return {account.UserName, account.Host};
}

// Made anew for each call, so the syntax flags are derived from the session at the moment the
// script is built.
TGrantsStatements statementsFor(const TGrantsUser& account)
{
    return TGrantsStatements(account.Owner().Session());
}

} // namespace

// --- database grants ---

TGrantsDatabase::TGrantsDatabase(TGrantsDatabaseList& owner, std::string name,
                                 TDatabasePrivileges privileges)
    : Name(std::move(name))
    , Privileges(privileges)
    , m_owner(&owner)
{
}

// Steps over each backslash together with the character behind it, so shop\_1 gives false and
// shop_1 gives true. In a\\% the two backslashes form a pair, which leaves the percent sign as a
// wildcard. A backslash at the very end just ends the loop.
bool TGrantsDatabase::IsPattern() const
{
    for (size_t i = 0; i < Name.size(); ++i) {
        if (Name[i] == '\\')
            ++i;
        else if (Name[i] == '_' || Name[i] == '%')
            return true;
    }
    return false;
}

// Turns shop\_1 into shop_1. The bounds check keeps a lone backslash at the end of the name as an
// ordinary character instead of reading past the end.
std::string TGrantsDatabase::DatabaseName() const
{
    std::string out;
    out.reserve(Name.size());
    for (size_t i = 0; i < Name.size(); ++i) {
        if (Name[i] == '\\' && i + 1 < Name.size())
            ++i;
        out += Name[i];
    }
    return out;
}

TGrantsDatabase* TGrantsDatabaseList::Add(std::string name, TDatabasePrivileges privileges)
{
    return append(std::make_unique<TGrantsDatabase>(*this, std::move(name), privileges));
}

// Escaping happens only here, when a plain name first becomes a stored one: my_db becomes my\_db
// unless the caller says that it is already a pattern.
std::string TGrantsDatabaseList::GetCreateSQL(std::string_view database,
                                              TDatabasePrivileges privileges, bool isPattern) const
{
    const std::string name = isPattern ? std::string(database) : escapeLikePattern(database);
    return statementsFor(*m_account).CreateDatabaseGrant(granteeOf(*m_account), name, privileges);
}

// Passes Name as stored, without escaping it again. It already has pattern form, and a second
// round of escapes would address a different grant.
std::string TGrantsDatabaseList::GetAlterSQL(const TGrantsDatabase& grant,
                                             TDatabasePrivileges privileges) const
{
    return statementsFor(*m_account)
        .AlterDatabaseGrant(granteeOf(*m_account), grant.Name, grant.Privileges, privileges);
}

// The held privileges are passed along because the builder must know whether grant option needs a
// revoke of its own.
std::string TGrantsDatabaseList::GetDropSQL(const TGrantsDatabase& grant) const
{
    return statementsFor(*m_account)
        .DropDatabaseGrant(granteeOf(*m_account), grant.Name, grant.Privileges);
}

// --- table grants ---

TGrantsTable::TGrantsTable(TGrantsTableList& owner, std::string database, std::string name,
                           TTablePrivileges privileges)
    : Database(std::move(database))
    , Name(std::move(name))
    , Privileges(privileges)
    , m_owner(&owner)
{
}

TGrantsTable* TGrantsTableList::Add(std::string database, std::string name,
                                    TTablePrivileges privileges)
{
    return append(
        std::make_unique<TGrantsTable>(*this, std::move(database), std::move(name), privileges));
}

// Linear search that compares both names byte for byte, so Orders and orders are different tables
// here. The first match wins.
int TGrantsTableList::IndexOf(std::string_view database, std::string_view name) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->Database == database && m_items[i]->Name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// The pointer refers to the item inside the list, which keeps ownership; null when there is no
// such grant.
TGrantsTable* TGrantsTableList::Find(std::string_view database, std::string_view name) const
{
    const int i = IndexOf(database, name);
    return i < 0 ? nullptr : m_items[static_cast<size_t>(i)].get();
}

std::string TGrantsTableList::GetCreateSQL(std::string_view database, std::string_view table,
                                           TTablePrivileges privileges) const
{
    return statementsFor(*m_account)
        .CreateTableGrant(granteeOf(*m_account), database, table, privileges);
}

std::string TGrantsTableList::GetAlterSQL(const TGrantsTable& grant,
                                          TTablePrivileges privileges) const
{
    return statementsFor(*m_account)
        .AlterTableGrant(granteeOf(*m_account), grant.Database, grant.Name, grant.Privileges,
                         privileges);
}

std::string TGrantsTableList::GetDropSQL(const TGrantsTable& grant) const
{
    return statementsFor(*m_account)
        .DropTableGrant(granteeOf(*m_account), grant.Database, grant.Name, grant.Privileges);
}

// --- routine grants ---

TGrantsRoutine::TGrantsRoutine(TGrantsRoutineList& owner, std::string database, std::string name,
                               bool isFunction, TRoutinePrivileges privileges)
    : Database(std::move(database))
    , Name(std::move(name))
    , IsFunction(isFunction)
    , Privileges(privileges)
    , m_owner(&owner)
{
}

TGrantsRoutine* TGrantsRoutineList::Add(std::string database, std::string name, bool isFunction,
                                        TRoutinePrivileges privileges)
{
    return append(std::make_unique<TGrantsRoutine>(*this, std::move(database), std::move(name),
                                                   isFunction, privileges));
}

// The kind is part of the key, since a procedure and a function in one database may share a name
// and hold separate grants.
int TGrantsRoutineList::IndexOf(std::string_view database, std::string_view name,
                                bool isFunction) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const TGrantsRoutine& r = *m_items[i];
        if (r.Database == database && r.Name == name && r.IsFunction == isFunction)
            return static_cast<int>(i);
    }
    return -1;
}

TGrantsRoutine* TGrantsRoutineList::Find(std::string_view database, std::string_view name,
                                         bool isFunction) const
{
    const int i = IndexOf(database, name, isFunction);
    return i < 0 ? nullptr : m_items[static_cast<size_t>(i)].get();
}

std::string TGrantsRoutineList::GetCreateSQL(std::string_view database, std::string_view routine,
                                             TRoutinePrivileges privileges, bool isFunction) const
{
    return statementsFor(*m_account)
        .CreateRoutineGrant(granteeOf(*m_account), database, routine, isFunction, privileges);
}

// IsFunction goes along with the names, because the statement must say function or procedure to
// reach the right routine.
std::string TGrantsRoutineList::GetAlterSQL(const TGrantsRoutine& grant,
                                            TRoutinePrivileges privileges) const
{
    return statementsFor(*m_account)
        .AlterRoutineGrant(granteeOf(*m_account), grant.Database, grant.Name, grant.IsFunction,
                           grant.Privileges, privileges);
}

std::string TGrantsRoutineList::GetDropSQL(const TGrantsRoutine& grant) const
{
    return statementsFor(*m_account)
        .DropRoutineGrant(granteeOf(*m_account), grant.Database, grant.Name, grant.IsFunction,
                          grant.Privileges);
}
