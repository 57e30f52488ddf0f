#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/routines.h"
#include "core/cache/triggers.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/schema/form_edit_database.h"
#include "ui/schema/form_index.h"
#include "ui/schema/form_routine.h"
#include "ui/schema/form_trigger.h"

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
        adminExecute("drop database if exists tessaly_ui_form_objects_new");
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
    dialog.editor->SetText(
        dialog.SQLText().replace(QStringLiteral("select 1"), QStringLiteral("select 2")));
    dialog.butOk->click();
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
    routineDialog.butOk->click();
    EXPECT_NE(routineDialog.result(), QDialog::Accepted);
    EXPECT_EQ(value("select routine_definition from information_schema.routines where "
                    "routine_schema = 'tessaly_ui_form_objects' and routine_name = 'p'"),
              "select 1");

    database->LoadTriggers();
    TTrigger* trigger = table->Triggers.Find("tr");
    ASSERT_TRUE(trigger);
    TFormTrigger triggerDialog(TFormDialog::TMode::Alter, table->Triggers, trigger);
    triggerDialog.edBody->SetText(QStringLiteral("set new.c = no such thing"));
    triggerDialog.butOk->click();
    EXPECT_NE(triggerDialog.result(), QDialog::Accepted);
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
    ASSERT_GE(dialog.dbg->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.dbg->topLevelItem(0)->text(TFormIndex::kColField), QStringLiteral("b"));
    EXPECT_EQ(dialog.dbg->topLevelItem(0)->text(TFormIndex::kColLength), QStringLiteral("5"));
    EXPECT_EQ(dialog.dbg->topLevelItem(1)->text(TFormIndex::kColField), QStringLiteral("a"));
    EXPECT_EQ(dialog.dbg->topLevelItem(2)->text(TFormIndex::kColField), QStringLiteral("c"));
    EXPECT_FALSE(dialog.butUp->isEnabled());

    // Untouched, the index comes back as it was; then c moves to the front.
    EXPECT_TRUE(dialog.BuildSQL().contains(QStringLiteral("(`b`(5), `a`)")))
        << dialog.BuildSQL().toStdString();
    dialog.dbg->topLevelItem(2)->setCheckState(TFormIndex::kColCheck, Qt::Checked);
    dialog.dbg->setCurrentItem(dialog.dbg->topLevelItem(2));
    dialog.butUp->click();
    dialog.butUp->click();
    EXPECT_FALSE(dialog.butUp->isEnabled());
    dialog.butOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.BuildSQL().toStdString();
    EXPECT_EQ(value("select group_concat(concat(column_name, ifnull(sub_part, '')) order by "
                    "seq_in_index) from information_schema.statistics where table_schema = "
                    "'tessaly_ui_form_objects' and index_name = 'ix'"),
              "c,b5,a");
}

TEST_F(FormObjectsTest, DatabaseDialogOffersUtf8mb4FirstWithItsCollations)
{
    TFormEditDatabase dialog(session);
    ASSERT_GT(dialog.cbxCharset->count(), 2);
    EXPECT_EQ(dialog.cbxCharset->itemText(1), QStringLiteral("utf8mb4"));
    EXPECT_FALSE(dialog.cbxCollation->isEnabled());
    dialog.cbxCharset->setCurrentIndex(1);
    EXPECT_TRUE(dialog.cbxCollation->isEnabled());
    EXPECT_TRUE(dialog.cbxCollation->currentText().endsWith(QStringLiteral("(default)")));
    const int uca = dialog.cbxCollation->findText(QStringLiteral("utf8mb4_uca1400_ai_ci"));
    if (session.IsMariaDB() && session.CompareVersion("10.10.1") >= 0) {
        ASSERT_GE(uca, 0);
    }
    if (uca < 0)
        return;
    dialog.cbxCollation->setCurrentIndex(uca);
    dialog.edDatabase->setText(QStringLiteral("tessaly_ui_form_objects_new"));
    dialog.butOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(value("select default_collation_name from information_schema.schemata where "
                    "schema_name = 'tessaly_ui_form_objects_new'"),
              "utf8mb4_uca1400_ai_ci");
}

} // namespace
