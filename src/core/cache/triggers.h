#pragma once

#include "core/cache/cache_list.h"
#include "core/cache/drop_create_edit.h"

#include <cstdint>
#include <string>
#include <string_view>

class TCacheDatabase;
class TCacheTable;
class TTriggerList;

enum class TTriggerTiming : uint8_t { Before = 0, After = 1 };
enum class TTriggerEvent : uint8_t { Insert = 0, Update = 1, Delete = 2 };

class TTrigger {
public:
    std::string Name;
    // The trigger body after CleanTriggerStatement.
    std::string Statement;
    TTriggerEvent Event = TTriggerEvent::Insert;
    TTriggerTiming Timing = TTriggerTiming::Before;
    // The account in the server's form (server 5.0.17 on); empty before.
    std::string Definer;
    // Position among the triggers of the same table, timing and event, from 1 ("action_order":
    // MySQL 5.7.2, MariaDB 10.2.3 on); 0 when the server does not tell.
    int64_t ActionOrder = 0;
    // The sql_mode the trigger was created under; empty when the server did not say.
    std::string SqlMode;
    // The character settings the trigger was created under (server 5.1.21 on): the client's
    // character set, the connection's collation, and the database's collation then; empty when
    // the server did not say.
    std::string CharacterSetClient;
    std::string CollationConnection;
    std::string DatabaseCollation;
    // The full create statement, read by LoadCreateStatement; empty until then.
    std::string CreateStatement;

    TTriggerList* Owner() const { return m_owner; }
    // Reads "show create trigger" (server 5.1.21 on) into CreateStatement; on failure, or on an
    // older server, CreateStatement keeps its value. True when it was read.
    bool LoadCreateStatement();

private:
    friend class TTriggerList;
    TTriggerList* m_owner = nullptr;
};

// The triggers of one table. Filled for the whole database at once by TCacheDatabase's
// LoadTriggers, in firing order within each timing and event.
// Where a created trigger fires among the triggers of its table, timing and event ("follows" /
// "precedes", MySQL 5.7.2 and MariaDB 10.2.3 on). Last writes no clause: the server puts a new
// trigger after the others.
struct TTriggerOrder {
    enum class TPlace : uint8_t { Last, Follows, Precedes };
    TPlace Place = TPlace::Last;
    // The sibling trigger the place refers to.
    std::string Other;
};

class TTriggerList : public TCacheList<TTrigger> {
public:
    explicit TTriggerList(TCacheTable& table)
        : m_table(&table)
    {
    }

    TCacheTable& Table() const { return *m_table; }

    TTrigger* Add(std::string name);
    void Clear() { clearItems(); }

    // Statements that create, replace and drop triggers of this table (trigger_routine_ddl.cpp).
    // They only build text. Create scripts switch the delimiter to "|" (or, when the body holds
    // "|", to the first of "$$", "//", ";;" it does not hold) and back to ";" at the end.
    //
    // The create script. With `qualify` the trigger and table names carry the database, without
    // it they do not (a dump loads into a database of any name). A non-empty `definer` (server
    // form user@host, server 5.0.17 on) writes a definer clause; `order` places the trigger
    // among the others of its timing and event.
    std::string CreateTriggerSQL(std::string_view name, TTriggerTiming timing, TTriggerEvent event,
                                 std::string_view body, bool qualify, std::string_view definer = {},
                                 const TTriggerOrder& order = {}) const;
    // Replaces `old` in one script: the original definer is kept and, where the server orders
    // triggers (ActionOrder not 0) and timing and event stay, the new trigger takes the old one's
    // place among its siblings. MariaDB 10.1.4 on replaces in one statement (a renamed trigger is
    // created before the old one goes); other servers get the drop of AlterTriggerEdit, ";" and
    // the create script.
    std::string AlterTriggerSQL(const TTrigger& old, std::string_view name, TTriggerTiming timing,
                                TTriggerEvent event, std::string_view body) const;
    // The drop that opens AlterTriggerSQL's script where it drops first ("drop trigger if exists"
    // where the server knows it, so that a second try passes it), and the create script of `old`
    // as the schema cache read it, in its place among its siblings.
    TDropCreateEdit AlterTriggerEdit(const TTrigger& old) const;
    // "drop trigger `db`.`name`".
    std::string DropTriggerSQL(const TTrigger& trigger) const;

private:
    TCacheTable* m_table;
};

// A trigger body as the server gave it, cleaned: blanks before the first line removed; a last
// line that reads "end" (any case) once trimmed is trimmed; every line ends in CR LF.
std::string CleanTriggerStatement(std::string_view text);

// Reads the triggers of every table in the database's table list (the list is not loaded here;
// triggers of other tables are dropped): "show triggers from", or, on servers that order
// triggers (MySQL 5.7.2, MariaDB 10.2.3 on), information_schema.triggers by action order.
// Empties the trigger lists of the tables first. Used by TCacheDatabase::LoadTriggers.
void LoadDatabaseTriggers(TCacheDatabase& database);
