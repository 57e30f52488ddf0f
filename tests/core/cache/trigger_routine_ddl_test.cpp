/*
 * Checks the exact SQL text written for creating, altering and dropping triggers and routines, and
 * the statements that text splits into. Triggers sit on a table and routines in a database of a
 * scripted session, whose version string decides which clauses are written. Some tests compare a
 * script byte for byte, which fixes its delimiter lines and CR LF line ends; others pass it
 * through splitScript first, which shows what would be sent to the server. In the parameterized
 * suites a case struct feeds one test body, and the table of cases follows it.
 */
#include "core/cache/cache_databases.h"
#include "core/cache/trigger_routine_ddl.h"
#include "core/sql/script_splitter.h"
#include "tests/core/support/scripted_session.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// A scripted session of `version` with the table `x` in the database `d`.
struct Scripted : TScriptedSession {
    // The base is constructed first, so its session is ready when the body adds the database and
    // the table.
    explicit Scripted(const std::string& version)
        : TScriptedSession(version)
    {
        database = session.Databases->Add("d");
        table = database->Tables.Add("x", TTableKind::BaseTable);
    }
    // Fills in what the create line needs and leaves Statement alone; a test that needs the old
    // body sets it through the returned pointer. An order of 0 stands for a server that reports no
    // order.
    TTrigger* trigger(const std::string& name, TTriggerTiming timing, TTriggerEvent event,
                      int64_t order)
    {
        TTrigger* t = table->Triggers.Add(name);
        t->Timing = timing;
        t->Event = event;
        t->ActionOrder = order;
        // Kept as plain user@host; the expected scripts show it as `root`@`localhost`, with the
        // two halves quoted separately.
        t->Definer = "root@localhost";
        return t;
    }
    // Both pointers come from the session's cache, so they are borrowed: use them while this
    // object lives and do not delete them.
    TCacheDatabase* database;
    TCacheTable* table;
};

// The statement texts the runner sends for `script` (without blanks at their end).
Texts split(const std::string& script)
{
    Texts texts;
    // Each text is copied out, so the result does not depend on the statement list, and the
    // delimiter commands do not show up in it.
    for (const TScriptStatement& statement : splitScript(script))
        texts.push_back(statement.text);
    return texts;
}

// One call of CreateTriggerSQL and the whole script it must return, delimiter lines included. A
// default order stands for no follows or precedes clause.
struct CreateTriggerCase {
    std::string version;
    std::string body;
    // True writes `d`.`t` and `d`.`x`, false writes `t` and `x`; the trigger and its table change
    // together.
    bool qualify;
    // Unquoted user@host. The value a`b@%.x comes out as `a``b`@`%.x`: the halves are quoted apart
    // and a backtick inside a name is doubled.
    std::string definer;
    TTriggerOrder order;
    std::string expected;
};
class CreateTriggerTest : public testing::TestWithParam<CreateTriggerCase> {};

// Timing and event stay fixed at after delete, so a failing case points to the version, body,
// qualification, definer or order.
TEST_P(CreateTriggerTest, WritesADelimiterScript)
{
    const CreateTriggerCase& c = GetParam();
    Scripted s(c.version);
    EXPECT_EQ(s.table->Triggers.CreateTriggerSQL("t", TTriggerTiming::After, TTriggerEvent::Delete,
                                                 c.body, c.qualify, c.definer, c.order),
              c.expected);
}

using TPlace = TTriggerOrder::TPlace;
// Frame of a script whose delimiter is "|". It does not fit a body that holds that character, so
// such a case spells out its own frame. As these are plain char pointers, the cases wrap kOpen in
// std::string before the first plus sign.
constexpr const char* kOpen = "delimiter |\r\n\r\n";
// The leading "|" ends the create statement itself; the last line then gives the semicolon back to
// whatever is run next.
constexpr const char* kClose = "|\r\n\r\ndelimiter ;\r\n";
// Ends with a line break, so the closing "|" lands on a line of its own, while after a one-line
// body it directly follows the semicolon.
constexpr const char* kBlock = "begin\r\n  set @a = 1;\r\nend\r\n";
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CreateTriggerTest, testing::Values(
    CreateTriggerCase{"5.0.10", "set @a = 1;", true, "", {}, std::string(kOpen) +
        "create trigger `d`.`t` after delete on `d`.`x`\r\nfor each row set @a = 1;" + kClose},
    CreateTriggerCase{"5.0.10", "set @a = 1;", false, "", {}, std::string(kOpen) +
        "create trigger `t` after delete on `x`\r\nfor each row set @a = 1;" + kClose},
    CreateTriggerCase{"5.0.10", kBlock, true, "", {}, std::string(kOpen) +
        "create trigger `d`.`t` after delete on `d`.`x`\r\nfor each row " + kBlock + kClose},
    // A body that holds "|" gets another delimiter; a comment on its last line does not swallow
    // the closing one.
    CreateTriggerCase{"5.0.10", "set @a = @a | 1; -- or", true, "", {},
        "delimiter $$\r\n\r\ncreate trigger `d`.`t` after delete on `d`.`x`\r\n"
        "for each row set @a = @a | 1; -- or\r\n$$\r\n\r\ndelimiter ;\r\n"},
    // The definer clause from server 5.0.17 on.
    CreateTriggerCase{"5.0.16", "set @a = 1;", false, "root@localhost", {}, std::string(kOpen) +
        "create trigger `t` after delete on `x`\r\nfor each row set @a = 1;" + kClose},
    CreateTriggerCase{"10.11.6-MariaDB", "set @a = 1;", false, "a`b@%.x", {}, std::string(kOpen) +
        "create definer=`a``b`@`%.x` trigger `t` after delete on `x`\r\n"
        "for each row set @a = 1;" + kClose},
    CreateTriggerCase{"10.11.6-MariaDB", "set @a = 1;", false, "", {TPlace::Precedes, "o`t"},
        std::string(kOpen) + "create trigger `t` after delete on `x`\r\n"
        "for each row precedes `o``t` set @a = 1;" + kClose}));
// clang-format on

TEST(TriggerDdl, DropNamesTheDatabase)
{
    Scripted s("10.11.6-MariaDB");
    const TTrigger* t = s.trigger("t`1", TTriggerTiming::Before, TTriggerEvent::Insert, 1);
    // The backtick in the name is doubled, and the plain form without "if exists" is expected even
    // on a version where the edit path would write it.
    EXPECT_EQ(s.table->Triggers.DropTriggerSQL(*t), "drop trigger `d`.`t``1`");
}

// One replacement of a trigger under its own name. The test supplies the new body and the
// delimiter lines, so the cases hold just what differs.
struct AlterTriggerCase {
    std::string version;
    std::string trigger; // the one replaced, same name
    // Timing of the new trigger. It may differ from the old one's, and then the old place no
    // longer means anything.
    TTriggerTiming timing;
    // Ends with the blank before the body, because the test appends "set @n = 1;" directly to it.
    std::string expectedCreate; // the create line and the for-each-row line
};
class AlterTriggerTest : public testing::TestWithParam<AlterTriggerCase> {};

// Three before-insert triggers a, b, c fire in that order; an after-insert trigger z stands apart.
TEST_P(AlterTriggerTest, KeepsDefinerAndPlace)
{
    const AlterTriggerCase& c = GetParam();
    Scripted s(c.version);
    // One flag stands for two abilities here: ordering triggers and replacing one in a single
    // statement. That fits the versions in the table below; a server with just one of the two
    // would need separate flags.
    const bool ordered = c.version.find("MariaDB") != std::string::npos;
    // The letter gives the order: 'a' - 'a' + 1 is 1, b gets 2 and c gets 3. Without ordering they
    // all get 0, so no neighbour can be told from the numbers.
    for (const char* name : {"a", "b", "c"})
        s.trigger(name, TTriggerTiming::Before, TTriggerEvent::Insert,
                  ordered ? name[0] - 'a' + 1 : 0);
    s.trigger("z", TTriggerTiming::After, TTriggerEvent::Insert, ordered ? 1 : 0);
    // The result is dereferenced at once, so a case must name one of the four triggers added
    // above.
    const TTrigger& old = *s.table->Triggers.Find(c.trigger);
    // Passing the old name asks for a replacement; a different name takes the create-then-drop
    // path tested further down. The new body ends with a line break, so the closing delimiter
    // starts a line.
    const std::string script = s.table->Triggers.AlterTriggerSQL(
        old, c.trigger, c.timing, TTriggerEvent::Insert, "set @n = 1;\r\n");
    const std::string create =
        "delimiter |\r\n\r\n" + c.expectedCreate + "set @n = 1;\r\n|\r\n\r\ndelimiter ;\r\n";
    // MariaDB replaces the trigger in one statement; other servers drop it first.
    if (ordered) {
        EXPECT_EQ(script, create);
        // Checks that the frame is well formed: the delimiter lines vanish, the body's semicolon
        // does not end the statement, and the line break after it is trimmed.
        EXPECT_EQ(split(script), (Texts{c.expectedCreate + "set @n = 1;"}));
        return;
    }
    // The drop stands before the first delimiter line, so it has to end with the ordinary
    // semicolon.
    EXPECT_EQ(script, "drop trigger if exists `d`.`" + c.trigger + "`;\r\n\r\n" + create);
    EXPECT_EQ(split(script), (Texts{"drop trigger if exists `d`.`" + c.trigger + "`",
                                    c.expectedCreate + "set @n = 1;"}));
}

// A version that orders triggers and knows "create or replace" for them; the tests below use it
// where both matter.
constexpr const char* kMaria = "10.11.6-MariaDB";
// The place is given by a neighbour of the same timing and event. Trigger b has order 2, so it
// follows a, which has order 1; c has order 3 and follows b. Trigger a has nobody in front of it,
// so it precedes b instead. Without the clause the server would put the replaced trigger last
// among its kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlterTriggerTest,
    testing::Values(
        AlterTriggerCase{
            kMaria, "b", TTriggerTiming::Before,
            "create or replace definer=`root`@`localhost` trigger `d`.`b` before insert on "
            "`d`.`x`\r\nfor each row follows `a` "},
        AlterTriggerCase{
            kMaria, "a", TTriggerTiming::Before,
            "create or replace definer=`root`@`localhost` trigger `d`.`a` before insert on "
            "`d`.`x`\r\nfor each row precedes `b` "},
        AlterTriggerCase{
            kMaria, "c", TTriggerTiming::Before,
            "create or replace definer=`root`@`localhost` trigger `d`.`c` before insert on "
            "`d`.`x`\r\nfor each row follows `b` "},
        // Alone in its timing and event, and moved to another timing: no place to keep.
        AlterTriggerCase{
            kMaria, "z", TTriggerTiming::After,
            "create or replace definer=`root`@`localhost` trigger `d`.`z` after insert on "
            "`d`.`x`\r\nfor each row "},
        AlterTriggerCase{
            kMaria, "b", TTriggerTiming::After,
            "create or replace definer=`root`@`localhost` trigger `d`.`b` after insert on "
            "`d`.`x`\r\nfor each row "},
        // A server that does not order triggers.
        AlterTriggerCase{"5.1.73", "b", TTriggerTiming::Before,
                         "create definer=`root`@`localhost` trigger `d`.`b` before insert on "
                         "`d`.`x`\r\nfor each row "}));

// A server that drops the old trigger first: the drop passes a trigger that is gone where the
// server knows "if exists" (MySQL 5.0.32 and 5.1.14 on), and the restore is the old definition.
struct TriggerEditCase {
    std::string version;
    std::string drop;
};
class TriggerEditTest : public testing::TestWithParam<TriggerEditCase> {};

// Dropping first leaves a gap in which the table has no trigger, so the edit offers the drop and
// the way back as separate parts. Drop is a bare statement and is compared as it is; Restore is a
// script and is split first.
TEST_P(TriggerEditTest, DropsIfExistsWhereTheServerCanAndRestoresTheOldDefinition)
{
    Scripted s(GetParam().version);
    // With order 0 and no other trigger on the table, the restored statement carries no follows or
    // precedes clause.
    TTrigger* old = s.trigger("t", TTriggerTiming::After, TTriggerEvent::Update, 0);
    // The old body differs from the "set @n = 2;" passed below, so a restore that took the new
    // body would fail the test.
    old->Statement = "set @n = 1;";
    const TDropCreateEdit edit = s.table->Triggers.AlterTriggerEdit(*old);
    EXPECT_EQ(edit.Drop, GetParam().drop);
    EXPECT_EQ(split(edit.Restore),
              (Texts{"create definer=`root`@`localhost` trigger `d`.`t` after update on `d`.`x`"
                     "\r\nfor each row set @n = 1;"}));
    // The first statement of the full script must be the same drop as in the edit, so the two ways
    // to alter a trigger cannot drift apart.
    EXPECT_EQ(split(s.table->Triggers.AlterTriggerSQL(*old, "t", TTriggerTiming::After,
                                                      TTriggerEvent::Update, "set @n = 2;"))
                  .front(),
              GetParam().drop);
}

// The cases stand on both sides of each limit: 5.0.31 and 5.0.32, 5.1.13 and 5.1.14. Version
// 5.1.13 is higher than 5.0.32 and still lacks the clause, so one minimum version is not enough.
// The last case is a MariaDB that still drops first, unlike 10.11.6.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerEditTest,
    testing::Values(TriggerEditCase{"5.0.31", "drop trigger `d`.`t`"},
                    TriggerEditCase{"5.0.32", "drop trigger if exists `d`.`t`"},
                    TriggerEditCase{"5.1.13", "drop trigger `d`.`t`"},
                    TriggerEditCase{"5.1.14", "drop trigger if exists `d`.`t`"},
                    TriggerEditCase{"8.0.36", "drop trigger if exists `d`.`t`"},
                    TriggerEditCase{"10.0.38-MariaDB", "drop trigger if exists `d`.`t`"}));

// Creating first means that a failed create leaves the old trigger in place. The old one still
// exists at that moment, so the new one can follow it: the order is a, a2, b, and after the drop
// a2, b. There is no "or replace", so an existing trigger with the new name is not overwritten.
TEST(TriggerDdl, RenamedTriggerIsCreatedAfterTheOldOneBeforeItGoes)
{
    Scripted s(kMaria);
    for (const char* name : {"a", "b"})
        s.trigger(name, TTriggerTiming::Before, TTriggerEvent::Insert, name[0] - 'a' + 1);
    const TTrigger& old = *s.table->Triggers.Find("a");
    EXPECT_EQ(split(s.table->Triggers.AlterTriggerSQL(old, "a2", TTriggerTiming::Before,
                                                      TTriggerEvent::Insert, "set @n = 1;")),
              (Texts{"create definer=`root`@`localhost` trigger `d`.`a2` before insert on "
                     "`d`.`x`\r\nfor each row follows `a` set @n = 1;",
                     "drop trigger `d`.`a`"}));
}

TEST(TriggerDdl, ABodyLineThatBeginsWithDelimiterStaysInTheBody)
{
    Scripted s(kMaria);
    // Two lines start with the word delimiter. A splitter that took such a line for a command
    // inside a statement would cut the body after its second line.
    const std::string body = "begin\r\n  declare delimiter int;\r\ndelimiter := 1;\r\n"
                             "delimiter = 2;\r\nend";
    // The definer and order arguments are left out, so neither clause appears. The added line
    // break is trimmed by the splitter, which is why the expected text ends with the bare body.
    const std::string script = s.table->Triggers.CreateTriggerSQL(
        "t", TTriggerTiming::Before, TTriggerEvent::Update, body + "\r\n", true);
    EXPECT_EQ(split(script),
              Texts{"create trigger `d`.`t` before update on `d`.`x`\r\nfor each row " + body});
}

struct DelimiterCase {
    std::string text;
    std::string delimiter;
};
class ScriptDelimiterTest : public testing::TestWithParam<DelimiterCase> {};

// The delimiter must not occur in the text, or the statement would be cut there.
TEST_P(ScriptDelimiterTest, AvoidsTheBody)
{
    EXPECT_EQ(ScriptDelimiter(GetParam().text), GetParam().delimiter);
}

// Candidates are passed over as soon as the text holds them: "a || b" rules out "|" and gives
// "$$", and a "|" inside quotes counts as well. The last text holds all the short ones, so the
// longer "$$|$$" is used, which occurs nowhere in it.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptDelimiterTest,
                         testing::Values(DelimiterCase{"set @a = 1;", "|"},
                                         DelimiterCase{"a || b", "$$"},
                                         DelimiterCase{"'|' $$", "//"},
                                         DelimiterCase{"| $$ // ;;", "$$|$$"}));

// The expected text stops right after the body. Unlike the trigger script it has no closing
// delimiter and no line that restores the semicolon.
struct CreateRoutineCase {
    std::string version;
    TRoutine routine;
    std::string expected;
};
class CreateRoutineTest : public testing::TestWithParam<CreateRoutineCase> {};

TEST_P(CreateRoutineTest, WritesADelimiterScript)
{
    const CreateRoutineCase& c = GetParam();
    Scripted s(c.version);
    EXPECT_EQ(s.database->Routines.CreateRoutineSQL(c.routine), c.expected);
}

// Sets the signature and the body and leaves the other fields at their defaults, so the created
// statement has no definer and no characteristic lines. A procedure passes an empty return type.
TRoutine routine(TRoutineKind kind, std::string name, std::string params, std::string returns,
                 std::string body)
{
    TRoutine r;
    r.Kind = kind;
    r.Name = std::move(name);
    r.Params = std::move(params);
    r.Returns = std::move(returns);
    r.Body = std::move(body);
    return r;
}

// Works on its own copy and returns it, so it can wrap routine() inside a table of cases.
// Deterministic and invoker security are both off the SQL defaults, so their lines must appear.
TRoutine described(TRoutine r, std::string definer, std::string dataAccess, std::string comment)
{
    r.Definer = std::move(definer);
    r.DataAccess = std::move(dataAccess);
    r.Comment = std::move(comment);
    r.Deterministic = true;
    r.Security = TRoutineSecurity::Invoker;
    return r;
}

constexpr auto kProcedure = TRoutineKind::Procedure;
constexpr auto kFunction = TRoutineKind::Function;
// The third case shows the fixed order of the lines: deterministic, data access, security,
// comment. Its body holds "|", so the delimiter becomes "$$", and the quote in its comment gets a
// backslash. In the last case the data access is empty and its line is left out, not written
// blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRoutineTest,
    testing::Values(
        CreateRoutineCase{"5.0.2", routine(kProcedure, "p", "", "", "begin end"),
                          "delimiter |\r\n\r\ncreate procedure `d`.`p` ()\r\nbegin end"},
        CreateRoutineCase{"5.0.2", routine(kFunction, "f`1", "x int", "int(11)", "return x;"),
                          "delimiter |\r\n\r\ncreate function `d`.`f``1` (x int) returns "
                          "int(11)\r\nreturn x;"},
        CreateRoutineCase{"10.11.6-MariaDB",
                          described(routine(kFunction, "f", "x int", "int", "return x | 1;"), "u@%",
                                    "reads sql data", "it's"),
                          "delimiter $$\r\n\r\ncreate definer=`u`@`%` function `d`.`f` (x int) "
                          "returns int\r\ndeterministic\r\nreads sql data\r\n"
                          "sql security invoker\r\ncomment 'it\\'s'\r\nreturn x | 1;"},
        // The definer clause from server 5.0.20 on.
        CreateRoutineCase{
            "5.0.19",
            described(routine(kProcedure, "p", "in a int", "", "select a"), "u@h", "", "c"),
            "delimiter |\r\n\r\ncreate procedure `d`.`p` (in a int)\r\n"
            "deterministic\r\nsql security invoker\r\ncomment 'c'\r\nselect a"}));

// Definer security and the other values passed here are what the server assumes anyway, so no line
// comes between signature and body. The parentheses stay even without parameters, as the syntax
// demands them.
TEST(RoutineDdl, ArgumentFormWritesOnlyWhatDiffersFromTheDefaults)
{
    Scripted s("5.0.45");
    EXPECT_EQ(s.database->Routines.CreateRoutineSQL(kFunction, "f", "", "int", "return 1", "",
                                                    TRoutineSecurity::Definer, false),
              "delimiter |\r\n\r\ncreate function `d`.`f` () returns int\r\nreturn 1");
}

struct AlterRoutineCase {
    std::string version;
    // The old routine is p, so "p" asks for a replacement and another name for a rename.
    std::string newName;
    Texts statements; // the script's statements; "%" stands for the create line's head
};
class AlterRoutineTest : public testing::TestWithParam<AlterRoutineCase> {};

TEST_P(AlterRoutineTest, ReplacesInOneStatementWhereTheServerCan)
{
    const AlterRoutineCase& c = GetParam();
    Scripted s(c.version);
    // The old body is empty because the script is built from the replacement; of the old routine
    // the drop needs kind and name.
    TRoutine old = routine(kProcedure, "p", "in a int", "", "");
    old.Definer = "root@localhost";
    TRoutine replacement = old;
    replacement.Name = c.newName;
    // Two traps in one body: the "|" rules out the usual delimiter, and a line that starts with
    // the word delimiter must stay part of the statement.
    replacement.Body = "begin\r\n  select a | 1;\r\ndelimiter x;\r\nend";
    Texts expected;
    // Builds the long create line once instead of in each case: "create or replace %" keeps the
    // part before the sign and gets definer, name, parameters and body after it. A statement
    // without the sign, such as a drop, is taken as it stands.
    for (const std::string& statement : c.statements) {
        const size_t at = statement.find('%');
        expected.push_back(at == std::string::npos
                               ? statement
                               : statement.substr(0, at) +
                                     "definer=`root`@`localhost` procedure `d`.`" + c.newName +
                                     "` (in a int)\r\n" + replacement.Body);
    }
    EXPECT_EQ(split(s.database->Routines.AlterRoutineSQL(old, replacement)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlterRoutineTest,
    testing::Values(
        AlterRoutineCase{"10.11.6-MariaDB", "p", {"create or replace %"}},
        AlterRoutineCase{"10.11.6-MariaDB", "q", {"create %", "drop procedure if exists `d`.`p`"}},
        AlterRoutineCase{"10.1.2-MariaDB", "p", {"drop procedure if exists `d`.`p`", "create %"}},
        AlterRoutineCase{"8.0.36", "p", {"drop procedure if exists `d`.`p`", "create %"}}));

TEST(RoutineDdl, DropRunsAtOnce)
{
    Scripted s("10.11.6-MariaDB");
    // Forgets what the setup may have sent, so the final comparison sees this test's statements
    // alone.
    s.statements.clear();
    const TRoutine f = routine(kFunction, "f`1", "", "int", "");
    // This call just returns text. Had it run the statement, the list compared at the end would
    // hold a second entry.
    EXPECT_EQ(s.database->Routines.DropRoutineSQL(routine(kProcedure, "p", "", "", "")),
              "drop procedure if exists `d`.`p`");
    const TQueryLogItem item = s.database->Routines.DropRoutine(f);
    EXPECT_EQ(item.Error.Number, 0);
    EXPECT_EQ(s.statements, Texts{"drop function if exists `d`.`f``1`"});
}

} // namespace
