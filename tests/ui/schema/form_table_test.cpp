/*
 * Tests the dialog that creates and alters tables against a live server, both through the SQL it
 * builds and through what happens when that SQL runs. The fixture rebuilds a database with the
 * single table `old`, connects a caching session and loads the table list; a test then opens the
 * dialog on a cached table, or on none to create one. The first three tests only read the text
 * from BuildSQL and never press OK. The later ones press it and judge the outcome by the tree, the
 * recorded messages and queries to the server.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/db/my_connection.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/busy_strip.h"
#include "ui/common/translate.h"
#include "ui/schema/form_table.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_databases.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The SQL literals below spell this name out, so a new name has to be changed there too.
constexpr const char* kDb = "tessaly_ui_form_table";

class FormTableTest : public UiTest {
protected:
    void SetUp() override
    {
        // The order counts: the database and its table must exist on the server before the session
        // reads its lists, or Find would not see them.
        startServices();
        recreateTestDatabase(kDb);
        // These options differ from the defaults, so the alter test can tell a dialog that read
        // the table from one that shows defaults: latin1 falls back to latin1_swedish_ci, not to
        // latin1_german1_ci.
        adminExecute("create table tessaly_ui_form_table.old (id int) engine=InnoDB "
                     "default charset=latin1 collate=latin1_german1_ci pack_keys=1");
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use
        // `database` without checking it again.
        ASSERT_EQ(error.Number, 0) << error.Message;
        session.Databases->Load();
        database = session.Databases->Find(kDb);
        ASSERT_TRUE(database);
        database->Tables.Load(true);
    }

    TCacheConnection session;
    // Looked up in `session.Databases` and not owned by the fixture.
    TCacheDatabase* database = nullptr;
};

TEST_F(FormTableTest, OffersSupportedEnginesAndTheCollationsOfTheChosenCharset)
{
    // Create mode has no table to read from, hence the null.
    TFormTable dialog(TFormDialog::TMode::Create, *database, nullptr);
    EXPECT_EQ(dialog.cbxEngines->currentText(), QStringLiteral("InnoDB (default)"));
    // findText matches case by default, so both spellings of the merge engine are looked up; -1
    // means not listed.
    EXPECT_EQ(dialog.cbxEngines->findText(QStringLiteral("MRG_MyISAM")), -1);
    EXPECT_EQ(dialog.cbxEngines->findText(QStringLiteral("MRG_MYISAM")), -1);
    EXPECT_EQ(dialog.cbxCharsets->currentIndex(), 0);
    EXPECT_FALSE(dialog.cbxCollations->isEnabled());
    EXPECT_FALSE(dialog.butOk->isEnabled());

    dialog.edName->setText(QStringLiteral("fresh"));
    EXPECT_TRUE(dialog.butOk->isEnabled());
    // Setting the index from code emits currentIndexChanged but not activated, so the collation
    // list must follow a change signal for the next checks to hold.
    dialog.cbxCharsets->setCurrentIndex(dialog.cbxCharsets->findText(QStringLiteral("latin1")));
    EXPECT_TRUE(dialog.cbxCollations->isEnabled());
    EXPECT_EQ(dialog.cbxCollations->currentText(), QStringLiteral("latin1_swedish_ci (default)"));
    QStringList names;
    // Cuts each entry at its first blank, so "latin1_swedish_ci (default)" becomes
    // "latin1_swedish_ci" and the suffix plays no part in the order.
    for (int i = 0; i < dialog.cbxCollations->count(); ++i)
        names << dialog.cbxCollations->itemText(i).section(QLatin1Char(' '), 0, 0);
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    // `names` was filled row by row, so a position in it is also the row in the combo box.
    dialog.cbxCollations->setCurrentIndex(names.indexOf(QStringLiteral("latin1_bin")));
    const QString sql = dialog.BuildSQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("latin1_bin"), Qt::CaseInsensitive))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("InnoDB"), Qt::CaseInsensitive)) << sql.toStdString();
}

TEST_F(FormTableTest, AlterShowsTheTableAndWritesOnlyWhatChanged)
{
    TCacheTable* table = database->Tables.Find("old");
    ASSERT_TRUE(table);
    TFormTable dialog(TFormDialog::TMode::Alter, *database, table);
    EXPECT_EQ(dialog.edName->text(), QStringLiteral("old"));
    EXPECT_EQ(dialog.cbxCharsets->currentText(), QStringLiteral("latin1"));
    EXPECT_TRUE(
        dialog.cbxCollations->currentText().startsWith(QStringLiteral("latin1_german1_ci")));
    // pack_keys=1 from SetUp shows as a ticked box with the first entry of the value list.
    EXPECT_TRUE(dialog.chkPackKeys->isChecked());
    EXPECT_EQ(dialog.cbxPackkeys->currentIndex(), 0);
    // Built before any entry is touched: an option that turned up here would be rewritten by an
    // alter that never asked for it.
    const QString unchanged = dialog.BuildSQL();
    EXPECT_FALSE(unchanged.contains(QStringLiteral("engine"), Qt::CaseInsensitive))
        << unchanged.toStdString();
    EXPECT_FALSE(unchanged.contains(QStringLiteral("pack_keys"), Qt::CaseInsensitive))
        << unchanged.toStdString();

    dialog.edName->setText(QStringLiteral("renamed"));
    const QString renamed = dialog.BuildSQL();
    const qsizetype rename = renamed.indexOf(QStringLiteral("rename"), 0, Qt::CaseInsensitive);
    const qsizetype alter = renamed.indexOf(QStringLiteral("alter table"), 0, Qt::CaseInsensitive);
    EXPECT_GE(rename, 0) << renamed.toStdString();
    // This also proves that an alter is present. Without one, `alter` is -1 and no valid position
    // of the rename is below it.
    EXPECT_LT(rename, alter) << renamed.toStdString();
}

// An alter that changes nothing else never changes the engine or the row format: the server's
// engine names match without case, an engine the list lacks stays shown, and a row format the
// list does not name (Aria's Page) is kept.
TEST_F(FormTableTest, AlterKeepsEveryEngineAndRowFormat)
{
    // The CSV engine refuses nullable columns, hence `not null`; an empty union lets the merge
    // table exist without tables beneath it.
    const struct {
        const char* name;
        const char* definition;
    } cases[] = {
        {"mem", "(id int) engine=MEMORY"},
        {"aria", "(id int) engine=Aria"},
        {"aria_fixed", "(id int) engine=Aria row_format=fixed"},
        {"merged", "(id int) engine=MRG_MyISAM union=()"},
        {"csvt", "(id int not null) engine=CSV"},
        {"myisam", "(id int) engine=MyISAM"},
    };
    for (const auto& c : cases)
        adminExecute(std::string("create table tessaly_ui_form_table.") + c.name + " " +
                     c.definition);
    // SetUp loaded the list before these tables were created, so it is emptied and read again.
    database->Tables.Reset();
    database->Tables.Load(true);
    for (const auto& c : cases) {
        TCacheTable* table = database->Tables.Find(c.name);
        ASSERT_TRUE(table) << c.name;
        TFormTable dialog(TFormDialog::TMode::Alter, *database, table);
        // One real change makes the dialog write an alter. The check for "comment" below then
        // shows that the engine and row format were left out of a statement, not that there was no
        // statement at all.
        dialog.edComment->setText(QStringLiteral("note"));
        const QString sql = dialog.BuildSQL();
        // A plain substring search over the whole SQL, so no table name or comment in the cases
        // may contain "engine" or "row_format".
        EXPECT_FALSE(sql.contains(QStringLiteral("engine"), Qt::CaseInsensitive))
            << c.name << ": " << sql.toStdString();
        EXPECT_FALSE(sql.contains(QStringLiteral("row_format"), Qt::CaseInsensitive))
            << c.name << ": " << sql.toStdString();
        EXPECT_TRUE(sql.contains(QStringLiteral("comment"), Qt::CaseInsensitive))
            << c.name << ": " << sql.toStdString();
        // No case uses either of these engines, so neither may be listed in any of the dialogs.
        EXPECT_EQ(dialog.cbxEngines->findText(QStringLiteral("PERFORMANCE_SCHEMA")), -1);
        EXPECT_EQ(dialog.cbxEngines->findText(QStringLiteral("SEQUENCE")), -1);
    }
}

// Follows the whole path: the action opens the dialog, OK creates the table, and the reloaded list
// puts the focus on it.
TEST_F(FormTableTest, CreateFromTheTablesTabFocusesTheNewTable)
{
    TFrameDatabases view(session);
    ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
    ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
    TFrameDatabaseTables* tables = view.frameDatabase->frameTables;
    // Takes the place of the step that shows the dialog; the frame acts on the returned result.
    // The cast holds because the create action of this tab opens a TFormTable.
    tables->RunDialog = [](QDialog& shown) {
        auto& dialog = static_cast<TFormTable&>(shown);
        dialog.show();
        dialog.edName->setText(QStringLiteral("brand_new"));
        EXPECT_TRUE(clickOk(dialog));
        return dialog.result();
    };
    ASSERT_TRUE(tables->actCreate->isEnabled());
    tables->actCreate->trigger();
    ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
    // gtest evaluates the streamed text only on failure, so messages[0] is not read while the list
    // is empty.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    // `old` from SetUp plus `brand_new`.
    EXPECT_EQ(tables->tree->topLevelItemCount(), 2);
    EXPECT_EQ(tables->FocusedName(), QStringLiteral("brand_new"));
}

// Another connection holds a transaction on the table: OK returns control at once, the busy
// strip names the lock wait and the connection that holds it, Stop ends the wait, and the dialog
// stays open with its entries while the table keeps its comment.
TEST_F(FormTableTest, ALockWaitingAlterCanBeStoppedFromTheDialog)
{
    TMyConnection holder;
    ASSERT_EQ(holder.open(testServerParams()).Number, 0);
    // The server names the holder of a metadata lock through this plugin.
    const bool installed = holder.execute("install soname 'metadata_lock_info'").Number == 0;
    ASSERT_EQ(holder.execute("start transaction").Number, 0);
    // Reading the table inside the open transaction takes a shared metadata lock that lasts until
    // the transaction ends. The alter needs an exclusive one and so has to wait.
    ASSERT_EQ(holder.execute("select * from tessaly_ui_form_table.old").Number, 0);

    TCacheTable* table = database->Tables.Find("old");
    ASSERT_TRUE(table);
    TFormTable dialog(TFormDialog::TMode::Alter, *database, table);
    dialog.show();
    dialog.edComment->setText(QStringLiteral("changed"));
    dialog.butOk->click();
    // Checked right after the click with no wait between, which shows that the click did not block
    // until the statement ended.
    EXPECT_TRUE(dialog.IsRunning());
    EXPECT_TRUE(dialog.Busy->isVisible());
    EXPECT_FALSE(dialog.butOk->isEnabled());
    const QString holderId = QString::number(holder.threadId());
    // The holder's id appears only once the strip has found out who blocks the alter, so the text
    // is polled.
    EXPECT_TRUE(waitUntil([&] { return dialog.Busy->WaitText().contains(holderId); }, 15000))
        << dialog.Busy->WaitText().toStdString();
    dialog.Busy->butStop->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.IsRunning(); }));

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.edComment->text(), QStringLiteral("changed"));
    EXPECT_TRUE(dialog.butOk->isEnabled());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, GroupText("form_query_dialog", "strStopped"));
    // Ends the transaction and releases the metadata lock, which would otherwise block any later
    // alter or drop of `old`.
    holder.execute("rollback");
    TQueryResult comment;
    session.OpenQuery("select table_comment from information_schema.tables where table_schema = "
                      "'tessaly_ui_form_table' and table_name = 'old'",
                      comment);
    ASSERT_TRUE(comment.DataSet && comment.DataSet->recordCount() == 1);
    EXPECT_EQ(std::string(comment.DataSet->value(0)), "");
    // Removes the plugin only if this test installed it; where the install failed, for instance
    // because the plugin was already there, the server is left as it was.
    if (installed)
        holder.execute("uninstall soname 'metadata_lock_info'");
}

// A rename plus an alter the server refuses: the table is renamed back, the message says the old
// table stands, and the same dialog then succeeds once the entry is corrected.
TEST_F(FormTableTest, ARefusedAlterAfterARenameLeavesTheTableAsItWas)
{
    TCacheTable* table = database->Tables.Find("old");
    ASSERT_TRUE(table);
    TFormTable dialog(TFormDialog::TMode::Alter, *database, table);
    dialog.show();
    dialog.edName->setText(QStringLiteral("renamed"));
    // Longer than any server keeps: the alter fails after the rename has run.
    dialog.edComment->setText(QString(3000, QLatin1Char('c')));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(GroupText("form_query_dialog", "strRestored")))
        << messages[0].text.toStdString();
    // Asks the server, not the cache, for the table names in order. If both names existed the
    // result would be "old,renamed"; "?" stands for a query without its one row.
    auto tables = [&] {
        TQueryResult result;
        session.OpenQuery("select group_concat(table_name order by table_name) from "
                          "information_schema.tables where table_schema = 'tessaly_ui_form_table'",
                          result);
        return result.DataSet && result.DataSet->recordCount() == 1
                   ? std::string(result.DataSet->value(0))
                   : std::string("?");
    };
    EXPECT_EQ(tables(), "old");

    // Only the comment is corrected. The name field still says `renamed`, so this OK has to rename
    // `old` once more before it alters the table.
    dialog.edComment->setText(QStringLiteral("short"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << messages.back().text.toStdString();
    EXPECT_EQ(tables(), "renamed");
}

} // namespace
