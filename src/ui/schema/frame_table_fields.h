#pragma once

#include "ui/schema/frame_table_list.h"

#include <functional>

// The Fields tab of a table or view: its columns in table order with type, key, foreign-key
// membership, flags, default and collation; Drop for tables. A view has no Key and Foreign columns
// and no commands. GUI thread only.
class TFrameTableFields : public TFrameTableList {
    Q_OBJECT
public:
    enum Column {
        kColField,
        kColType,
        kColKey,
        kColForeign,
        kColNull,
        kColAutoInc,
        kColUnsigned,
        kColZerofill,
        kColBinary,
        kColDefault,
        kColCollation,
        kColPosition,
        kColumns
    };

    explicit TFrameTableFields(QWidget* parent = nullptr);

    void Translate() override;

protected:
    void loadList(TCacheTable& table) const override;
    void fillRows() override;
    void updateActions() override;
    void actRefreshExecute() override;
    void actDropExecute() override;

private:
    void runFieldDialog(bool modify);
};
