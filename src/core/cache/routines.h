#pragma once

#include "cache/cache_list.h"

#include <cstdint>
#include <string>
#include <string_view>

class TCacheDatabase;
class TRoutines;

enum class TRoutineKind : uint8_t { Procedure = 0, Function = 1 };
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
    // Return type of a function, as the server writes it (for example int(11) or
    // varchar(10) CHARSET utf8mb4); empty for procedures.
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

private:
    // Hidden: a name alone does not identify a routine.
    using TCacheList::IndexOf;

    TCacheDatabase* m_database;
};
