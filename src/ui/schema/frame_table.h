#pragma once

#include "ui/common/frame_base.h"

#include <functional>

class QProgressBar;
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
    // Before the shown table is left or freed: with held changes on the Data tab asks whether to
    // apply them, discard them or stay. False when the user stays or an apply failed, and without
    // asking while the session is in use (the changes are not applied meanwhile).
    bool MayLeaveTable();
    // Tells the Data tab whether it is shown, then fills the active tab; the Data tab reads its
    // page again (all rows after Show All). The read runs through RunRead when set.
    void ShowActiveTab();
    void Translate();

    // Runs `work` where it may use the session (a worker thread) and then `done` on the GUI
    // thread; a newer call from the same `owner` may replace one that has not started. Set by the
    // host; when empty, the tabs read on the GUI thread under a busy cursor.
    using TRunRead = std::function<void(const void* owner, std::function<void()> work,
                                        std::function<void()> done)>;
    TRunRead RunRead;
    // Runs `work` where it may use the session (a worker thread) and then `done` on the GUI
    // thread; never dropped. Set by the host; when empty, the Data tab writes on the GUI thread.
    using TRunWrite = std::function<void(std::function<void()> work, std::function<void()> done)>;
    TRunWrite RunWrite;
    // Whether the session is in use by a read or write right now (set by the host; empty: never).
    std::function<bool()> SessionInUse;
    // Whether a read of this browser has not shown its result yet.
    bool IsReading() const { return m_reading; }
    // Whether a write of this browser has not ended yet.
    bool IsWriting() const { return m_writes > 0; }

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
    // Runs (with no range) while a read or write of this browser is under way.
    QProgressBar* pbReading;

private:
    // Reads through RunRead for a tab: only the newest read shows its result.
    void read(std::function<void()> work, std::function<void()> show);
    // Writes through RunWrite for a tab.
    void write(std::function<void()> work, std::function<void()> done);

    TCacheTable* m_table = nullptr;
    // Counts the reads; a read shows its result only when it is the newest.
    unsigned m_readGeneration = 0;
    bool m_reading = false;
    // Writes asked for that have not ended.
    unsigned m_writes = 0;
};
