/*
 * Runs the generated DDL for tables, views and columns on a real test server and reads the result
 * back through the cache. Each test builds a statement from cached objects, executes it, reloads
 * the table list or the columns and compares what the server now reports. This shows that the
 * quoting and escaping survive the server's parser, and that properties an edit does not mention
 * are kept. An admin connection creates the shared database, while the statements under test go
 * through the session of the fixture.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/column_ddl.h"
#include "core/cache/sql_names.h"
#include "core/cache/table_ddl.h"
#include "tests/core/support/test_server.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A database name with a back-tick, a quote and a non-ASCII letter.
constexpr const char* kDb = "tessaly_ddl_ä`q'";

// The database is made once per test suite and shared by its tests, so they use different object
// names or drop what they created. The session is new for each test.
class DdlServerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A run that was cut short may have left the database behind, which would make the create
        // fail.
        adminExecute("drop database if exists " + quoteName(kDb));
        // The default utf8mb4 differs from the latin1 that the tests ask for, so a latin1 result
        // can only come from the statement.
        adminExecute("create database " + quoteName(kDb) + " character set utf8mb4");
    }
    static void TearDownTestSuite() { adminExecute("drop database if exists " + quoteName(kDb)); }

    void SetUp() override
    {
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        // A fatal failure in SetUp keeps the test body from running without a connection.
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // The table list of kDb, read again from the server.
    TCacheTables& reloadedTables()
    {
        session.Databases->Load();
        TCacheDatabase* db = session.Databases->Find(kDb);
        EXPECT_NE(db, nullptr);
        // The reset forces a new read instead of the cached list. Table pointers taken before it
        // should not be used afterwards, which is why the tests call Find again after each reload.
        db->Tables.Reset();
        db->Tables.Load(true);
        return db->Tables;
    }

    // Runs `sql`, stopping at the first failing statement; expects no error.
    void run(const std::string& sql)
    {
        // A rename with changes holds two statements. Going on after an error would return the
        // item of the last one and could hide a failure of the first.
        const TQueryLogItem item = session.Execute(sql, {.continueOnError = false});
        EXPECT_EQ(item.Error.Number, 0) << item.Error.Message << "\n" << sql;
    }

    TCacheConnection session;
};

struct EngineCase {
    // Unknown means that the engine is given by engineText, as for Aria. For an engine with a code
    // the text stays empty.
    TEngineKind engine;
    std::string engineText; // the name for engines without a code
    std::string serverText; // what the server reports
    std::string suffix;
};
class TableDdlServerTest : public DdlServerTest, public testing::WithParamInterface<EngineCase> {};

TEST_P(TableDdlServerTest, CreateAlterRenameAndDropShowInTheCache)
{
    const EngineCase& c = GetParam();
    // The space, back-tick, quote and non-ASCII letter test the quoting. The suffix keeps the
    // cases apart in the shared database.
    const std::string name = "t `q'ä " + c.suffix;
    const std::string renamed = "r `q'ä " + c.suffix;
    TTableOptions options;
    options.Engine = c.engine;
    options.EngineText = c.engineText;
    options.PackKeys = kPackKeysOn;
    options.CharacterSet = "latin1";
    // Not the default collation of latin1, which is latin1_swedish_ci, so reading it back proves
    // that the collate clause arrived.
    options.Collation = "latin1_german1_ci";
    // The trailing backslash would escape the closing quote if it were not doubled.
    options.Comment = "it's ä `x` \\";
    run(reloadedTables().CreateTableSQL(name, options));

    TCacheTables* tables = &reloadedTables();
    const TCacheTable* created = tables->Find(name);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->EngineServerText, c.serverText);
    EXPECT_EQ(created->Collation, "latin1_german1_ci");
    EXPECT_EQ(created->Comment, options.Comment);
    EXPECT_EQ(created->PackKeys, kPackKeysOn);

    // A dialog that shows no engine passes none: the engine must stay as it is.
    TTableOptions changed;
    changed.Engine = TEngineKind::Unknown;
    // Copied from the cached table so that it does not count as a change.
    changed.PackKeys = created->PackKeys;
    changed.OptionFlags = kTableOptionChecksum;
    changed.Comment = "new ä'";
    // The new name puts a rename statement in front of the alter statement, and run executes both.
    const std::string alter = tables->AlterTableSQL(*created, renamed, changed);
    EXPECT_EQ(alter.find("engine"), std::string::npos) << alter;
    run(alter);

    tables = &reloadedTables();
    EXPECT_EQ(tables->Find(name), nullptr);
    const TCacheTable* altered = tables->Find(renamed);
    ASSERT_NE(altered, nullptr);
    EXPECT_EQ(altered->EngineServerText, c.serverText);
    EXPECT_EQ(altered->Comment, "new ä'");
    // Masks the one bit, so other options that the server reports do not matter.
    EXPECT_EQ(altered->Options & kTableOptionChecksum, kTableOptionChecksum);
    // The changed options name no character set or collation, and that must leave the table's own
    // in place.
    EXPECT_EQ(altered->Collation, "latin1_german1_ci");

    // The other options already match the table, so the engine is what differs now. The empty name
    // means no rename.
    changed.Engine = TEngineKind::MyISAM;
    run(tables->AlterTableSQL(*altered, "", changed));
    tables = &reloadedTables();
    ASSERT_NE(tables->Find(renamed), nullptr);
    EXPECT_EQ(tables->Find(renamed)->Engine, TEngineKind::MyISAM);

    run(tables->DropTableSQL(*tables->Find(renamed)));
    EXPECT_EQ(reloadedTables().Find(renamed), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, TableDdlServerTest,
                         testing::Values(EngineCase{TEngineKind::InnoDB, "", "InnoDB", "innodb"},
                                         EngineCase{TEngineKind::Unknown, "Aria", "Aria", "aria"}));

TEST_F(DdlServerTest, ViewCreateAlterAndDropShowInTheCache)
{
    const std::string base = "vb `q'ä";
    const std::string view = "v `q'ä";
    run("create table " + quoteName(kDb, base) + " (id int, `n``m` varchar(5))");
    TCacheTables* tables = &reloadedTables();
    // The line breaks test the indenting of the definition, and the condition gives the check
    // option something to enforce.
    run(tables->CreateViewSQL(view,
                              "select id, `n``m`\nfrom " + quoteName(kDb, base) + "\nwhere id > 0",
                              TViewCheckOption::Local));

    tables = &reloadedTables();
    const TCacheTable* created = tables->Find(view);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsView());
    EXPECT_EQ(created->CheckOption, TViewCheckOption::Local);

    run(tables->AlterViewSQL(*created, "select id\nfrom " + quoteName(kDb, base),
                             TViewCheckOption::Cascaded));
    tables = &reloadedTables();
    const TCacheTable* altered = tables->Find(view);
    ASSERT_NE(altered, nullptr);
    EXPECT_EQ(altered->CheckOption, TViewCheckOption::Cascaded);
    // The server stores the definition with quoted names, in which the back-tick of the column is
    // doubled. The new definition no longer selects that column.
    EXPECT_EQ(altered->ViewDefinition.find("n``m"), std::string::npos) << altered->ViewDefinition;

    run(tables->DropTableSQL(*altered));
    EXPECT_EQ(reloadedTables().Find(view), nullptr);
    run("drop table " + quoteName(kDb, base));
}

// Altering a view created by another account keeps that account as its definer.
TEST_F(DdlServerTest, AlterViewKeepsItsDefiner)
{
    const std::string view = "v_definer";
    // Accounts belong to the server and not to the database, so dropping the database does not
    // remove one left by an earlier run.
    adminExecute("drop user if exists 'tessaly_ddl_owner'@'%'");
    adminExecute("create user 'tessaly_ddl_owner'@'%'");
    run("create definer = 'tessaly_ddl_owner'@'%' sql security invoker view " +
        quoteName(kDb, view) + " as select 1 as one");
    const TCacheTable* created = reloadedTables().Find(view);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->ViewDefiner, "tessaly_ddl_owner@%");
    // Takes the table list without a reload, because a reload would reset the list that created
    // points into.
    run(session.Databases->Find(kDb)->Tables.AlterViewSQL(*created, "select 2 as two",
                                                          TViewCheckOption::None));
    const TCacheTable* altered = reloadedTables().Find(view);
    ASSERT_NE(altered, nullptr);
    // Without a definer clause the server would make the account running the statement the new
    // definer.
    EXPECT_EQ(altered->ViewDefiner, "tessaly_ddl_owner@%");
    EXPECT_NE(altered->ViewDefinition.find("two"), std::string::npos);
    run("drop view " + quoteName(kDb, view));
    adminExecute("drop user 'tessaly_ddl_owner'@'%'");
}

TEST_F(DdlServerTest, ColumnStatementsKeepWhatTheDialogDoesNotShow)
{
    const std::string table = "cols `q'ä";
    // Each column after the key has something the dialog's values below do not carry: a collation,
    // an on update clause, a generation expression or invisibility. ModifyColumnSQL has to take
    // those from the cached field, as the server drops whatever a modify leaves out.
    run("create table " + quoteName(kDb, table) +
        " (id int primary key,\n"
        "  `nä``me` varchar(20) character set latin1 collate latin1_german1_ci,\n"
        "  at timestamp(3) not null default current_timestamp(3)\n"
        "     on update current_timestamp(3),\n"
        "  g int as (id * 2) virtual,\n"
        "  h int invisible default 5)");
    TCacheTable* t = reloadedTables().Find(table);
    ASSERT_NE(t, nullptr);
    t->LoadFields();
    TCacheFields& fields = t->Fields;
    ASSERT_EQ(fields.Count(), 5u);

    // The dialog's view of each column, with only the type changed where noted.
    const auto dialog = [](const TCacheField& f, const std::string& type) {
        TColumnDefinition c;
        c.Name = f.Name;
        c.TypeText = type;
        c.Nullable = f.Nullable;
        c.Binary = f.Binary;
        // Set for g as well, although a generated column takes no default clause. ModifyColumnSQL
        // must leave the clause out there or the server refuses the statement.
        c.HasDefault = true;
        c.Default = f.Default;
        c.Comment = f.Comment;
        return c;
    };
    run(fields.ModifyColumnSQL(*fields.Find("nä`me"),
                               dialog(*fields.Find("nä`me"), "varchar(40)")));
    // The type is passed without its precision. The (3) must come back from the cached field, also
    // to match the default current_timestamp(3).
    TColumnDefinition at = dialog(*fields.Find("at"), "timestamp");
    at.Comment = "when 'ä'";
    run(fields.ModifyColumnSQL(*fields.Find("at"), at));
    run(fields.ModifyColumnSQL(*fields.Find("g"), dialog(*fields.Find("g"), "bigint")));
    TColumnDefinition h = dialog(*fields.Find("h"), "int(11)");
    h.Name = "h `q'ä";
    run(fields.ModifyColumnSQL(*fields.Find("h"), h));
    TColumnDefinition added;
    added.Name = "n `q'ä";
    added.TypeText = "varchar(10)";
    added.HasDefault = true;
    added.Default = "it's \\ ä";
    added.Collation = "utf8mb4_bin";
    added.Key = TColumnKeyKind::Unique;
    // Placing it after id, the first column, makes it the item at index 1 after the reload.
    added.Position = TColumnPosition::After;
    added.AfterColumn = "id";
    run(fields.AddColumnSQL(added));

    // The columns are cached, so without this LoadFields could keep the old ones. The fields
    // reference stays good because it names a member of the table.
    t->Invalidate();
    t->LoadFields();
    ASSERT_EQ(fields.Count(), 6u);
    EXPECT_EQ(fields.Items(1)->Name, "n `q'ä");
    EXPECT_EQ(fields.Items(1)->Default, "it's \\ ä");
    EXPECT_EQ(fields.Items(1)->Collation, "utf8mb4_bin");
    EXPECT_EQ(fields.Items(1)->Key, TFieldKey::Unique);
    const TCacheField* name = fields.Find("nä`me");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->TypeText, "varchar(40)");
    EXPECT_EQ(name->Collation, "latin1_german1_ci");
    const TCacheField* stamp = fields.Find("at");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->TypeText, "timestamp(3)");
    EXPECT_EQ(stamp->OnUpdate, "current_timestamp(3)");
    EXPECT_EQ(stamp->Default, "current_timestamp(3)");
    EXPECT_EQ(stamp->Comment, "when 'ä'");
    const TCacheField* generated = fields.Find("g");
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->TypeName, "bigint");
    EXPECT_EQ(generated->Generated, TGeneratedKind::Virtual);
    // The server's own spelling of (id * 2), with the name quoted and the outer parentheses gone.
    EXPECT_EQ(generated->GenerationExpression, "`id` * 2");
    const TCacheField* hidden = fields.Find("h `q'ä");
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->Invisible);
    EXPECT_EQ(hidden->Default, "5");

    // Unlike the methods ending in SQL, DropColumn executes its statement and returns the log
    // item. The hidden pointer is used before Invalidate and not after it.
    EXPECT_EQ(fields.DropColumn(*hidden).Error.Number, 0);
    t->Invalidate();
    t->LoadFields();
    EXPECT_EQ(fields.Find("h `q'ä"), nullptr);
    EXPECT_EQ(fields.Count(), 5u);
}

} // namespace
