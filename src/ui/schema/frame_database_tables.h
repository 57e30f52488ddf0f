#pragma once

#include "schema/frame_database_list.h"

class QLabel;
class TCacheTable;
class TFrameTable;

// The Tables tab of a database: its base tables, temporary tables and system views with their
// status (tables of engines without a code of their own, such as Aria, show the server's engine
// text), Drop, Structure and Refresh. GUI thread only.
class TFrameDatabaseTables : public TFrameDatabaseList {
    Q_OBJECT
public:
    enum Column {
        kColName,
        kColEngine,
        kColRows,
        kColAvgRow,
        kColData,
        kColIndex,
        kColFree,
        kColFull,
        kColMax,
        kColCollation,
        kColComment,
        kColumns
    };

    explicit TFrameDatabaseTables(TCacheConnection& session, QWidget* parent = nullptr);

    void FillList(const QString& select = {}) override;
    void Translate() override;

    // The focused table, or null.
    TCacheTable* FocusedTable() const;

    QAction* actStruct;
    // The browser of the focused row, in panDetail.
    TFrameTable* frameTable;
    QLabel* panStatusEngine;
    QLabel* panStatusRows;
    QLabel* panStatusData;
    QLabel* panStatusIndex;
    QLabel* panStatusCollation;
    QLabel* panStatusComment;

signals:
    // The focused table changed (null: none).
    void tableFocused(TCacheTable* table);

protected:
    void focusChanged() override;
    void actDropExecute() override;
    void actRefreshExecute() override;

private:
    void actStructExecute();
};
