/*
 * Shows a finished report text in a read-only, fixed-width editor inside a modal dialog.
 * ShowQueryReport builds the text first, hands it to the form and then blocks until the window is
 * closed. The constructor sets up the editor and buttons and ends with Translate, which needs the
 * buttons to exist.
 */
#include "ui/sql/form_query_report.h"

#include "core/sql/query_report.h"
#include "ui/common/translate.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

TFormQueryReport::TFormQueryReport(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormQueryReport"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(734, 503);

    edReport = new QsciScintilla(this);
    edReport->setObjectName(QStringLiteral("edReport"));
    edReport->setUtf8(true);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    edReport->setFont(mono);
    // Width 0 hides the margin, so the text starts at the left edge.
    edReport->setMarginWidth(1, 0);
    // The report has runs of spaces compressed into tabs, so its columns line up only while this
    // width agrees with the one used for compressing.
    edReport->setTabWidth(8);
    edReport->setIndentationsUseTabs(true);
    edReport->setWrapMode(QsciScintilla::WrapNone);
    edReport->setEolMode(QsciScintilla::EolWindows);
    edReport->setReadOnly(true);

    butOK = new QPushButton(this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setDefault(true);
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    butClose = new QPushButton(this);
    butClose->setObjectName(QStringLiteral("butClose"));
    connect(butClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edReport, 1);
    layout->addLayout(buttons);

    Translate();
}

TFormQueryReport::~TFormQueryReport() = default;

void TFormQueryReport::Translate()
{
    setWindowTitle(TextOf("form_text_result.caption"));
    TranslateControls("form_text_result", {butOK, butClose});
}

void TFormQueryReport::SetReportText(const std::string& text)
{
    edReport->setReadOnly(false);
    edReport->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    edReport->setReadOnly(true);
    // Back to the start, so that a replaced text is also read from its top.
    edReport->setCursorPosition(0, 0);
}

void ShowQueryReport(QWidget* parent, const std::string& script, TMyQuery* dataset,
                     const std::string& message)
{
    TQueryReport report;
    report.CompressSpaces = true;
    report.UseBars = true;
    TFormQueryReport form(parent);
    form.SetReportText(report.Build(script, dataset, message));
    // The result is ignored because OK and Close differ only in the code they return.
    form.exec();
}
