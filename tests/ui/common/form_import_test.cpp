/*
 * Runs the import dialog against a live test server with CSV files that come from the export
 * dialog or are written by hand. They go into an existing table, into one that the dialog has to
 * create first, and into one whose engine has no transactions. The tests wait for the end of a run
 * and then compare the outcome, the report shown to the user and what the database holds.
 * Questions and refusals are followed through the fixture's answer and messages.
 */
#include "core/cache/cache_connection.h"
#include "tests/core/support/test_server.h"
#include "tests/ui/dump/table_checksums.h"
#include "tests/ui/ui_test_support.h"
#include "ui/common/form_export.h"
#include "ui/common/form_import.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

constexpr const char* kDb = "tessaly_ui_import";

class FormImportTest : public UiTest {
protected:
    void SetUp() override
    {
        startServices();
        recreateTestDatabase(kDb);
        adminExecute("create table `tessaly_ui_import`.a (id int primary key, t varchar(20), "
                     "n text, b varbinary(8)) engine=InnoDB");
        // The values are ones a text file can easily lose: NULL beside an empty string in both the
        // text and the binary column, a zero byte, the byte 0xff that is never valid in UTF-8, and
        // a character of four UTF-8 bytes.
        adminExecute("insert into `tessaly_ui_import`.a values (1, 'one', NULL, 0x00ff), "
                     "(2, 'a,\"b\"', '', NULL), (3, 'line\\nbreak', 'Ünï 😀', '')");
        // "like" copies the columns and keys but no rows, so the checksums can match only if the
        // import brings the data.
        adminExecute("create table `tessaly_ui_import`.copy like `tessaly_ui_import`.a");
        TMySQLError error;
        session.Connect(testServerParams(), false, "", error);
        ASSERT_EQ(error.Number, 0) << error.Message;
    }

    // Imports `path` into `table` through the dialog and waits for the end.
    std::unique_ptr<TFormImport> import(const std::string& path, const QString& table)
    {
        auto form = std::make_unique<TFormImport>(session, kDb, QStringList{"a", "copy"}, table);
        form->edFileName->setText(QString::fromStdString(path));
        form->butImport->click();
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(waitUntil([&form] { return form->RunEnded(); }));
        return form;
    }

    TCacheConnection session;
};

// A table exported through the export dialog and imported into an empty copy is equal to it.
TEST_F(FormImportTest, ExportThenImportGivesTheSameChecksum)
{
    const std::string path = homeFile("a.csv");
    TFormExport exporter(session, {kDb, "a", ""});
    exporter.edFileName->setText(QString::fromStdString(path));
    exporter.butExport->click();
    ASSERT_TRUE(waitUntil([&exporter] { return exporter.RunEnded(); }));
    ASSERT_EQ(exporter.Outcome().End, TExportOutcome::TEnd::Succeeded);

    auto form = import(path, QStringLiteral("copy"));
    ASSERT_EQ(form->Outcome().End, TImportOutcome::TEnd::Succeeded) << form->Outcome().Error;
    EXPECT_EQ(form->Outcome().Result.Rows, 3u);
    EXPECT_TRUE(form->memReport->toPlainText().startsWith(QStringLiteral("The import succeeded.")));
    const auto sums = tableChecksums(kDb);
    // The checksums are looked up by table name and cover the content, so a NULL turned into an
    // empty string would show here though the row count is right.
    EXPECT_EQ(sums.at("copy"), sums.at("a"));
}

TEST_F(FormImportTest, ReportsRejectedRecordsByLine)
{
    const std::string path = homeFile("bad.csv");
    std::ofstream(path, std::ios::binary) << "id,t\n10,ten\n11,\"open\n12,twelve\n13\"x,y\n";
    auto form = import(path, QStringLiteral("copy"));
    // Rejected records do not make the run a failure; they are counted and listed beside a
    // successful outcome.
    ASSERT_EQ(form->Outcome().End, TImportOutcome::TEnd::Succeeded) << form->Outcome().Error;
    const QString report = form->memReport->toPlainText();
    EXPECT_GT(form->Outcome().Result.RejectedCount, 0u);
    ASSERT_FALSE(form->Outcome().Result.Rejected.empty());
    // The line is taken from the outcome and not written out, so the test ties the report to the
    // outcome, whichever line the reader blames.
    const uint64_t line = form->Outcome().Result.Rejected.front().Line;
    EXPECT_TRUE(report.contains(QStringLiteral("Line %1: ").arg(line))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Records rejected:")));
}

// A refused record in a table that cannot roll back: the report says how many rows stayed, not
// that nothing was stored.
TEST_F(FormImportTest, AFailureInATableThatCannotRollBackSaysWhatStayed)
{
    // MyISAM has no transactions, so rows written before the failure cannot be taken back.
    adminExecute("create table `tessaly_ui_import`.kept (a int not null) engine=MyISAM");
    const std::string path = homeFile("kept.csv");
    std::ofstream(path, std::ios::binary) << "a\n1\n2\n3\nnot a number\n5\n";
    // Built here and not by import(), whose list of tables holds only "a" and "copy".
    auto form =
        std::make_unique<TFormImport>(session, kDb, QStringList{"kept"}, QStringLiteral("kept"));
    form->edFileName->setText(QString::fromStdString(path));
    form->butImport->click();
    ASSERT_TRUE(waitUntil([&form] { return form->RunEnded(); }));
    ASSERT_EQ(form->Outcome().End, TImportOutcome::TEnd::Failed);
    // The file has five records after its header and all five count as stored, the one with the
    // text included.
    EXPECT_EQ(form->Outcome().Stored, 5u);
    const QString report = form->memReport->toPlainText();
    EXPECT_FALSE(report.contains(QStringLiteral("Nothing was stored"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("cannot roll back: 5 rows of the file stayed")))
        << report.toStdString();
}

TEST_F(FormImportTest, AMissingFileIsRefusedBeforeAnyRun)
{
    TFormImport form(session, kDb, {}, QStringLiteral("copy"));
    form.edFileName->setText(QString::fromStdString(homeFile("none.csv")));
    form.butImport->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(form.IsRunning());
    // The refusal comes as one message during the click, so there is no run to wait for.
    EXPECT_FALSE(form.RunEnded());
}

} // namespace

namespace {

// A table name the database does not hold makes a new table: its guessed columns are shown in
// the question, No creates nothing, Yes creates it and imports the rows.
TEST_F(FormImportTest, ANewTableIsCreatedFromTheGuessedColumnsAfterTheQuestion)
{
    const std::string path = homeFile("new.csv");
    std::ofstream(path, std::ios::binary) << "id,name,price\n1,apple,1.50\n2,pear,0.75\n";

    answer = QMessageBox::No;
    {
        TFormImport form(session, kDb, QStringList{"a", "copy"}, QStringLiteral("fresh"));
        form.edFileName->setText(QString::fromStdString(path));
        form.butImport->click();
        EXPECT_FALSE(form.RunEnded());
    }
    ASSERT_FALSE(messages.empty());
    const QString question = messages.back().text;
    EXPECT_TRUE(question.contains(QStringLiteral("fresh"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("create table"), Qt::CaseInsensitive))
        << question.toStdString();
    // No entry in the checksums means that the table does not exist.
    EXPECT_EQ(tableChecksums(kDb).count("fresh"), 0u);

    answer = QMessageBox::Yes;
    auto form = import(path, QStringLiteral("fresh"));
    ASSERT_EQ(form->Outcome().End, TImportOutcome::TEnd::Succeeded) << form->Outcome().Error;
    EXPECT_EQ(form->Outcome().Result.Rows, 2u);
    TQueryResult sum;
    session.OpenQuery("select sum(price) as s from `tessaly_ui_import`.fresh", sum);
    ASSERT_TRUE(sum.DataSet);
    // 1.50 + 0.75 = 2.25. The query also shows that the new column took its name from the header.
    EXPECT_EQ(sum.DataSet->asString("s"), "2.25");
}

// A new table whose import fails is not left behind: the report's "nothing was stored" holds.
TEST_F(FormImportTest, ANewTableGoesAgainWhenItsImportFails)
{
    const std::string path = homeFile("late.csv");
    {
        std::ofstream out(path, std::ios::binary);
        out << "n\n";
        // Records 1 to 1001 are numbers and record 1002 is not. The guess sees only numbers and
        // makes a numeric column, so the refusal comes when the table already exists.
        for (int i = 1; i <= 1001; ++i)
            out << i << "\n";
        out << "not a number\n"; // after the records the guess reads
    }
    answer = QMessageBox::Yes;
    auto form = import(path, QStringLiteral("late"));
    ASSERT_EQ(form->Outcome().End, TImportOutcome::TEnd::Failed);
    EXPECT_TRUE(form->memReport->toPlainText().contains(QStringLiteral("Nothing was stored")));
    // MySQL commits a create table at once, so a rollback of the rows would not remove the table;
    // it has to be dropped as well.
    EXPECT_EQ(tableChecksums(kDb).count("late"), 0u);
}

} // namespace
