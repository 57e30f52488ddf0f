/*
 * Builds the About box entirely in its constructor: labels and button first, then translated
 * texts, then the layout and a minimum width. The web and mail links open outside the program,
 * while the update link stays inside and runs the update check. The order matters, because the
 * update link is built from a text that must already be translated.
 */
#include "ui/shell/form_about.h"

#include "ui/common/translate.h"
#include "ui/shell/form_check_updates.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Room the title bar takes beside the caption (icon, buttons, margins).
constexpr int kTitleBarExtra = 160;
const char* const kWebSite = "https://www.vantorel.example/tessaly";
const char* const kEmail = "tessaly@vantorel.example";

// Makes a label with one link that Qt passes to the desktop when clicked. Both parts are escaped,
// since the target lands inside a quoted attribute and the text inside markup; an unescaped quote
// or "<" would break the link.
QLabel* linkLabel(const QString& target, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()),
        parent);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}
} // namespace

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(TextOf("form_about.caption"));

    auto* title = new QLabel(QStringLiteral("Vantorel Tessaly 2.4"), this);
    QFont titleFont = title->font();
    // Scales the inherited font, so the title follows the user's font size: 10 points become 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);

    labVersion = new QLabel(this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    labVersionValue = new QLabel(QString::fromLatin1(kVersion), this);
    labVersionValue->setObjectName(QStringLiteral("labVersionValue"));
    QFont bold = labVersionValue->font();
    bold.setBold(true);
    labVersionValue->setFont(bold);
    // Not made by linkLabel: with external links switched on, Qt would open the link itself and
    // linkActivated would not be emitted.
    labCheckForUpdates = new QLabel(this);
    labCheckForUpdates->setObjectName(QStringLiteral("labCheckForUpdates"));
    connect(labCheckForUpdates, &QLabel::linkActivated, this,
            [this] { TFormCheckUpdates::Run(this); });

    labMaker = new QLabel(QStringLiteral("Vantorel, 2008"), this);
    labMaker->setObjectName(QStringLiteral("labMaker"));
    labWebSite = linkLabel(QString::fromLatin1(kWebSite), QString::fromLatin1(kWebSite), this);
    labWebSite->setObjectName(QStringLiteral("labWebSite"));
    labEmail = linkLabel(QStringLiteral("mailto:") + QString::fromLatin1(kEmail),
                         QString::fromLatin1(kEmail), this);
    labEmail->setObjectName(QStringLiteral("labEmail"));

    butClose = new QPushButton(this);
    butClose->setObjectName(QStringLiteral("butClose"));
    // Enter closes the box.
    butClose->setDefault(true);
    connect(butClose, &QPushButton::clicked, this, &QDialog::accept);

    TranslateControls("form_about", {labVersion, labCheckForUpdates, butClose});
    // Wraps the text just translated, so it must follow TranslateControls; done earlier, the
    // translation would replace the link. The "#updates" target is never opened, because any
    // activation of this label runs the check.
    labCheckForUpdates->setText(QStringLiteral("(<a href=\"#updates\">%1</a>)")
                                    .arg(labCheckForUpdates->text().toHtmlEscaped()));
    // Added after the translation, which would otherwise overwrite the colon.
    AppendColon({labVersion});

    auto* version = new QHBoxLayout;
    version->addWidget(labVersion);
    version->addWidget(labVersionValue);
    version->addWidget(labCheckForUpdates);
    version->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(version);
    layout->addWidget(labMaker);
    layout->addWidget(labWebSite);
    layout->addWidget(labEmail);
    layout->addStretch();
    layout->addLayout(buttons);

    // The title bar shows the caption (often in bold) beside its buttons: the box is wide enough
    // for all of it, so the caption is never cut.
    QFont captionFont = font();
    // Measured in bold, the wider case, whatever the title bar really uses.
    captionFont.setBold(true);
    const int captionWidth =
        QFontMetrics(captionFont).horizontalAdvance(windowTitle()) + kTitleBarExtra;
    // The larger of the two widths wins: a caption of 200 pixels asks for 360, so a layout that
    // needs 300 is widened and one that needs 400 decides by itself.
    setMinimumWidth(std::max(layout->sizeHint().width(), captionWidth));
}
