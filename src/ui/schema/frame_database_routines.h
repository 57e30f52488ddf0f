#pragma once

#include "schema/frame_database_list.h"

class TRoutine;

// The Routines tab of a database: its stored procedures, then its functions, each group by name
// without regard to case; Drop and Refresh. GUI thread only.
class TFrameDatabaseRoutines : public TFrameDatabaseList {
    Q_OBJECT
public:
    enum Column { kColName, kColSecurity, kColDefiner, kColComment, kColKind, kColumns };

    explicit TFrameDatabaseRoutines(TCacheConnection& session, QWidget* parent = nullptr);

    void FillList(const QString& select = {}) override;
    void Translate() override;

    // The focused routine, or null.
    TRoutine* FocusedRoutine() const;

protected:
    void focusChanged() override;
    void actDropExecute() override;
    void actRefreshExecute() override;
};
