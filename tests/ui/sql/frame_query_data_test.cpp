#include "cache/cache_connection.h"
#include "cache/sql_names.h"
#include "sql/frame_query_data.h"
#include "sql/query_data_model.h"
#include "support/test_server.h"
#include "ui_test_support.h"

#include <QAction>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDb = "tessaly_grid";

std::string inDb(const std::string& sql)
{
    std::string text = sql;
    for (size_t at; (at = text.find("`d`")) != std::string::npos;)
        text.replace(at, 3, quoteName(kDb));
    return text;
}

// Tables: `items` (id primary key, label varchar(10)) and `tags` (item_id, tag).
class FrameQueryDataTest : public UiTest {
protected:
    static void SetUpTestSuite()
    {
        recreateTestDatabase(kDb);
        adminExecute(inDb("create table `d`.items (id int primary key, label varchar(10)) "
                          "engine=InnoDB"));
        adminExecute(inDb("create table `d`.tags (item_id int, tag varchar(10)) engine=InnoDB"));
        adminExecute(inDb("insert into `d`.tags values (1, 'x')"));
    }

    void SetUp() override
    {
        startServices();
        adminExecute(inDb("delete from `d`.items"));
        adminExecute(inDb("insert into `d`.items values (1, 'one'), (2, 'two')"));
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
        m_frame = std::make_unique<TFrameQueryData>(nullptr);
    }
    void TearDown() override
    {
        m_frame.reset();
        FreeResult(result);
    }

    // Runs `sql` and shows its result in the frame.
    void show(const std::string& sql)
    {
        session.OpenQuery(inDb(sql), result, {.cachedUpdates = true});
        ASSERT_FALSE(IsError(result.LogItem.Error)) << result.LogItem.Error.Message;
        frame().ShowDataSet(result.DataSet.get(), &session);
    }

    TFrameQueryData& frame() { return *m_frame; }
    TQueryDataModel& model() { return *m_frame->Model(); }
    QString title(int column) { return model().headerData(column, Qt::Horizontal).toString(); }
    QString text(int row, int column)
    {
        return model().data(model().index(row, column)).toString();
    }
    bool edit(int row, int column, const QString& value)
    {
        return model().setData(model().index(row, column), value, Qt::EditRole);
    }
    std::string serverLabel(int id)
    {
        TQueryResult read;
        session.OpenQuery(inDb("select label from `d`.items where id = " + std::to_string(id)),
                          read);
        std::string value = read.DataSet && read.DataSet->recordCount() == 1
                                ? std::string(read.DataSet->valueOf(0).value_or("(null)"))
                                : "(no row)";
        FreeResult(read);
        return value;
    }

    TCacheConnection session;
    TQueryResult result;
    std::unique_ptr<TFrameQueryData> m_frame;
};

TEST_F(FrameQueryDataTest, PendingEditMarksTheFirstColumnUntilApplyOrCancel)
{
    show("select * from `d`.items order by id");
    EXPECT_EQ(title(0), QStringLiteral("id"));
    EXPECT_FALSE(frame().actApplyUpdates->isEnabled());

    ASSERT_TRUE(edit(1, 1, QStringLiteral("zwei")));
    EXPECT_EQ(title(0), QStringLiteral("(*) id"));
    EXPECT_EQ(text(1, 1), QStringLiteral("zwei"));
    EXPECT_TRUE(frame().actApplyUpdates->isEnabled());
    EXPECT_TRUE(frame().actCancelUpdates->isEnabled());
    EXPECT_EQ(serverLabel(2), "two"); // held, not written

    frame().actApplyUpdates->trigger();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(title(0), QStringLiteral("id"));
    EXPECT_FALSE(frame().actApplyUpdates->isEnabled());
    EXPECT_EQ(serverLabel(2), "zwei");

    // Set NULL on the current cell, then cancel: the written value shows again.
    frame().Grid()->setCurrentIndex(model().index(1, 1));
    ASSERT_TRUE(frame().actSetNull->isEnabled());
    frame().actSetNull->trigger();
    EXPECT_EQ(title(0), QStringLiteral("(*) id"));
    EXPECT_TRUE(model().data(model().index(1, 1), TQueryDataModel::kNullRole).toBool());
    frame().actCancelUpdates->trigger();
    EXPECT_EQ(title(0), QStringLiteral("id"));
    EXPECT_EQ(text(1, 1), QStringLiteral("zwei"));
    EXPECT_EQ(serverLabel(2), "zwei");
}

TEST_F(FrameQueryDataTest, FailedApplyIsReportedAndKeepsTheChanges)
{
    show("select * from `d`.items order by id");
    session.Execute("set session sql_mode = 'STRICT_ALL_TABLES'");
    ASSERT_TRUE(edit(0, 1, QStringLiteral("far too long for ten")));

    frame().actApplyUpdates->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("too long")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(frame().HasUpdates());
    EXPECT_EQ(title(0), QStringLiteral("(*) id"));
    EXPECT_TRUE(frame().actApplyUpdates->isEnabled());
    EXPECT_EQ(text(0, 1), QStringLiteral("far too long for ten"));
    EXPECT_EQ(serverLabel(1), "one");
}

struct ReadOnlyCase {
    const char* sql;
    // Whether the columns alone tell (no edit is tried then).
    bool knownAtOnce;
};

class ReadOnlyResultTest : public FrameQueryDataTest,
                           public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyResultTest, RefusesEdits)
{
    show(GetParam().sql);
    ASSERT_GT(model().rowCount(), 0);
    const QModelIndex cell = model().index(0, 0);
    EXPECT_EQ(model().flags(cell).testFlag(Qt::ItemIsEditable), !GetParam().knownAtOnce);
    EXPECT_FALSE(edit(0, 0, QStringLiteral("7")));
    EXPECT_FALSE(model().flags(cell).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(frame().HasUpdates());
    EXPECT_EQ(title(0), model().headerData(0, Qt::Horizontal).toString());
    EXPECT_FALSE(title(0).startsWith(QStringLiteral("(*)")));
    // A refusal found by asking the server is said once, on the edit that found it.
    EXPECT_EQ(messages.size(), GetParam().knownAtOnce ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyResultTest,
    testing::Values(
        ReadOnlyCase{"select i.id, t.tag from `d`.items i join `d`.tags t on t.item_id = i.id",
                     true},
        ReadOnlyCase{"select id, concat(label, '!') as shout from `d`.items", true},
        ReadOnlyCase{"select label from `d`.items", false}));

TEST_F(FrameQueryDataTest, AppendedChunksGrowTheGridAndKeepEarlierRows)
{
    adminExecute(inDb("insert into `d`.items select seq, concat('n', seq) from `d`.seq_3_to_1000"));
    TMyQuery reading(session.Connection.get());
    reading.FetchAll = false;
    ASSERT_FALSE(IsError(reading.execute(inDb("select * from `d`.items order by id"))));
    TMyQuery shown(session.Connection.get());
    shown.setFields(reading.fields());
    frame().ShowDataSet(&shown, &session);
    // Each chunk is inserted as one block behind the rows shown before.
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(
        &model(), &QAbstractItemModel::rowsInserted, m_frame.get(),
        [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });

    bool finished = false;
    int lastCount = 0;
    while (!finished) {
        bool replaced = false;
        TMySQLError error;
        reading.fetchMore(300, finished, replaced, error);
        ASSERT_FALSE(IsError(error)) << error.Message;
        shown.appendRows(reading.takeRows());
        frame().RowsAppended();
        EXPECT_GE(model().rowCount(), lastCount);
        lastCount = model().rowCount();
        EXPECT_EQ(text(0, 1), QStringLiteral("one"));
    }
    EXPECT_EQ(model().rowCount(), 1000);
    EXPECT_EQ(inserted,
              (std::vector<std::pair<int, int>>{{0, 299}, {300, 599}, {600, 899}, {900, 999}}));
    EXPECT_EQ(text(2, 1), QStringLiteral("n3"));
    EXPECT_EQ(text(999, 0), QStringLiteral("1000"));
    EXPECT_EQ(model().data(model().index(999, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignRight,
              Qt::AlignRight);
}

} // namespace
