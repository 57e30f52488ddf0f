/*
 * Builds one script page from an SQL editor, a result grid and a message label, and moves the
 * editor and grid between two homes: the pages of a tab widget with its tabs at the bottom, or one
 * vertical splitter. No flag records the layout. It is read from the editor's current parent, so
 * the two widgets have to move together. The focus and go-to methods ask for the layout first,
 * because the current page only matters while the tabs hold the widgets.
 */
#include "ui/sql/frame_sql_sheet.h"

#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"
#include "ui/sql/frame_query_data.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

TFrameSQLSheet::TFrameSQLSheet(TCacheConnection* session, QWidget* parent)
    : TFrameBase(parent)
{
    nameFrame("TFrameSQLSheet");
    pcSheet = new QTabWidget(this);
    pcSheet->setObjectName(QStringLiteral("pcSheet"));
    pcSheet->setTabPosition(QTabWidget::South);
    pcSheet->setDocumentMode(true);
    tshEditor = new QWidget(pcSheet);
    tshEditor->setObjectName(QStringLiteral("tshEditor"));
    tshResult = new QWidget(pcSheet);
    tshResult->setObjectName(QStringLiteral("tshResult"));
    pcSheet->addTab(tshEditor, QString());
    pcSheet->addTab(tshResult, QString());
    Editor = new TFrameSQLEditor(session, tshEditor);
    Grid = new TFrameQueryData(tshResult);

    spSheet = new QSplitter(Qt::Vertical, this);
    spSheet->setObjectName(QStringLiteral("spSheet"));
    spSheet->setChildrenCollapsible(false);
    // Hidden to match the starting layout: the editor was created under tshEditor, so IsSplit() is
    // false.
    spSheet->hide();

    panMessage = new QLabel(this);
    panMessage->setObjectName(QStringLiteral("panMessage"));
    panMessage->setTextFormat(Qt::PlainText);
    panMessage->setContentsMargins(4, 2, 4, 2);
    panMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(pcSheet, 1);
    // Both containers share the space above the message line; the hidden one takes none, so the
    // visible one fills it.
    box->addWidget(spSheet, 1);
    box->addWidget(panMessage);

    actGotoResult = new QAction(this);
    actGotoResult->setObjectName(QStringLiteral("actGotoResult"));
    actGotoResult->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Both actions use the same key, so each is limited to the widget it is added to and that
    // widget's children; a wider context would make the shortcut ambiguous.
    actGotoResult->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actGotoEditor = new QAction(this);
    actGotoEditor->setObjectName(QStringLiteral("actGotoEditor"));
    actGotoEditor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    actGotoEditor->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // One Ctrl+R toggles: the editor listens for Goto Result, the grid for Goto Editor (so the
    // key also moves the focus between the two when they show together).
    Editor->addAction(actGotoResult);
    Grid->addAction(actGotoEditor);
    connect(actGotoResult, &QAction::triggered, this, &TFrameSQLSheet::GotoResult);
    connect(actGotoEditor, &QAction::triggered, this, &TFrameSQLSheet::GotoEditor);
    // Comes last because it reaches the actions, the tabs, the editor and the grid.
    Translate();
}

void TFrameSQLSheet::PageShown()
{
    FocusMain();
}

void TFrameSQLSheet::FocusMain()
{
    // When split, the hidden tab widget still has a current page, which must not decide the focus;
    // the editor gets it.
    if (!IsSplit() && pcSheet->currentWidget() == tshResult)
        Grid->FocusMain();
    else
        Editor->FocusMain();
}

void TFrameSQLSheet::Translate()
{
    TranslateControls("frame_sql_sheet", {actGotoResult, actGotoEditor});
    TranslateTab("frame_sql_sheet", pcSheet, tshEditor);
    TranslateTab("frame_sql_sheet", pcSheet, tshResult);
    Editor->Translate();
    Grid->Translate();
}

void TFrameSQLSheet::ShowMessage(const QString& text, bool error)
{
    QPalette palette = panMessage->palette();
    palette.setColor(QPalette::WindowText, error ? QColor(128, 0, 0) : QColor(Qt::black));
    panMessage->setPalette(palette);
    panMessage->setText(text);
}

QString TFrameSQLSheet::MessageText() const
{
    return panMessage->text();
}

void TFrameSQLSheet::GotoResult()
{
    if (!IsSplit())
        pcSheet->setCurrentWidget(tshResult);
    Grid->FocusMain();
}

void TFrameSQLSheet::GotoEditor()
{
    if (!IsSplit())
        pcSheet->setCurrentWidget(tshEditor);
    Editor->FocusMain();
}

void TFrameSQLSheet::SetSplit(bool split)
{
    if (split == IsSplit())
        return;
    // Read before the move, because changing a widget's parent can take the focus away from it.
    const bool editorFocused = Editor->isAncestorOf(QApplication::focusWidget());
    if (split) {
        // Adding to the splitter changes the parent, which is what IsSplit() tests. The editor
        // goes first to get index 0, the upper place.
        spSheet->addWidget(Editor);
        spSheet->addWidget(Grid);
        spSheet->setStretchFactor(0, 1);
        spSheet->setStretchFactor(1, 1);
        pcSheet->hide();
        spSheet->show();
    } else {
        // Adding to the page's layout makes the page the parent again, so IsSplit() turns false.
        // Both pages need a layout for this.
        tshEditor->layout()->addWidget(Editor);
        tshResult->layout()->addWidget(Grid);
        spSheet->hide();
        pcSheet->show();
    }
    // A change of parent can leave a widget hidden, so both are shown explicitly.
    Editor->show();
    Grid->show();
    if (editorFocused)
        Editor->FocusMain();
}

bool TFrameSQLSheet::IsSplit() const
{
    return Editor->parentWidget() == spSheet;
}
