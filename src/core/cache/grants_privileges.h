#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

// The levels at which an account holds privileges.
enum class TPrivilegeLevel : uint8_t { Global, Database, Table, Routine, Column };

// One privilege of a level's table: its column in the grant tables (written in lower case, looked
// up without regard to case), its keyword in grant and revoke, and, at the table level, its member
// name in the set column tables_priv.Table_priv (empty at the other levels).
struct TPrivilegeInfo {
    std::string_view Column;
    std::string_view Keyword;
    std::string_view SetMember = {};
};

// The ordered privilege tables. Their order is the order in which screens list privileges and
// statements name them; a position in a table is a position in that level's privilege sets.
inline constexpr std::array<TPrivilegeInfo, 26> kGlobalPrivileges{{
    {"select_priv", "select"},
    {"insert_priv", "insert"},
    {"update_priv", "update"},
    {"delete_priv", "delete"},
    {"create_priv", "create"},
    {"drop_priv", "drop"},
    {"reload_priv", "reload"},
    {"shutdown_priv", "shutdown"},
    {"process_priv", "process"},
    {"file_priv", "file"},
    {"grant_priv", "grant option"},
    {"references_priv", "references"},
    {"index_priv", "index"},
    {"alter_priv", "alter"},
    {"show_db_priv", "show databases"},
    {"super_priv", "super"},
    {"create_tmp_table_priv", "create temporary tables"},
    {"lock_tables_priv", "lock tables"},
    {"execute_priv", "execute"},
    {"repl_slave_priv", "replication slave"},
    {"repl_client_priv", "replication client"},
    {"create_view_priv", "create view"},
    {"show_view_priv", "show view"},
    {"create_routine_priv", "create routine"},
    {"alter_routine_priv", "alter routine"},
    {"create_user_priv", "create user"},
}};

inline constexpr std::array<TPrivilegeInfo, 17> kDatabasePrivileges{{
    {"select_priv", "select"},
    {"insert_priv", "insert"},
    {"update_priv", "update"},
    {"delete_priv", "delete"},
    {"create_priv", "create"},
    {"drop_priv", "drop"},
    {"grant_priv", "grant option"},
    {"references_priv", "references"},
    {"index_priv", "index"},
    {"alter_priv", "alter"},
    {"create_tmp_table_priv", "create temporary tables"},
    {"lock_tables_priv", "lock tables"},
    {"create_view_priv", "create view"},
    {"show_view_priv", "show view"},
    {"create_routine_priv", "create routine"},
    {"alter_routine_priv", "alter routine"},
    {"execute_priv", "execute"},
}};

inline constexpr std::array<TPrivilegeInfo, 12> kTablePrivileges{{
    {"select_priv", "select", "Select"},
    {"insert_priv", "insert", "Insert"},
    {"update_priv", "update", "Update"},
    {"delete_priv", "delete", "Delete"},
    {"create_priv", "create", "Create"},
    {"drop_priv", "drop", "Drop"},
    {"grant_priv", "grant option", "Grant"},
    {"references_priv", "references", "References"},
    {"index_priv", "index", "Index"},
    {"alter_priv", "alter", "Alter"},
    {"create_view_priv", "create view", "Create view"},
    {"show_view_priv", "show view", "Show view"},
}};

inline constexpr std::array<TPrivilegeInfo, 3> kRoutinePrivileges{{
    {"execute_priv", "execute"},
    {"alter_routine_priv", "alter routine"},
    {"grant_priv", "grant option"},
}};

inline constexpr std::array<TPrivilegeInfo, 4> kColumnPrivileges{{
    {"select_priv", "select"},
    {"insert_priv", "insert"},
    {"update_priv", "update"},
    {"references_priv", "references"},
}};

// Positions of "grant option", which a drop of a grant revokes on its own.
inline constexpr size_t kGlobalGrantOption = 10;
inline constexpr size_t kDatabaseGrantOption = 6;
inline constexpr size_t kTableGrantOption = 6;
inline constexpr size_t kRoutineGrantOption = 2;

// The privilege table of `level`.
constexpr std::span<const TPrivilegeInfo> privilegeTable(TPrivilegeLevel level)
{
    switch (level) {
    case TPrivilegeLevel::Global:
        return kGlobalPrivileges;
    case TPrivilegeLevel::Database:
        return kDatabasePrivileges;
    case TPrivilegeLevel::Table:
        return kTablePrivileges;
    case TPrivilegeLevel::Routine:
        return kRoutinePrivileges;
    case TPrivilegeLevel::Column:
        break;
    }
    return kColumnPrivileges;
}

// Position of the privilege whose column is `column` (any case) in the table of `level`, or -1.
int privilegePosition(TPrivilegeLevel level, std::string_view column);

// A set of positions of one level's privilege table. Positions at or beyond the table's size are
// never members.
template <TPrivilegeLevel L> class TPrivilegeSet {
public:
    static constexpr TPrivilegeLevel kLevel = L;
    static constexpr size_t kSize = privilegeTable(L).size();
    static_assert(kSize <= 32);

    constexpr TPrivilegeSet() = default;
    constexpr TPrivilegeSet(std::initializer_list<size_t> positions)
    {
        for (const size_t p : positions)
            Include(p);
    }
    // Every position of the level.
    static constexpr TPrivilegeSet All() { return fromBits(kAllBits); }
    static constexpr TPrivilegeSet fromBits(uint32_t bits)
    {
        TPrivilegeSet s;
        s.m_bits = bits & kAllBits;
        return s;
    }

    constexpr bool Has(size_t position) const
    {
        return position < kSize && (m_bits >> position & 1u) != 0;
    }
    constexpr void Include(size_t position)
    {
        if (position < kSize)
            m_bits |= 1u << position;
    }
    constexpr void Exclude(size_t position)
    {
        if (position < kSize)
            m_bits &= ~(1u << position);
    }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr size_t Count() const
    {
        size_t n = 0;
        for (uint32_t b = m_bits; b != 0; b &= b - 1)
            ++n;
        return n;
    }
    constexpr uint32_t Bits() const { return m_bits; }

    // Members of `a` that are not members of `b`.
    friend constexpr TPrivilegeSet operator-(TPrivilegeSet a, TPrivilegeSet b)
    {
        return fromBits(a.m_bits & ~b.m_bits);
    }
    friend constexpr TPrivilegeSet operator|(TPrivilegeSet a, TPrivilegeSet b)
    {
        return fromBits(a.m_bits | b.m_bits);
    }
    friend constexpr TPrivilegeSet operator&(TPrivilegeSet a, TPrivilegeSet b)
    {
        return fromBits(a.m_bits & b.m_bits);
    }
    friend constexpr bool operator==(TPrivilegeSet a, TPrivilegeSet b) = default;

private:
    static constexpr uint32_t kAllBits = kSize == 32 ? ~0u : (1u << kSize) - 1u;
    uint32_t m_bits = 0;
};

using TGlobalPrivileges = TPrivilegeSet<TPrivilegeLevel::Global>;
using TDatabasePrivileges = TPrivilegeSet<TPrivilegeLevel::Database>;
using TTablePrivileges = TPrivilegeSet<TPrivilegeLevel::Table>;
using TRoutinePrivileges = TPrivilegeSet<TPrivilegeLevel::Routine>;
using TColumnPrivileges = TPrivilegeSet<TPrivilegeLevel::Column>;
