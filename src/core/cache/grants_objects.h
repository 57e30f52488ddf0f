#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/grants_privileges.h"

#include <string>
#include <string_view>

class TGrantsUser;
class TGrantsDatabaseList;
class TGrantsTableList;
class TGrantsRoutineList;
class TGrantsFieldList;

// The grants of one account below the global level, one list per level. Each list refers to its
// account (not owned) and owns its items; the account list fills them when it loads and marks
// each loaded when its grant table was read. The builders return script text only: they neither
// run it nor change the model, which the screens reload after a change.

// Database-level privileges of an account on the databases that `Name` matches.
class TGrantsDatabase {
public:
    TGrantsDatabase(TGrantsDatabaseList& owner, std::string name, TDatabasePrivileges privileges);

    // The name as the server stores it (`db` of mysql.db): a pattern in which "_" and "%" are
    // wildcards unless a backslash stands before them.
    std::string Name;
    TDatabasePrivileges Privileges;

    TGrantsDatabaseList& Owner() const { return *m_owner; }
    // Whether `Name` holds a wildcard that no backslash escapes, so it may match several
    // databases.
    bool IsPattern() const;
    // `Name` with the backslash of every escaped character removed: the database a grant that is
    // not a pattern applies to.
    std::string DatabaseName() const;

private:
    TGrantsDatabaseList* m_owner;
};

class TGrantsDatabaseList : public TCacheList<TGrantsDatabase> {
public:
    explicit TGrantsDatabaseList(TGrantsUser& account)
        : m_account(&account)
    {
    }
    TGrantsUser& Account() const { return *m_account; }

    TGrantsDatabase* Add(std::string name, TDatabasePrivileges privileges);

    // The grant of `privileges` on `database` to the account; empty when the set is empty (from
    // 5.0.2 on). Unless `isPattern`, every "_", "%" and "\" of `database` is escaped so that the
    // grant applies to that one database only.
    std::string GetCreateSQL(std::string_view database, TDatabasePrivileges privileges,
                             bool isPattern = false) const;
    // Revokes what `grant` holds and `privileges` lacks, grants the rest of `privileges`. Empty
    // when nothing changes.
    std::string GetAlterSQL(const TGrantsDatabase& grant, TDatabasePrivileges privileges) const;
    // Revokes every privilege of `grant`, grant option included.
    std::string GetDropSQL(const TGrantsDatabase& grant) const;

private:
    friend class TGrantsUserList;
    void markLoaded() { m_loaded = true; }

    TGrantsUser* m_account;
};

// Table-level privileges of an account on one table.
class TGrantsTable {
public:
    TGrantsTable(TGrantsTableList& owner, std::string database, std::string name,
                 TTablePrivileges privileges);

    std::string Database;
    // The table name.
    std::string Name;
    TTablePrivileges Privileges;

    TGrantsTableList& Owner() const { return *m_owner; }

private:
    TGrantsTableList* m_owner;
};

class TGrantsTableList : public TCacheList<TGrantsTable> {
public:
    explicit TGrantsTableList(TGrantsUser& account)
        : m_account(&account)
    {
    }
    TGrantsUser& Account() const { return *m_account; }

    TGrantsTable* Add(std::string database, std::string name, TTablePrivileges privileges);
    // Position of the grant on exactly `database`.`name`, or -1.
    int IndexOf(std::string_view database, std::string_view name) const;
    TGrantsTable* Find(std::string_view database, std::string_view name) const;
    TGrantsTable* Find(size_t position) const { return TCacheList::Find(position); }

    // The grant of `privileges` on the table; empty when the set is empty (from 5.0.2 on).
    std::string GetCreateSQL(std::string_view database, std::string_view table,
                             TTablePrivileges privileges) const;
    std::string GetAlterSQL(const TGrantsTable& grant, TTablePrivileges privileges) const;
    std::string GetDropSQL(const TGrantsTable& grant) const;

private:
    friend class TGrantsUserList;
    void markLoaded() { m_loaded = true; }

    TGrantsUser* m_account;
};

// Privileges of an account on one stored procedure or function.
class TGrantsRoutine {
public:
    TGrantsRoutine(TGrantsRoutineList& owner, std::string database, std::string name,
                   bool isFunction, TRoutinePrivileges privileges);

    std::string Database;
    // The routine name.
    std::string Name;
    // False for a procedure.
    bool IsFunction;
    TRoutinePrivileges Privileges;

    TGrantsRoutineList& Owner() const { return *m_owner; }

private:
    TGrantsRoutineList* m_owner;
};

class TGrantsRoutineList : public TCacheList<TGrantsRoutine> {
public:
    explicit TGrantsRoutineList(TGrantsUser& account)
        : m_account(&account)
    {
    }
    TGrantsUser& Account() const { return *m_account; }

    TGrantsRoutine* Add(std::string database, std::string name, bool isFunction,
                        TRoutinePrivileges privileges);
    // Position of the grant on exactly `database`.`name` of that kind, or -1.
    int IndexOf(std::string_view database, std::string_view name, bool isFunction) const;
    TGrantsRoutine* Find(std::string_view database, std::string_view name, bool isFunction) const;
    TGrantsRoutine* Find(size_t position) const { return TCacheList::Find(position); }

    // The grant of `privileges` on the routine; empty when the set is empty.
    std::string GetCreateSQL(std::string_view database, std::string_view routine,
                             TRoutinePrivileges privileges, bool isFunction) const;
    std::string GetAlterSQL(const TGrantsRoutine& grant, TRoutinePrivileges privileges) const;
    std::string GetDropSQL(const TGrantsRoutine& grant) const;

private:
    friend class TGrantsUserList;
    void markLoaded() { m_loaded = true; }

    TGrantsUser* m_account;
};

// Column-level privileges of an account. Part of the model's shape only: nothing reads them from
// the server or edits them, so the list stays empty.
class TGrantsField {
public:
    std::string Database;
    std::string Table;
    // The column name.
    std::string Name;
    TColumnPrivileges Privileges;
};

class TGrantsFieldList : public TCacheList<TGrantsField> {
public:
    explicit TGrantsFieldList(TGrantsUser& account)
        : m_account(&account)
    {
    }
    TGrantsUser& Account() const { return *m_account; }

private:
    TGrantsUser* m_account;
};
