/*
 * Exercises the grid that shows a query result, with its model, against a live server: copying,
 * searching, editing, appending, deleting and growing by chunks. The tables are made once per
 * suite, and each test starts again from the rows 1 'one' and 2 'two'. Changes made in the grid
 * are held on the client until the apply action writes them, so the tests compare the grid, the
 * "(*) " mark in the first column title and the rows read back from the server. Message boxes land
 * in messages and are answered from answer, which must be set before the action that asks.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/sql_names.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/query_data_model.h"
#include "ui/sql/frame_query_data.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDb = "tessaly_grid";

// Puts the quoted database name in place of each `d`, so the statements name their tables in full
// and need no default database. The search starts from the beginning after every replacement, so
// the loop ends only if the quoted name does not itself contain `d` with both backticks, which
// holds for kDb.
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
    // GoogleTest calls this once per suite, and so again for CopyTest, FindTest and
    // ReadOnlyResultTest, which inherit it. Recreating the database first lets the create table
    // statements succeed each time.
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
        // Tests write to the server, so what an earlier one left in `items` is replaced here.
        // `tags` is only read and keeps its row from the suite's setup.
        adminExecute(inDb("delete from `d`.items"));
        adminExecute(inDb("insert into `d`.items values (1, 'one'), (2, 'two')"));
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_FALSE(IsError(error)) << error.Message;
        m_frame = std::make_unique<TFrameQueryData>(nullptr);
    }
    // The frame goes before the result, because it was given a plain pointer to the data set that
    // FreeResult releases.
    void TearDown() override
    {
        m_frame.reset();
        FreeResult(result);
    }

    // Runs `sql` and shows its result in the frame.
    void show(const std::string& sql)
    {
        // cachedUpdates asks for edits to be held in the data set until they are applied; the
        // tests of pending changes rest on it.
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
    // Takes the way a cell editor takes, through setData with the edit role; false means that the
    // model refused the value.
    bool edit(int row, int column, const QString& value)
    {
        return model().setData(model().index(row, column), value, Qt::EditRole);
    }
    // Asks the server and not the grid, so it shows what has really been written. A NULL label
    // gives "(null)", while a missing row or a missing result set gives "(no row)".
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

    // 0 means an empty table and -1 that the count could not be read.
    int serverRows()
    {
        TQueryResult read;
        session.OpenQuery(inDb("select count(*) from `d`.items"), read);
        const int count = read.DataSet && read.DataSet->recordCount() == 1
                              ? std::stoi(std::string(read.DataSet->valueOf(0).value_or("-1")))
                              : -1;
        FreeResult(read);
        return count;
    }
    // Sets the current cell, from which the delete row command and the search start.
    void select(int row, int column)
    {
        frame().Grid()->setCurrentIndex(model().index(row, column));
    }

    TCacheConnection session;
    TQueryResult result;
    std::unique_ptr<TFrameQueryData> m_frame;
};

// The object names of a menu's visible items, "-" for a separator.
std::vector<std::string> itemsOf(const QMenu& menu)
{
    std::vector<std::string> names;
    for (const QAction* item : menu.actions()) {
        // A separator is listed even when hidden, but a command only when it is visible, so a
        // command that is in the menu and hidden does not show up in the names.
        if (item->isSeparator())
            names.push_back("-");
        else if (item->isVisible())
            names.push_back(item->objectName().toStdString());
    }
    return names;
}

TEST_F(FrameQueryDataTest, ContextMenuHoldsTheGridsCommandsWithTheirShortcuts)
{
    show("select * from `d`.items order by id");
    QMenu own;
    frame().FillContextMenu(&own);
    EXPECT_EQ(itemsOf(own),
              (std::vector<std::string>{"actApplyUpdates", "actCancelUpdates", "-", "actAppendRow",
                                        "actDeleteRow", "actSetNull", "actEditBlob", "-", "actCopy",
                                        "actCopyRow", "actCopyWithHeaders", "-", "actFind", "-",
                                        "actTextResult"}));
    EXPECT_EQ(frame().actApplyUpdates->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(frame().actCancelUpdates->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(frame().actFind->shortcut(), QKeySequence(QKeySequence::Find));
    for (const QAction* item : own.actions()) {
        // Qt can leave shortcuts out of context menus, depending on the platform, so each action
        // that has one must ask for it to be shown.
        if (!item->shortcut().isEmpty()) {
            EXPECT_TRUE(item->isShortcutVisibleInContextMenu()) << item->objectName().toStdString();
        }
    }

    // Refresh is offered once someone listens; an owner's menu keeps its items and gets only
    // what it lacks, each beside the members of its group that the menu holds.
    int refreshes = 0;
    QObject::connect(m_frame.get(), &TFrameQueryData::refreshRequested, [&] { ++refreshes; });
    QMenu owner;
    // A different action with the object name of the frame's own command. The name alone makes the
    // frame leave its command out: actTextResult comes once, in the owner's place, and not again
    // at the end.
    QAction ownerReport(QStringLiteral("Text Result..."));
    ownerReport.setObjectName(QStringLiteral("actTextResult"));
    owner.addAction(&ownerReport);
    owner.addAction(frame().actApplyUpdates);
    // The owner's menu holds only actApplyUpdates of the first group, so actRefresh is put before
    // it and actCancelUpdates after it. The groups that the owner lacks follow, each behind a
    // separator.
    frame().FillContextMenu(&owner);
    EXPECT_EQ(itemsOf(owner),
              (std::vector<std::string>{"actTextResult", "actRefresh", "actApplyUpdates",
                                        "actCancelUpdates", "-", "actAppendRow", "actDeleteRow",
                                        "actSetNull", "actEditBlob", "-", "actCopy", "actCopyRow",
                                        "actCopyWithHeaders", "-", "actFind"}));
    frame().actRefresh->trigger();
    EXPECT_EQ(refreshes, 1);
}

// The test selects just the two label cells. wholeRows widens that to all columns of the touched
// rows, so "one" becomes "1\tone", and headers puts a line of column names on top. Cells are
// parted by tabs and rows by line feeds.
struct CopyCase {
    const char* name;
    bool wholeRows;
    bool headers;
    const char* text;
};

class CopyTest : public FrameQueryDataTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, CopiesTheSelection)
{
    show("select * from `d`.items order by id");
    // This edit is not applied, so the copy has to take "zwei" from the held changes and not "two"
    // from the server. The "(*) " mark that a held change puts before the first title must stay
    // out of the copied headers.
    ASSERT_TRUE(edit(1, 1, QStringLiteral("zwei")));
    QItemSelectionModel* selection = frame().Grid()->selectionModel();
    selection->select(model().index(0, 1), QItemSelectionModel::Select);
    selection->select(model().index(1, 1), QItemSelectionModel::Select);
    EXPECT_EQ(frame().SelectionText(GetParam().wholeRows, GetParam().headers),
              QString::fromUtf8(GetParam().text));
}

// The case name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores and must be unique within the list.
INSTANTIATE_TEST_SUITE_P(
    Copies, CopyTest,
    testing::Values(CopyCase{"Cells", false, false, "one\nzwei"},
                    CopyCase{"Rows", true, false, "1\tone\n2\tzwei"},
                    CopyCase{"RowsWithHeaders", true, true, "id\tlabel\n1\tone\n2\tzwei"}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST_F(FrameQueryDataTest, AppendedRowIsWrittenByApplyAndStaysShown)
{
    show("select * from `d`.items order by id");
    frame().actAppendRow->trigger();
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_TRUE(model().IsNewRow(2));
    // The new row also becomes the current one, so the user can type into it at once.
    EXPECT_EQ(frame().Grid()->currentIndex().row(), 2);
    EXPECT_EQ(model().headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));
    EXPECT_EQ(text(2, 1), QStringLiteral("(default)"));
    // The key has no default in the table, so the row needs an id before it can be inserted.
    ASSERT_TRUE(edit(2, 0, QStringLiteral("7")));
    ASSERT_TRUE(edit(2, 1, QStringLiteral("seven")));
    EXPECT_EQ(title(0), QStringLiteral("(*) id"));
    // Neither the append nor the two edits have reached the server yet.
    EXPECT_EQ(serverRows(), 2);

    frame().actApplyUpdates->trigger();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(serverRows(), 3);
    EXPECT_EQ(serverLabel(7), "seven");
    // The row keeps its place at index 2 and just stops being a new one; the user's view does not
    // jump.
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_FALSE(model().IsNewRow(2));
    EXPECT_EQ(text(2, 1), QStringLiteral("seven"));
    EXPECT_EQ(title(0), QStringLiteral("id"));
}

TEST_F(FrameQueryDataTest, NewRowIsDroppedWithoutAskingAndCancelDropsTheRest)
{
    show("select * from `d`.items order by id");
    frame().actAppendRow->trigger();
    frame().actAppendRow->trigger();
    ASSERT_EQ(model().rowCount(), 4);
    // Rows 0 and 1 come from the server and 2 and 3 are new, so this picks the second appended
    // row.
    select(3, 0);
    frame().actDeleteRow->trigger();
    // Dropping a row that the server has never seen loses no stored data, so no question is asked.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(model().rowCount(), 3);
    frame().actCancelUpdates->trigger();
    EXPECT_EQ(model().rowCount(), 2);
    EXPECT_FALSE(frame().HasUpdates());
}

TEST_F(FrameQueryDataTest, DeletedRowIsAskedForHeldAndWrittenByApply)
{
    show("select * from `d`.items order by id");
    select(0, 1);
    answer = QMessageBox::No;
    frame().actDeleteRow->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(model().IsRowDeleted(0));

    answer = QMessageBox::Yes;
    frame().actDeleteRow->trigger();
    // A confirmed delete only marks the row. It stays in the grid with an "x" in its header and
    // cannot be edited, and the server still has both rows until apply.
    EXPECT_TRUE(model().IsRowDeleted(0));
    EXPECT_EQ(model().headerData(0, Qt::Vertical).toString(), QStringLiteral("x"));
    EXPECT_FALSE(model().flags(model().index(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(title(0), QStringLiteral("(*) id"));
    EXPECT_EQ(serverRows(), 2);

    frame().actApplyUpdates->trigger();
    // The two messages are the questions answered with No and Yes; apply adds none of its own.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(serverRows(), 1);
    EXPECT_EQ(serverLabel(1), "(no row)");
    EXPECT_FALSE(frame().HasUpdates());
}

TEST_F(FrameQueryDataTest, DeleteThatHitsNoRowIsRefusedAndStaysHeld)
{
    show("select * from `d`.items order by id");
    select(1, 1);
    answer = QMessageBox::Yes;
    frame().actDeleteRow->trigger();
    // Removes the row behind the grid's back, so that the held delete will match nothing when it
    // is applied.
    adminExecute(inDb("delete from `d`.items where id = 2"));
    // Drops the question about the delete, so that the count below covers only what apply reports.
    messages.clear();

    frame().actApplyUpdates->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("No row matched")))
        << messages[0].text.toStdString();
    // The change is still pending after the refusal, so the user does not lose track of it.
    EXPECT_TRUE(frame().HasUpdates());
    EXPECT_TRUE(model().IsRowDeleted(1));
    EXPECT_EQ(title(0), QStringLiteral("(*) id"));
}

// A search looks for part of a cell's text without regard to case and begins beside the current
// cell, not in it: "o" from "one" at (0, 1) goes on to "two" at (1, 1).
struct FindCase {
    const char* text;
    bool backward;
    int fromRow, fromColumn; // -1: no current cell
    int row, column;         // -1: not found, the current cell stays
};

class FindTest : public FrameQueryDataTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindTest, MovesTheCurrentCellToTheNextMatch)
{
    const FindCase& c = GetParam();
    show("select * from `d`.items order by id");
    if (c.fromRow >= 0)
        select(c.fromRow, c.fromColumn);
    const bool found = frame().FindText(QString::fromUtf8(c.text), c.backward);
    EXPECT_EQ(found, c.row >= 0);
    const QModelIndex current = frame().Grid()->currentIndex();
    if (c.row >= 0) {
        EXPECT_EQ(current.row(), c.row);
        EXPECT_EQ(current.column(), c.column);
    } else {
        EXPECT_EQ(current.row(), c.fromRow);
        EXPECT_EQ(current.column(), c.fromColumn);
    }
}

// Cells are visited along each row and then row by row, and the search wraps at both ends. Going
// backward for "2" from (0, 0), nothing lies before it, so it continues at the last cell (1, 1),
// where "two" has no digit, and stops at (1, 0).
INSTANTIATE_TEST_SUITE_P(Finds, FindTest,
                         testing::Values(FindCase{"TWO", false, -1, -1, 1, 1},
                                         FindCase{"o", false, 0, 1, 1, 1},
                                         FindCase{"o", false, 1, 1, 0, 1}, // wraps around
                                         FindCase{"o", true, 1, 1, 0, 1},
                                         FindCase{"2", true, 0, 0, 1, 0},
                                         FindCase{"nothing", false, 1, 0, -1, -1}));

TEST_F(FrameQueryDataTest, FindBarShowsAndSaysWhenNothingIsFound)
{
    show("select * from `d`.items order by id");
    frame().actFind->trigger();
    QLineEdit* find = frame().FindEdit();
    // isHidden looks at the widget's own state. isVisible would be false in any case, because the
    // frame is not on screen in this test.
    EXPECT_FALSE(find->isHidden());
    find->setText(QStringLiteral("zzz"));
    frame().actFindNext->trigger();
    // This label hides the fixture's member of the same name until the end of the test.
    auto* result = m_frame->findChild<QLabel*>(QStringLiteral("labFindResult"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text(), QStringLiteral("Not found: zzz"));
    find->setText(QStringLiteral("two"));
    frame().actFindNext->trigger();
    EXPECT_EQ(frame().Grid()->currentIndex(), model().index(1, 1));
    // A hit also clears the message that the miss before it left.
    EXPECT_TRUE(result->text().isEmpty());
}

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
    // A role of its own tells NULL, so the check does not depend on how the grid words it.
    EXPECT_TRUE(model().data(model().index(1, 1), TQueryDataModel::kNullRole).toBool());
    // Cancel goes back to the value last applied, "zwei", and not to "two", with which the result
    // was first loaded.
    frame().actCancelUpdates->trigger();
    EXPECT_EQ(title(0), QStringLiteral("id"));
    EXPECT_EQ(text(1, 1), QStringLiteral("zwei"));
    EXPECT_EQ(serverLabel(2), "zwei");
}

TEST_F(FrameQueryDataTest, FailedApplyIsReportedAndKeepsTheChanges)
{
    show("select * from `d`.items order by id");
    // In strict mode the server refuses a label longer than varchar(10). Without it the 20
    // characters below would be cut to ten with a warning and apply would succeed. The setting
    // holds for this connection, the one that was handed to the frame.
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
    // When the columns alone do not tell, the cell still counts as editable here. The refused edit
    // below then clears the flag, so a second attempt is not offered.
    EXPECT_EQ(model().flags(cell).testFlag(Qt::ItemIsEditable), !GetParam().knownAtOnce);
    EXPECT_FALSE(edit(0, 0, QStringLiteral("7")));
    EXPECT_FALSE(model().flags(cell).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(frame().HasUpdates());
    EXPECT_EQ(title(0), model().headerData(0, Qt::Horizontal).toString());
    EXPECT_FALSE(title(0).startsWith(QStringLiteral("(*)")));
    // A refusal found by asking the server is said once, on the edit that found it.
    EXPECT_EQ(messages.size(), GetParam().knownAtOnce ? 0u : 1u);
}

// The three causes are a join over two tables, a computed column beside the key, and a single
// table shown without its key column. Only the last one needs an attempted edit to be found out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyResultTest,
    testing::Values(
        ReadOnlyCase{"select i.id, t.tag from `d`.items i join `d`.tags t on t.item_id = i.id",
                     true},
        ReadOnlyCase{"select id, concat(label, '!') as shout from `d`.items", true},
        ReadOnlyCase{"select label from `d`.items", false}));

TEST_F(FrameQueryDataTest, AppendedChunksGrowTheGridAndKeepEarlierRows)
{
    // seq_3_to_1000 is a virtual table of MariaDB's Sequence engine. It yields 998 numbers, which
    // with the two rows of the setup make 1000.
    adminExecute(inDb("insert into `d`.items select seq, concat('n', seq) from `d`.seq_3_to_1000"));
    TMyQuery reading(session.Connection.get());
    // Keeps execute from reading the whole result, so that fetchMore below can take it in
    // portions.
    reading.FetchAll = false;
    ASSERT_FALSE(IsError(reading.execute(inDb("select * from `d`.items order by id"))));
    // Two queries share the work: reading holds the open result, and shown starts with the columns
    // alone and receives the rows chunk by chunk. The frame sees only shown.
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
        // Comes after appendRows, so that the rows are already in the data set when the grid is
        // told to grow.
        frame().RowsAppended();
        EXPECT_GE(model().rowCount(), lastCount);
        lastCount = model().rowCount();
        EXPECT_EQ(text(0, 1), QStringLiteral("one"));
    }
    EXPECT_EQ(model().rowCount(), 1000);
    // 1000 rows in steps of 300 give three full blocks and a last one of 100. A reset of the model
    // would not appear here as inserted rows.
    EXPECT_EQ(inserted,
              (std::vector<std::pair<int, int>>{{0, 299}, {300, 599}, {600, 899}, {900, 999}}));
    EXPECT_EQ(text(2, 1), QStringLiteral("n3"));
    EXPECT_EQ(text(999, 0), QStringLiteral("1000"));
    // The alignment value may also carry a vertical flag, so only the right-aligned bit is
    // compared.
    EXPECT_EQ(model().data(model().index(999, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignRight,
              Qt::AlignRight);
}

} // namespace
