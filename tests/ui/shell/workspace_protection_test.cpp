/*
 * Connects a session marked as production and runs statements through the workspace's Session,
 * with the fixture's answer standing in for the user. The same connection goes through a refused
 * batch, an accepted statement and a plain read, and messages shows which of them raised a
 * question.
 */
#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/shell/frame_connection.h"

#include <QLabel>

namespace {

class WorkspaceProtectionTest : public UiTest {};

// A production workspace shows its band and asks before a change, listing the statements; No
// sends nothing, Yes runs them. Reads run without a question.
TEST_F(WorkspaceProtectionTest, ProductionAsksBeforeChangesAndListsTheStatements)
{
    recreateTestDatabase("tessaly_ui_production");
    startServices();
    TConnectParams params = testServerParams();
    params.database = "tessaly_ui_production";
    auto session = std::make_unique<TCacheConnection>();
    // Set before connecting and before the workspace is built around the session.
    session->Production = true;
    TMySQLError error;
    session->Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    TFrameConnection workspace(nullptr, std::move(session), home());
    auto* band = workspace.findChild<QLabel*>(QStringLiteral("labProduction"));
    ASSERT_TRUE(band);
    EXPECT_FALSE(band->isHidden());
    EXPECT_FALSE(band->text().isEmpty());

    messages.clear();
    answer = QMessageBox::No;
    // Three statements in one call lead to a single question. It lists the two that change
    // something and leaves out the select.
    const TQueryLogItem refused =
        workspace.Session().Execute("select 1; create table t (id int); insert into t values (7)");
    EXPECT_NE(refused.Error.Number, 0);
    ASSERT_EQ(messages.size(), 1u);
    const QString text = messages[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("create table t (id int)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("insert into t values (7)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("select 1"))) << text.toStdString();

    answer = QMessageBox::Yes;
    // Also proves that the refused batch created nothing: had t existed already, this statement
    // would fail.
    EXPECT_EQ(workspace.Session().Execute("create table t (id int)").Error.Number, 0);
    // Drops the question just answered with Yes, so that the list can show whether the read adds
    // one.
    messages.clear();
    EXPECT_EQ(workspace.Session().Execute("select count(*) from t").Error.Number, 0);
    EXPECT_TRUE(messages.empty());
    adminExecute("drop database tessaly_ui_production");
}

} // namespace
