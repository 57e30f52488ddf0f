#include "cache/cache_connection.h"
#include "cache/cache_databases.h"
#include "cache/table_page.h"
#include "schema/frame_table_data.h"
#include "support/test_server.h"
#include "ui_test_support.h"

#include <QAction>
#include <QLineEdit>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

constexpr const char* kDb = "tessaly_ui_table_data";

class FrameTableDataTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        adminExecute("create table tessaly_ui_table_data.t (id int primary key, v varchar(10))");
        adminExecute("insert into tessaly_ui_table_data.t select seq, concat('r', seq) "
                     "from tessaly_ui_table_data.seq_0_to_249");
        adminExecute("analyze table tessaly_ui_table_data.t");
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        session.Databases->Load();
        TCacheDatabase* database = session.Databases->Find(kDb);
        ASSERT_TRUE(database);
        database->Tables.Load(true);
        table = database->Tables.Find("t");
        ASSERT_TRUE(table);
    }

    TCacheConnection session;
    TCacheTable* table = nullptr;
};

TEST_F(FrameTableDataTest, PagesAHundredRowsAndShowsAllOnRequest)
{
    TFrameTableData data;
    data.SetTable(table);
    EXPECT_TRUE(data.IsEditable());
    data.ShowPage(static_cast<int>(TPageMove::pmReload));
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("0"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("99"));
    EXPECT_EQ(data.dbg->model()->rowCount(), 100);
    EXPECT_FALSE(data.actFirstPage->isEnabled());
    EXPECT_FALSE(data.actPrevPage->isEnabled());
    EXPECT_TRUE(data.actNextPage->isEnabled());
    EXPECT_TRUE(data.actLastPage->isEnabled());

    data.actNextPage->trigger();
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("100"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("199"));
    EXPECT_TRUE(data.actPrevPage->isEnabled());

    data.actAll->trigger();
    EXPECT_EQ(data.edBegin->text(), QStringLiteral("0"));
    EXPECT_EQ(data.edEnd->text(), QStringLiteral("249"));
    EXPECT_EQ(data.dbg->model()->rowCount(), 250);
    for (QAction* move : {data.actFirstPage, data.actPrevPage, data.actNextPage, data.actLastPage})
        EXPECT_FALSE(move->isEnabled()) << move->objectName().toStdString();

    // Refresh reads the same mode again: still all rows.
    data.actRefresh->trigger();
    EXPECT_EQ(data.dbg->model()->rowCount(), 250);
}

} // namespace
