/*
 * Shows the privileges of one grant level as checkable rows and turns the checks back into a bit
 * set. Fill makes a row for each available bit and stores the bit's position in the row; Checked
 * reads those positions back, so row numbers and bit positions may differ. Filling and the two
 * buttons change many rows with the list's signals blocked and then emit changed once, while a
 * single check by the user arrives through itemChanged.
 */
#include "ui/grants/privilege_list.h"

#include "ui/common/translate.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TPrivilegeList::TPrivilegeList(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("panPrivileges"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvPrivs = new QListWidget(this);
    lvPrivs->setObjectName(QStringLiteral("lvPrivs"));
    lvPrivs->setAccessibleName(QStringLiteral("lvPrivs"));
    layout->addWidget(lvPrivs, 1);
    auto* buttons = new QHBoxLayout;
    butCheckAll = new QPushButton(QStringLiteral("Check all"), this);
    butCheckAll->setObjectName(QStringLiteral("butCheckAll"));
    butUncheckAll = new QPushButton(QStringLiteral("Uncheck all"), this);
    butUncheckAll->setObjectName(QStringLiteral("butUncheckAll"));
    buttons->addWidget(butCheckAll);
    buttons->addWidget(butUncheckAll);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(butCheckAll, &QPushButton::clicked, this, [this] { SetAllChecked(true); });
    connect(butUncheckAll, &QPushButton::clicked, this, [this] { SetAllChecked(false); });
    connect(lvPrivs, &QListWidget::itemChanged, this, &TPrivilegeList::changed);
}

void TPrivilegeList::Fill(std::span<const TPrivilegeInfo> table, uint32_t available,
                          uint32_t checked)
{
    // Without the block, the setCheckState calls below would emit changed while the list is still
    // half filled.
    const QSignalBlocker block(lvPrivs);
    lvPrivs->clear();
    for (size_t i = 0; i < table.size(); ++i) {
        // `table` may have at most 32 entries, because shifting a uint32_t by 32 or more is
        // undefined.
        if ((available >> i & 1u) == 0)
            continue;
        auto* item = new QListWidgetItem(
            QString::fromLatin1(table[i].Keyword.data(), qsizetype(table[i].Keyword.size())),
            lvPrivs);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // With `available` 0b101, rows 0 and 1 carry positions 0 and 2, so checking only row 1
        // makes Checked return 1 << 2 = 4.
        item->setData(Qt::UserRole, int(i));
        item->setCheckState((checked >> i & 1u) != 0 ? Qt::Checked : Qt::Unchecked);
    }
    emit changed();
}

uint32_t TPrivilegeList::Checked() const
{
    uint32_t bits = 0;
    for (int row = 0; row < lvPrivs->count(); ++row) {
        const QListWidgetItem* item = lvPrivs->item(row);
        if (item->checkState() == Qt::Checked)
            bits |= 1u << item->data(Qt::UserRole).toInt();
    }
    return bits;
}

void TPrivilegeList::SetAllChecked(bool checked)
{
    {
        const QSignalBlocker block(lvPrivs);
        for (int row = 0; row < lvPrivs->count(); ++row)
            lvPrivs->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    emit changed();
}

void TPrivilegeList::Translate(const char* group)
{
    TranslateControls(group, {butCheckAll, butUncheckAll});
    lvPrivs->setAccessibleName(GroupText(group, "tshPrivileges"));
}
