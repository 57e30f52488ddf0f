/*
 * Checks what the database browser does with a cell edit not yet written to the server when a
 * command, a focus move or a filter would take its table away. The shared fixture opens the
 * browser on a table of 250 rows and leaves one edit held; a message interceptor records each
 * question and answers it from `answer`, so the tests can steer the reply and count the questions.
 * One parameterised suite runs commands that reload or drop, another runs ways of leaving the
 * table's row. The last test holds no edit and checks a drop the server refuses. Loads may finish
 * after the call that starts them, so the tests wait for IsLoading to clear before they read the
 * result.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/message_box.h"
#include "ui/schema/frame_database.h"
#include "ui/schema/frame_database_tables.h"
#include "ui/schema/frame_database_views.h"
#include "ui/schema/frame_databases.h"
#include "ui/schema/frame_table.h"
#include "ui/schema/frame_table_data.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const char* kDb = "tessaly_ui_held";
constexpr const char* kOtherDb = "tessaly_ui_held_other";

// A database browser on `parent` (250 rows) with an edit held on its Data tab.
class HeldChangesFixture : public UiTest {
public:
    void SetUp() override
    {
        startServices();
        // Yes to every Yes/No question (a drop), `answer` to the held-changes question.
        SetMessageInterceptor([this](const TMessageRequest& request) {
            messages.push_back(request);
            // Yes is tried first, so `answer` plays no part in a Yes/No question. With `answer` at
            // Cancel, a request that offers Apply and Cancel gets Cancel, and a plain notice
            // without a Cancel button gets Ok.
            if (request.buttons.testFlag(QMessageBox::Yes))
                return QMessageBox::Yes;
            return request.buttons.testFlag(answer) ? answer : QMessageBox::Ok;
        });
        recreateTestDatabase(kDb);
        recreateTestDatabase(kOtherDb);
        // The order matters: the insert and the view both need `parent`. The server's sequence
        // table seq_0_to_249 yields 0 to 249, so row 0 is named "r0", the value the tests later
        // look for.
        for (const char* sql :
             {"create table tessaly_ui_held.parent (id int primary key, name varchar(20)) "
              "engine=InnoDB",
              "insert into tessaly_ui_held.parent select seq, concat('r', seq) "
              "from tessaly_ui_held.seq_0_to_249",
              "create table tessaly_ui_held.mine (id int) engine=MyISAM",
              "create view tessaly_ui_held.v as select id from tessaly_ui_held.parent",
              "create table tessaly_ui_held_other.o (id int)"})
            adminExecute(sql);
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        view = std::make_unique<TFrameDatabases>(session);
        ASSERT_TRUE(view->PickDatabase(QString::fromLatin1(kDb)));
        settle();
        tables = view->frameDatabase->frameTables;
        // Focused by name, so that the fixture does not depend on which table the list focuses
        // first.
        focus(QStringLiteral("parent"));
        frame = tables->frameTable;
        // The switch and the wait come before the model is used, because the edit below needs
        // loaded rows.
        frame->pcMain->setCurrentWidget(frame->tshData);
        settle();
        QAbstractItemModel* model = frame->frameData->dbg->model();
        // Row 0, column 1 is the `name` of id 0. The new value stays in the model, and the server
        // still has "r0" until the edit is applied.
        ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("held")));
        ASSERT_TRUE(frame->frameData->HasHeldChanges());
    }

    void TearDown() override
    {
        // The browser goes before the database is dropped and before `session` is destroyed.
        // `tables` and `frame` point into it and must not be used after this.
        view.reset();
        adminExecute("drop database if exists tessaly_ui_held_other");
    }

    // An ASSERT in a helper returns from the helper alone: a timeout is recorded as a failure, but
    // the calling test goes on.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !view->IsLoading(); }));
    }

    // Matches the text of the first column; null when the list has no such row, for instance after
    // a filter.
    QTreeWidgetItem* row(const QString& name) const
    {
        for (int i = 0; i < tables->tree->topLevelItemCount(); ++i) {
            if (tables->tree->topLevelItem(i)->text(0) == name)
                return tables->tree->topLevelItem(i);
        }
        return nullptr;
    }

    // For a name that is not listed, row() gives null and the tree is left without a current item.
    void focus(const QString& name)
    {
        tables->tree->setCurrentItem(row(name));
        settle();
    }

    // The table `parent` as the cache holds it now (found anew after a reset).
    TCacheTable* cachedParent() const
    {
        // Null once the database has been dropped, so callers can compare the result without a
        // check of their own.
        TCacheDatabase* database = session.Databases->Find(kDb);
        return database ? database->Tables.Find("parent") : nullptr;
    }

    // Tells whether the held edit reached the server: "r0" means not written, "held" means
    // applied.
    std::string serverName() const
    {
        TQueryResult result;
        // The method is const, which makes `session` const here; the cast lets OpenQuery be called
        // on it.
        const_cast<TCacheConnection&>(session).OpenQuery(
            "select name from tessaly_ui_held.parent where id = 0", result);
        return result.DataSet ? std::string(result.DataSet->value(0)) : std::string();
    }

    // Counts by message text, because `messages` also holds other requests, such as the Yes/No
    // question before a drop. Each match adds 1.
    size_t heldQuestions() const
    {
        size_t count = 0;
        for (const TMessageRequest& message : messages)
            count += message.text.contains(QStringLiteral("not applied yet"));
        return count;
    }

    // The list marks the table that the Fields and Data tabs show, and only that one.
    void expectListMarksTheShownTable() const
    {
        // A fatal check, since the next line reads the table's name through this pointer.
        ASSERT_TRUE(frame->Table());
        const QString shown = QString::fromStdString(frame->Table()->Name);
        EXPECT_EQ(tables->FocusedName(), shown);
        ASSERT_EQ(tables->tree->selectedItems().size(), 1);
        EXPECT_EQ(tables->tree->selectedItems()[0]->text(0), shown);
        // Compares the objects, not just the names: a frame that still pointed at a table from an
        // earlier load would pass the name checks and fail here.
        EXPECT_EQ(tables->FocusedTable(), frame->Table());
    }

    // Declared before `view`, which is built on it, so that it is destroyed later.
    TCacheConnection session;
    std::unique_ptr<TFrameDatabases> view;
    // Both pointers belong to `view` and are set once in SetUp, so the tests count on these frames
    // living through a reload of the list.
    TFrameDatabaseTables* tables = nullptr;
    TFrameTable* frame = nullptr;
};

// A command that frees the table list (or drops the database) while an edit is held.
struct ReloadCase {
    // Becomes part of the gtest name, so it must be unique in its suite and hold only letters,
    // digits or underscores.
    const char* name;
    // Runs twice in each test, first answered with Cancel and then with Apply, so it must leave
    // the browser in a state from which it can run again.
    std::function<void(TFrameDatabases&)> run;
    // Whether the database is gone once the command ran with Apply.
    bool dropsDatabase = false;
};

class HeldChangesOnReload : public HeldChangesFixture,
                            public testing::WithParamInterface<ReloadCase> {};

// Every command that frees the table list asks about the held edit first: Cancel keeps the edit
// and the table it belongs to; Apply writes it, and only then is the list read anew.
TEST_P(HeldChangesOnReload, AsksFirstAndNeverKeepsAnEditBeyondItsTable)
{
    // Kept to compare addresses during the Cancel round only. Apply lets the list be read anew,
    // which may free this table.
    TCacheTable* before = cachedParent();
    ASSERT_EQ(frame->Table(), before);

    answer = QMessageBox::Cancel;
    GetParam().run(*view);
    settle();
    EXPECT_EQ(heldQuestions(), 1u);
    EXPECT_TRUE(frame->frameData->HasHeldChanges());
    EXPECT_EQ(cachedParent(), before);
    EXPECT_EQ(frame->Table(), before);
    expectListMarksTheShownTable();
    EXPECT_EQ(serverName(), "r0");
    // Matters most for the case that picks another database: after Cancel the picker must be back
    // on the first one.
    EXPECT_EQ(view->cbxDatabases->currentText(), QString::fromLatin1(kDb));

    // The focus moves (the question would be asked again from the held edit's table).
    focus(QStringLiteral("mine"));
    // `messages` has not been cleared, so this is the question from the command plus the one from
    // the focus move. `answer` is still Cancel, which keeps the browser on `parent`.
    EXPECT_EQ(heldQuestions(), 2u);
    EXPECT_EQ(frame->Table(), before);

    // Starts the count again at zero, so the next check covers the Apply round alone.
    messages.clear();
    answer = QMessageBox::Apply;
    GetParam().run(*view);
    settle();
    EXPECT_EQ(heldQuestions(), 1u);
    EXPECT_FALSE(frame->frameData->HasHeldChanges());
    // The table went with its database, so there is nothing left to read from the server and the
    // test ends here.
    if (GetParam().dropsDatabase) {
        EXPECT_EQ(session.Databases->Find(kDb), nullptr);
        EXPECT_EQ(frame->Table(), nullptr);
        return;
    }
    EXPECT_EQ(serverName(), "held");
    // The browser shows a table as the cache holds it now.
    ASSERT_TRUE(frame->Table());
    // Looks up the table now shown by its own name, as a reload need not return to `parent`. A
    // pointer left over from the old list would differ from the one found.
    EXPECT_EQ(frame->Table(), session.Databases->Find(kDb)->Tables.Find(frame->Table()->Name));
    // Focus changes ask nothing more.
    focus(QStringLiteral("mine"));
    focus(QStringLiteral("parent"));
    EXPECT_EQ(heldQuestions(), 1u);
}

// Reports acceptance without showing the dialog or pressing its OK. No table, view or database is
// created; only what the frame does after an accepted dialog runs, such as reading the list again.
int acceptDialog(QDialog&)
{
    return QDialog::Accepted;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HeldChangesOnReload,
    testing::Values(ReloadCase{"TablesRefresh",
                               [](TFrameDatabases& view) {
                                   view.frameDatabase->frameTables->actRefresh->trigger();
                               }},
                    ReloadCase{"TablesAlter",
                               [](TFrameDatabases& view) {
                                   TFrameDatabaseTables* tables = view.frameDatabase->frameTables;
                                   tables->RunDialog = acceptDialog;
                                   tables->actAlter->trigger();
                               }},
                    ReloadCase{"TablesCreate",
                               [](TFrameDatabases& view) {
                                   TFrameDatabaseTables* tables = view.frameDatabase->frameTables;
                                   tables->RunDialog = acceptDialog;
                                   tables->actCreate->trigger();
                               }},
                    ReloadCase{"ViewsCreate",
                               [](TFrameDatabases& view) {
                                   TFrameDatabase* page = view.frameDatabase;
                                   // The tab has to be current and loaded before its create action
                                   // is checked and triggered.
                                   page->pcMain->setCurrentWidget(page->tshViews);
                                   ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
                                   page->frameViews->RunDialog = acceptDialog;
                                   ASSERT_TRUE(page->frameViews->actCreate->isEnabled());
                                   page->frameViews->actCreate->trigger();
                                   ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
                                   // Returns to the tables tab, where the test goes on to move the
                                   // focus.
                                   page->pcMain->setCurrentWidget(page->tshTables);
                               }},
                    ReloadCase{"DatabasesRefresh",
                               [](TFrameDatabases& view) { view.actRefresh->trigger(); }},
                    ReloadCase{"DatabasesCreate",
                               [](TFrameDatabases& view) {
                                   view.RunDialog = acceptDialog;
                                   view.actCreate->trigger();
                               }},
                    ReloadCase{"OtherDatabasePicked",
                               [](TFrameDatabases& view) {
                                   // When Cancel has already put the picker back on the first
                                   // database, the return step below is skipped. After Apply the
                                   // other database stays picked, and PickDatabase goes back.
                                   const int other =
                                       view.cbxDatabases->findText(QString::fromLatin1(kOtherDb));
                                   view.cbxDatabases->setCurrentIndex(other);
                                   // Qt emits activated only for a choice made by the user, not
                                   // for setCurrentIndex, so it is emitted by hand.
                                   emit view.cbxDatabases->activated(other);
                                   // Back to the database of the test for the next step.
                                   if (view.cbxDatabases->currentText() == QLatin1String(kOtherDb))
                                       view.PickDatabase(QString::fromLatin1(kDb));
                               }},
                    ReloadCase{"DatabaseDropped",
                               [](TFrameDatabases& view) { view.actDrop->trigger(); }, true}),
    [](const testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

// How the focus of the table list moves away from the table with the held edit.
struct StayCase {
    const char* name;
    // Gets the fixture itself; its members are public so that these functions can reach the tree,
    // the filter and row().
    std::function<void(HeldChangesFixture&)> move;
    // Held-changes questions the move asks.
    size_t questions;
};

class ListAfterStaying : public HeldChangesFixture, public testing::WithParamInterface<StayCase> {};

// When the user stays on the held edit, the list marks the table the Fields and Data tabs show,
// so that Alter and Drop act on the marked table.
TEST_P(ListAfterStaying, MarksTheTableTheBrowserShows)
{
    view->show();
    // The window must really be on screen first, so that the tree handles focus and selection as
    // it does for a user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    answer = QMessageBox::Cancel;
    GetParam().move(*this);
    settle();
    // Delivers events still queued after the move, as a late one could change the marked row after
    // the checks.
    QApplication::processEvents();
    EXPECT_EQ(heldQuestions(), GetParam().questions);
    EXPECT_TRUE(frame->frameData->HasHeldChanges());
    ASSERT_TRUE(frame->Table());
    EXPECT_EQ(frame->Table()->Name, "parent");
    expectListMarksTheShownTable();
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ListAfterStaying,
    testing::Values(StayCase{"Keyboard",
                             [](HeldChangesFixture& test) {
                                 // Changes the current row directly, without key events. Cancel
                                 // must then bring the mark back to `parent`, at the price of one
                                 // question.
                                 test.tables->tree->setCurrentItem(
                                     test.row(QStringLiteral("mine")));
                             },
                             1},
                    // The filter hides the table's row: it stays listed while its edit is held.
                    StayCase{"FilterHidesTheRow",
                             [](HeldChangesFixture& test) {
                                 // "min" matches `mine` but not `parent`. The row stays because of
                                 // its held edit, so the focus has no reason to move and no
                                 // question is asked.
                                 test.tables->edFilter->setText(QStringLiteral("min"));
                             },
                             0}),
    [](const testing::TestParamInfo<StayCase>& info) { return std::string(info.param.name); });

// Built on UiTest directly: with no edit held, the question before the drop is the only one to
// answer.
class RefusedDropTest : public UiTest {};

// A drop the server refuses changes nothing: the browser keeps its table and its page.
TEST_F(RefusedDropTest, KeepsTheBrowserAsItWas)
{
    startServices();
    recreateTestDatabase(kDb);
    adminExecute("create table tessaly_ui_held.parent (id int primary key) engine=InnoDB");
    adminExecute("insert into tessaly_ui_held.parent select seq from tessaly_ui_held.seq_0_to_249");
    // Clears an account left by a run that stopped before its last line, which would make the
    // create fail.
    adminExecute("drop user if exists 'tessaly_nodrop'@'%'");
    adminExecute("create user 'tessaly_nodrop'@'%' identified by 'nodrop-pass'");
    // Enough rights to browse and edit the rows, but not to drop, so only the drop itself is
    // refused.
    adminExecute("grant select, insert, update, delete on tessaly_ui_held.* to "
                 "'tessaly_nodrop'@'%'");
    TCacheConnection session;
    TConnectParams params = testServerParams();
    params.user = "tessaly_nodrop";
    params.password = "nodrop-pass";
    TMySQLError error;
    session.Connect(params, false, "", error);
    ASSERT_EQ(error.Number, 0) << error.Message;
    {
        // The inner block destroys the browser before its account is dropped.
        TFrameDatabases view(session);
        ASSERT_TRUE(view.PickDatabase(QString::fromLatin1(kDb)));
        ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
        TFrameTable* frame = view.frameDatabase->frameTables->frameTable;
        ASSERT_TRUE(frame->Table());
        frame->pcMain->setCurrentWidget(frame->tshData);
        ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
        frame->frameData->actNextPage->trigger();
        ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
        // Moves off the first page, so that a browser that started over would show. The 250 rows
        // come 100 to a page, and the second page begins at row 100.
        ASSERT_EQ(frame->frameData->edBegin->text(), QStringLiteral("100"));
        TCacheTable* before = frame->Table();
        TCacheDatabase* database = session.Databases->Find(kDb);

        answer = QMessageBox::Yes;
        view.actDrop->trigger();
        ASSERT_TRUE(waitUntil([&view] { return !view.IsLoading(); }));
        // The first message is the question before the drop, the second the server's refusal.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_TRUE(messages[1].text.contains(QStringLiteral("denied")))
            << messages[1].text.toStdString();
        // Same addresses as before the drop: neither the database nor the table was replaced by a
        // newly read one.
        EXPECT_EQ(session.Databases->Find(kDb), database);
        EXPECT_EQ(frame->Table(), before);
        EXPECT_EQ(frame->frameData->edBegin->text(), QStringLiteral("100"));
        // The second page is full, with rows 100 to 199.
        EXPECT_EQ(frame->frameData->dbg->model()->rowCount(), 100);
    }
    adminExecute("drop user 'tessaly_nodrop'@'%'");
}

} // namespace
