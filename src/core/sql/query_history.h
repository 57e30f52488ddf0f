#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

// One statement of the history.
struct THistoryEntry {
    int64_t Id = 0; // given by the store; 0 before the entry is stored
    std::chrono::system_clock::time_point Time;
    double ElapsedSeconds = 0;
    int64_t Rows = -1;        // rows of its result set; -1 when it returned none
    std::string Database;     // the current database after it ran; empty when none
    std::string Statement;    // credentials masked
    int ErrorNumber = 0;      // 0: it ran without error
    std::string ErrorMessage; // masked like the statement

    bool operator==(const THistoryEntry&) const = default;
};

// One page of the history, latest first.
struct THistoryPage {
    std::vector<THistoryEntry> Entries;
    // Where the next page starts (pass it as `before`); 0 when nothing older is left.
    int64_t Next = 0;
};

// The statements run from the SQL editor, kept per connection profile in one SQLite file (WAL
// journal, so that reading never waits for writing): the time, duration, rows, database, outcome
// and text of each, masked by the query log's credential rules before they are stored. Entries of
// the profile beyond the newest `maxEntries` are pruned.
//
// The history file is created with mode 0600 (it holds statements); an existing one of the same
// owner loses the rights of its group and of others.
//
// The history never fails its caller. When the file cannot be opened at the start (corrupt,
// unwritable folder), it traces a warning, stays off and stores and finds nothing. When a write
// fails later (another program holds the file longer than the busy timeout, the disk is full),
// it traces a warning once and goes off; the entries wait (the latest kMaxWaiting of them, in
// memory) and are written with the next entry added, on a connection opened again; the first
// write that succeeds turns the history on again and says so once. A failed read finds nothing
// and is traced once until a read succeeds.
//
// Writes run on a thread of the store, so Add never waits for the file. Reads run on the calling
// thread, on a connection of their own; each reads at most one page. Owner thread only, but for
// OnWritten.
class TQueryHistory {
public:
    static constexpr int64_t kDefaultMaxEntries = 100000;
    // A page of a filter shorter than kIndexedFilterChars looks at no more entries than this.
    static constexpr int64_t kScanSlice = 50000;
    // Filters of at least this many characters are looked up in the text index (trigrams).
    static constexpr size_t kIndexedFilterChars = 3;
    // While the file cannot be written, at most this many of the latest entries wait for it.
    static constexpr size_t kMaxWaiting = 1000;

    // Opens or creates the file at `path` (an empty path leaves the history off) for `profile`.
    // Entries beyond the newest `maxEntries` (at least 1) are pruned on the store's thread after
    // each write, so that opening stays cheap whatever the file holds.
    TQueryHistory(std::string path, std::string profile, int64_t maxEntries = kDefaultMaxEntries);
    // Writes what was added, then closes the file. A pruning under way is left for the next open.
    ~TQueryHistory();
    TQueryHistory(const TQueryHistory&) = delete;
    TQueryHistory& operator=(const TQueryHistory&) = delete;

    // Whether the file is being written: false when it could not be opened, and from a failed
    // write until the next one that succeeds.
    bool IsOn() const { return m_on; }
    // Why the history went off; empty while it is on.
    std::string Warning() const;
    const std::string& Profile() const { return m_profile; }

    // Masks the statement and the error message and hands the entry to the store's thread.
    void Add(THistoryEntry entry);
    // Waits until the store's thread has tried to write every entry added so far.
    void Flush();

    // Up to `limit` entries of the profile older than `before` (0: from the latest), latest first,
    // whose statement holds `filter` without regard to letter case (empty: every entry). A filter
    // of kIndexedFilterChars characters or more is found through the text index; a shorter one
    // is compared entry by entry, at most kScanSlice entries per page, so such a page may hold
    // fewer than `limit` entries (none, even) while Next is not 0.
    THistoryPage Page(std::string_view filter, int64_t before, size_t limit);
    // The statement of entry `id` of the profile, or nullopt.
    std::optional<std::string> Statement(int64_t id);
    // The number of entries of the profile (reads the profile's whole index: for tests and tools).
    int64_t Count();

    // Called on the store's thread after each batch of entries was written (also when writing
    // it failed). Set before the first Add.
    std::function<void()> OnWritten;

private:
    struct TConnection;

    void goOff(const std::string& why);
    void comeBackOn();
    void readFailed(const std::string& why);
    std::unique_ptr<TConnection> openWriter() const;
    void writerLoop();
    bool writeBatch(const std::vector<THistoryEntry>& batch);
    bool prune();

    // constant after construction
    const std::string m_path;
    const std::string m_profile;
    const int64_t m_maxEntries;

    bool m_opened = false; // constant once the store's thread runs

    std::atomic<bool> m_on{false};
    std::atomic<bool> m_readFailing{false};
    // Owner thread only: the reading connection.
    std::unique_ptr<TConnection> m_reader;
    // The store's thread only (opened before it starts).
    std::unique_ptr<TConnection> m_writer;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // an entry was added, or the store closes
    std::condition_variable m_written; // a batch was written
    // guarded by m_mutex
    std::vector<THistoryEntry> m_queue;
    uint64_t m_added = 0;
    uint64_t m_done = 0;
    bool m_closing = false;
    std::string m_warning;

    std::thread m_thread;
};

// The key of a connection profile in the history: "user@host:port", then "/database" when the
// profile names one.
std::string HistoryProfileKey(std::string_view host, unsigned port, std::string_view user,
                              std::string_view database);

// The program-wide history file; empty (the default) leaves every history off. Set at start,
// before any view opens a history.
void InstallQueryHistoryFile(std::string path);
const std::string& QueryHistoryFile();
