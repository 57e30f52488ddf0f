#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/query_log.h"

#include <cstdint>
#include <string>
#include <string_view>

class TCacheDatabase;
class TRoutines;

// MariaDB packages (created in the "oracle" SQL mode) are listed with the routines: the package
// and its body are two entries of the same name.
enum class TRoutineKind : uint8_t { Procedure = 0, Function = 1, Package = 2, PackageBody = 3 };

// The SQL words of a kind: "procedure", "function", "package", "package body".
std::string_view RoutineKindWord(TRoutineKind kind);
// The kind of a "type" of mysql.proc or a "routine_type" of information_schema (any case);
// anything unknown is a procedure.
TRoutineKind ParseRoutineKind(std::string_view type);
enum class TRoutineSecurity : uint8_t { Definer = 0, Invoker = 1 };

// One stored procedure or function. Texts are kept as the server gave them.
class TRoutine {
public:
    std::string Name;
    // The body: "body" of mysql.proc or "routine_definition" of information_schema.routines
    // (which the server leaves empty for routines the account does not own on some servers).
    std::string Body;
    std::string Comment;
    TRoutineKind Kind = TRoutineKind::Procedure;
    TRoutineSecurity Security = TRoutineSecurity::Definer;
    // The account in the server's form: user name, "@", host.
    std::string Definer;
    bool Deterministic = false;
    // Return type of a function as mysql.proc writes it, whichever source it was read from (for
    // example int(11) or varchar(10) CHARSET utf8mb4 COLLATE utf8mb4_bin); empty for procedures.
    std::string Returns;
    // The parameter list, as in "IN a INT, OUT b VARCHAR(10)": "param_list" of mysql.proc, or
    // built from information_schema.parameters (mode, back-quoted name and type of each).
    std::string Params;
    // The SQL data access characteristic in SQL words, lower case: "contains sql", "no sql",
    // "reads sql data" or "modifies sql data"; empty when the server did not say.
    std::string DataAccess;
    // The sql_mode the routine was created under; empty when the server did not say.
    std::string SqlMode;

    // The list that holds the routine; set by TRoutines::Add.
    TRoutines* Owner() const { return m_owner; }

private:
    friend class TRoutines;
    TRoutines* m_owner = nullptr;
};

// The stored routines of one database, in the order they were read. A procedure and a function
// may share a name, so lookup by name also takes the kind.
class TRoutines : public TCacheList<TRoutine> {
public:
    explicit TRoutines(TCacheDatabase& database)
        : m_database(&database)
    {
    }

    TCacheDatabase& Database() const { return *m_database; }

    // Position of the first routine of `kind` named exactly `name`, or -1.
    int IndexOf(TRoutineKind kind, std::string_view name) const;
    // The routine of `kind` named exactly `name`, or null.
    TRoutine* Find(std::string_view name, TRoutineKind kind) const;
    // The routine at `position` whatever its kind, or null.
    TRoutine* Find(size_t position) const { return TCacheList::Find(position); }

    // Appends a routine with the members of `routine`.
    TRoutine* Add(TRoutine routine);
    void Clear() { clearItems(); }

    // Statements that create, replace and drop routines of this database
    // (trigger_routine_ddl.cpp). Create scripts switch the delimiter to "|" (or, when the
    // routine text holds "|", to the first of "$$", "//", ";;" it does not hold) and leave it
    // so: the runner ends the last statement at the end of the text.
    //
    // The create script from the user's values: parameters, return type (functions only) and
    // body are written as typed; the comment goes through quoteValue; definer security and a
    // non-deterministic routine write nothing.
    std::string CreateRoutineSQL(TRoutineKind kind, std::string_view name, std::string_view params,
                                 std::string_view returns, std::string_view body,
                                 std::string_view comment, TRoutineSecurity security,
                                 bool deterministic) const;
    // The create script of `routine` whole (its owner is not used): as above, plus a definer
    // clause when Definer is not empty (server 5.0.20 on) and the data access when not empty.
    std::string CreateRoutineSQL(const TRoutine& routine) const;
    // "drop function if exists `db`.`name`" or "drop procedure if exists `db`.`name`"; for a
    // package or package body the drop runs in the oracle SQL mode (set before and reset after).
    std::string DropRoutineSQL(const TRoutine& routine) const;
    // The drop of `old` ended by ";", an empty line, and the create script of `replacement`. A
    // dialog starts `replacement` as a copy of `old`, so definer and characteristics survive.
    std::string AlterRoutineSQL(const TRoutine& old, const TRoutine& replacement) const;
    // Runs DropRoutineSQL at once (busy cursor, continue on error) and returns its log entry.
    TQueryLogItem DropRoutine(const TRoutine& routine) const;

private:
    // Hidden: a name alone does not identify a routine.
    using TCacheList::IndexOf;

    TCacheDatabase* m_database;
};
