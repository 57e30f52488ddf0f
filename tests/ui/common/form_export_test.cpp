/*
 * Runs the export dialog against a live test server. The fixture rebuilds a three-row table for
 * each test, and a test then gives the dialog a target file, clicks Export and waits until the run
 * has ended. After that it compares the outcome, the report text and the content of the target
 * folder. The proposed file name is tested apart from this, as a plain function of folder, name
 * and format.
 */
#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/form_export.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr const char* kDb = "tessaly_ui_export";

struct FileNameCase {
    QString name;
    TExportFormat format;
    QString file;
};

class ProposedExportFileTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(ProposedExportFileTest, IsSafeForAnyName)
{
    EXPECT_EQ(ProposedExportFile(QStringLiteral("/home/u"), GetParam().name, GetParam().format),
              QStringLiteral("/home/u/") + GetParam().file);
}

// Each unusable character becomes one underscore, so "x\ny*?" gives "x_y__". In "../etc" the
// leading dot and the slash are replaced but the second dot stays, which gives "_._etc". An empty
// name falls back to "export", and letters outside ASCII are kept.
INSTANTIATE_TEST_SUITE_P(
    Names, ProposedExportFileTest,
    testing::Values(
        FileNameCase{QStringLiteral("orders"), TExportFormat::Csv, QStringLiteral("orders.csv")},
        FileNameCase{QStringLiteral("a/b\\c:d"), TExportFormat::Tsv, QStringLiteral("a_b_c_d.tsv")},
        FileNameCase{QStringLiteral("../etc"), TExportFormat::Json, QStringLiteral("_._etc.json")},
        FileNameCase{QStringLiteral("x\ny*?"), TExportFormat::JsonLines,
                     QStringLiteral("x_y__.jsonl")},
        FileNameCase{QString(), TExportFormat::Sql, QStringLiteral("export.sql")},
        FileNameCase{QStringLiteral("Ünï"), TExportFormat::Csv, QStringLiteral("Ünï.csv")}));

// A file that cannot be opened gives an empty string, so this alone cannot tell a missing file
// from an empty one.
std::string readFile(const std::string& path)
{
    // Binary mode keeps "\r\n" and "\n" as they are on disk; the CSV check depends on the
    // difference.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FormExportTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        adminExecute("create table `tessaly_ui_export`.a (id int primary key, t varchar(20), "
                     "n text) engine=InnoDB");
        // The rows hold what is hard to write as text: NULL beside an empty string, a comma with
        // quotes, and a line break. The server, not the C++ compiler, turns the \n into a line
        // break.
        adminExecute("insert into `tessaly_ui_export`.a values (1, 'one', NULL), "
                     "(2, 'a,\"b\"', ''), (3, 'line\\nbreak', 'x')");
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
        folder = homeFile("out");
        // The folder is for export targets only, so a test can check that it is empty and thereby
        // catch partly written files too.
        std::filesystem::create_directory(folder);
    }

    // Sets the file, clicks Export and waits for the end of the run.
    static void runTo(TFormExport& form, const std::string& path)
    {
        form.edFileName->setText(QString::fromStdString(path));
        form.butExport->click();
        // A failed ASSERT here leaves only this helper, not the test, so callers still check
        // Outcome() themselves.
        ASSERT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
    }

    TCacheConnection session;
    std::filesystem::path folder;
};

TEST_F(FormExportTest, ExportsATableToCsv)
{
    TFormExport form(session, {kDb, "a", ""});
    EXPECT_TRUE(form.edFileName->text().endsWith(QStringLiteral("a.csv")));
    const std::string path = (folder / "a.csv").string();
    runTo(form, path);
    ASSERT_EQ(form.Outcome().End, TExportOutcome::TEnd::Succeeded) << form.Outcome().Error;
    EXPECT_EQ(form.Outcome().Rows, 3u);
    // NULL is written as nothing and an empty string as "", so a reader can tell them apart. The
    // value a,"b" is enclosed in quotes and its own quotes are doubled. Records end in CRLF, while
    // the line break inside row 3 stays a single LF.
    EXPECT_EQ(readFile(path), "id,t,n\r\n"
                              "1,one,\r\n"
                              "2,\"a,\"\"b\"\"\",\"\"\r\n"
                              "3,\"line\nbreak\",x\r\n");
    EXPECT_TRUE(form.memReport->toPlainText().startsWith(QStringLiteral("The export succeeded.")));
    EXPECT_TRUE(form.memReport->toPlainText().contains(QString::fromStdString(path)));
}

TEST_F(FormExportTest, ExportsAQueryAsJsonLinesWithItsOptions)
{
    TFormExport form(session, {kDb, "", "select id, n from a where id > 1"});
    // The entry is found by its data, so the test does not depend on the order or captions of the
    // list. Changing the format must also change the extension of the proposed name.
    form.cbxFormat->setCurrentIndex(form.cbxFormat->findData(int(TExportFormat::JsonLines)));
    EXPECT_TRUE(form.edFileName->text().endsWith(QStringLiteral("query.jsonl")));
    const std::string path = (folder / "q.jsonl").string();
    runTo(form, path);
    ASSERT_EQ(form.Outcome().End, TExportOutcome::TEnd::Succeeded) << form.Outcome().Error;
    EXPECT_EQ(readFile(path), "{\"id\":2,\"n\":\"\"}\n{\"id\":3,\"n\":\"x\"}\n");
}

// An existing file is replaced only after a Yes; a No keeps the dialog on its options.
TEST_F(FormExportTest, AsksBeforeReplacingAFile)
{
    const std::string path = (folder / "a.csv").string();
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // dialog looks at the file.
    std::ofstream(path) << "old";
    TFormExport form(session, {kDb, "a", ""});
    form.edFileName->setText(QString::fromStdString(path));
    answer = QMessageBox::No;
    form.butExport->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("exists")));
    EXPECT_EQ(form.nb->currentWidget(), form.pageOptions);
    EXPECT_EQ(readFile(path), "old");
    answer = QMessageBox::Yes;
    runTo(form, path);
    EXPECT_EQ(form.Outcome().End, TExportOutcome::TEnd::Succeeded);
    EXPECT_TRUE(readFile(path).starts_with("id,t,n\r\n"));
}

TEST_F(FormExportTest, AFailedQueryLeavesNoFile)
{
    TFormExport form(session, {kDb, "", "select * from no_such_table"});
    const std::string path = (folder / "q.csv").string();
    runTo(form, path);
    EXPECT_EQ(form.Outcome().End, TExportOutcome::TEnd::Failed);
    EXPECT_TRUE(form.memReport->toPlainText().contains(QStringLiteral("no_such_table")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Cancel in the middle of a long result stops the run and leaves no file.
TEST_F(FormExportTest, CancelLeavesNoFile)
{
    // The 100,000,000 rows of 100 characters would make a file of more than 10 GB, so the run
    // lasts long enough to be cancelled. The rows come from MariaDB's sequence engine and need no
    // stored table.
    TFormExport form(session, {kDb, "", "select seq, repeat('x', 100) from seq_1_to_100000000"});
    // runTo() is not used here because it would wait for the end of the run.
    form.edFileName->setText(QString::fromStdString((folder / "big.csv").string()));
    form.butExport->click();
    // The first progress report comes after the first rows were written.
    ASSERT_TRUE(waitUntil([&form] {
        // RunEnded() is part of the condition so that a run that fails early stops the wait at
        // once and is reported by the next assertion.
        return form.RunEnded() || form.labProgress->text() != QStringLiteral("Exporting...");
    }));
    ASSERT_FALSE(form.RunEnded()) << "the export ended before it could be cancelled";
    form.butCancel->click();
    // The click only asks for the stop; the outcome is read after the run has really ended.
    ASSERT_TRUE(waitUntil([&form] { return form.RunEnded(); }));
    EXPECT_EQ(form.Outcome().End, TExportOutcome::TEnd::Cancelled);
    EXPECT_TRUE(
        form.memReport->toPlainText().startsWith(QStringLiteral("The export was cancelled.")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace
