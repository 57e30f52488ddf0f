#pragma once

#include "ui/schema/frame_database_list.h"

#include <QString>
#include <functional>

class QDialog;
class QLabel;
class TCacheTable;
class TFrameTable;

// The Tables tab of a database: its base tables, temporary tables and system views with their
// status (tables of engines without a code of their own, such as Aria, show the server's engine
// text), Create and Alter (the table dialog; also a double click), Drop, Structure and Refresh. GUI
// thread only.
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

    QAction* actCreate;
    QAction* actAlter;
    QAction* actStruct;
    // The browser of the focused row, in panDetail.
    TFrameTable* frameTable;
    QLabel* panStatusEngine;
    QLabel* panStatusRows;
    QLabel* panStatusData;
    QLabel* panStatusIndex;
    QLabel* panStatusCollation;
    QLabel* panStatusComment;

    // Runs a table dialog modally; tests replace it to answer the dialog.
    std::function<int(QDialog& dialog)> RunDialog;

signals:
    // The focused table changed (null: none).
    void tableFocused(TCacheTable* table);

protected:
    void focusChanged() override;
    void actDropExecute() override;
    void actRefreshExecute() override;

private:
    void actStructExecute();
    // Runs the table dialog; on OK refreshes and focuses the table it names.
    void runTableDialog(bool alter);

    // The row the next FillList without a name focuses (the table a dialog created).
    QString m_selectAfterLoad;
};
