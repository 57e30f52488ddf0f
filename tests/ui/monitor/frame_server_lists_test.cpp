/*
 * Tests the views that show a server's variables, status counters, engines, character sets, InnoDB
 * monitor text and threads. Most build a view on the fixture's live session, call RefreshView and
 * read the widgets, found by object name, so they check the displayed text. Live values differ
 * between servers, so expectations rest on values the test sets, well-known rows or lower bounds;
 * exact shares and rates come from a scripted session with fixed answers. The last test opens the
 * views through the commands of a workspace that owns its connection.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_server.h"
#include "core/shell/text_format.h"
#include "tests/core/support/scripted_session.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/translate.h"
#include "ui/monitor/frame_server_charsets.h"
#include "ui/monitor/frame_server_engines.h"
#include "ui/monitor/frame_server_innodb_status.h"
#include "ui/monitor/frame_server_status.h"
#include "ui/monitor/frame_server_threads.h"
#include "ui/monitor/frame_server_variables.h"
#include "ui/shell/frame_connection.h"
#include "ui/shell/workspace_views.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Gives each test a freshly connected session and finds lists and rows by name. Views are locals
// of the test bodies, so they are destroyed before the session they were built on.
class MonitorListsTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
        // connected session.
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Searches all descendants of `view` by object name; null when there is no such tree. The
    // default name suits views with one list, while the character set view has a second.
    static QTreeWidget* tree(QWidget& view, const char* name = "treeMain")
    {
        return view.findChild<QTreeWidget*>(QString::fromLatin1(name));
    }
    // The first row whose first column is `key` (exact), or null.
    static QTreeWidgetItem* row(QTreeWidget* list, const QString& key)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == key)
                return list->topLevelItem(i);
        }
        return nullptr;
    }

    TCacheConnection session;
};

TEST_F(MonitorListsTest, VariablesShowSizesAndDurationsOfTheSelectedScopeAndFilterByName)
{
    // Fixes both values for this connection only, so the session texts below don't depend on the
    // server's configuration. It has to run before the switch to the session scope reads them.
    ASSERT_EQ(session.Execute("set session sort_buffer_size = 16777216, wait_timeout = 28800")
                  .Error.Number,
              0);
    TFrameServerVariables view(session);
    view.RefreshView();
    QTreeWidget* list = tree(view);
    auto* scope = view.findChild<QComboBox*>(QStringLiteral("cbxOption"));
    auto* filter = view.findChild<QLineEdit*>(QStringLiteral("edFilter"));
    ASSERT_TRUE(list && scope && filter);
    EXPECT_EQ(scope->currentIndex(), 0);
    EXPECT_GT(list->topLevelItemCount(), 100);
    ASSERT_TRUE(row(list, QStringLiteral("key_buffer_size")));
    EXPECT_FALSE(row(list, QStringLiteral("key_buffer_size"))->text(2).isEmpty());
    ASSERT_TRUE(row(list, QStringLiteral("long_query_time")));
    // A variable that is neither shown as a size nor as a duration leaves the third column empty;
    // a null QString compares equal to an empty one.
    EXPECT_EQ(row(list, QStringLiteral("long_query_time"))->text(2), QString());

    scope->setCurrentIndex(1); // Session
    // The chosen scope is kept in the session's server object, not just in the combo box.
    EXPECT_TRUE(session.Server->VariablesScope());
    QTreeWidgetItem* sort = row(list, QStringLiteral("sort_buffer_size"));
    QTreeWidgetItem* wait = row(list, QStringLiteral("wait_timeout"));
    ASSERT_TRUE(sort && wait);
    EXPECT_EQ(sort->text(1), QStringLiteral("16777216"));
    // 16777216 / 1048576 = 16.0 MB, and below 28800 / 3600 = 8 hours.
    EXPECT_EQ(sort->text(2), QStringLiteral("16.0 MB"));
    EXPECT_EQ(wait->text(2), QStringLiteral("8 hours"));
    EXPECT_EQ(wait->foreground(2).color(), TFrameServerList::kColourGreen);

    // Refresh reads the list again and keeps the focused row.
    list->setCurrentItem(wait);
    // The current item is asked for again afterwards instead of reusing `wait`, because a new read
    // may replace the items.
    view.actRefresh->trigger();
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("wait_timeout"));

    // Upper case on purpose: the names are in lower case, so rows stay visible only if the filter
    // ignores case.
    filter->setText(QStringLiteral("TIMEOUT"));
    int shown = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        // Filtered rows are hidden, not removed, so the loop still visits the whole list and
        // checks both directions: matches are visible and the others are hidden.
        EXPECT_EQ(item->isHidden(), !item->text(0).contains(QStringLiteral("timeout")))
            << item->text(0).toStdString();
        shown += item->isHidden() ? 0 : 1;
    }
    EXPECT_GE(shown, 5);
    filter->clear();
    EXPECT_FALSE(row(list, QStringLiteral("sort_buffer_size"))->isHidden());
}

TEST_F(MonitorListsTest, StatusShowsCommandSharesAndRates)
{
    TFrameServerStatus view(session);
    auto* scope = view.findChild<QComboBox*>(QStringLiteral("cbxOption"));
    QTreeWidget* list = tree(view);
    ASSERT_TRUE(scope && list);
    view.RefreshView();
    EXPECT_TRUE(scope->isEnabled());
    QTreeWidgetItem* uptime = row(list, QStringLiteral("Uptime"));
    QTreeWidgetItem* sent = row(list, QStringLiteral("Bytes_sent"));
    ASSERT_TRUE(uptime && sent);
    // Uptime can't be known beforehand, so the expected text is computed from the raw value in the
    // same row.
    EXPECT_EQ(uptime->text(2).toStdString(), FormatDuration(uptime->text(1).toULongLong()));
    EXPECT_FALSE(sent->text(2).isEmpty());

    // Run on the same session the view reads, so that its Com_select is above zero and gets a
    // percentage.
    session.Execute("select 1");
    session.Execute("select 2");
    scope->setCurrentIndex(1); // Session: at least the two selects
    QTreeWidgetItem* select = row(list, QStringLiteral("Com_select"));
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->text(2).startsWith(QStringLiteral("[ "))) << select->text(2).toStdString();
    EXPECT_TRUE(select->text(2).contains(QLatin1Char('%'))) << select->text(2).toStdString();
    // Which commands have not run depends on the session, so the first Com_ counter at 0 is taken.
    // It must show an empty bar with no percentage or rates.
    QTreeWidgetItem* zero = nullptr;
    for (int i = 0; i < list->topLevelItemCount() && !zero; ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->text(0).startsWith(QStringLiteral("Com_")) &&
            item->text(1) == QStringLiteral("0"))
            zero = item;
    }
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->text(2), QStringLiteral("[ ________________________ ]"));
}

// Below server 5.0.2 there is one scope: the list stays on Global and rates follow Uptime.
TEST(MonitorScriptedTest, StatusOfAnOldServerHasOneScopeAndRatesPerUptime)
{
    TScriptedSession server("5.0.1");
    // The answer is keyed by the statement's text and has to be in place before the refresh. The
    // three commands add up to 250 + 750 + 0 = 1000.
    server.answers["show status"] = scriptedRows(
        {"Variable_name", "Value"},
        {{"Uptime", "3600"}, {"Com_select", "250"}, {"Com_insert", "750"}, {"Com_drop", "0"}});
    TFrameServerStatus view(server.session);
    auto* scope = view.findChild<QComboBox*>(QStringLiteral("cbxOption"));
    QTreeWidget* list = view.findChild<QTreeWidget*>(QStringLiteral("treeMain"));
    ASSERT_TRUE(scope && list);
    // Drops anything recorded so far, so that the comparison below sees only what RefreshView
    // sends: a single statement without a scope keyword.
    server.statements.clear();
    view.RefreshView();
    EXPECT_FALSE(scope->isEnabled());
    EXPECT_EQ(server.statements, std::vector<std::string>{"show status"});
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("1 hour"));
    // 250 of 1000 commands is 25.0%, which fills 6 of the bar's 24 places. Over 3600 seconds of
    // uptime that makes 250.0 per hour, 250 / 60 = 4.2 per minute and 250 / 3600 = 0.07, rounded
    // to 0.1 per second.
    EXPECT_EQ(list->topLevelItem(1)->text(2),
              QStringLiteral("[ ******__________________ ] 25.0% (250.0/h - 4.2/m - 0.1/s)"));
    EXPECT_EQ(list->topLevelItem(3)->text(2), QStringLiteral("[ ________________________ ]"));
}

// Expected texts come from the translation table, so the test holds in any interface language. It
// needs a server whose default engine is InnoDB.
TEST_F(MonitorListsTest, EnginesTranslateTheirSupport)
{
    TFrameServerEngines view(session);
    view.RefreshView();
    QTreeWidget* list = tree(view);
    ASSERT_TRUE(list);
    QTreeWidgetItem* innodb = row(list, QStringLiteral("InnoDB"));
    QTreeWidgetItem* memory = row(list, QStringLiteral("MEMORY"));
    ASSERT_TRUE(innodb && memory);
    EXPECT_EQ(innodb->text(1), TextOf("frame_server_engines.esvDefault"));
    EXPECT_EQ(memory->text(1), TextOf("frame_server_engines.esvYes"));
    EXPECT_FALSE(innodb->text(2).isEmpty());
}

TEST_F(MonitorListsTest, CharsetsListTheCollationsOfTheFocusedSet)
{
    TFrameServerCharsets view(session);
    view.RefreshView();
    QTreeWidget* sets = tree(view);
    QTreeWidget* collations = tree(view, "treeCollations");
    ASSERT_TRUE(sets && collations);
    ASSERT_GT(sets->topLevelItemCount(), 10);
    // Each name must sort strictly before the next, ignoring case, which also rules out
    // duplicates.
    for (int i = 1; i < sets->topLevelItemCount(); ++i) {
        EXPECT_LT(sets->topLevelItem(i - 1)->text(0).compare(sets->topLevelItem(i)->text(0),
                                                             Qt::CaseInsensitive),
                  0);
    }

    // Making a set current is enough to fill the second list; no refresh is needed.
    sets->setCurrentItem(row(sets, QStringLiteral("latin1")));
    ASSERT_GT(collations->topLevelItemCount(), 3);
    for (int i = 0; i < collations->topLevelItemCount(); ++i) {
        EXPECT_TRUE(collations->topLevelItem(i)->text(0).startsWith(QStringLiteral("latin1_")))
            << collations->topLevelItem(i)->text(0).toStdString();
    }
    QTreeWidgetItem* swedish = row(collations, QStringLiteral("latin1_swedish_ci"));
    QTreeWidgetItem* binary = row(collations, QStringLiteral("latin1_bin"));
    ASSERT_TRUE(swedish && binary);
    // latin1_swedish_ci is the default collation of latin1 and is marked so; for latin1_bin the
    // same column stays empty rather than showing a "No".
    EXPECT_EQ(swedish->text(2), TextOf("strings.Yes"));
    EXPECT_EQ(swedish->text(3), TextOf("strings.Yes"));
    EXPECT_EQ(binary->text(2), QString());

    // Collations that serve several sets are listed under each of them (MariaDB 10.10 on).
    sets->setCurrentItem(row(sets, QStringLiteral("utf8mb4")));
    if (session.IsMariaDB() && session.CompareVersion("10.10.1") >= 0) {
        EXPECT_TRUE(row(collations, QStringLiteral("utf8mb4_uca1400_ai_ci")));
    }
    EXPECT_TRUE(row(collations, QStringLiteral("utf8mb4_general_ci")));
}

TEST_F(MonitorListsTest, InnoDBStatusShowsTheMonitorText)
{
    TFrameServerInnoDBStatus view(session);
    view.RefreshView();
    auto* text = view.findChild<QPlainTextEdit*>(QStringLiteral("edStatus"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isReadOnly());
    // A section heading of InnoDB's monitor output, present whatever the server is doing.
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("BUFFER POOL AND MEMORY")));
}

// Each monitor command of a workspace opens its view, filled from the session.
TEST_F(MonitorListsTest, WorkspaceCommandsOpenTheMonitorViews)
{
    auto owned = std::make_unique<TCacheConnection>();
    TMySQLError error;
    owned->Connect(testServerParams(), false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    // Takes over the connection, so `owned` is null from here on; it had to be connected before
    // the move.
    TFrameConnection workspace(nullptr, std::move(owned), home());
    const auto open = [&](std::string_view id) {
        QAction* command = workspace.ViewCommand(id);
        // A missing command is reported with its id and then skipped, so the test goes on to the
        // lookup of the view, whose assertion ends it.
        EXPECT_TRUE(command && command->isEnabled()) << id;
        if (command)
            command->trigger();
    };
    open(kViewVariables);
    auto* variables = workspace.findChild<TFrameServerVariables*>();
    ASSERT_TRUE(variables);
    EXPECT_GT(tree(*variables)->topLevelItemCount(), 100);
    open(kViewStatus);
    ASSERT_TRUE(workspace.findChild<TFrameServerStatus*>());
    open(kViewThreads);
    auto* threads = workspace.findChild<TFrameServerThreads*>();
    ASSERT_TRUE(threads);
    // The view reads on its worker: the session and the view's connection are listed then.
    EXPECT_TRUE(
        waitUntil([&] { return !threads->IsBusy() && tree(*threads)->topLevelItemCount() >= 2; }));
    open(kViewEngines);
    ASSERT_TRUE(workspace.findChild<TFrameServerEngines*>());
    open(kViewCharsets);
    ASSERT_TRUE(workspace.findChild<TFrameServerCharsets*>());
    open(kViewInnoDBStatus);
    ASSERT_TRUE(workspace.findChild<TFrameServerInnoDBStatus*>());
}

} // namespace
