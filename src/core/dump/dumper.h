#pragma once

#include "core/db/mysql_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TCancelToken;
class TCacheConnection;
class TCacheDatabase;
class TCacheTable;
class TRoutine;
class TTrigger;

// The objects of one database a run writes, each list in the order they are written.
struct TDumpSelection {
    std::vector<TCacheTable*> Tables;
    std::vector<TCacheTable*> Views;
    // Procedures and functions in the order they are written.
    std::vector<TRoutine*> Routines;
};

// An object a run could not write whole, and why.
struct TDumpOmission {
    // "table", "view", "procedure", "function", "package", "package body", "rows", "statement",
    // "file", "database"
    std::string Kind;
    std::string Name;
    std::string Reason;
    // True when text was lost to an error (a lost connection, a failed statement); false when the
    // object was left out for a reason the user can act on (an invalid view, a missing privilege,
    // a kind of object the run does not write).
    bool Lost = true;
};

// Something a run says about what it copied that is no omission: the copy is whole, but not in
// every way the user may expect (tables read at different instants, a history not copied).
struct TDumpNote {
    // "table" for a note about one table, empty for a note about the whole run.
    std::string Kind;
    std::string Name;
    std::string Text;
    // A system-versioned table whose history the run could copy with Options.DumpHistory.
    bool HistoryAvailable = false;
};

// How a run reads and writes.
struct TDumpOptions {
    // An insert statement grows to about this many bytes before the next one starts.
    static constexpr size_t kDefaultBatchBytes = 1024 * 1024;

    // "lock tables" and "unlock tables" around the rows of non-transactional tables.
    bool LockTables = false;
    // "insert delayed" for tables whose engine allows it, on servers that still honour it.
    bool DelayedInsert = false;
    // Large-object values in hexadecimal.
    bool HexBlobs = false;
    // Create statements read in the "mysql40" SQL mode where the server has it (a dump only; a
    // transfer decides by the target's version).
    bool Compatible = false;
    // The character set of the text; empty means DefaultCharset().
    std::string Charset;
    size_t BatchBytes = kDefaultBatchBytes;
    // An output (a file, an archive) with objects left out for a reason the user can act on is
    // still given its requested name. Output that lost text to an error never is.
    bool KeepGoing = false;
    // Polled between rows, batches, pieces and objects: a cancelled run stops within about a
    // second, throws TCancelled and leaves no output file behind. Not owned.
    const TCancelToken* Cancel = nullptr;
    // Sessions that read rows at the same time. 1 reads every row on the run's session. More
    // opens that many further sessions which share one consistent snapshot with the run's
    // session (taken under a brief global lock that needs the RELOAD privilege; without it the
    // run reads on its own session and says so). The text keeps the order of a one-session run.
    unsigned Jobs = 1;
    // A transactional table whose data length passes this and whose primary key is one integer
    // column is read in ranges of the key of about this size, so several sessions share it (Jobs
    // > 1 only). Any other table is read by one statement, so it is read at one instant.
    static constexpr int64_t kDefaultChunkBytes = 8 * 1024 * 1024;
    int64_t ChunkBytes = kDefaultChunkBytes;
    // The rows of system-versioned tables with their history ("for system_time all", with their
    // row start and end columns), written back with system_versioning_insert_history: MariaDB
    // 10.11 on, tables versioned by timestamp. Without it (or where it cannot be written) only
    // the current rows are copied, and Notes says so per table.
    bool DumpHistory = false;
};

// The number of reading sessions a run uses when none is chosen: one per core, at most 4.
unsigned DefaultDumpJobs();

// The statements that hold commits while the sessions of a parallel run start their snapshots,
// and the one that lets them go. MariaDB 10.4.1 and later: "backup stage start" and "backup
// stage block_commit", released by "backup stage end" (running statements go on, only commits
// and DDL wait). Other servers: "flush tables with read lock", released by "unlock tables" (it
// first waits for every running statement and blocks all writes). Both need RELOAD.
struct TSnapshotLock {
    std::vector<std::string> Take;
    std::string Release;
    // Whether every write of the server waits while the lock is held ("flush tables with read
    // lock"); false where only commits and DDL wait. A window or command that lets the user
    // choose several sessions says so first.
    bool BlocksWrites = false;
};
TSnapshotLock SnapshotLockFor(const TCacheConnection& session);

// What a walk writes, in order: the header, the tables (each as create script, rows and
// triggers), the views, the routines, the footer.
enum class TDumpPart : uint8_t { Header, Table, View, Procedure, Function, Footer };

// Turns the objects of one database into SQL text that recreates them. It writes nothing itself:
// descendants decide where the text goes (a file, another server, an archive). Text lines end
// with CR LF; names are written unqualified, so the text loads into a database of any name.
//
// Rows are read in one pass, streamed, inside a consistent snapshot of the transactional tables,
// and written as batched inserts bounded by bytes. With Options.Jobs > 1 further sessions read
// the rows in the same snapshot, a table at a time or, for a large transactional table with an
// integer key, a key range at a time; pieces are handed out and written in the walk's order (each
// table's ranges in key order), and at most 32 MB of text per session waits in memory to be
// written. A non-transactional table is always read by one statement, at its own instant. Objects
// that cannot be read are left out and listed in LeftOut; a run with anything left out has failed.
// TIMESTAMP values are read and written in UTC, so they keep their instant between servers in
// different time zones.
//
// An output file is written under a hidden temporary name. It takes the requested name only when
// Publishable(); otherwise it is kept as the requested name plus kIncompleteSuffix, and a cancel
// removes it.
class TDumper {
public:
    static constexpr size_t kDefaultBatchBytes = TDumpOptions::kDefaultBatchBytes;
    // Appended to the requested name of an output that is not Publishable().
    static constexpr const char* kIncompleteSuffix = ".incomplete";

    // `session` is the source; it outlives the dumper and is used by one thread (the run's).
    explicit TDumper(TCacheConnection& session);
    virtual ~TDumper();
    TDumper(const TDumper&) = delete;
    TDumper& operator=(const TDumper&) = delete;

    TDumpOptions Options;

    // Receives the text of one table piece by piece, with the table's progress (0 to 100).
    std::function<void(TDumper&, TCacheTable&, double progress, std::string_view text)>
        OnTableChunk;
    // Progress messages of a run: text and overall progress (0 to 100).
    std::function<void(TDumper&, const std::string& text, double progress)> OnMessage;
    // Called on the run's thread once the further reading sessions of a run with Jobs > 1 hold
    // the shared snapshot and the global lock is released, with their connection ids; no row
    // has been read yet.
    std::function<void(TDumper&, const std::vector<uint64_t>& sessionIds)> OnSnapshot;

    // The drop and create script of a table or view; false (and the reason in `error`) when the
    // server does not give its create text.
    bool GetCreateScript(TCacheTable& table, std::string& script, std::string* error = nullptr);
    bool GetRoutineScript(const TRoutine& routine, std::string& script,
                          std::string* error = nullptr);
    std::string GetTriggerScript(const TCacheTable& table, const TTrigger& trigger) const;
    // Delivers the table's pieces to OnTableChunk: create script, rows framed by the before- and
    // after-rows texts, triggers. Nothing happens unless OnTableChunk is set.
    void DumpTable(TCacheTable& table);

    // Orders `views` so that a view comes after the views of the list it reads (found by name in
    // its create text); the others keep their order. The walk writes views in this order; a
    // caller that lists the views elsewhere (an archive index) orders them first.
    void OrderViews(std::vector<TCacheTable*>& views);

    static std::string GetHeader(std::string_view charset);
    static std::string GetFooter();
    // The statement that switches the reading session to `charset` (and the SQL mode), saving
    // the previous values; empty before server 4.1.0.
    std::string GetSessionSetup(std::string_view charset, bool compatible) const;
    std::string GetSessionRestore() const;
    // The character set a run uses when none is chosen: utf8mb4 where the server has it.
    std::string DefaultCharset() const;
    // Whether the session's server knows the "mysql40" SQL mode (MySQL 8 dropped it).
    bool SupportsMySQL40Mode() const;

    const std::vector<TDumpOmission>& LeftOut() const { return m_leftOut; }
    // What the last run says about its copy besides what it left out: once, that the
    // non-transactional tables were each read at their own instant (a selection that mixes them
    // with transactional ones); one note per system-versioned table whose history was not copied.
    const std::vector<TDumpNote>& Notes() const { return m_notes; }
    // Nothing left out and not cancelled.
    bool Succeeded() const { return m_leftOut.empty() && !m_cancelled; }
    // The last run stopped at a cancel request.
    bool Cancelled() const { return m_cancelled; }
    // No text was lost to an error (objects may have been left out for a reason, see
    // TDumpOmission::Lost), and the run was not cancelled.
    bool Complete() const;
    // Whether the output may take its requested name: Succeeded(), or Complete() with KeepGoing.
    bool Publishable() const { return Succeeded() || (Options.KeepGoing && Complete()); }
    // Where the last run left its output file: the requested path, the requested path plus
    // kIncompleteSuffix, or empty (no file, a cancelled or failed run).
    const std::string& OutputPath() const { return m_outputPath; }
    // A sentence when the output replaced a file that could not keep its owner, else empty.
    const std::string& OutputNote() const { return m_outputNote; }
    // The number of sessions that read rows in the last run (1 also when the lock for a shared
    // snapshot could not be taken).
    unsigned JobsUsed() const { return m_jobsUsed; }
    // The binary-log position of the last run's shared snapshot ("file:position"); empty when the
    // server keeps no binary log or the run read on one session.
    const std::string& LogPosition() const { return m_logPosition; }
    // Why the last run read on one session although Options.Jobs asked for more (a refused
    // global lock, a session that could not connect); empty otherwise.
    const std::string& OneSessionReason() const { return m_oneSessionReason; }

protected:
    // The message texts of a descendant (format strings; the object ones take the name).
    struct TTexts {
        std::string Gathering, Initialization, Table, View, Procedure, Function, Finalization,
            Complete;
    };
    // Reads the eight texts of `section` under the given keys.
    static TTexts readTexts(const char* section, const char* table, const char* view,
                            const char* procedure, const char* function);

    // The walk every descendant follows; the text goes to the hooks below.
    void walk(TCacheDatabase& database, std::string_view charset, bool compatible,
              const TDumpSelection& selection, const TTexts& texts);

    virtual void beginPart(TDumpPart part, const std::string& name);
    // One text of the current part (a table delivers several).
    virtual void putText(TDumpPart part, std::string_view text) = 0;
    virtual void endPart(TDumpPart part, const std::string& name);
    // Called once after the header was put.
    virtual void afterHeader() {}

    // A message with progress -1 keeps the last progress.
    void message(const std::string& text, double progress = -1);
    void leaveOut(std::string kind, std::string name, std::string reason, bool lost = true);
    // Throws TCancelled (and marks the run cancelled) when Options.Cancel is cancelled.
    void checkCancel();
    // Options.Charset, or DefaultCharset() when it is empty.
    std::string runCharset() const;
    // Starts a run: nothing left out, not cancelled, no output path.
    void resetRun();
    // Makes `temp` the output: renamed to `path` when Publishable(), else to `path` plus
    // kIncompleteSuffix; sets OutputPath. Throws std::system_error when the rename fails (the
    // temporary file is removed then).
    void publish(const std::string& temp, const std::string& path);
    void setOutputPath(std::string path) { m_outputPath = std::move(path); }
    void setOutputNote(std::string note) { m_outputNote = std::move(note); }
    // Runs "use" for `database` on `session`; throws std::runtime_error when it fails, so no
    // statement of a run goes to whatever database the session had.
    static void useDatabase(TCacheConnection& session, TCacheDatabase& database);

    TCacheConnection& m_session;
    double m_lastProgress = 0;

private:
    struct TReaders;
    struct TRowSource;

    void deliver(TCacheTable& table, double progress, std::string_view text);
    void streamRows(TCacheTable& table);
    // What reading the rows of `table` needs: the select, the insert prefix, the framing.
    // Loads the table's fields (on the run's session).
    TRowSource rowSource(TCacheTable& table) const;
    // Streams the rows of `sql` on `session` as batched inserts: `onFirst` before the first row,
    // `onBatch` with each batch (and the rows so far). Returns the stream's error; `stop` is
    // polled at each row: when it returns true the statement is interrupted and TCancelled
    // thrown. Exceptions of the callbacks end the stream and are rethrown.
    TMySQLError streamBatches(TCacheConnection& session, const TRowSource& source,
                              const std::string& sql, int64_t& rows,
                              const std::function<bool()>& stop,
                              const std::function<void()>& onFirst,
                              const std::function<void(std::string& batch)>& onBatch) const;

    // Opens Options.Jobs further sessions set up like the run's (database, character set, time
    // zone) and starts one consistent snapshot on all of them and the run's session under a
    // global lock. Null (with a message) when the lock cannot be taken: the run then reads on
    // its own session.
    std::unique_ptr<TReaders> openReaders(TCacheDatabase& database, std::string_view charset,
                                          bool compatible);
    // Writes the tables of `selection` as the one-session walk does, with the rows read by the
    // sessions of `readers`.
    void writeTablesParallel(TReaders& readers, const TDumpSelection& selection,
                             const TTexts& texts);

    // Reads which tables of `selection` are system-versioned (MariaDB 10.3.4 on), decides whose
    // history the run writes, and adds the run's notes.
    void planTables(TCacheDatabase& database, const TDumpSelection& selection);
    // The statements after the header and before the footer that allow writing history rows;
    // empty when the run writes no history.
    std::string historyHeader() const;
    std::string historyFooter() const;

    std::vector<TDumpOmission> m_leftOut;
    std::vector<TDumpNote> m_notes;
    // The tables of the current run whose rows are read with their history.
    std::vector<const TCacheTable*> m_historyTables;
    bool m_cancelled = false;
    std::string m_outputPath;
    std::string m_outputNote;
    unsigned m_jobsUsed = 1;
    std::string m_logPosition;
    std::string m_oneSessionReason;
    // Whether the last failed create-text read lost its text to an error (see TDumpOmission).
    bool m_readLost = false;
};

// The weight of each table of a walk: progress before it and its share, by data length.
struct TTableWeights {
    std::vector<double> Before;
    std::vector<double> Share;
};
TTableWeights WeighTables(const std::vector<TCacheTable*>& tables);

// Rounds half to even, as the progress percentages are shown.
int RoundPercent(double progress);
