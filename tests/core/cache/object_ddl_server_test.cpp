/*
 * Runs generated DDL on a real server and reads the result back through the cache. A test builds a
 * statement from a cached object, executes it with `run`, which returns the messages of failed
 * statements, then resets and reloads that part of the cache and inspects what the server now
 * reports. The tables are created once for the suite and shared, so tests drop the indexes, keys,
 * triggers and routines they name. Replacements get most of the attention: a failed one must leave
 * the old object, and a successful one must keep the properties that were not changed.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/index_ddl.h"
#include "core/cache/sql_names.h"
#include "core/cache/trigger_routine_ddl.h"
#include "core/sql/script_splitter.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Both databases are dropped and created again by the suite, so nothing else may be kept under
// these names.
constexpr const char* kDb = "tessaly_ddl2_main";
constexpr const char* kRefDb = "tessaly_ddl2_ref";

using Names = std::vector<std::string>;
using SubParts = std::vector<std::optional<int64_t>>;

// Index, foreign-key, trigger and routine statements run on the server; after each the cache is
// reloaded and must show the change.
class ObjectDdlTest : public testing::Test {
protected:
    // Runs once before the first test. The tables are not rebuilt between tests, so an index or
    // key left behind would be seen by the next one.
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDb);
        recreateTestDatabase(kRefDb);
        const std::string db = quoteName(kDb);
        // Lies in the second database to serve as the target of a foreign key across databases.
        // Its primary key covers both columns because InnoDB needs an index on the referenced
        // columns in their order.
        adminExecute("create table " + quoteName(kRefDb, "ext") +
                     " (id int not null, k int not null, primary key (id, k)) engine=InnoDB");
        adminExecute("create table " + db +
                     ".parent (a int not null, b int not null, primary key (a, b)) "
                     "engine=InnoDB");
        // `pa` and `pb` are nullable, which `on update set null` requires of the referencing
        // columns. `pos` is not null because a spatial index accepts no nullable column.
        adminExecute("create table " + db +
                     ".child (id int not null primary key, pa int, pb int, name varchar(50), "
                     "body text, pos point not null) engine=InnoDB");
        // The same spatial column in a second engine, so the spatial test covers Aria beside
        // InnoDB.
        adminExecute("create table " + db + ".geo (pos point not null) engine=Aria");
        // Kept apart from `child` because its primary key is widened from (id) to (id, k) and
        // stays that way.
        adminExecute("create table " + db +
                     ".keyed (id int not null, k int not null, primary key (id)) engine=Aria");
    }

    static void TearDownTestSuite()
    {
        // The database with the referencing table goes first. In the other order a constraint
        // still pointing to `ext` could stop that table from being dropped, since InnoDB protects
        // a referenced table while foreign key checks are on.
        adminExecute("drop database if exists " + quoteName(kDb));
        adminExecute("drop database if exists " + quoteName(kRefDb));
    }

    // Every test connects with a session of its own and so starts with an empty cache.
    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        // The listener hears of each statement separately, so a script of two failing statements
        // leaves two entries. Expecting an empty `Names{}` from `run` thus means that everything
        // succeeded, and on a mismatch the server's messages show up in the test output.
        listener = session.Subscribe({.onStatement = [this](const TQueryLogItem& item, double) {
            if (IsError(item.Error))
                failures.push_back(item.Text + ": " + item.Error.Message);
        }});
    }

    // Runs `sql` and returns the messages of the statements that failed.
    std::vector<std::string> run(const std::string& sql)
    {
        // Also discards failures recorded between two calls, for instance by a cache load, so the
        // result belongs to this script alone.
        failures.clear();
        session.Execute(sql);
        return failures;
    }

    TCacheDatabase& database()
    {
        session.Databases->Load();
        TCacheDatabase* db = session.Databases->Find(kDb);
        EXPECT_NE(db, nullptr);
        return *db;
    }

    TCacheTable& table(const std::string& name)
    {
        TCacheDatabase& db = database();
        db.Tables.Load(false);
        TCacheTable* t = db.Tables.Find(name);
        EXPECT_NE(t, nullptr) << name;
        return *t;
    }

    // The reset comes first so that the load asks the server again instead of keeping the known
    // list. Pointers from an earlier `Find` should be fetched anew afterwards, as the tests do.
    TCacheIndexes& reloadIndexes(TCacheTable& t)
    {
        t.ResetIndexes();
        t.LoadIndexes();
        return t.Indexes;
    }

    // Works like `reloadIndexes`, on the constraints of one table.
    TForeignKeys& reloadForeignKeys(TCacheTable& t)
    {
        t.ResetForeignKeys();
        t.LoadForeignKeys();
        return t.ForeignKeys;
    }

    // Triggers are reset and loaded for the whole database, then the list of one table is picked
    // out. The table is looked up last, after the load has filled it.
    TTriggerList& reloadTriggers(const std::string& tableName)
    {
        TCacheDatabase& db = database();
        db.ResetTriggers();
        db.LoadTriggers();
        return table(tableName).Triggers;
    }

    // Routines are reset and loaded for all databases of the session at once; the result is
    // narrowed to the test database.
    TRoutines& reloadRoutines()
    {
        session.Databases->ResetRoutines();
        session.Databases->LoadRoutines();
        return database().Routines;
    }

    TCacheConnection session;
    std::vector<std::string> failures;
    // Declared after `session` and `failures`, hence destroyed before them: the subscription ends
    // while the session and the vector its callback writes to still exist.
    TSessionSubscription listener;
};

// Keeps the order of the list, which lets a test compare firing order and not just the set of
// names.
Names triggerNames(const TTriggerList& list)
{
    Names names;
    for (const auto& t : list)
        names.push_back(t->Name);
    return names;
}

} // namespace

TEST_F(ObjectDdlTest, IndexesAreCreatedReplacedInOneStatementAndDropped)
{
    TCacheTable& child = table("child");
    TCacheIndexes& indexes = child.Indexes;
    // The backtick in the name has to survive quoting on the way out and reading on the way back.
    // `pa` is indexed whole, `name` by its first 10 characters.
    EXPECT_EQ(run(indexes.CreateIndexSQL("u`x", TIndexKind::Unique, TIndexType::BTree,
                                         Names{"pa", "name"}, SubParts{{}, 10})),
              Names{});
    const TCacheIndex* u = reloadIndexes(child).Find("u`x");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Kind, TIndexKind::Unique);
    ASSERT_EQ(u->Columns.size(), 2u);
    EXPECT_EQ(u->Columns[0].Name, "pa");
    EXPECT_EQ(u->Columns[1].Name, "name");
    EXPECT_EQ(u->Columns[1].SubPart, 10);

    // A replace whose add fails leaves the old index in place.
    EXPECT_EQ(run(indexes.AlterIndexSQL(*u, "u`x", TIndexKind::Plain, TIndexType::BTree,
                                        Names{"missing"}, SubParts{{}}))
                  .size(),
              1u);
    u = reloadIndexes(child).Find("u`x");
    ASSERT_NE(u, nullptr);
    // The failed replacement asked for a plain index, so Unique shows that this is the old one and
    // not a partly applied change.
    EXPECT_EQ(u->Kind, TIndexKind::Unique);

    // Parts keep their order and descending flag.
    const std::vector<TCacheIndexField> parts{{"name", 5, true, ""}, {"pb", {}, false, ""}};
    EXPECT_EQ(run(indexes.AlterIndexSQL(*u, "u`x", TIndexKind::Plain, TIndexType::BTree, parts)),
              Names{});
    // The name is unchanged, so only kind and columns can show that the replacement took place.
    u = reloadIndexes(child).Find("u`x");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Kind, TIndexKind::Plain);
    ASSERT_EQ(u->Columns.size(), 2u);
    EXPECT_EQ(u->Columns[0].Name, "name");
    EXPECT_EQ(u->Columns[0].SubPart, 5);
    EXPECT_TRUE(u->Columns[0].Descending);
    EXPECT_EQ(u->Columns[1].Name, "pb");

    EXPECT_EQ(run(indexes.DropIndexSQL(*u)), Names{});
    EXPECT_EQ(reloadIndexes(child).Find("u`x"), nullptr);

    // The primary key is replaced in one statement too.
    TCacheTable& keyed = table("keyed");
    const TCacheIndex* primary = reloadIndexes(keyed).PrimaryKey();
    ASSERT_NE(primary, nullptr);
    // No name is passed, as a primary key has none of its own, and the empty prefix list stands
    // for two whole columns.
    EXPECT_EQ(run(keyed.Indexes.AlterIndexSQL(*primary, "", TIndexKind::Primary, TIndexType::BTree,
                                              Names{"id", "k"}, SubParts{})),
              Names{});
    primary = reloadIndexes(keyed).PrimaryKey();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->Columns.size(), 2u);
}

TEST_F(ObjectDdlTest, SpatialAndFullTextIndexesKeepTheirKind)
{
    // One pass on InnoDB and one on Aria. The table name is added to the messages, since both
    // passes fail at the same place in the code.
    for (const char* tableName : {"child", "geo"}) {
        TCacheTable& t = table(tableName);
        EXPECT_EQ(run(t.Indexes.CreateIndexSQL("g", TIndexKind::Spatial, TIndexType::RTree,
                                               Names{"pos"}, SubParts{{}})),
                  Names{})
            << tableName;
        const TCacheIndex* g = reloadIndexes(t).Find("g");
        ASSERT_NE(g, nullptr) << tableName;
        EXPECT_EQ(g->Kind, TIndexKind::Spatial) << tableName;
        // Dropped within the pass, so `child` has no spatial index left when the fulltext part
        // starts.
        EXPECT_EQ(run(t.Indexes.DropIndexSQL(*g)), Names{});
    }
    TCacheTable& child = table("child");
    EXPECT_EQ(run(child.Indexes.CreateIndexSQL("ft", TIndexKind::FullText, TIndexType::FullText,
                                               Names{"body"}, SubParts{{}})),
              Names{});
    const TCacheIndex* ft = reloadIndexes(child).Find("ft");
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->Kind, TIndexKind::FullText);
    // The column list grows from one to two under the same name, so a count of 2 after the reload
    // can only come from the new index.
    EXPECT_EQ(run(child.Indexes.AlterIndexSQL(*ft, "ft", TIndexKind::FullText, TIndexType::FullText,
                                              Names{"name", "body"}, SubParts{{}, {}})),
              Names{});
    ft = reloadIndexes(child).Find("ft");
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->Columns.size(), 2u);
    EXPECT_EQ(run(child.Indexes.DropIndexSQL(*ft)), Names{});
}

TEST_F(ObjectDdlTest, ForeignKeysAreCreatedReplacedInOneStatementAndDropped)
{
    TCacheTable& child = table("child");
    // Stops here if the table's engine takes no foreign keys; the remaining checks would have
    // nothing to find.
    ASSERT_TRUE(child.SupportsForeignKeys());
    TForeignKeys& keys = child.ForeignKeys;
    // This overload names only the referenced table. The reload below shows that the server
    // resolved it to the table's own database.
    EXPECT_EQ(run(keys.CreateForeignKeySQL("fk`2", {"pa", "pb"}, "parent", {"a", "b"},
                                           TReferenceAction::Cascade, TReferenceAction::SetNull)),
              Names{});
    const TForeignKey* fk = reloadForeignKeys(child).Find("fk`2");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->Columns, (Names{"pa", "pb"}));
    EXPECT_EQ(fk->RefDatabase, kDb);
    EXPECT_EQ(fk->RefTable, "parent");
    EXPECT_EQ(fk->RefColumns, (Names{"a", "b"}));
    // Delete and update have different actions, so swapping the two would be noticed.
    EXPECT_EQ(fk->OnDelete, TReferenceAction::Cascade);
    EXPECT_EQ(fk->OnUpdate, TReferenceAction::SetNull);

    // A replace whose add fails keeps the old constraint (under the same name both of its
    // statements fail).
    TForeignKey broken = *fk;
    broken.RefTable = "missing";
    // `broken` keeps the name, so the script goes through a temporary one. The first statement
    // fails on the missing table and leaves the old key; the second then fails because the
    // temporary key it wants to drop was never created. That makes two failures.
    EXPECT_EQ(run(keys.AlterForeignKeySQL(*fk, broken)).size(), 2u);
    fk = reloadForeignKeys(child).Find("fk`2");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->RefTable, "parent");

    // Another name, referencing a table of another database: one statement.
    TForeignKey external = *fk;
    external.Name = "fk_ext";
    external.RefDatabase = kRefDb;
    external.RefTable = "ext";
    external.RefColumns = {"id", "k"};
    external.OnDelete = TReferenceAction::Restrict;
    external.OnUpdate = TReferenceAction::Cascade;
    // With a new name no temporary step is needed: drop and add fit into one statement, which the
    // split into a single part confirms.
    const std::string script = keys.AlterForeignKeySQL(*fk, external);
    EXPECT_EQ(splitScript(script).size(), 1u);
    EXPECT_EQ(run(script), Names{});
    fk = reloadForeignKeys(child).Find("fk_ext");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->RefDatabase, kRefDb);
    EXPECT_EQ(fk->RefTable, "ext");
    EXPECT_EQ(fk->RefColumns, (Names{"id", "k"}));
    EXPECT_EQ(fk->OnUpdate, TReferenceAction::Cascade);
    // One key, not two: the old constraint really went when the new one came.
    EXPECT_EQ(keys.Count(), 1u);

    // The same name, back to the parent table; a failed add on the way keeps the old key.
    TForeignKey local = *fk;
    // An empty database means that of the owning table, so the key moves from the second database
    // back to the first. `local` is a copy and stays usable when the list is reloaded.
    local.RefDatabase.clear();
    local.RefTable = "missing";
    EXPECT_EQ(run(keys.AlterForeignKeySQL(*fk, local)).size(), 2u);
    fk = reloadForeignKeys(child).Find("fk_ext");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->RefTable, "ext");
    local.RefTable = "parent";
    local.RefColumns = {"a", "b"};
    // Now both statements of the same-name script succeed. `fk` was fetched again after the failed
    // attempt, so the script starts from the key as it exists on the server.
    EXPECT_EQ(run(keys.AlterForeignKeySQL(*fk, local)), Names{});
    fk = reloadForeignKeys(child).Find("fk_ext");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->RefDatabase, kDb);
    EXPECT_EQ(fk->RefTable, "parent");
    // Also shows that no key under the temporary name was left over.
    EXPECT_EQ(keys.Count(), 1u);

    EXPECT_EQ(run(keys.DropForeignKeySQL(*fk)), Names{});
    EXPECT_EQ(reloadForeignKeys(child).Count(), 0u);
}

TEST_F(ObjectDdlTest, TriggerReplaceKeepsDefinerAndFiringOrder)
{
    TTriggerList& list = table("child").Triggers;
    // Contains a semicolon inside the block, so the script must not be cut there when it is split
    // into statements.
    const std::string body = "begin\r\n  set @ddl2 = concat(ifnull(@ddl2, ''), 'x');\r\nend\r\n";
    for (const char* name : {"t`1", "t2", "t3"})
        EXPECT_EQ(run(list.CreateTriggerSQL(name, TTriggerTiming::Before, TTriggerEvent::Insert,
                                            body, true)),
                  Names{});
    TTriggerList& before = reloadTriggers("child");
    // All three share timing and event, so they fire in order of creation; that is the order the
    // replacements below have to preserve.
    ASSERT_EQ(triggerNames(before), (Names{"t`1", "t2", "t3"}));
    // Copied as a string because the list is reloaded several times before the comparison.
    const std::string definer = before.Find("t2")->Definer;
    // Without this the later comparison could succeed with two empty definers.
    EXPECT_FALSE(definer.empty());

    // The first and the middle one are replaced; both keep their place.
    for (const char* name : {"t`1", "t2"}) {
        // Loaded again in each pass, so the second replacement is built from the state the first
        // one left.
        TTriggerList& current = reloadTriggers("child");
        const TTrigger& old = *current.Find(name);
        EXPECT_EQ(run(current.AlterTriggerSQL(old, name, old.Timing, old.Event,
                                              "set @ddl2 = 'replaced';\r\n")),
                  Names{})
            << name;
        // A trigger that is simply dropped and created again goes to the end: for t2 that would
        // give t`1, t3, t2. The unchanged list shows that the new trigger was put back in its
        // place.
        EXPECT_EQ(triggerNames(reloadTriggers("child")), (Names{"t`1", "t2", "t3"})) << name;
    }
    TTriggerList& after = reloadTriggers("child");
    EXPECT_EQ(after.Find("t2")->Definer, definer);
    EXPECT_NE(after.Find("t2")->Statement.find("replaced"), std::string::npos);
    // Positions count from 1, so the untouched last trigger is still third.
    EXPECT_EQ(after.Find("t3")->ActionOrder, 3);

    for (const char* name : {"t`1", "t2", "t3"})
        EXPECT_EQ(run(after.DropTriggerSQL(*after.Find(name))), Names{});
    EXPECT_EQ(reloadTriggers("child").Count(), 0u);
}

// Procedures and functions have separate namespaces, so both may be called same, and lookups must
// state the kind.
TEST_F(ObjectDdlTest, ProcedureAndFunctionOfOneNameAreReplacedWithTheirCharacteristics)
{
    TRoutines& routines = database().Routines;
    // The comment contains quotes, which have to be escaped in the statement and come back
    // unchanged.
    EXPECT_EQ(run(routines.CreateRoutineSQL(TRoutineKind::Procedure, "same", "in a int", "",
                                            "begin\r\n  select a | 1;\r\nend", "it's a 'p'",
                                            TRoutineSecurity::Definer, false)),
              Names{});
    // The body has several semicolons and a variable named delimiter, a word that client scripts
    // use as a command; neither may split or alter the statement. Security and determinism are the
    // opposite of the procedure's, so mixing up the two routines would show.
    EXPECT_EQ(run(routines.CreateRoutineSQL(TRoutineKind::Function, "same", "x int", "int",
                                            "begin\r\n  declare delimiter int default 1;\r\n"
                                            "  return x + delimiter;\r\nend",
                                            "f", TRoutineSecurity::Invoker, true)),
              Names{});
    TRoutines& created = reloadRoutines();
    TRoutine* function = created.Find("same", TRoutineKind::Function);
    ASSERT_NE(function, nullptr);
    ASSERT_NE(created.Find("same", TRoutineKind::Procedure), nullptr);
    EXPECT_EQ(created.Find("same", TRoutineKind::Procedure)->Comment, "it's a 'p'");
    EXPECT_TRUE(function->Deterministic);
    EXPECT_EQ(function->Security, TRoutineSecurity::Invoker);

    // A full copy in which only body and data access are changed. What the new statement says
    // about security, comment, determinism and definer therefore comes from the old function.
    TRoutine replacement = *function;
    replacement.Body = "return x * 2";
    replacement.DataAccess = "no sql";
    EXPECT_EQ(run(database().Routines.AlterRoutineSQL(*function, replacement)), Names{});
    TRoutines& after = reloadRoutines();
    function = after.Find("same", TRoutineKind::Function);
    ASSERT_NE(function, nullptr);
    EXPECT_NE(function->Body.find("x * 2"), std::string::npos);
    EXPECT_TRUE(function->Deterministic);
    EXPECT_EQ(function->Security, TRoutineSecurity::Invoker);
    EXPECT_EQ(function->Comment, "f");
    EXPECT_EQ(function->DataAccess, "no sql");
    EXPECT_EQ(function->Definer, replacement.Definer);
    // Replacing the function must not touch the procedure of the same name.
    ASSERT_NE(after.Find("same", TRoutineKind::Procedure), nullptr);

    // Copied by value, because the same description is used for two drops, the second after the
    // routine is gone.
    const TRoutine procedure = *after.Find("same", TRoutineKind::Procedure);
    // Unlike the builders used above, `DropRoutine` executes its statement itself and returns the
    // outcome.
    EXPECT_EQ(after.DropRoutine(*function).Error.Number, 0);
    EXPECT_EQ(after.DropRoutine(procedure).Error.Number, 0);
    // Dropping what is gone succeeds too.
    EXPECT_EQ(after.DropRoutine(procedure).Error.Number, 0);
    EXPECT_EQ(reloadRoutines().Count(), 0u);
}
