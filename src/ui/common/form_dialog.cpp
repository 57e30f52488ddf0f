/*
 * Lays out the frame shared by the derived dialogs: a client area above a strip that holds OK and
 * Cancel at its right end. The constructor builds the widgets and leaves panMain empty; ShowDialog
 * then refreshes the controls and runs the modal loop.
 */
#include "ui/common/form_dialog.h"

#include "ui/common/translate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TFormDialog::TFormDialog(TMode mode, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("TFormDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);

    panMain = new QWidget(this);
    panMain->setObjectName(QStringLiteral("panMain"));
    // Stretch 1 hands the spare height to panMain, while the button strip below keeps its fixed 32
    // pixels.
    layout->addWidget(panMain, 1);

    panBottom = new QFrame(this);
    panBottom->setObjectName(QStringLiteral("panBottom"));
    panBottom->setFixedHeight(32);
    auto* bottom = new QHBoxLayout(panBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    panRight = new QFrame(panBottom);
    panRight->setObjectName(QStringLiteral("panRight"));
    auto* right = new QHBoxLayout(panRight);
    right->setContentsMargins(0, 0, 0, 0);
    butOk = new QPushButton(QStringLiteral("OK"), panRight);
    butOk->setObjectName(QStringLiteral("butOk"));
    butOk->setDefault(true);
    butCancel = new QPushButton(QStringLiteral("Cancel"), panRight);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    right->addWidget(butOk);
    right->addWidget(butCancel);
    bottom->addWidget(panRight);
    layout->addWidget(panBottom);

    // Escape rejects through QDialog; a derived dialog may take over OK.
    connect(butOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateControls("form_dialog", {butOk, butCancel});
}

int TFormDialog::ShowDialog()
{
    // Reaches the override of the derived dialog; in the constructor the same call would run only
    // the empty base version, as the derived part does not exist yet.
    UpdateControls();
    return exec();
}
