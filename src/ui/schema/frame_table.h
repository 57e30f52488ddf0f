#pragma once

#include "common/frame_base.h"

class QTabWidget;
class TCacheConnection;
class TCacheTable;
class TFrameTableFields;
class TFrameTableData;
class TFrameTableForeignKeys;
class TFrameTableIndexes;
class TFrameTableTriggers;

// The browser of one table or view beside the database lists: Fields, Indexes, Foreign keys and
// Triggers tabs, and the rows on the Data tab. Which tabs exist is fixed at creation by the host:
// the Views tab's browser shows Fields and Data only; Triggers need server 5.0.10. GUI thread only.
class TFrameTable : public TFrameBase {
    Q_OBJECT
public:
    enum class THost { Tables, Views };

    TFrameTable(TCacheConnection& session, THost host, QWidget* parent = nullptr);

    // Hands the table (owned by the schema cache; null for none) to the tabs; tabs of another
    // table clear their rows.
    void Bind(TCacheTable* table);
    TCacheTable* Table() const { return m_table; }
    // Tells the Data tab whether it is shown, then fills the active tab (busy cursor); the Data
    // tab reads its page again (all rows after Show All).
    void ShowActiveTab();
    void Translate();

    QTabWidget* pcMain;
    QWidget* tshFields;
    QWidget* tshIndexes;
    QWidget* tshForeignKeys;
    QWidget* tshTriggers;
    QWidget* tshData;
    TFrameTableFields* frameFields;
    TFrameTableIndexes* frameIndexes;
    TFrameTableForeignKeys* frameForeignKeys;
    TFrameTableTriggers* frameTriggers;
    TFrameTableData* frameData;

private:
    TCacheTable* m_table = nullptr;
};
