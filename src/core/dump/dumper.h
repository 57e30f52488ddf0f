#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
    std::string Kind; // "table", "view", "procedure", "function", "rows", "statement", "file"
    std::string Name;
    std::string Reason;
};

// What a walk writes, in order: the header, the tables (each as create script, rows and
// triggers), the views, the routines, the footer.
enum class TDumpPart : uint8_t { Header, Table, View, Procedure, Function, Footer };

// Turns the objects of one database into SQL text that recreates them. It writes nothing itself:
// descendants decide where the text goes (a file, another server, an archive). Text lines end
// with CR LF; names are written unqualified, so the text loads into a database of any name.
//
// Rows are read in one pass, streamed, inside a consistent snapshot of the transactional tables,
// and written as batched inserts bounded by bytes. Objects that cannot be read are left out and
// listed in LeftOut; a run with anything left out has failed.
class TDumper {
public:
    // An insert statement grows to about this many bytes before the next one starts.
    static constexpr size_t kDefaultBatchBytes = 1024 * 1024;

    // `session` is the source; it outlives the dumper and is used by one thread (the run's).
    explicit TDumper(TCacheConnection& session);
    virtual ~TDumper();
    TDumper(const TDumper&) = delete;
    TDumper& operator=(const TDumper&) = delete;

    // "lock tables" and "unlock tables" around the rows of non-transactional tables.
    bool LockTables = false;
    // "insert delayed" for tables whose engine allows it, on servers that still honour it.
    bool DelayedInsert = false;
    // Large-object values in hexadecimal.
    bool HexBlobs = false;
    size_t BatchBytes = kDefaultBatchBytes;

    // Receives the text of one table piece by piece, with the table's progress (0 to 100).
    std::function<void(TDumper&, TCacheTable&, double progress, std::string_view text)>
        OnTableChunk;
    // Progress messages of a run: text and overall progress (0 to 100).
    std::function<void(TDumper&, const std::string& text, double progress)> OnMessage;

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
    bool Succeeded() const { return m_leftOut.empty(); }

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
    void leaveOut(std::string kind, std::string name, std::string reason);

    TCacheConnection& m_session;
    double m_lastProgress = 0;

private:
    void deliver(TCacheTable& table, double progress, std::string_view text);
    void streamRows(TCacheTable& table);

    std::vector<TDumpOmission> m_leftOut;
};

// The weight of each table of a walk: progress before it and its share, by data length.
struct TTableWeights {
    std::vector<double> Before;
    std::vector<double> Share;
};
TTableWeights WeighTables(const std::vector<TCacheTable*>& tables);

// Rounds half to even, as the progress percentages are shown.
int RoundPercent(double progress);
