/*
 * Tests the alter dialogs that replace a trigger or a foreign key by dropping it and creating it
 * anew, above all what is left when the create is refused. One suite talks to a scripted server
 * that keeps a single `exists` flag and refuses a chosen number of creates, so the exact
 * statements sent can be checked. The other uses the real test server and reads definitions back
 * from information_schema. Both fill the cache first, build the dialog from the cached object
 * through alterDialog(), press OK and look at the dialog's result, the messages and the surviving
 * object.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/foreign_keys.h"
#include "core/cache/triggers.h"
#include "core/db/my_query.h"
#include "tests/core/support/scripted_session.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"
#include "ui/schema/form_foreign_key.h"
#include "ui/schema/form_trigger.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An edit that drops the old object and then creates its replacement: the trigger `tr` or the
// foreign key `fk` of the table `c`.
enum class Kind { Trigger, ForeignKey };

// The alter dialog of the object `kind` names.
std::unique_ptr<TFormQueryDialog> alterDialog(Kind kind, TCacheTable& table)
{
    if (kind == Kind::Trigger) {
        return std::make_unique<TFormTrigger>(TFormDialog::TMode::Alter, table.Triggers,
                                              table.Triggers.Find("tr"));
    }
    return std::make_unique<TFormForeignKey>(TFormDialog::TMode::Alter, table.ForeignKeys,
                                             table.ForeignKeys.Find("fk"));
}

// ---- servers that drop first, on the scripted connection ----

// A server of `version` that holds the one object `kind` names; it refuses the next `refuse`
// statements that create it, a drop of the missing object and a create of the present one.
struct ScriptedCase {
    Kind kind;
    const char* version;
};
// The scripted server's state lives in the fixture: a test sets `refuse` before it presses OK and
// reads `exists` afterwards.
class DropCreateScriptedTest : public UiTest, public testing::WithParamInterface<ScriptedCase> {
protected:
    // Fills the cache by hand with what a load would have found: database `d`, tables `p` and `c`,
    // and the old object on `c`.
    void SetUp() override
    {
        startServices();
        const bool trigger = GetParam().kind == Kind::Trigger;
        server = std::make_unique<TScriptedSession>(GetParam().version);
        server->answer = [this, trigger](std::string_view sql) -> std::optional<TScriptedResult> {
            // Statements are told apart by their text alone. A drop of `d`.`tr` would also match
            // the create pattern of a trigger, so the drop is tested first below.
            const bool drop =
                sql.find(trigger ? "drop trigger" : "drop foreign key") != std::string_view::npos;
            const bool create = sql.find(trigger ? "trigger `d`.`tr`" : "add constraint `fk`") !=
                                std::string_view::npos;
            TScriptedResult result;
            if (drop) {
                if (!exists && sql.find(" if exists ") == std::string_view::npos)
                    result.error = MakeError(1360, "no such object");
                exists = false;
            } else if (create) {
                // A refusal is counted before presence is looked at and does not change `exists`.
                // With `refuse` = 2 and the object dropped, the replacement brings the count to 1
                // and the restore to 0; both fail and the object stays gone.
                if (refuse > 0) {
                    --refuse;
                    result.error = MakeError(1064, "refused");
                } else if (exists) {
                    result.error = MakeError(1359, "already there");
                } else {
                    exists = true;
                }
            }
            return result;
        };
        TCacheDatabase* database = server->session.Databases->Add("d");
        database->Tables.Add("p", TTableKind::BaseTable);
        table = database->Tables.Add("c", TTableKind::BaseTable);
        if (trigger) {
            TTrigger* old = table->Triggers.Add("tr");
            old->Statement = "set new.b = 1";
            old->Definer = "root@localhost";
        } else {
            TForeignKey* old = table->ForeignKeys.Add("fk");
            old->Columns = {"a"};
            old->RefDatabase = "d";
            old->RefTable = "p";
            old->RefColumns = {"x"};
        }
    }

    // Runs OK on the SQL page, as BuildSQL wrote it; returns the statements the server received.
    std::vector<std::string> ok(TFormQueryDialog& dialog)
    {
        server->statements.clear();
        // The button switches pages, so it is pressed only while the SQL page is hidden; on a
        // second try the page may be up already.
        if (!dialog.IsSQLPageShown())
            dialog.butSwitch->click();
        // EXPECT and not ASSERT: gtest's fatal macros return without a value and so cannot be used
        // in a function that returns one.
        EXPECT_TRUE(clickOk(dialog));
        return server->statements;
    }

    std::unique_ptr<TScriptedSession> server;
    TCacheTable* table = nullptr;
    bool exists = true;
    int refuse = 0;
};

// The create statements of the server's record, in order.
std::vector<std::string> creates(const std::vector<std::string>& statements, Kind kind)
{
    std::vector<std::string> found;
    for (const std::string& sql : statements) {
        // Without the second condition a trigger's drop could count as a create, since it may name
        // the trigger in the same way.
        if (sql.find(kind == Kind::Trigger ? "trigger `d`.`tr`" : "add constraint `fk`") !=
                std::string::npos &&
            sql.find("drop ") == std::string::npos)
            found.push_back(sql);
    }
    return found;
}

// The single refusal is spent on the replacement, so the server gets three statements: drop,
// refused create, accepted restore. The dialog is not accepted, and a second OK, with `refuse` at
// 0, replaces the object.
TEST_P(DropCreateScriptedTest, RefusedReplacementBringsTheOldObjectBackAndCanBeTriedAgain)
{
    const Kind kind = GetParam().kind;
    std::unique_ptr<TFormQueryDialog> dialog = alterDialog(kind, *table);
    dialog->show();
    refuse = 1;
    const std::vector<std::string> sent = ok(*dialog);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(sent.size(), 3u) << testing::PrintToString(sent);
    EXPECT_NE(sent[0].find("drop "), std::string::npos) << sent[0];
    // The restore is the old definition as the cache read it.
    EXPECT_NE(sent[2].find(kind == Kind::Trigger ? "set new.b = 1" : "references `d`.`p` (`x`)"),
              std::string::npos)
        << sent[2];
    EXPECT_TRUE(exists);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(GroupText("form_query_dialog", "strRestored")))
        << messages[0].text.toStdString();

    const std::vector<std::string> again = ok(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << testing::PrintToString(again);
    EXPECT_EQ(creates(again, kind).size(), 1u) << testing::PrintToString(again);
    EXPECT_TRUE(exists);
}

// Two refusals hit the replacement and the restore, so the old object is lost. The next OK must
// send the create alone.
TEST_P(DropCreateScriptedTest, LostOldObjectIsNotDroppedAgainOnTheNextTry)
{
    const Kind kind = GetParam().kind;
    std::unique_ptr<TFormQueryDialog> dialog = alterDialog(kind, *table);
    dialog->show();
    refuse = 2;
    ok(*dialog);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(exists);
    ASSERT_EQ(messages.size(), 1u);
    const QString lost = GroupText("form_query_dialog", "strLost");
    // Only the text before the first parenthesis is compared. Without one, indexOf gives -1 and
    // left(-1) returns the whole text.
    EXPECT_TRUE(messages[0].text.contains(lost.left(lost.indexOf(QLatin1Char('(')))))
        << messages[0].text.toStdString();

    const std::vector<std::string> again = ok(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << testing::PrintToString(again);
    // Equal lists mean that nothing but creates was sent. A plain drop would have failed with
    // 1360, as the object is gone.
    EXPECT_EQ(again, creates(again, kind));
    EXPECT_TRUE(exists);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropCreateScriptedTest,
                         testing::Values(ScriptedCase{Kind::Trigger, "8.0.36"},
                                         ScriptedCase{Kind::Trigger, "10.0.38-MariaDB"},
                                         ScriptedCase{Kind::ForeignKey, "5.5.62"},
                                         ScriptedCase{Kind::ForeignKey, "5.5.68-MariaDB"}));

// ---- the same script on the real server ----

constexpr const char* kDb = "tessaly_ui_drop_create";

// The SQL page holds the drop of the old object and the create of a replacement that the server
// refuses; the old object comes back with its definition, and a corrected create goes through.
class DropCreateServerTest : public UiTest, public testing::WithParamInterface<Kind> {
protected:
    // Makes the objects as admin, then loads the cache from the outside in: each Find needs the
    // list that the Load before it filled. A failed ASSERT in SetUp makes gtest skip the test
    // body.
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        // The order matters: `c` references `p`, and the trigger needs `c`. The rule `on delete
        // cascade` marks the old key, as the replacement key is built without it.
        for (const char* sql :
             {"create table tessaly_ui_drop_create.p (x int primary key) engine=InnoDB",
              "create table tessaly_ui_drop_create.c (a int, b int, constraint fk foreign key "
              "(a) references tessaly_ui_drop_create.p (x) on delete cascade) engine=InnoDB",
              "create trigger tessaly_ui_drop_create.tr before insert on "
              "tessaly_ui_drop_create.c for each row set new.b = 1"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        session.Databases->Load();
        TCacheDatabase* database = session.Databases->Find(kDb);
        ASSERT_TRUE(database);
        database->Tables.Load(false);
        table = database->Tables.Find("c");
        ASSERT_TRUE(table);
        database->LoadTriggers();
        table->LoadForeignKeys();
    }

    // The first column of the first row of `sql`.
    std::string value(const std::string& sql)
    {
        // No rows and a failed query both give an empty string; the failure is also reported by
        // the EXPECT.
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

    // The definition the server holds of the object.
    std::string definition()
    {
        if (GetParam() == Kind::Trigger) {
            return value("select action_statement from information_schema.triggers where "
                         "trigger_schema = 'tessaly_ui_drop_create' and trigger_name = 'tr'");
        }
        return value("select concat(referenced_table_name, ' ', delete_rule) from "
                     "information_schema.referential_constraints where constraint_schema = "
                     "'tessaly_ui_drop_create' and constraint_name = 'fk'");
    }

    // The create of the replacement: `good` or one the server refuses.
    std::string replacement(bool good)
    {
        // The two kinds are refused for different reasons: the trigger's body does not parse, the
        // key names a table that does not exist.
        if (GetParam() == Kind::Trigger) {
            return table->Triggers.CreateTriggerSQL(
                "tr", TTriggerTiming::Before, TTriggerEvent::Insert,
                good ? "set new.b = 2" : "set new.b = no such thing", true);
        }
        // No delete rule is set, so an accepted key reads `p RESTRICT` where the old one read `p
        // CASCADE`.
        TForeignKey key;
        key.Name = "fk";
        key.Columns = {"a"};
        key.RefTable = good ? "p" : "nowhere";
        key.RefColumns = {"x"};
        return table->ForeignKeys.CreateForeignKeySQL(key);
    }

    TCacheConnection session;
    TCacheTable* table = nullptr;
};

TEST_P(DropCreateServerTest, RefusedReplacementBringsTheOldObjectBack)
{
    const std::string before = definition();
    ASSERT_EQ(before, GetParam() == Kind::Trigger ? "set new.b = 1" : "p CASCADE");
    std::unique_ptr<TFormQueryDialog> dialog = alterDialog(GetParam(), *table);
    dialog->show();
    dialog->butSwitch->click();
    // The drop is taken from the dialog and joined to a create written here, so the editor holds a
    // script of two statements whose second one fails.
    const std::string drop = dialog->DropCreateEdit().Drop + ";\r\n\r\n";
    dialog->editor->SetText(QString::fromStdString(drop + replacement(false)));
    EXPECT_TRUE(clickOk(*dialog));
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(GroupText("form_query_dialog", "strRestored")))
        << messages[0].text.toStdString();
    EXPECT_EQ(definition(), before);

    // The same drop runs again, now against the restored object.
    dialog->editor->SetText(QString::fromStdString(drop + replacement(true)));
    EXPECT_TRUE(clickOk(*dialog));
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << messages.back().text.toStdString();
    EXPECT_EQ(definition(), GetParam() == Kind::Trigger ? "set new.b = 2" : "p RESTRICT");
}

INSTANTIATE_TEST_SUITE_P(Cases, DropCreateServerTest,
                         testing::Values(Kind::Trigger, Kind::ForeignKey));

} // namespace
