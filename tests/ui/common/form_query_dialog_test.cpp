/*
 * Tests the base dialog that turns its fields into SQL and runs it on OK, and the window that
 * shows and saves the structure of a table or view. A small subclass supplies the SQL for the
 * dialog tests, which check when the text is built, which text is run, on which thread listeners
 * are told, and when the dialog closes. The structure tests use the same connected session and
 * pass odd table names through its cache to the window, to check the file name and the comment
 * line made from them.
 */
#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/db/my_query.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/form_query_dialog.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/schema/form_structure_dialog.h"
#include "ui/schema/form_table_struct.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDb = "tessaly_ui_query_dialog";

// A query dialog whose statements are a create and an insert of the entered value.
class TInsertDialog : public TFormQueryDialog {
public:
    explicit TInsertDialog(TCacheConnection& session)
        : TFormQueryDialog(TMode::Create, session)
    {
        // pageDialog is made by the base constructor, so it is ready here. As the parent it also
        // owns the field.
        value = new QLineEdit(pageDialog);
        auto* layout = new QVBoxLayout(pageDialog);
        layout->addWidget(value);
    }
    // "if not exists" is needed because OK can run twice: after a failing insert the table from
    // the first run is still there. The value goes in without quotes, so 7 is a number while
    // no_such_column is read as a column name and makes the insert fail.
    QString BuildSQL() override
    {
        ++builds;
        return QStringLiteral("create table if not exists t (id int);\n"
                              "insert into t values (%1);\n")
            .arg(value->text());
    }
    QLineEdit* value;
    // Counts how often the dialog asked for its SQL, which tells built text from hand-edited text.
    int builds = 0;
};

class QueryDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        TMySQLError error;
        TConnectParams params = testServerParams();
        // The statements name the table as plain t, so the connection needs this default database.
        params.database = kDb;
        session.Connect(params, false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Gives -1 when the query fails, as it does when t does not exist; 0 would mean that the table
    // is there but empty.
    long long rowCount()
    {
        TQueryResult result;
        session.OpenQuery("select count(*) from t", result);
        if (result.LogItem.Error.Number != 0 || !result.DataSet)
            return -1;
        return std::stoll(std::string(result.DataSet->value(0)));
    }

    TCacheConnection session;
};

TEST_F(QueryDialogTest, StaysOpenOnAFailingSecondStatementAndClosesOnceCorrected)
{
    TInsertDialog dialog(session);
    dialog.show();
    EXPECT_TRUE(dialog.butSwitch->isVisible());
    dialog.value->setText(QStringLiteral("no_such_column"));
    // clickOk() is true here though the insert fails, so success has to be read from result() and
    // the messages.
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("no_such_column")))
        << messages[0].text.toStdString();
    // Rejected is also the result of a QDialog that has not been closed yet.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.value->setText(QStringLiteral("7"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.size(), 1u);
    // The failed try stored nothing, so the row with 7 is the only one.
    EXPECT_EQ(rowCount(), 1);
}

// OK's statements run on a worker, but the session's listeners (the status line, the Log view)
// hear of them on the GUI thread, as of every other run.
TEST_F(QueryDialogTest, ListenersHearOfOksStatementsOnTheGuiThread)
{
    std::vector<std::thread::id> heardOn;
    // Declared after heardOn and so destroyed before it, as the callback holds a reference to the
    // vector.
    const TSessionSubscription subscription =
        session.Subscribe({.onStatement = [&](const TQueryLogItem&, double) {
            heardOn.push_back(std::this_thread::get_id());
        }});
    TInsertDialog dialog(session);
    dialog.show();
    dialog.value->setText(QStringLiteral("3"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The posted calls arrive with the events that follow the run's end.
    EXPECT_TRUE(waitUntil([&] { return heardOn.size() >= 2; }));
    for (const std::thread::id id : heardOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(QueryDialogTest, OkOnTheSQLPageRunsTheHandEditedText)
{
    TInsertDialog dialog(session);
    dialog.show();
    dialog.value->setText(QStringLiteral("1"));
    const QString dialogCaption = dialog.butSwitch->text();
    // The switch builds the SQL from the fields and puts it in the editor. From then on the
    // editor's text counts.
    dialog.butSwitch->click();
    EXPECT_TRUE(dialog.IsSQLPageShown());
    EXPECT_NE(dialog.butSwitch->text(), dialogCaption);
    EXPECT_TRUE(dialog.SQLText().contains(QStringLiteral("values (1)")));
    dialog.editor->SetText(
        QStringLiteral("create table t (id int);\ninsert into t values (1), (2);"));
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_EQ(dialog.result(), QDialog::Accepted)
        << (messages.empty() ? "" : messages[0].text.toStdString());
    // One build, made by the switch: OK did not build again, or the edited text would have been
    // lost and one row stored, not two.
    EXPECT_EQ(dialog.builds, 1);
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(QueryDialogTest, CancelRunsNothing)
{
    TInsertDialog dialog(session);
    dialog.show();
    dialog.value->setText(QStringLiteral("1"));
    dialog.butCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.builds, 0);
    // -1 and not 0: even the create statement was not run.
    EXPECT_EQ(rowCount(), -1);
}

struct StructNameCase {
    std::string table;
    QString fileName;
};

class TableStructNameTest : public QueryDialogTest,
                            public testing::WithParamInterface<StructNameCase> {};

TEST_P(TableStructNameTest, ProposedFileStaysInTheChosenFolder)
{
    session.Databases->Load();
    TCacheDatabase* database = session.Databases->Find(kDb);
    ASSERT_TRUE(database);
    // The entry is made through the cache and no create statement is run for it, so the names need
    // not be ones the server would accept.
    TCacheTable* table = database->Tables.Add(GetParam().table, TTableKind::BaseTable);
    TFormTableStruct window(*table);
    EXPECT_EQ(window.FileName(), GetParam().fileName);
    EXPECT_FALSE(window.FileName().contains(QLatin1Char('/')));

    const QString folder = QString::fromStdString(home());
    const QString path = folder + QLatin1Char('/') + window.FileName();
    // The text is set by hand, so saving does not depend on a description of the table from the
    // server.
    window.edSQL->SetText(QStringLiteral("create table x (id int);"));
    ASSERT_TRUE(window.SaveTo(path));
    EXPECT_TRUE(QFileInfo(path).isFile());
    // Comparing the folder after the save shows that no part of the name led out of it.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
}

// Slashes, backslashes and control characters each become an underscore. Dots may stay, because
// the fixed text in front keeps them from being a path step: for ".." the separating dot, the two
// of the name and the one of ".sql" make four in a row.
INSTANTIATE_TEST_SUITE_P(
    Names, TableStructNameTest,
    testing::Values(StructNameCase{"plain", "table structure - tessaly_ui_query_dialog.plain.sql"},
                    StructNameCase{"../../etc/x",
                                   "table structure - tessaly_ui_query_dialog..._.._etc_x.sql"},
                    StructNameCase{"a\\b", "table structure - tessaly_ui_query_dialog.a_b.sql"},
                    StructNameCase{"..", "table structure - tessaly_ui_query_dialog....sql"},
                    StructNameCase{"line\nbreak\x01",
                                   "table structure - tessaly_ui_query_dialog.line_break_.sql"}));

// The comment line of a structure file names the table on that one line, whatever the name
// holds; the create statement follows after an empty line.
struct StructCommentCase {
    std::string table;
    QString comment;
};

class TableStructCommentTest : public QueryDialogTest,
                               public testing::WithParamInterface<StructCommentCase> {};

TEST_P(TableStructCommentTest, TheNameCannotBreakTheCommentLine)
{
    // Quotes the name as MySQL expects, with a backtick inside it doubled: tick`x becomes
    // `tick``x`.
    std::string quoted = "`";
    for (const char c : GetParam().table)
        quoted += c == '`' ? std::string("``") : std::string(1, c);
    quoted += "`";
    ASSERT_EQ(session.Execute("create table " + quoted + " (id int)").Error.Number, 0);
    session.Databases->Load();
    TCacheDatabase* database = session.Databases->Find(kDb);
    ASSERT_TRUE(database);
    // The tables are loaded after the create statement, so that Find() can see the new one.
    database->Tables.Load(true);
    TCacheTable* table = database->Tables.Find(GetParam().table);
    ASSERT_TRUE(table);
    TFormTableStruct window(*table);
    const QString text = window.BuildText();
    // The first CRLF ends the comment and the second makes the empty line. A raw line break from
    // the name would move the rest of it out of the comment and into the SQL.
    EXPECT_TRUE(text.startsWith(GetParam().comment + QStringLiteral("\r\n\r\nCREATE TABLE")))
        << text.toStdString();
}

// The expected text holds a backslash and a letter where the name has a line break or carriage
// return, so two\nlines stays on one line.
INSTANTIATE_TEST_SUITE_P(
    Names, TableStructCommentTest,
    testing::Values(
        StructCommentCase{"plain", QStringLiteral("-- Structure for table `plain`")},
        StructCommentCase{"two\nlines", QStringLiteral("-- Structure for table `two\\nlines`")},
        StructCommentCase{"cr\r-- x", QStringLiteral("-- Structure for table `cr\\r-- x`")},
        StructCommentCase{"tick`x", QStringLiteral("-- Structure for table `tick``x`")}));

TEST_F(QueryDialogTest, ViewStructureNamesTheView)
{
    ASSERT_EQ(session.Execute("create view v as select 1 as one").Error.Number, 0);
    session.Databases->Load();
    TCacheDatabase* database = session.Databases->Find(kDb);
    ASSERT_TRUE(database);
    database->Tables.Load(true);
    TCacheTable* view = database->Tables.Find("v");
    ASSERT_TRUE(view);
    TFormTableStruct window(*view);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("View structure - tessaly_ui_query_dialog.v"));
    EXPECT_EQ(window.FileName(), QStringLiteral("view structure - tessaly_ui_query_dialog.v.sql"));
    window.show();
    EXPECT_TRUE(window.edSQL->Text().startsWith(QStringLiteral("-- Structure for view `v`")));
    // Only the word is looked for, since the server writes further clauses between CREATE and
    // VIEW.
    EXPECT_TRUE(window.edSQL->Text().contains(QStringLiteral("VIEW")));
}

} // namespace
