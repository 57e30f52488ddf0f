#pragma once

#include "schema/frame_database_list.h"

class QLabel;
class TCacheTable;
class TFrameTable;

// The Views tab of a database: its views by name, with check option, updatability, security and
// definer of the focused one in the status bar; Drop, Structure and Refresh. GUI thread only.
class TFrameDatabaseViews : public TFrameDatabaseList {
    Q_OBJECT
public:
    enum Column { kColName, kColCheck, kColUpdatable, kColSecurity, kColDefiner, kColumns };

    explicit TFrameDatabaseViews(TCacheConnection& session, QWidget* parent = nullptr);

    void FillList(const QString& select = {}) override;
    void Translate() override;

    // The focused view, or null.
    TCacheTable* FocusedView() const;

    QAction* actStruct;
    // The browser of the focused row, in panDetail.
    TFrameTable* frameTable;
    QLabel* panStatusCheck;
    QLabel* panStatusUpdatable;
    QLabel* panStatusSecurity;
    QLabel* panStatusDefiner;

signals:
    void tableFocused(TCacheTable* view);

protected:
    void focusChanged() override;
    void actDropExecute() override;
    void actRefreshExecute() override;
};
