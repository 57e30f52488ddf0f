/*
 * Shows SQL text in a read-only editor and writes it to a file on request. The text and the
 * proposed file name come from two virtuals, which are called only after construction: the first
 * show event runs LoadText, and the save action asks for the name. A save goes from actSaveExecute
 * through the AskSaveFile hook to SaveTo, which writes what the editor holds, not a fresh
 * BuildText.
 */
#include "ui/schema/form_structure_dialog.h"

#include "core/shell/atomic_file.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/message_box.h"
#include "ui/common/theme_icon.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <exception>

TFormStructureDialog::TFormStructureDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormStructureDialog"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    tb = new QToolBar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actSave = new QAction(QStringLiteral("Save to file"), this);
    actSave->setObjectName(QStringLiteral("actSave"));
    actSave->setIcon(ThemeIcon("document-save", "save"));
    tb->addAction(actSave);
    layout->addWidget(tb);

    auto* editorPanel = new QWidget(this);
    layout->addWidget(editorPanel, 1);
    edSQL = new TFrameSQLEditor(nullptr, editorPanel);
    edSQL->ed->setReadOnly(true);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    butOk = new QPushButton(QStringLiteral("Close"), this);
    butOk->setObjectName(QStringLiteral("butOk"));
    butOk->setDefault(true);
    bottom->addWidget(butOk);
    layout->addLayout(bottom);

    TranslateControls("form_structure_dialog", {actSave, butOk});
    connect(butOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(actSave, &QAction::triggered, this, [this] { actSaveExecute(); });

    // The hook is a replaceable member; an empty result is how it reports a cancel. The default
    // suffix is added to a typed name that has none, so "a" becomes "a.sql".
    AskSaveFile = [this](const QString& proposed) {
        QFileDialog dialog(this, GroupText("form_structure_dialog", "dlgSaveFile"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("SQL (*.sql)"));
        dialog.setDefaultSuffix(QStringLiteral("sql"));
        dialog.selectFile(proposed);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };
}

// Replaces one character by one, so the length stays the same: "a/b\c" becomes "a_b_c". The
// control ranges are those below 0x20, 0x7f, and 0x80 to 0x9f; everything else, spaces and
// accented letters included, passes unchanged.
QString TFormStructureDialog::SafeFileName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
        safe.append(c == QLatin1Char('/') || c == QLatin1Char('\\') || control ? QLatin1Char('_')
                                                                               : c);
    }
    return safe;
}

void TFormStructureDialog::LoadText()
{
    // Set before BuildText runs, so a show event that arrives during the read does not start a
    // second one. A direct call to LoadText ignores the flag and reads again.
    m_loaded = true;
    edSQL->SetText(BuildText());
    edSQL->SetModified(false);
}

void TFormStructureDialog::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        LoadText();
    QDialog::showEvent(event);
}

bool TFormStructureDialog::actSaveExecute()
{
    // Calling an empty std::function would throw, so a cleared hook counts as a cancel.
    const QString path = AskSaveFile ? AskSaveFile(FileName()) : QString();
    return !path.isEmpty() && SaveTo(path);
}

bool TFormStructureDialog::SaveTo(const QString& path)
{
    // The view passed to the writer points into this array, so it must live until the write
    // returns.
    const QByteArray bytes = edSQL->Text().toUtf8();
    try {
        writeFileAtomically(QDir::toNativeSeparators(path).toStdString(),
                            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                            0644);
    } catch (const std::exception& e) {
        ShowMessage(this, {.icon = QMessageBox::Warning,
                           .caption = windowTitle(),
                           .text = QString::fromStdString(e.what())});
        return false;
    }
    return true;
}

int TFormStructureDialog::ShowDialog()
{
    return exec();
}
