#pragma once

#include "ui/schema/frame_table_list.h"

#include <functional>

// The Triggers tab of a table: its triggers in firing order with event and definer; Create and
// Modify (the trigger dialog; also a double click) and Drop. Refresh reads the triggers of the
// whole database again, with one statement. GUI thread only.
class TFrameTableTriggers : public TFrameTableList {
    Q_OBJECT
public:
    enum Column { kColTrigger, kColEvent, kColDefiner, kColumns };

    explicit TFrameTableTriggers(QWidget* parent = nullptr);

    void Translate() override;

protected:
    void loadList(TCacheTable& table) const override;
    void fillRows() override;
    void updateActions() override;
    void actRefreshExecute() override;
    void actDropExecute() override;

private:
    void runTriggerDialog(bool modify);
};
