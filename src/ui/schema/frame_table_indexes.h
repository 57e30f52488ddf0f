#pragma once

#include "ui/schema/frame_table_list.h"

#include <functional>

// The Indexes tab of a table: its indexes in "show index" order with kind, method, cardinality and
// plain column names (prefix lengths left out); Drop. GUI thread only.
class TFrameTableIndexes : public TFrameTableList {
    Q_OBJECT
public:
    enum Column {
        kColIndex,
        kColType,
        kColMethod,
        kColCardinality,
        kColFields,
        kColPosition,
        kColumns
    };

    explicit TFrameTableIndexes(QWidget* parent = nullptr);

    void Translate() override;

protected:
    void loadList(TCacheTable& table) const override;
    void fillRows() override;
    void updateActions() override;
    void actRefreshExecute() override;
    void actDropExecute() override;

private:
    void runIndexDialog(bool modify);
};
