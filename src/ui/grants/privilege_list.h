#pragma once

#include "core/cache/grants_privileges.h"

#include <QWidget>
#include <cstdint>
#include <span>

class QListWidget;
class QPushButton;

// The check list of one level's privileges in a grant dialog: one row per available privilege,
// in table order, captioned with its keyword, and the buttons "check all" and "uncheck all".
// Nothing is checked unless the dialog checks it. Emits changed on every check. GUI thread only.
class TPrivilegeList : public QWidget {
    Q_OBJECT
public:
    explicit TPrivilegeList(QWidget* parent);

    // Fills the list with the positions of `table` that `available` holds (bits of a privilege
    // set), checking those of `checked`.
    void Fill(std::span<const TPrivilegeInfo> table, uint32_t available, uint32_t checked);
    // The bits of the checked positions.
    uint32_t Checked() const;
    void SetAllChecked(bool checked);
    // Sets the button captions from `group` (keys butCheckAll, butUncheckAll).
    void Translate(const char* group);

    QListWidget* lvPrivs;
    QPushButton* butCheckAll;
    QPushButton* butUncheckAll;

signals:
    void changed();
};

// The privileges of a level's set that a dialog's list checks.
template <TPrivilegeLevel L> TPrivilegeSet<L> checkedPrivileges(const TPrivilegeList& list)
{
    return TPrivilegeSet<L>::fromBits(list.Checked());
}
