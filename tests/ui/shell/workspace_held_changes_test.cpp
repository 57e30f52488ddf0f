/*
 * Holds an unsaved cell edit in a table's Data tab, then triggers a command that resets the schema
 * cache, first answering Cancel and then Apply. The fixture's answer is set before each trigger,
 * and messages collects the questions asked. After each step the test compares the table object
 * the frame shows with the one the cache finds, and after Apply it also reads the row back from
 * the server. Loading runs in the background, so each step waits for the view to settle before it
 * looks at the result.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_databases.h"
#include "ui/schema/frame_table.h"
#include "ui/schema/frame_table_data.h"
#include "ui/shell/frame_connection.h"

#include <QAction>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const char* kDb = "tessaly_ui_workspace_held";

struct CacheResetCase {
    const char* name;
    // A pointer to the workspace's action member, so one test body can trigger either command on
    // its own workspace object.
    QAction* TFrameConnection::*command;
};

class WorkspaceHeldChangesTest : public UiTest,
                                 public testing::WithParamInterface<CacheResetCase> {};

// The workspace's Refresh and character-set switch reset the schema cache: with an edit held on
// the Data tab they ask first. Cancel keeps the edit and its table; Apply writes it before the
// cache is read anew, and the browser then shows the table found anew.
TEST_P(WorkspaceHeldChangesTest, AsksBeforeTheCacheIsReset)
{
    recreateTestDatabase(kDb);
    adminExecute("create table tessaly_ui_workspace_held.t (id int primary key, v varchar(10))");
    adminExecute("insert into tessaly_ui_workspace_held.t values (1, 'one'), (2, 'two')");
    startServices();
    auto owned = std::make_unique<TCacheConnection>();
    TMySQLError error;
    owned->Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // Taken before the move. Moving the unique_ptr hands over the pointer and leaves the object
    // where it is, so the reference stays valid while the workspace keeps the session.
    TCacheConnection& session = *owned;
    TFrameConnection workspace(nullptr, std::move(owned), home());
    auto* view = workspace.findChild<TFrameDatabases*>();
    ASSERT_TRUE(view);
    const auto settle = [view] { return waitUntil([view] { return !view->IsLoading(); }); };
    ASSERT_TRUE(settle());
    ASSERT_TRUE(view->PickDatabase(QString::fromLatin1(kDb)));
    ASSERT_TRUE(settle());
    TFrameTable* frame = view->frameDatabase->frameTables->frameTable;
    ASSERT_TRUE(frame->Table());
    frame->pcMain->setCurrentWidget(frame->tshData);
    ASSERT_TRUE(settle());
    QAbstractItemModel* model = frame->frameData->dbg->model();
    // Row 0, column 1 is v of the first row shown, the one read back below with id 1. The edit is
    // only held for now.
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("held")));
    // Kept to compare identity: the same address after Cancel means that the table object was not
    // replaced.
    TCacheTable* before = frame->Table();

    answer = QMessageBox::Cancel;
    (workspace.*GetParam().command)->trigger();
    ASSERT_TRUE(settle());
    // Must stop on failure, since the next line indexes the list.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("t are not applied")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(frame->frameData->HasHeldChanges());
    EXPECT_EQ(frame->Table(), before);
    // The cache itself still finds the same object, so it was not rebuilt behind the frame.
    EXPECT_EQ(session.Databases->Find(kDb)->Tables.Find("t"), before);

    answer = QMessageBox::Apply;
    (workspace.*GetParam().command)->trigger();
    ASSERT_TRUE(settle());
    // The list is not cleared between the two rounds: one question from Cancel and one from Apply
    // make 2.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(frame->frameData->HasHeldChanges());
    TQueryResult result;
    // Asks the server instead of the grid, which proves that the edit was written and not merely
    // dropped from the held changes.
    session.OpenQuery("select v from tessaly_ui_workspace_held.t where id = 1", result);
    ASSERT_TRUE(result.DataSet);
    EXPECT_EQ(result.DataSet->value(0), "held");
    ASSERT_TRUE(frame->Table());
    // Compared with a new lookup and not with the earlier pointer, because the reset may have
    // replaced the table object.
    EXPECT_EQ(frame->Table(), session.Databases->Find(kDb)->Tables.Find("t"));
    // A focus change after the reset asks nothing more.
    view->frameDatabase->frameTables->tree->setCurrentItem(nullptr);
    EXPECT_EQ(messages.size(), 2u);
    adminExecute("drop database tessaly_ui_workspace_held");
}

INSTANTIATE_TEST_SUITE_P(Commands, WorkspaceHeldChangesTest,
                         testing::Values(CacheResetCase{"Refresh", &TFrameConnection::actRefresh},
                                         CacheResetCase{"CharacterSet",
                                                        &TFrameConnection::actSetCharset}),
                         [](const testing::TestParamInfo<CacheResetCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
