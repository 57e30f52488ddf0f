/*
 * Runs the dialogs for routines, triggers, indexes, foreign keys, views and databases against the
 * real test server and reads the outcome back from information_schema. Several tests press OK on
 * an untouched object and expect the server to hold what it held before, because an attribute the
 * dialog failed to read would be lost there. The fixture makes a table, a trigger and a procedure
 * but loads only databases and tables; a test that needs triggers, routines, indexes or keys loads
 * them itself before it looks one up. A second database name is kept free for tests that create
 * it.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/foreign_keys.h"
#include "core/cache/routines.h"
#include "core/cache/triggers.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/schema/form_edit_database.h"
#include "ui/schema/form_foreign_key.h"
#include "ui/schema/form_index.h"
#include "ui/schema/form_routine.h"
#include "ui/schema/form_trigger.h"
#include "ui/schema/form_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr const char* kDb = "tessaly_ui_form_objects";

class FormObjectsTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        // A run that was cut short may have left this database behind, and the tests' own `create
        // database` would then fail.
        adminExecute("drop database if exists tessaly_ui_form_objects_new");
        // The objects carry what a dialog could easily lose: `ix` has b before a, against the
        // table's order, and a prefix of 5; the procedure has another account as definer,
        // `invoker` security and a comment.
        for (const char* sql :
             {"create table tessaly_ui_form_objects.t (a int, b varchar(20), c int, "
              "key ix (b(5), a)) engine=InnoDB",
              "create trigger tessaly_ui_form_objects.tr before insert on "
              "tessaly_ui_form_objects.t for each row set new.c = 1",
              "create definer=`someone`@`localhost` procedure tessaly_ui_form_objects.p() "
              "sql security invoker comment 'kept' select 1"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        session.Databases->Load();
        database = session.Databases->Find(kDb);
        ASSERT_TRUE(database);
        database->Tables.Load(false);
        table = database->Tables.Find("t");
        ASSERT_TRUE(table);
    }

    void TearDown() override
    {
        adminExecute("drop database if exists tessaly_ui_form_objects_new");
    }

    // The first column of the first row of `sql`.
    std::string value(const std::string& sql)
    {
        TQueryResult result;
        session.OpenQuery(sql, result);
        EXPECT_EQ(result.LogItem.Error.Number, 0) << result.LogItem.Error.Message;
        std::string text;
        if (result.DataSet && result.DataSet->recordCount() > 0) {
            result.DataSet->first();
            text = std::string(result.DataSet->value(0));
        }
        FreeResult(result);
        return text;
    }

    TCacheConnection session;
    // Both pointers lead into the session's cache; after a ResetAll they have to be looked up
    // again.
    TCacheDatabase* database = nullptr;
    TCacheTable* table = nullptr;
};

TEST_F(FormObjectsTest, RoutineAlterKeepsItsDefinerAndCharacteristics)
{
    database->Owner().LoadRoutines();
    TRoutine* routine = database->Routines.Find("p", TRoutineKind::Procedure);
    ASSERT_TRUE(routine);
    TFormRoutine dialog(TFormDialog::TMode::Alter, database->Routines, TRoutineKind::Procedure,
                        routine);
    dialog.show();
    // Only the body is replaced, so definer, security and comment in the new text are the ones the
    // dialog wrote.
    dialog.editor->SetText(
        dialog.SQLText().replace(QStringLiteral("select 1"), QStringLiteral("select 2")));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.SQLText().toStdString();
    EXPECT_EQ(value("select concat(definer, '|', security_type, '|', routine_comment, '|', "
                    "routine_definition) from information_schema.routines where "
                    "routine_schema = 'tessaly_ui_form_objects' and routine_name = 'p'"),
              "someone@localhost|INVOKER|kept|select 2");
}

TEST_F(FormObjectsTest, RefusedRoutineOrTriggerBodyLeavesTheOldOne)
{
    database->Owner().LoadRoutines();
    TRoutine* routine = database->Routines.Find("p", TRoutineKind::Procedure);
    ASSERT_TRUE(routine);
    TFormRoutine routineDialog(TFormDialog::TMode::Alter, database->Routines,
                               TRoutineKind::Procedure, routine);
    routineDialog.show();
    routineDialog.editor->SetText(routineDialog.SQLText().replace(
        QStringLiteral("select 1"), QStringLiteral("this is no statement")));
    EXPECT_TRUE(clickOk(routineDialog));
    // clickOk() is true here although the server refused; only result() tells whether the edit was
    // accepted.
    EXPECT_NE(routineDialog.result(), QDialog::Accepted);
    EXPECT_EQ(value("select routine_definition from information_schema.routines where "
                    "routine_schema = 'tessaly_ui_form_objects' and routine_name = 'p'"),
              "select 1");

    database->LoadTriggers();
    TTrigger* trigger = table->Triggers.Find("tr");
    ASSERT_TRUE(trigger);
    TFormTrigger triggerDialog(TFormDialog::TMode::Alter, table->Triggers, trigger);
    triggerDialog.edBody->SetText(QStringLiteral("set new.c = no such thing"));
    EXPECT_TRUE(clickOk(triggerDialog));
    EXPECT_NE(triggerDialog.result(), QDialog::Accepted);
    // One message from each refused dialog.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(value("select action_statement from information_schema.triggers where "
                    "trigger_schema = 'tessaly_ui_form_objects' and trigger_name = 'tr'"),
              "set new.c = 1");
}

TEST_F(FormObjectsTest, IndexKeepsItsColumnOrderAndPrefixAndMovesColumns)
{
    table->LoadIndexes();
    TCacheIndex* index = table->Indexes.Find("ix");
    ASSERT_TRUE(index);
    TFormIndex dialog(TFormDialog::TMode::Alter, table->Indexes, index);
    // The rows start with the index's columns in key order (b, a); the table's other column, c,
    // follows unchecked.
    ASSERT_GE(dialog.dbg->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.dbg->topLevelItem(0)->text(TFormIndex::kColField), QStringLiteral("b"));
    EXPECT_EQ(dialog.dbg->topLevelItem(0)->text(TFormIndex::kColLength), QStringLiteral("5"));
    EXPECT_EQ(dialog.dbg->topLevelItem(1)->text(TFormIndex::kColField), QStringLiteral("a"));
    EXPECT_EQ(dialog.dbg->topLevelItem(2)->text(TFormIndex::kColField), QStringLiteral("c"));
    EXPECT_FALSE(dialog.butUp->isEnabled());

    // Untouched, the index comes back as it was; then c moves to the front.
    EXPECT_TRUE(dialog.BuildSQL().contains(QStringLiteral("(`b`(5), `a`)")))
        << dialog.BuildSQL().toStdString();
    // Checking c takes it into the index, and each press of Up moves it one row: b, a, c becomes
    // b, c, a and then c, b, a.
    dialog.dbg->topLevelItem(2)->setCheckState(TFormIndex::kColCheck, Qt::Checked);
    dialog.dbg->setCurrentItem(dialog.dbg->topLevelItem(2));
    dialog.butUp->click();
    dialog.butUp->click();
    EXPECT_FALSE(dialog.butUp->isEnabled());
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.BuildSQL().toStdString();
    // Each column is printed with its prefix length, so b(5) reads `b5`. ifnull is needed because
    // concat with a null is null, and group_concat would leave out the columns without a prefix.
    EXPECT_EQ(value("select group_concat(concat(column_name, ifnull(sub_part, '')) order by "
                    "seq_in_index) from information_schema.statistics where table_schema = "
                    "'tessaly_ui_form_objects' and index_name = 'ix'"),
              "c,b5,a");
}

// An index definition added to `t` as `k`, and its comment and ignored state after an untouched
// Modify of it.
struct IndexKeepCase {
    const char* definition;
    // Comment and ignored flag joined by a bar, such as `hid'den|YES`.
    const char* kept;
};
class FormIndexKeepsTest : public FormObjectsTest,
                           public testing::WithParamInterface<IndexKeepCase> {};

TEST_P(FormIndexKeepsTest, ModifyKeepsCommentAndIgnoredState)
{
    // The key is added after SetUp has loaded the tables; it is found because the indexes are
    // loaded only afterwards.
    adminExecute(std::string("alter table tessaly_ui_form_objects.t add ") + GetParam().definition);
    table->LoadIndexes();
    TCacheIndex* index = table->Indexes.Find("k");
    ASSERT_TRUE(index);
    TFormIndex dialog(TFormDialog::TMode::Alter, table->Indexes, index);
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.BuildSQL().toStdString();
    // The statistics table has a row for each column of an index; the first one is enough, and
    // `unique key k (c, a)` would otherwise give two.
    EXPECT_EQ(value("select concat(index_comment, '|', ignored) from information_schema.statistics "
                    "where table_schema = 'tessaly_ui_form_objects' and index_name = 'k' and "
                    "seq_in_index = 1"),
              GetParam().kept);
}

// The doubled quote in 'hid''den' is stored as one, so the dialog has to escape it again when it
// writes the comment back.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormIndexKeepsTest,
    testing::Values(IndexKeepCase{"key k (c) comment 'hid''den' ignored", "hid'den|YES"},
                    IndexKeepCase{"unique key k (c, a) comment 'kept'", "kept|NO"},
                    IndexKeepCase{"key k (b(3)) ignored", "|YES"}));

// A foreign key `fk` of the table `c` (a, b), and its column pairs after an untouched Modify:
// key column > referenced database.table.column, in key order. Both databases hold a table `p`.
struct ForeignKeyKeepCase {
    const char* key;
    const char* kept;
};
class FormForeignKeyKeepsTest : public FormObjectsTest,
                                public testing::WithParamInterface<ForeignKeyKeepCase> {
protected:
    // `c` goes first: while its key references `p` in the second database, the server would refuse
    // to drop that database.
    void TearDown() override
    {
        adminExecute("drop table if exists tessaly_ui_form_objects.c");
        FormObjectsTest::TearDown();
    }
};

TEST_P(FormForeignKeyKeepsTest, ModifyKeepsReferencedDatabaseAndColumnPairs)
{
    // InnoDB wants the referenced columns to lead an index of the parent table: (y, x) serves the
    // references to (y) and (y, x), and (x, y) serves the one to (x, y). `c` is made last and gets
    // its key in a separate statement, which each case supplies.
    for (const char* sql : {"create database tessaly_ui_form_objects_new",
                            "create table tessaly_ui_form_objects_new.p (x int, y int, "
                            "primary key (y, x)) engine=InnoDB",
                            "create table tessaly_ui_form_objects.p (x int, y int, "
                            "unique key (x, y)) engine=InnoDB",
                            "create table tessaly_ui_form_objects.c (a int, b int) engine=InnoDB"})
        adminExecute(sql);
    adminExecute(std::string("alter table tessaly_ui_form_objects.c add constraint fk ") +
                 GetParam().key);
    // The cache was loaded before these tables existed, so it is emptied and loaded anew. After
    // that the pointers taken in SetUp must not be used: `database` is looked up again and `table`
    // is left alone.
    session.Databases->ResetAll();
    session.Databases->Load();
    database = session.Databases->Find(kDb);
    ASSERT_TRUE(database);
    database->Tables.Load(false);
    TCacheTable* child = database->Tables.Find("c");
    ASSERT_TRUE(child);
    child->LoadForeignKeys();
    TForeignKey* key = child->ForeignKeys.Find("fk");
    ASSERT_TRUE(key);
    TFormForeignKey dialog(TFormDialog::TMode::Alter, child->ForeignKeys, key);
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.BuildSQL().toStdString();
    // A pair reads `b>tessaly_ui_form_objects.p.x`. The order by ordinal_position shows a swap of
    // columns, and the schema part shows a key turned to the other `p`.
    EXPECT_EQ(value("select group_concat(concat(column_name, '>', referenced_table_schema, '.', "
                    "referenced_table_name, '.', referenced_column_name) order by "
                    "ordinal_position) from information_schema.key_column_usage where "
                    "table_schema = 'tessaly_ui_form_objects' and table_name = 'c' and "
                    "constraint_name = 'fk'"),
              GetParam().kept);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FormForeignKeyKeepsTest, testing::Values(
    ForeignKeyKeepCase{"foreign key (b, a) references p (x, y)",
                       "b>tessaly_ui_form_objects.p.x,a>tessaly_ui_form_objects.p.y"},
    ForeignKeyKeepCase{"foreign key (a) references tessaly_ui_form_objects_new.p (y)",
                       "a>tessaly_ui_form_objects_new.p.y"},
    ForeignKeyKeepCase{"foreign key (b, a) references tessaly_ui_form_objects_new.p (y, x)",
                       "b>tessaly_ui_form_objects_new.p.y,a>tessaly_ui_form_objects_new.p.x"}));
// clang-format on

// A function's return type; an untouched OK keeps it as the server has it.
class FormRoutineReturnsTest : public FormObjectsTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(FormRoutineReturnsTest, UntouchedOkKeepsTheReturnType)
{
    // The function must exist before LoadRoutines() reads the list. `return 1` suits each of the
    // types below.
    adminExecute(std::string("create function tessaly_ui_form_objects.f() returns ") + GetParam() +
                 " return 1");
    // character_set_name is null for a type without a charset, and concat would then make the
    // whole text null.
    const std::string kReturns =
        "select concat(dtd_identifier, '|', ifnull(character_set_name, '')) from "
        "information_schema.routines where routine_schema = 'tessaly_ui_form_objects' and "
        "routine_name = 'f'";
    // The server's spelling can differ from the declaration (a `bool` is kept as `tinyint(1)`), so
    // the text after OK is compared with the one read before and not with the parameter.
    const std::string before = value(kReturns);
    database->Owner().LoadRoutines();
    TRoutine* routine = database->Routines.Find("f", TRoutineKind::Function);
    ASSERT_TRUE(routine);
    TFormRoutine dialog(TFormDialog::TMode::Alter, database->Routines, TRoutineKind::Function,
                        routine);
    dialog.show();
    ASSERT_TRUE(dialog.butOk->isEnabled());
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.SQLText().toStdString();
    EXPECT_EQ(value(kReturns), before) << dialog.SQLText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, FormRoutineReturnsTest,
                         testing::Values("int unsigned", "varchar(10) charset latin1", "bool",
                                         "year", "json", "bit(3)"));

TEST_F(FormObjectsTest, ViewDialogRunsInTheViewsDatabaseAndReturnsToTheChosenOne)
{
    TCacheDatabase* other = session.Databases->Find("mysql");
    ASSERT_TRUE(other);
    // With the session in `mysql`, the bare `t` of the definition would be searched for there; the
    // dialog has to run its SQL in the view's own database.
    ASSERT_EQ(session.Databases->UseDatabase(*other).Error.Number, 0);
    TFormView dialog(TFormDialog::TMode::Create, database->Tables, nullptr);
    dialog.edName->setText(QStringLiteral("v"));
    dialog.edDefinition->SetText(QStringLiteral("select a from t"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.SQLText().toStdString();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(value("select table_schema from information_schema.views where table_name = 'v' "
                    "and table_schema = 'tessaly_ui_form_objects'"),
              "tessaly_ui_form_objects");
    // value() runs on the same session, so this shows the database the dialog left it in.
    EXPECT_EQ(value("select database()"), "mysql");
}

TEST_F(FormObjectsTest, DatabaseDialogOffersUtf8mb4FirstWithItsCollations)
{
    TFormEditDatabase dialog(session);
    ASSERT_GT(dialog.cbxCharset->count(), 2);
    // Entry 0 comes before the charsets; until one is chosen the collation list stays disabled.
    EXPECT_EQ(dialog.cbxCharset->itemText(1), QStringLiteral("utf8mb4"));
    EXPECT_FALSE(dialog.cbxCollation->isEnabled());
    dialog.cbxCharset->setCurrentIndex(1);
    EXPECT_TRUE(dialog.cbxCollation->isEnabled());
    EXPECT_TRUE(dialog.cbxCollation->currentText().endsWith(QStringLiteral("(default)")));
    // findText gives -1 for a missing entry. The collation must be there on MariaDB from 10.10.1
    // on; on another server it may be missing, and the test then ends before it creates a
    // database.
    const int uca = dialog.cbxCollation->findText(QStringLiteral("utf8mb4_uca1400_ai_ci"));
    if (session.IsMariaDB() && session.CompareVersion("10.10.1") >= 0) {
        ASSERT_GE(uca, 0);
    }
    if (uca < 0)
        return;
    dialog.cbxCollation->setCurrentIndex(uca);
    dialog.edDatabase->setText(QStringLiteral("tessaly_ui_form_objects_new"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(value("select default_collation_name from information_schema.schemata where "
                    "schema_name = 'tessaly_ui_form_objects_new'"),
              "utf8mb4_uca1400_ai_ci");
}

} // namespace
