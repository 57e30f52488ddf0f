#pragma once

#include "ui/schema/frame_table_list.h"

#include <functional>

// The Foreign keys tab of a table: its constraints by name without regard to case with columns,
// referenced table and columns and the two actions; Drop. Its commands are disabled for tables
// whose engine has no foreign keys (MyISAM). GUI thread only.
class TFrameTableForeignKeys : public TFrameTableList {
    Q_OBJECT
public:
    enum Column {
        kColForeignKey,
        kColKeyFields,
        kColRefTable,
        kColRefKeyFields,
        kColOnDelete,
        kColOnUpdate,
        kColumns
    };

    explicit TFrameTableForeignKeys(QWidget* parent = nullptr);

    void Translate() override;

protected:
    void loadList(TCacheTable& table) const override;
    void fillRows() override;
    void updateActions() override;
    void actRefreshExecute() override;
    void actDropExecute() override;

private:
    void runKeyDialog(bool modify);
};
