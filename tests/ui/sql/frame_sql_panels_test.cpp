/*
 * Checks the side panels of the SQL view (object tree, users, variables, functions) against a live
 * test server, and the object tree's groups once more against a scripted session that reports
 * chosen server versions. The main fixture builds the test database once per suite and opens a new
 * session for each test. The object tree reads in the background, so a test refreshes or expands,
 * waits until IsLoading is false and then looks at the items. Text leaves a panel through the
 * pasteText signal or as drag data, and the last test follows it into the editor of the whole
 * view.
 */
#include "core/cache/cache_connection.h"
#include "core/shell/session_file.h"
#include "tests/core/support/scripted_session.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/schema/object_dialogs.h"
#include "ui/sql/frame_sql.h"
#include "ui/sql/frame_sql_functions.h"
#include "ui/sql/frame_sql_objects.h"
#include "ui/sql/frame_sql_sheet.h"
#include "ui/sql/frame_sql_users.h"
#include "ui/sql/frame_sql_variables.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <filesystem>

namespace {

// The fixture's SQL and the expected paste texts spell this name out in their literals, so a new
// name has to be changed there too.
constexpr const char* kDatabase = "sqlpanels_test";

// Gives the first-column texts of the direct children in tree order, hidden ones included. A null
// item gives an empty list, so a missing group shows up as a failed comparison instead of a crash.
QStringList childNames(const QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; item && i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

// The database is shared by the tests of a suite, so a test that adds objects to it must remove
// them again. The session is new for each test.
class FrameSQLPanelsTest : public UiTest {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest runs this once for each suite built on the fixture, the parameterised paste
        // suite included, so the database is made anew rather than expected to be absent.
        recreateTestDatabase(kDatabase);
        // The order matters: `parent` must exist before the foreign key of `t1` refers to it, and
        // each table before its trigger. The names with a space and the procedure called `select`
        // are there to force quoting.
        for (const char* sql : {
                 "create table `sqlpanels_test`.`parent` (id int primary key) engine=InnoDB",
                 "create table `sqlpanels_test`.`t1` (id int primary key, name varchar(20), "
                 "parent_id int, key k_name (name), constraint fk_parent foreign key "
                 "(parent_id) references `sqlpanels_test`.`parent` (id)) engine=InnoDB",
                 "create table `sqlpanels_test`.`my table` (`a b` int) engine=InnoDB",
                 "create view `sqlpanels_test`.`v1` as select 1 as one",
                 "create procedure `sqlpanels_test`.`p`() begin end",
                 "create procedure `sqlpanels_test`.`select`() begin end",
                 "create function `sqlpanels_test`.`f`() returns int return 1",
                 "create trigger `sqlpanels_test`.`trg` before insert on "
                 "`sqlpanels_test`.`t1` for each row set new.name = new.name",
                 "create trigger `sqlpanels_test`.`trg 2` before insert on "
                 "`sqlpanels_test`.`my table` for each row set new.`a b` = new.`a b`",
             })
            adminExecute(sql);
    }

    void SetUp() override
    {
        startServices();
        TConnectParams params = testServerParams();
        TMySQLError error;
        session.Connect(params, false, "", error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // session that did not connect.
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // A panel with the test database expanded and read.
    std::unique_ptr<TFrameSQLObjects> expandedObjects()
    {
        auto panel = std::make_unique<TFrameSQLObjects>(session, nullptr);
        panel->RefreshPanel();
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns something. The null check below takes the place of the early exit.
        EXPECT_TRUE(waitUntil([&] { return !panel->IsLoading(); }));
        QTreeWidgetItem* database = panel->DatabaseItem(kDatabase);
        EXPECT_TRUE(database);
        if (database) {
            // Expanding starts a second read, this time of the database's objects, so it needs a
            // wait of its own after the one for the database list.
            database->setExpanded(true);
            EXPECT_TRUE(waitUntil([&] { return !panel->IsLoading(); }));
        }
        return panel;
    }

    // Expands the table `name` of the test database and waits for its lists.
    static QTreeWidgetItem* expandTable(TFrameSQLObjects& panel, const QString& name)
    {
        QTreeWidgetItem* tables =
            TFrameSQLObjects::GroupItem(panel.DatabaseItem(kDatabase), TObjectNode::Tables);
        QTreeWidgetItem* table = TFrameSQLObjects::ChildItem(tables, name);
        EXPECT_TRUE(table) << name.toStdString();
        if (table) {
            // The lists of a table are read when it is expanded, not together with the database. A
            // caller that looks at fields or triggers must therefore come through here first.
            table->setExpanded(true);
            EXPECT_TRUE(waitUntil([&] { return !panel.IsLoading(); }));
        }
        return table;
    }

    // Panels are locals of the test bodies, so they are destroyed before this session, which they
    // were built on.
    TCacheConnection session;
};

TEST_F(FrameSQLPanelsTest, ExpandingADatabaseListsItsGroupsAndObjects)
{
    auto panel = expandedObjects();
    QTreeWidgetItem* database = panel->DatabaseItem(kDatabase);
    ASSERT_TRUE(database);
    EXPECT_EQ(childNames(database), (QStringList{"Tables", "Views", "Procedures", "Functions"}));
    // Sorted without regard to case.
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(database, TObjectNode::Tables)),
              (QStringList{"my table", "parent", "t1"}));
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(database, TObjectNode::Views)),
              (QStringList{"v1"}));
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(database, TObjectNode::Procedures)),
              (QStringList{"p", "select"}));
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(database, TObjectNode::Functions)),
              (QStringList{"f"}));

    // The filter narrows the objects by name and keeps their database.
    panel->edFilter->setText("T1");
    // The filter text "T1" finds `t1` regardless of case. `parent` does not contain it, and
    // neither `p` nor `select` does, so the whole Procedures group goes as well. Items are hidden,
    // not removed, which is why the pointers taken earlier can still be used.
    QTreeWidgetItem* tables = TFrameSQLObjects::GroupItem(database, TObjectNode::Tables);
    EXPECT_FALSE(database->isHidden());
    EXPECT_FALSE(TFrameSQLObjects::ChildItem(tables, "t1")->isHidden());
    EXPECT_TRUE(TFrameSQLObjects::ChildItem(tables, "parent")->isHidden());
    EXPECT_TRUE(TFrameSQLObjects::GroupItem(database, TObjectNode::Procedures)->isHidden());
    panel->edFilter->clear();
    EXPECT_FALSE(TFrameSQLObjects::ChildItem(tables, "parent")->isHidden());
}

TEST_F(FrameSQLPanelsTest, ExpandingATableListsFieldsIndexesForeignKeysAndTriggers)
{
    auto panel = expandedObjects();
    QTreeWidgetItem* table = expandTable(*panel, "t1");
    ASSERT_TRUE(table);
    EXPECT_EQ(childNames(table), (QStringList{"Fields", "Indexes", "Foreign keys", "Triggers"}));
    // Server order.
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::Fields)),
              (QStringList{"id", "name", "parent_id"}));
    // Only the two indexes declared in the SQL are asked for, by name. InnoDB adds one of its own
    // for the foreign key column `parent_id`, so comparing the full list would tie the test to
    // that name.
    const QStringList indexes =
        childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::Indexes));
    EXPECT_TRUE(indexes.contains("PRIMARY") && indexes.contains("k_name"))
        << indexes.join(',').toStdString();
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::ForeignKeys)),
              (QStringList{"fk_parent"}));
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::Triggers)),
              (QStringList{"trg"}));

    // A refresh reads everything again and keeps what the user opened.
    panel->actRefresh->trigger();
    ASSERT_TRUE(waitUntil([&] { return !panel->IsLoading(); }));
    // The items are looked up again after the refresh, because pointers taken before it may belong
    // to a tree that has since been rebuilt.
    QTreeWidgetItem* database = panel->DatabaseItem(kDatabase);
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->isExpanded());
    table = TFrameSQLObjects::ChildItem(TFrameSQLObjects::GroupItem(database, TObjectNode::Tables),
                                        "t1");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isExpanded());
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::Fields)),
              (QStringList{"id", "name", "parent_id"}));
}

// One node of the object tree and the text it must give when pasted or dragged. `name` is both the
// label to look for and the text printed for the case.
struct TPasteCase {
    TObjectNode group;
    const char* table; // the table whose group holds the node; empty: the database's group
    const char* name;
    const char* text;
};

// GoogleTest finds this overload by argument type. Without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const TPasteCase& param, std::ostream* out)
{
    *out << param.name;
}

class FrameSQLObjectsPasteTest : public FrameSQLPanelsTest,
                                 public testing::WithParamInterface<TPasteCase> {};

// Sends the same node down both ways out of the panel, the paste command with its signal and the
// drag data of the tree, and expects the same text from each.
TEST_P(FrameSQLObjectsPasteTest, PastesAndDragsATextThatRuns)
{
    const TPasteCase& param = GetParam();
    auto panel = expandedObjects();
    QTreeWidgetItem* owner = panel->DatabaseItem(kDatabase);
    // An empty string means the group hangs directly under the database. For `trg` the owner
    // becomes the item of `t1`, which has to be expanded before its Triggers group has any
    // children.
    if (*param.table)
        owner = expandTable(*panel, param.table);
    QTreeWidgetItem* item =
        TFrameSQLObjects::ChildItem(TFrameSQLObjects::GroupItem(owner, param.group), param.name);
    ASSERT_TRUE(item);
    // The spy must be connected before the command is triggered, since it records only signals
    // sent after its creation.
    QSignalSpy pasted(panel.get(), &TFrameSQLPanel::pasteText);
    panel->tree->setCurrentItem(item);
    ASSERT_TRUE(panel->actPaste->isEnabled());
    panel->actPaste->trigger();
    ASSERT_EQ(pasted.count(), 1);
    EXPECT_EQ(pasted.at(0).at(0).toString().toStdString(), param.text);
    // The caller owns the object that mimeData returns, so it goes into a unique_ptr.
    std::unique_ptr<QMimeData> dragged(panel->tree->mimeData({item}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text().toStdString(), param.text);
    // The text runs where it names something.
    if (param.group == TObjectNode::Procedures) {
        // Only the procedure texts are complete statements; the others are names or parts of an
        // expression. The procedures have empty bodies, so calling them changes nothing for later
        // cases.
        EXPECT_EQ(session.Execute(param.text).Error.Number, 0u);
    }
}

// The cases pin when a name is quoted and what is put around it. Plain names such as `v1` stay
// bare, while a reserved word or a space brings backquotes. Procedures get "call" and the database
// in front, functions get "()", and triggers get their table, each part quoted on its own: `trg 2`
// on `my table` becomes two quoted names joined by a dot.
INSTANTIATE_TEST_SUITE_P(
    NodeKinds, FrameSQLObjectsPasteTest,
    testing::Values(TPasteCase{TObjectNode::Procedures, "", "p", "call sqlpanels_test.p()"},
                    TPasteCase{TObjectNode::Procedures, "", "select",
                               "call sqlpanels_test.`select`()"},
                    TPasteCase{TObjectNode::Functions, "", "f", "f()"},
                    TPasteCase{TObjectNode::Tables, "", "my table", "`my table`"},
                    TPasteCase{TObjectNode::Views, "", "v1", "v1"},
                    TPasteCase{TObjectNode::Triggers, "t1", "trg", "t1.trg"},
                    TPasteCase{TObjectNode::Triggers, "my table", "trg 2", "`my table`.`trg 2`"},
                    TPasteCase{TObjectNode::Fields, "my table", "a b", "`a b`"},
                    TPasteCase{TObjectNode::ForeignKeys, "t1", "fk_parent", "fk_parent"}));

TEST_F(FrameSQLPanelsTest, GroupsPasteNothing)
{
    auto panel = expandedObjects();
    QTreeWidgetItem* group =
        TFrameSQLObjects::GroupItem(panel->DatabaseItem(kDatabase), TObjectNode::Tables);
    panel->tree->setCurrentItem(group);
    EXPECT_FALSE(panel->actPaste->isEnabled());
    EXPECT_FALSE(panel->actDropTable->isEnabled());
    // With null drag data Qt's item views start no drag, so a group cannot be dragged into the
    // editor.
    EXPECT_EQ(panel->tree->mimeData({group}), nullptr);
    panel->tree->setCurrentItem(TFrameSQLObjects::ChildItem(group, "t1"));
    EXPECT_TRUE(panel->actDropTable->isEnabled());
}

TEST_F(FrameSQLPanelsTest, CreateAndAlterAskTheObjectDialogsWhenGiven)
{
    auto panel = expandedObjects();
    // Without dialogs the commands are absent.
    EXPECT_EQ(panel->CreateAction(TObjectNode::Table), nullptr);
    EXPECT_EQ(panel->findChild<QAction*>("actCreateTable"), nullptr);

    std::vector<TObjectDialogRequest> asked;
    // The callback stands in for the real dialogs. It records the request and returns false, so
    // nothing opens and the test can read what the panel asked for.
    panel->SetObjectDialogs([&](const TObjectDialogRequest& request, QWidget*) {
        asked.push_back(request);
        return false;
    });
    QTreeWidgetItem* database = panel->DatabaseItem(kDatabase);
    QTreeWidgetItem* tables = TFrameSQLObjects::GroupItem(database, TObjectNode::Tables);
    // With the Tables group current there is a place to create a table but no table to alter, so
    // just one of the two commands is enabled.
    panel->tree->setCurrentItem(tables);
    QAction* createTable = panel->findChild<QAction*>("actCreateTable");
    QAction* alterTable = panel->findChild<QAction*>("actAlterTable");
    ASSERT_TRUE(createTable && alterTable);
    EXPECT_TRUE(panel->popTable->actions().contains(createTable));
    EXPECT_TRUE(createTable->isEnabled());
    EXPECT_FALSE(alterTable->isEnabled());
    panel->tree->setCurrentItem(TFrameSQLObjects::ChildItem(tables, "t1"));
    ASSERT_TRUE(alterTable->isEnabled());
    alterTable->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, TObjectDialogKind::Table);
    EXPECT_TRUE(asked[0].alter);
    EXPECT_EQ(asked[0].database, kDatabase);
    EXPECT_EQ(asked[0].name, "t1");

    // The parts of a table are made on the table of the group.
    QTreeWidgetItem* table = expandTable(*panel, "t1");
    // The current item is a group, not a trigger, so the request has to take its table from the
    // group's parent. Alter stays disabled because no trigger is chosen.
    panel->tree->setCurrentItem(TFrameSQLObjects::GroupItem(table, TObjectNode::Triggers));
    QAction* createTrigger = panel->CreateAction(TObjectNode::Trigger);
    ASSERT_TRUE(createTrigger && createTrigger->isEnabled());
    EXPECT_FALSE(panel->AlterAction(TObjectNode::Trigger)->isEnabled());
    createTrigger->trigger();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, TObjectDialogKind::Trigger);
    EXPECT_FALSE(asked[1].alter);
    EXPECT_EQ(asked[1].table, "t1");

    // A dialog of an object that is not there opens nothing.
    EXPECT_FALSE(RunObjectDialog(
        session, {TObjectDialogKind::Field, true, kDatabase, "t1", "no_such_field"}, nullptr));
}

// Answers the question first with No and then with Yes, and checks that the drop reloads the tree
// without closing the table that was open.
TEST_F(FrameSQLPanelsTest, DropAsksThenDropsAndKeepsTheTreeOpen)
{
    // Lets the test start from the same state even if an earlier run of it ended before its last
    // line. The server drops a table's triggers together with the table.
    adminExecute("drop table if exists `sqlpanels_test`.`dropme`");
    adminExecute("create table `sqlpanels_test`.`dropme` (id int) engine=InnoDB");
    adminExecute("create trigger `sqlpanels_test`.`dropme_trg` before insert on "
                 "`sqlpanels_test`.`dropme` for each row set new.id = new.id");
    auto panel = expandedObjects();
    QTreeWidgetItem* table = expandTable(*panel, "dropme");
    ASSERT_TRUE(table);
    QTreeWidgetItem* triggers = TFrameSQLObjects::GroupItem(table, TObjectNode::Triggers);
    panel->tree->setCurrentItem(TFrameSQLObjects::ChildItem(triggers, "dropme_trg"));
    ASSERT_TRUE(panel->actDropTrigger->isEnabled());

    // `answer` is the reply that the fixture gives to the next message box, so it has to be set
    // before the command is triggered.
    answer = QMessageBox::No;
    panel->actDropTrigger->trigger();
    ASSERT_EQ(messages.size(), 1u);
    // After No the old `triggers` pointer is still good, as nothing was reloaded. After Yes the
    // items are fetched again from the panel.
    EXPECT_EQ(childNames(triggers), (QStringList{"dropme_trg"}));

    answer = QMessageBox::Yes;
    panel->actDropTrigger->trigger();
    ASSERT_TRUE(waitUntil([&] { return !panel->IsLoading(); }));
    table = TFrameSQLObjects::ChildItem(
        TFrameSQLObjects::GroupItem(panel->DatabaseItem(kDatabase), TObjectNode::Tables), "dropme");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isExpanded());
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::Triggers)), QStringList{});
    EXPECT_EQ(childNames(TFrameSQLObjects::GroupItem(table, TObjectNode::Fields)),
              (QStringList{"id"}));
    // The listing test expects exactly three tables in this shared database, so a table left
    // behind here would make it fail.
    adminExecute("drop table `sqlpanels_test`.`dropme`");
}

// A server version and the groups the tree must offer under a database and under a table for it.
struct TVersionCase {
    const char* version;
    QStringList databaseGroups;
    QStringList tableGroups;
};

void PrintTo(const TVersionCase& param, std::ostream* out)
{
    *out << param.version;
}

// Derives from UiTest directly, since the scripted session takes the place of a real server and
// the test database is not needed.
class FrameSQLObjectsVersionTest : public UiTest,
                                   public testing::WithParamInterface<TVersionCase> {};

TEST_P(FrameSQLObjectsVersionTest, GroupsFollowTheServerVersion)
{
    startServices();
    TScriptedSession scripted(GetParam().version);
    // Answers just the two listings the tree needs to reach one table: a database `shop` holding
    // `t`. Returning nullopt leaves any other statement without an answer from this script.
    scripted.answer = [](std::string_view sql) -> std::optional<TScriptedResult> {
        if (sql.starts_with("show databases") || sql.starts_with("show schemas"))
            return scriptedRows({"Database"}, {{"shop"}});
        if (sql.starts_with("show table status"))
            return scriptedRows({"Name", "Engine", "Comment"}, {{"t", "MyISAM", ""}});
        return std::nullopt;
    };
    TFrameSQLObjects panel(scripted.session, nullptr);
    panel.RefreshPanel();
    ASSERT_TRUE(waitUntil([&] { return !panel.IsLoading(); }));
    QTreeWidgetItem* database = panel.DatabaseItem("shop");
    ASSERT_TRUE(database);
    // The groups under a database are there before it is expanded, so they follow from the version
    // alone and not from what the database holds.
    EXPECT_EQ(childNames(database), GetParam().databaseGroups);
    database->setExpanded(true);
    ASSERT_TRUE(waitUntil([&] { return !panel.IsLoading(); }));
    QTreeWidgetItem* table = TFrameSQLObjects::ChildItem(
        TFrameSQLObjects::GroupItem(database, TObjectNode::Tables), "t");
    ASSERT_TRUE(table);
    EXPECT_EQ(childNames(table), GetParam().tableGroups);
}

// The versions stand on either side of two changes: 4.1.22 has tables only, 5.0.2 adds views and
// routines, and 5.0.10 adds the Triggers group to tables.
INSTANTIATE_TEST_SUITE_P(
    Versions, FrameSQLObjectsVersionTest,
    testing::Values(TVersionCase{"4.1.22", {"Tables"}, {"Fields", "Indexes", "Foreign keys"}},
                    TVersionCase{"5.0.2",
                                 {"Tables", "Views", "Procedures", "Functions"},
                                 {"Fields", "Indexes", "Foreign keys"}},
                    TVersionCase{"5.0.10",
                                 {"Tables", "Views", "Procedures", "Functions"},
                                 {"Fields", "Indexes", "Foreign keys", "Triggers"}}));

TEST_F(FrameSQLPanelsTest, UsersPanelQuotesTheAccount)
{
    // Accounts belong to the server, not to the test database, so recreating the database does not
    // remove leftovers of an earlier run.
    adminExecute("drop user if exists 'o''neil'@'localhost', 'bob'@'%'");
    adminExecute("create user 'o''neil'@'localhost', 'bob'@'%'");
    TFrameSQLUsers panel(session, nullptr);
    panel.RefreshPanel();
    QTreeWidgetItem* oneil = nullptr;
    QTreeWidgetItem* bob = nullptr;
    for (int i = 0; i < panel.tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = panel.tree->topLevelItem(i);
        // The label shows the account unquoted and leaves out the host when it is '%', so
        // 'bob'@'%' is listed as plain "bob".
        if (item->text(0) == "o'neil@localhost")
            oneil = item;
        if (item->text(0) == "bob")
            bob = item;
    }
    // The accounts go before the first ASSERT, so a failing check cannot leave them on the server.
    // The items keep their text, as the panel is not refreshed again.
    adminExecute("drop user 'o''neil'@'localhost', 'bob'@'%'");
    ASSERT_TRUE(oneil);
    ASSERT_TRUE(bob);
    // The pasted form quotes user and host separately and escapes the inner quote with a
    // backslash, whereas the label above shows the name as it is.
    EXPECT_EQ(TFrameSQLPanel::ItemText(oneil).toStdString(), "'o\\'neil'@'localhost'");
    EXPECT_EQ(TFrameSQLPanel::ItemText(bob).toStdString(), "'bob'@'%'");
}

TEST_F(FrameSQLPanelsTest, VariablesPanelPastesTheSessionVariable)
{
    TFrameSQLVariables panel(session, nullptr);
    panel.RefreshPanel();
    // An exact match is needed because other server variables contain this name as a part of
    // theirs.
    const auto items = panel.tree->findItems("sort_buffer_size", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(TFrameSQLPanel::ItemText(items.first()).toStdString(), "@@sort_buffer_size");
}

TEST_F(FrameSQLPanelsTest, FunctionsPanelListsTheCatalogueAndFilters)
{
    TFrameSQLFunctions panel(nullptr);
    panel.SetCatalogPath(TESSALY_SOURCE_DIR "/data/sql_functions.xml");
    // The number of groups and the position of "String" come from the catalogue file in the source
    // tree, so a change to its groups has to be followed here.
    ASSERT_EQ(panel.tree->topLevelItemCount(), 10);
    QTreeWidgetItem* strings = panel.tree->topLevelItem(0);
    EXPECT_EQ(strings->text(0), "String");
    QTreeWidgetItem* concat = TFrameSQLObjects::ChildItem(strings, "concat");
    ASSERT_TRUE(concat);
    EXPECT_EQ(TFrameSQLPanel::ItemText(concat), "concat(str1, str2, ...)");
    panel.tree->setCurrentItem(strings);
    EXPECT_FALSE(panel.actPaste->isEnabled());

    panel.edFilter->setText("concat");
    EXPECT_FALSE(concat->isHidden());
    EXPECT_TRUE(TFrameSQLObjects::ChildItem(strings, "lower")->isHidden());
    // A group goes out of sight when none of its functions match the filter, as the second group
    // does for "concat".
    EXPECT_TRUE(panel.tree->topLevelItem(1)->isHidden());

    // A path that cannot be read leaves an empty tree and not the old catalogue. The item pointers
    // taken above must not be used after this call.
    panel.SetCatalogPath(QString::fromStdString(homeFile("missing.xml")));
    EXPECT_EQ(panel.tree->topLevelItemCount(), 0);
}

TEST_F(FrameSQLPanelsTest, ViewInsertsPastedTextIntoTheEditorAndHoldsTheSessionWhileReading)
{
    TSessionFile sessionFile;
    TFrameSQL view(session, &sessionFile);
    // Connected before RefreshView, so that the change to running is counted as well as the change
    // back. Those are the two signals asked for below.
    QSignalSpy running(&view, &TFrameSQL::runningChanged);
    view.RefreshView();
    // While the tree reads, the view holds the session and completion leaves the cache alone.
    ASSERT_TRUE(view.Objects->IsLoading());
    EXPECT_TRUE(view.IsRunning());
    ASSERT_TRUE(view.ActiveSheet());
    EXPECT_TRUE(view.ActiveSheet()->Editor->CacheBusy);
    // ShowCompletion returns the number of proposals, so 0 means that nothing was offered while
    // the cache was busy.
    EXPECT_EQ(view.ActiveSheet()->Editor->ShowCompletion(), 0);
    ASSERT_TRUE(waitUntil([&] { return !view.Objects->IsLoading(); }));
    EXPECT_GE(running.count(), 2);
    EXPECT_FALSE(view.IsRunning());
    EXPECT_FALSE(view.ActiveSheet()->Editor->CacheBusy);
    QTreeWidgetItem* database = view.Objects->DatabaseItem(kDatabase);
    ASSERT_TRUE(database);
    // Pasting a database item gives its name, which has to arrive in the editor of the active
    // sheet without any wiring done by the test.
    view.Objects->tree->setCurrentItem(database);
    view.Objects->actPaste->trigger();
    TFrameSQLSheet* sheet = view.ActiveSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->Editor->ed->text().contains(kDatabase))
        << sheet->Editor->ed->text().toStdString();
}

} // namespace
