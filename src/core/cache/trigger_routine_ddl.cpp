/*
 * Builds the SQL that creates, alters and drops triggers and stored routines, mostly as client
 * scripts that switch the delimiter around a body holding semicolons. An alter is composed from
 * the create and drop builders: MariaDB versions that can replace in one statement get "create or
 * replace", or create then drop for a rename, and other servers get drop then create. Trigger
 * alters also work out a place among the sibling triggers from the cached list, so that list must
 * still hold the old trigger. Only DropRoutine sends anything to the server; the other methods
 * return text.
 */
#include "core/cache/trigger_routine_ddl.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/catalog_rows.h"
#include "core/cache/routines.h"
#include "core/cache/sql_names.h"
#include "core/cache/triggers.h"

#include <array>
#include <vector>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string_view timingName(TTriggerTiming timing)
{
    return timing == TTriggerTiming::After ? "after" : "before";
}

std::string_view eventName(TTriggerEvent event)
{
    switch (event) {
    case TTriggerEvent::Update:
        return "update";
    case TTriggerEvent::Delete:
        return "delete";
    case TTriggerEvent::Insert:
        break;
    }
    return "insert";
}

std::string_view routineWord(TRoutineKind kind)
{
    return RoutineKindWord(kind);
}

// Whether the closing delimiter must go on a line of its own after `body`: the body ends in a
// line break already puts it there; a comment on the last line would swallow it.
bool needsLineBeforeDelimiter(std::string_view body)
{
    if (body.empty() || body.back() == '\n' || body.back() == '\r')
        return false;
    // Only the last line matters, since the delimiter would be appended to it. The test is
    // deliberately coarse: a "#" inside a string also counts, which costs no more than an extra
    // line break.
    const size_t lineStart = body.find_last_of("\r\n");
    const std::string_view last =
        lineStart == std::string_view::npos ? body : body.substr(lineStart + 1);
    return last.find("--") != std::string_view::npos || last.find('#') != std::string_view::npos ||
           last.find("/*") != std::string_view::npos;
}

// The place `old` keeps when it is created again with the same timing and event: after the
// sibling that fired before it, else before the one that fired after it.
TTriggerOrder placeOf(const TTriggerList& list, const TTrigger& old)
{
    TTriggerOrder order;
    // LoadDatabaseTriggers stores 0 when the server reports no order, so there is no place to
    // keep.
    if (old.ActionOrder == 0)
        return order;
    const TTrigger* before = nullptr;
    const TTrigger* after = nullptr;
    for (const auto& t : list) {
        // Firing order is counted separately for each timing and event, so other combinations are
        // no neighbours.
        if (t.get() == &old || t->Timing != old.Timing || t->Event != old.Event)
            continue;
        // Finds the nearest neighbour on each side. With orders 1, 2 and 3 and `old` at 2,
        // `before` is 1 and `after` is 3, and the result follows 1. With `old` at 1 there is no
        // `before`, and the result precedes 2. A trigger without siblings gets the default order.
        if (t->ActionOrder < old.ActionOrder && (!before || t->ActionOrder > before->ActionOrder))
            before = t.get();
        if (t->ActionOrder > old.ActionOrder && (!after || t->ActionOrder < after->ActionOrder))
            after = t.get();
    }
    if (before) {
        order.Place = TTriggerOrder::TPlace::Follows;
        order.Other = before->Name;
    } else if (after) {
        order.Place = TTriggerOrder::TPlace::Precedes;
        order.Other = after->Name;
    }
    return order;
}

// `script` (a create script of CreateTriggerSQL or CreateRoutineSQL) with its create statement
// made "create or replace": the statement follows the fixed "delimiter" line.
std::string orReplace(std::string script)
{
    // The first match is the statement itself, because only the delimiter line stands before it; a
    // body line that starts with "create " comes later.
    const size_t at = script.find("\r\ncreate ");
    // Skips the line break (2) and the word "create" (6), which gives "create or replace
    // definer=..." or "create or replace trigger ...".
    if (at != std::string::npos)
        script.insert(at + 2 + 6, " or replace");
    return script;
}

} // namespace

std::string_view ScriptDelimiter(std::string_view text)
{
    static constexpr std::array<std::string_view, 4> kCandidates{"|", "$$", "//", ";;"};
    // A body using "||" already holds "|", so it gets "$$".
    for (const std::string_view candidate : kCandidates) {
        if (text.find(candidate) == std::string_view::npos)
            return candidate;
    }
    return "$$|$$";
}

std::string DefinerClause(std::string_view account)
{
    if (account.empty())
        return {};
    // The last "@" is the separator because a user name may hold one itself: a@b@localhost becomes
    // `a@b`@`localhost`. The trailing space lets the caller append the next word directly.
    const size_t at = account.rfind('@');
    if (at == std::string_view::npos)
        return "definer=" + quoteName(account) + " ";
    return "definer=" + quoteName(account.substr(0, at)) + "@" + quoteName(account.substr(at + 1)) +
           " ";
}

// ---- TTriggerList ----

std::string TTriggerList::CreateTriggerSQL(std::string_view name, TTriggerTiming timing,
                                           TTriggerEvent event, std::string_view body, bool qualify,
                                           std::string_view definer,
                                           const TTriggerOrder& order) const
{
    // The order clause is written whenever `order` names a place, without a version check here, so
    // callers must pass a default order for servers that do not know "follows" and "precedes". The
    // script is complete: it ends by setting the delimiter back to ";", so further statements can
    // be appended.
    const TCacheTable& table = *m_table;
    const std::string& database = table.Database().Name;
    const std::string_view delimiter = ScriptDelimiter(body);
    std::string text = "delimiter ";
    text += delimiter;
    text += kLineEnd;
    text += kLineEnd;
    text += "create ";
    if (table.Session().SupportsTriggerDefiner())
        text += DefinerClause(definer);
    text += "trigger ";
    text += qualify ? quoteName(database, name) : quoteName(name);
    text += " ";
    text += timingName(timing);
    text += " ";
    text += eventName(event);
    text += " on ";
    text += qualify ? quoteName(database, table.Name) : quoteName(table.Name);
    text += kLineEnd;
    text += "for each row ";
    if (order.Place == TTriggerOrder::TPlace::Follows)
        text += "follows " + quoteName(order.Other) + " ";
    else if (order.Place == TTriggerOrder::TPlace::Precedes)
        text += "precedes " + quoteName(order.Other) + " ";
    text += body;
    // The delimiter otherwise follows the body directly; after a trailing comment it would be read
    // as part of that comment.
    if (needsLineBeforeDelimiter(body))
        text += kLineEnd;
    text += delimiter;
    text += kLineEnd;
    text += kLineEnd;
    text += "delimiter ;";
    text += kLineEnd;
    return text;
}

// Returns one of three scripts: a single "create or replace", a create followed by a drop for a
// rename, or a drop followed by a create. The old definer is kept in each.
std::string TTriggerList::AlterTriggerSQL(const TTrigger& old, std::string_view name,
                                          TTriggerTiming timing, TTriggerEvent event,
                                          std::string_view body) const
{
    const TCacheConnection& session = m_table->Session();
    const bool sameEvent = timing == old.Timing && event == old.Event;
    const bool ordered = serverHas(session, "5.7.2", "10.2.3");
    const bool renamed = name != old.Name;
    // MariaDB replaces in one statement, so a refused create leaves the old trigger. A renamed
    // trigger is created first, right after the old one, which then goes.
    if (session.IsMariaDB() && session.CompareVersion("10.1.4") >= 0 && (!renamed || ordered)) {
        // The place among siblings is kept only if timing and event are unchanged; otherwise the
        // old neighbours belong to another group and could not be named.
        if (!renamed) {
            return orReplace(
                CreateTriggerSQL(name, timing, event, body, true, old.Definer,
                                 sameEvent && ordered ? placeOf(*this, old) : TTriggerOrder{}));
        }
        TTriggerOrder order;
        // Both triggers exist for a moment. Placed right after the old one, the new trigger holds
        // the same position once the old one is dropped.
        if (sameEvent) {
            order.Place = TTriggerOrder::TPlace::Follows;
            order.Other = old.Name;
        }
        std::string text = CreateTriggerSQL(name, timing, event, body, true, old.Definer, order);
        text += kLineEnd;
        return text + DropTriggerSQL(old) + ";" + std::string(kLineEnd);
    }
    // Reached on MySQL, on older MariaDB, and for a rename on a MariaDB that cannot order
    // triggers. The old trigger is gone before the create runs, so a refused create leaves none;
    // AlterTriggerEdit supplies the Restore script for that case.
    TTriggerOrder order;
    if (sameEvent && ordered)
        order = placeOf(*this, old);
    std::string text = AlterTriggerEdit(old).Drop + ";";
    text += kLineEnd;
    text += kLineEnd;
    return text + CreateTriggerSQL(name, timing, event, body, true, old.Definer, order);
}

// Pairs the drop of `old` with a script that creates it again unchanged, including its definer and
// its place among siblings. The place is computed from the cached list now, before the drop.
TDropCreateEdit TTriggerList::AlterTriggerEdit(const TTrigger& old) const
{
    const TCacheConnection& session = m_table->Session();
    // "if exists" came with MySQL 5.0.32 and 5.1.14.
    const bool ifExists =
        session.CompareVersion("5.1.14") >= 0 ||
        (session.CompareVersion("5.0.32") >= 0 && session.CompareVersion("5.1.0") < 0);
    TDropCreateEdit edit;
    edit.Drop = ifExists ? "drop trigger if exists " + quoteName(m_table->Database().Name, old.Name)
                         : DropTriggerSQL(old);
    const TTriggerOrder order =
        serverHas(session, "5.7.2", "10.2.3") ? placeOf(*this, old) : TTriggerOrder{};
    edit.Restore =
        CreateTriggerSQL(old.Name, old.Timing, old.Event, old.Statement, true, old.Definer, order);
    return edit;
}

// Returns the bare statement without a closing ";", which the script builders add themselves.
std::string TTriggerList::DropTriggerSQL(const TTrigger& trigger) const
{
    return "drop trigger " + quoteName(m_table->Database().Name, trigger.Name);
}

// ---- TRoutines ----

std::string TRoutines::CreateRoutineSQL(TRoutineKind kind, std::string_view name,
                                        std::string_view params, std::string_view returns,
                                        std::string_view body, std::string_view comment,
                                        TRoutineSecurity security, bool deterministic) const
{
    // Definer and DataAccess are not parameters, so they keep their defaults in the routine passed
    // on.
    TRoutine routine;
    routine.Kind = kind;
    routine.Name = name;
    routine.Params = params;
    routine.Returns = returns;
    routine.Body = body;
    routine.Comment = comment;
    routine.Security = security;
    routine.Deterministic = deterministic;
    return CreateRoutineSQL(routine);
}

std::string TRoutines::CreateRoutineSQL(const TRoutine& routine) const
{
    const TCacheConnection& session = m_database->Session();
    const bool isFunction = routine.Kind == TRoutineKind::Function;
    // These parts are written unquoted, so the delimiter must not occur in any of them. The line
    // breaks between them keep the end of one part and the start of the next from looking like a
    // two-character delimiter.
    std::string unquoted = routine.Params;
    unquoted += "\n";
    unquoted += routine.Body;
    if (isFunction)
        unquoted += "\n" + routine.Returns;
    std::string text = "delimiter ";
    text += ScriptDelimiter(unquoted);
    text += kLineEnd;
    text += kLineEnd;
    text += "create ";
    if (session.CompareVersion("5.0.20") >= 0)
        text += DefinerClause(routine.Definer);
    text += routineWord(routine.Kind);
    text += " " + quoteName(m_database->Name, routine.Name) + " (" + routine.Params + ")";
    if (isFunction)
        text += " returns " + routine.Returns;
    text += kLineEnd;
    if (routine.Deterministic) {
        text += "deterministic";
        text += kLineEnd;
    }
    if (!routine.DataAccess.empty()) {
        text += routine.DataAccess;
        text += kLineEnd;
    }
    // Only the invoker case is written, because definer security is the server's default.
    if (routine.Security == TRoutineSecurity::Invoker) {
        text += "sql security invoker";
        text += kLineEnd;
    }
    if (!routine.Comment.empty()) {
        text += "comment " + quoteValue(session, routine.Comment);
        text += kLineEnd;
    }
    // Unlike CreateTriggerSQL, the script stops after the body, with the delimiter still switched
    // and the statement open. A caller that appends more must close it first, as AlterRoutineSQL
    // does for a rename.
    text += routine.Body;
    return text;
}

std::string TRoutines::DropRoutineSQL(const TRoutine& routine) const
{
    std::string text = "drop ";
    text += routineWord(routine.Kind);
    text += " if exists " + quoteName(m_database->Name, routine.Name);
    // MariaDB knows the word "package" only in the oracle SQL mode.
    if (routine.Kind == TRoutineKind::Package || routine.Kind == TRoutineKind::PackageBody) {
        // The assignments in "set" run from left to right, so the variable receives the old mode
        // before sql_mode changes. The last statement puts that mode back, and the result is three
        // statements instead of one.
        text = "set @prev_sql_mode = @@sql_mode, sql_mode = 'oracle';" + std::string(kLineEnd) +
               text + ";" + std::string(kLineEnd) + "set sql_mode = @prev_sql_mode";
    }
    return text;
}

std::string TRoutines::AlterRoutineSQL(const TRoutine& old, const TRoutine& replacement) const
{
    // MariaDB replaces a procedure or function in one statement, so a refused create leaves the
    // old routine; a renamed one is created before the old one goes.
    const TCacheConnection& session = m_database->Session();
    const bool plainKind =
        old.Kind == TRoutineKind::Procedure || old.Kind == TRoutineKind::Function;
    // Packages and a change of kind take the drop-then-create path below.
    if (session.IsMariaDB() && session.CompareVersion("10.1.3") >= 0 && plainKind &&
        replacement.Kind == old.Kind) {
        if (replacement.Name == old.Name)
            return orReplace(CreateRoutineSQL(replacement));
        // Reads the delimiter back from the script: "delimiter " is 10 characters, so with
        // "delimiter $$" the line break is at 12 and substr(10, 2) yields "$$".
        std::string text = CreateRoutineSQL(replacement);
        // The script opens with "delimiter X" and leaves the create statement open.
        const std::string delimiter = text.substr(10, text.find(kLineEnd) - 10);
        // The delimiter gets a line of its own, so a comment ending the body cannot swallow it.
        if (text.back() != '\n')
            text += kLineEnd;
        text += delimiter;
        text += kLineEnd;
        text += kLineEnd;
        text += "delimiter ;";
        text += kLineEnd;
        // The drop is appended after the delimiter is ";" again, and it runs last so that the old
        // routine outlives the create.
        return text + DropRoutineSQL(old) + ";" + std::string(kLineEnd);
    }
    std::string text = DropRoutineSQL(old) + ";";
    text += kLineEnd;
    text += kLineEnd;
    return text + CreateRoutineSQL(replacement);
}

TQueryLogItem TRoutines::DropRoutine(const TRoutine& routine) const
{
    return m_database->Session().Execute(DropRoutineSQL(routine), {.showBusyCursor = true});
}
