#include "tests/ui/ui_test_support.h"
#include "ui/common/run_progress.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace {

// A window's progress part with the texts of the source tree's translations.
class RunProgressTest : public UiTest {
protected:
    RunProgressTest()
        : layout(new QVBoxLayout(&window))
        , progress(new TRunProgress(&window, layout, "form_export.msgElapsed"))
    {
        startServices();
    }

    QWidget window;
    QVBoxLayout* layout;
    TRunProgress* progress;
};

// The four widgets lie in the layout in order, named, with the report taking the free height.
TEST_F(RunProgressTest, BuildsTheNamedWidgetsInOrder)
{
    const QWidget* expected[] = {progress->labProgress, progress->pbMain, progress->labElapsed,
                                 progress->memReport};
    const char* names[] = {"labProgress", "pbMain", "labElapsed", "memReport"};
    ASSERT_EQ(layout->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layout->itemAt(i)->widget(), expected[i]);
        EXPECT_EQ(expected[i]->parentWidget(), &window);
        EXPECT_EQ(expected[i]->objectName(), QString::fromLatin1(names[i]));
        EXPECT_EQ(expected[i]->accessibleName(), QString::fromLatin1(names[i]));
    }
    EXPECT_EQ(layout->stretch(3), 1);
    EXPECT_TRUE(progress->labProgress->wordWrap());
    EXPECT_TRUE(progress->memReport->isReadOnly());
    EXPECT_EQ(progress->pbMain->minimum(), 0);
    EXPECT_EQ(progress->pbMain->maximum(), 100);
    EXPECT_EQ(progress->pbMain->value(), 0);
    EXPECT_FALSE(progress->IsTiming());
}

struct ReportCase {
    std::string message;
    double percent;
    QString label;
    int bar;
};

class RunProgressReportTest : public RunProgressTest,
                              public testing::WithParamInterface<ReportCase> {};

// A report sets the step when it has a message and the bar when its percent is not negative.
TEST_P(RunProgressReportTest, SetsStepAndBar)
{
    progress->labProgress->setText(QStringLiteral("before"));
    progress->pbMain->setValue(30);
    progress->ShowProgress(GetParam().message, GetParam().percent);
    EXPECT_EQ(progress->labProgress->text(), GetParam().label);
    // A step names objects; a name that looks like markup is shown as it is.
    EXPECT_TRUE(progress->labProgress->textFormat() == Qt::PlainText ||
                !Qt::mightBeRichText(progress->labProgress->text()));
    EXPECT_EQ(progress->pbMain->value(), GetParam().bar);
}

INSTANTIATE_TEST_SUITE_P(
    RunProgress, RunProgressReportTest,
    testing::Values(ReportCase{"Dumping t1", 42.4, QStringLiteral("Dumping t1"), 42},
                    ReportCase{"", 57.5, QStringLiteral("before"), 58},
                    ReportCase{"Dumping t2", -1, QStringLiteral("Dumping t2"), 30},
                    ReportCase{"", -1, QStringLiteral("before"), 30},
                    ReportCase{"", 250, QStringLiteral("before"), 100},
                    ReportCase{"", 0, QStringLiteral("before"), 0},
                    ReportCase{"", 99.6, QStringLiteral("before"), 100},
                    ReportCase{"Dumping <b>x", 10, QStringLiteral("Dumping <b>x"), 10}));

// A start empties the report, puts the bar to 0, shows the step when given and starts the clock;
// the end stops it and leaves the elapsed time shown.
TEST_F(RunProgressTest, StartResetsAndEndStopsTheClock)
{
    progress->memReport->setPlainText(QStringLiteral("the last run"));
    progress->pbMain->setValue(70);
    progress->labProgress->setText(QStringLiteral("before"));

    progress->Start();
    EXPECT_EQ(progress->labProgress->text(), QStringLiteral("before"));
    EXPECT_TRUE(progress->memReport->toPlainText().isEmpty());
    EXPECT_EQ(progress->pbMain->value(), 0);
    EXPECT_TRUE(progress->IsTiming());
    EXPECT_TRUE(progress->labElapsed->text().startsWith(QStringLiteral("Elapsed: ")))
        << progress->labElapsed->text().toStdString();

    progress->ShowProgress("half", 50);
    progress->End();
    EXPECT_FALSE(progress->IsTiming());
    EXPECT_TRUE(progress->labElapsed->text().startsWith(QStringLiteral("Elapsed: ")));
    EXPECT_EQ(progress->pbMain->value(), 50);

    progress->Start(QStringLiteral("Exporting..."));
    EXPECT_EQ(progress->labProgress->text(), QStringLiteral("Exporting..."));
    EXPECT_EQ(progress->pbMain->value(), 0);
    progress->End();
}

// A report shows its first line as the step; only a success fills the bar.
TEST_F(RunProgressTest, ShowsTheReport)
{
    progress->pbMain->setValue(40);
    progress->ShowReport(QStringLiteral("The run failed.\nno such table"), false);
    EXPECT_EQ(progress->labProgress->text(), QStringLiteral("The run failed."));
    EXPECT_EQ(progress->memReport->toPlainText(), QStringLiteral("The run failed.\nno such table"));
    EXPECT_EQ(progress->pbMain->value(), 40);

    progress->ShowReport(QStringLiteral("The run succeeded."), true);
    EXPECT_EQ(progress->labProgress->text(), QStringLiteral("The run succeeded."));
    EXPECT_EQ(progress->pbMain->value(), 100);
}

} // namespace
