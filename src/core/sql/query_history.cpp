/*
 * Stores executed SQL statements in an SQLite table, keeps a trigram text index in step with it by
 * triggers, and reads entries back by page, by id or as a count. Add masks an entry and queues it
 * under m_mutex; writerLoop, on the store's own thread, takes the whole queue as one batch, writes
 * it in one transaction through m_writer and then prunes the profile. Reads run on the caller's
 * thread through m_reader, so neither connection is used by two threads at once. SQLite errors
 * travel as TStoreError and end as a traced warning, an empty result or a later retry.
 */
#include "core/sql/query_history.h"

#include "core/shell/trace.h"
#include "core/sql/sql_lexer.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Kept in the file as user_version. A new SQLite file reports 0 there, which is what makes
// openWriter create the schema.
constexpr int kSchemaVersion = 1;
// Reading waits this long for a lock (a checkpoint of another program); writing longer.
constexpr int kReadBusyMs = 200;
constexpr int kWriteBusyMs = 2000;
// Pruning deletes in steps of this many entries, so that closing need not wait for a long one.
constexpr int kPruneStep = 5000;

// history_text keeps only the index and takes its text from history, so the delete trigger must
// hand FTS5 the old statement: without it the index could not remove that row's trigrams. Ids
// follow the order of insertion, since SQLite gives a new row the highest id plus one and pruning
// spares the newest rows; paging relies on this.
constexpr const char* kSchema = R"sql(
create table if not exists history(
    id integer primary key,
    profile text not null,
    at integer not null,
    elapsed real not null,
    rows integer,
    db text not null,
    statement text not null,
    error_number integer not null,
    error_message text not null);
create index if not exists history_profile on history(profile, id);
create virtual table if not exists history_text using fts5(
    statement, content='history', content_rowid='id', tokenize='trigram');
create trigger if not exists history_text_insert after insert on history begin
    insert into history_text(rowid, statement) values (new.id, new.statement);
end;
create trigger if not exists history_text_delete after delete on history begin
    insert into history_text(history_text, rowid, statement)
        values ('delete', old.id, old.statement);
end;
)sql";

// TQuery::entry reads these columns by position, so both must change together. A query using them
// has to name the history table h.
constexpr const char* kColumns =
    "h.id, h.at, h.elapsed, h.rows, h.db, h.statement, h.error_number, h.error_message";

// A failure of the file; its text names the call and SQLite's message.
class TStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Not guarded by a lock. QueryHistoryFile returns a reference to this string, so a later install
// changes what holders of that reference see.
std::string installedFile;

size_t codePoints(std::string_view text)
{
    // Counts the UTF-8 bytes that are not continuation bytes (binary 10xxxxxx). "né" is three
    // bytes but two characters, so Page must not send it to the trigram index, which finds nothing
    // for fewer than three characters.
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// `filter` as an FTS5 phrase: between double quotes, inner ones doubled.
std::string phrase(std::string_view filter)
{
    // As a quoted phrase, words and signs such as OR or * are searched as plain text instead of
    // being read as FTS5 query syntax. Example: a"b becomes "a""b".
    std::string out = "\"";
    for (const char c : filter) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// `filter` as a LIKE pattern that finds it anywhere, with escape character "\".
std::string likePattern(std::string_view filter)
{
    // The escape character is escaped too, or a backslash in the filter would swallow the meaning
    // of the character after it. Example: 5%_ becomes %5\%\_%.
    std::string out = "%";
    for (const char c : filter) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "%";
}

// The history holds statements: only its owner may read it. Creates the file with mode 0600 when
// it is missing (SQLite gives its -wal and -shm files the mode of the database file) and takes
// the group's and the others' rights from an existing file and its companions of the same owner.
void makePrivate(const std::string& path)
{
    // O_EXCL separates the two cases: success means the file is new and already has its mode,
    // failure leads to the loop over existing files. An empty file is a valid new database for
    // SQLite. A failure for another reason is not reported here; it shows when the connection is
    // opened.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        // lstat does not follow symbolic links, so a link fails the regular file test and its
        // target keeps its mode. The mask 07700 clears just the group's and the others' bits: 0644
        // becomes 0600.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 07700);
    }
}

int64_t toMilliseconds(std::chrono::system_clock::time_point time)
{
    // Drops what is finer than a millisecond, so an entry read back may differ in Time from the
    // one that was added.
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

} // namespace

// One SQLite connection with its prepared statements.
struct TQueryHistory::TConnection {
    // One prepared statement; reset for its next use when it goes out of use.
    class TQuery {
    public:
        // Borrows the statement, which the connection owns and finalizes, so a TQuery must be gone
        // before its connection is destroyed.
        TQuery(TConnection& connection, sqlite3_stmt* statement)
            : m_connection(connection)
            , m_statement(statement)
        {
        }
        ~TQuery()
        {
            // A statement left in the middle of its rows would keep its read transaction open and
            // hold back WAL checkpoints. The bindings are cleared because the same prepared
            // statement serves the next caller.
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
        TQuery(const TQuery&) = delete;
        TQuery& operator=(const TQuery&) = delete;

        TQuery& bind(int index, int64_t value)
        {
            check(sqlite3_bind_int64(m_statement, index, value));
            return *this;
        }
        TQuery& bind(int index, double value)
        {
            check(sqlite3_bind_double(m_statement, index, value));
            return *this;
        }
        TQuery& bind(int index, std::string_view value)
        {
            // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the
            // result of phrase() may be bound. Parameter indexes start at 1, while result columns
            // start at 0.
            check(sqlite3_bind_text(m_statement, index, value.data(),
                                    static_cast<int>(value.size()), SQLITE_TRANSIENT));
            return *this;
        }
        TQuery& bindNull(int index)
        {
            check(sqlite3_bind_null(m_statement, index));
            return *this;
        }
        // Steps once: true when a row is there.
        bool step()
        {
            // A statement without result rows, such as an insert, runs completely in this one call
            // and returns false; a failure throws instead.
            const int result = sqlite3_step(m_statement);
            if (result == SQLITE_ROW)
                return true;
            if (result != SQLITE_DONE)
                m_connection.fail("step");
            return false;
        }
        int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
        double real(int column) const { return sqlite3_column_double(m_statement, column); }
        bool isNull(int column) const
        {
            return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
        }
        std::string text(int column) const
        {
            // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8
            // form. The pointer is valid only until the next step or reset, hence the copy.
            const auto* bytes =
                reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
            return bytes
                       ? std::string(bytes,
                                     static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                       : std::string();
        }
        THistoryEntry entry() const
        {
            THistoryEntry e;
            e.Id = integer(0);
            e.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(integer(1)));
            e.ElapsedSeconds = real(2);
            // Null in the file stands for -1 in the entry; writeBatch does the reverse.
            e.Rows = isNull(3) ? -1 : integer(3);
            e.Database = text(4);
            e.Statement = text(5);
            e.ErrorNumber = static_cast<int>(integer(6));
            e.ErrorMessage = text(7);
            return e;
        }

    private:
        void check(int result)
        {
            if (result != SQLITE_OK)
                m_connection.fail("bind");
        }
        TConnection& m_connection;
        sqlite3_stmt* m_statement;
    };

    TConnection(const std::string& path, int busyMs)
    {
        const int result = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (result != SQLITE_OK) {
            // SQLite usually returns a handle even when opening fails, and null when it has no
            // memory for one. The message must be copied before the handle is closed, and the
            // closing happens here because a throwing constructor never runs its destructor.
            std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
            sqlite3_close(db);
            db = nullptr;
            throw TStoreError("cannot open \"" + path + "\": " + message);
        }
        sqlite3_busy_timeout(db, busyMs);
    }
    ~TConnection()
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (auto& [sql, statement] : statements)
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    [[noreturn]] void fail(const char* what) const
    {
        // sqlite3_errmsg describes the latest call on the connection, so fail must come directly
        // after the call that failed. The text is copied into the exception and outlives the
        // connection.
        throw TStoreError(std::string(what) + ": " + sqlite3_errmsg(db));
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("exec");
    }
    // The statement of `sql`, prepared on its first use and kept.
    TQuery query(const std::string& sql)
    {
        // A linear search is enough for the few fixed texts used here. Values must be bound, not
        // written into the SQL, or this list would grow with each call. Two live TQuery objects of
        // the same text would share one statement and disturb each other.
        for (auto& [text, statement] : statements) {
            if (text == sql)
                return TQuery(*this, statement);
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            fail("prepare");
        statements.emplace_back(sql, statement);
        return TQuery(*this, statement);
    }

    sqlite3* db = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements;
};

TQueryHistory::TQueryHistory(std::string path, std::string profile, int64_t maxEntries)
    : m_path(std::move(path))
    , m_profile(std::move(profile))
    , m_maxEntries(std::max<int64_t>(1, maxEntries))
{
    if (m_path.empty())
        return;
    try {
        // The order matters: the file gets its mode before SQLite can create companions for it,
        // and the writer sets up WAL and the schema before the reader opens.
        makePrivate(m_path);
        m_writer = openWriter();
        m_reader = std::make_unique<TConnection>(m_path, kReadBusyMs);
        // Makes SQLite reject any write that is tried through the reading connection.
        m_reader->exec("pragma query_only=1");
    } catch (const std::exception& e) {
        // The writer may already be open when the reader fails. Both are dropped, and with
        // m_opened still false the public calls return before they touch a connection.
        m_reader.reset();
        m_writer.reset();
        goOff(e.what());
        return;
    }
    // Set before the thread starts, so that the thread can read it without a lock.
    m_opened = true;
    m_on = true;
    m_thread = std::thread([this] { writerLoop(); });
}

std::unique_ptr<TQueryHistory::TConnection> TQueryHistory::openWriter() const
{
    auto writer = std::make_unique<TConnection>(m_path, kWriteBusyMs);
    // The journal mode cannot be changed inside a transaction, so this comes before begin.
    writer->exec("pragma journal_mode=wal");
    // Holds for this connection only, so it is set again at each reopening. In WAL mode it syncs
    // at checkpoints rather than at each commit: a power loss may cost the last entries but does
    // not corrupt the file.
    writer->exec("pragma synchronous=normal");
    int version = 0;
    {
        TConnection::TQuery query = writer->query("pragma user_version");
        if (query.step())
            version = static_cast<int>(query.integer(0));
    }
    if (version != kSchemaVersion) {
        // Takes the write lock at once. The version was read before that, so two programs may both
        // get here; "if not exists" lets the second pass without harm. The version is committed
        // together with the tables, so a failure halfway leaves neither.
        writer->exec("begin immediate");
        writer->exec(kSchema);
        writer->exec(("pragma user_version=" + std::to_string(kSchemaVersion)).c_str());
        writer->exec("commit");
    }
    return writer;
}

TQueryHistory::~TQueryHistory()
{
    {
        // Without the lock, the flag could change between the thread's test of its wait condition
        // and its going to sleep, and the wake-up would be lost.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    // Waits for the last batch and the last retry. There is no thread to join when the path was
    // empty or opening failed.
    if (m_thread.joinable())
        m_thread.join();
}

std::string TQueryHistory::Warning() const
{
    std::lock_guard lock(m_mutex);
    return m_warning;
}

void TQueryHistory::goOff(const std::string& why)
{
    m_on = false;
    {
        std::lock_guard lock(m_mutex);
        // Keeps the first reason, and returns before the trace, so repeated failures are reported
        // once until comeBackOn clears the text.
        if (!m_warning.empty())
            return;
        m_warning = "The query history \"" + m_path + "\" is off: " + why;
        if (m_opened)
            m_warning += "; it comes back on when the file can be written again";
    }
    // Called after the lock is released, because Warning locks the same mutex, which is not
    // recursive.
    Trace(Warning());
}

void TQueryHistory::comeBackOn()
{
    {
        std::lock_guard lock(m_mutex);
        // Runs after each successful batch; an empty warning means the history was not off, so
        // there is nothing to announce.
        if (m_warning.empty())
            return;
        m_warning.clear();
    }
    m_on = true;
    Trace("The query history \"" + m_path + "\" is on again");
}

void TQueryHistory::readFailed(const std::string& why)
{
    // exchange returns the earlier value, so only the first failure in a row is traced. A
    // successful read sets the flag back to false.
    if (!m_readFailing.exchange(true))
        Trace("The query history \"" + m_path + "\" cannot be read now: " + why);
}

void TQueryHistory::Add(THistoryEntry entry)
{
    // Tests m_opened, not m_on: after a failed write entries must still be queued, since the next
    // one added is what triggers the retry.
    if (!m_opened)
        return;
    // Must come before the next line, because it needs the statement as it was run, not its masked
    // form.
    entry.ErrorMessage = maskStatementError(entry.ErrorMessage, entry.Statement);
    entry.Statement = maskCredentials(entry.Statement);
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(entry));
        ++m_added;
    }
    m_wake.notify_one();
}

void TQueryHistory::Flush()
{
    std::unique_lock lock(m_mutex);
    // Entries added after this point are not waited for. A failed write counts as done as well, so
    // returning does not prove that the entries are in the file.
    const uint64_t target = m_added;
    m_written.wait(lock, [&] { return m_done >= target; });
}

void TQueryHistory::writerLoop()
{
    // Entries whose write failed: they go first into the next try.
    std::vector<THistoryEntry> waiting;
    for (;;) {
        std::vector<THistoryEntry> batch;
        {
            std::unique_lock lock(m_mutex);
            // Closing ends the loop only once the queue is empty, so entries added before the
            // destructor are still tried.
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty())
                break;
            batch.swap(m_queue);
        }
        // Taken before the waiting entries are merged in, since those were counted in m_done on
        // their first try. With 3 waiting and 2 new entries the batch holds 5, but m_done rises by
        // 2.
        const size_t added = batch.size();
        if (!waiting.empty()) {
            // Older entries go in front, so that ids still follow the order in which entries were
            // added.
            waiting.insert(waiting.end(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            batch.swap(waiting);
            waiting.clear();
        }
        if (writeBatch(batch)) {
            comeBackOn();
            prune();
        } else {
            // Drops the oldest beyond the limit: of 1200 failed entries the first 200 are lost and
            // the last 1000 wait.
            const size_t keep = std::min(batch.size(), kMaxWaiting);
            waiting.assign(std::make_move_iterator(batch.end() - static_cast<ptrdiff_t>(keep)),
                           std::make_move_iterator(batch.end()));
        }
        {
            std::lock_guard lock(m_mutex);
            m_done += added;
        }
        m_written.notify_all();
        // Called without the lock held and after m_done has risen, so Flush may return before this
        // callback has run.
        if (OnWritten)
            OnWritten();
    }
    // One last try at closing; what fails now is lost with the process's memory.
    if (!waiting.empty())
        writeBatch(waiting);
    // Closes the connection on the thread that used it.
    m_writer.reset();
}

bool TQueryHistory::writeBatch(const std::vector<THistoryEntry>& batch)
{
    try {
        // A failed try closed the file: it is opened again, as it is now.
        if (!m_writer)
            m_writer = openWriter();
        // One transaction for the whole batch: either all of it is stored or none, so a retry
        // after a failure does not store entries twice.
        m_writer->exec("begin immediate");
        for (const THistoryEntry& e : batch) {
            TConnection::TQuery query =
                m_writer->query("insert into history(profile, at, elapsed, rows, db, statement, "
                                "error_number, error_message) values (?, ?, ?, ?, ?, ?, ?, ?)");
            query.bind(1, m_profile).bind(2, toMilliseconds(e.Time)).bind(3, e.ElapsedSeconds);
            if (e.Rows < 0)
                query.bindNull(4);
            else
                query.bind(4, e.Rows);
            query.bind(5, e.Database).bind(6, e.Statement);
            query.bind(7, static_cast<int64_t>(e.ErrorNumber)).bind(8, e.ErrorMessage);
            query.step();
        }
        m_writer->exec("commit");
        return true;
    } catch (const std::exception& e) {
        m_writer.reset(); // closing rolls back what was begun
        // The exception holds its own copy of the message, so it is still readable after the
        // connection is closed.
        goOff(e.what());
        return false;
    }
}

bool TQueryHistory::prune()
{
    try {
        int64_t oldestKept = 0;
        {
            TConnection::TQuery query = m_writer->query(
                "select id from history where profile = ? order by id desc limit 1 offset ?");
            // Finds the oldest entry to keep. With a maximum of 3 and ids 10, 11, 12, 14, 15,
            // offset 2 from the newest gives 12, and ids below 12 go. No row means the profile
            // holds fewer entries than the maximum.
            query.bind(1, m_profile).bind(2, m_maxEntries - 1);
            if (!query.step())
                return true;
            oldestKept = query.integer(0);
        }
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                // Checked before each step, so closing waits for one delete at most. Each delete
                // commits by itself, which also frees the write lock between steps.
                if (m_closing)
                    return true;
            }
            TConnection::TQuery query =
                m_writer->query("delete from history where id in (select id from history where "
                                "profile = ? and id < ? order by id limit ?)");
            query.bind(1, m_profile).bind(2, oldestKept).bind(3, static_cast<int64_t>(kPruneStep));
            query.step();
            // sqlite3_changes leaves out what triggers changed, so this counts history rows alone.
            // Fewer than a full step means nothing is left: 12000 rows go as 5000, 5000 and 2000.
            if (sqlite3_changes(m_writer->db) < kPruneStep)
                return true;
        }
    } catch (const std::exception& e) {
        // The entries are written; the next write prunes again.
        Trace("The query history \"" + m_path + "\" was not pruned: " + e.what());
        return false;
    }
}

THistoryPage TQueryHistory::Page(std::string_view filter, int64_t before, size_t limit)
{
    THistoryPage page;
    if (!m_opened || limit == 0)
        return page;
    // The bound is exclusive, so passing the id of the last entry shown does not show it again.
    // Zero or a negative value starts at the latest entry.
    const int64_t below = before > 0 ? before : std::numeric_limits<int64_t>::max();
    const auto count = static_cast<int64_t>(limit);
    try {
        auto read = [&](TConnection::TQuery& query) {
            while (query.step())
                page.Entries.push_back(query.entry());
            // A full page may happen to be the last one: with 20 matches and a limit of 20, Next
            // is set, and the following page is empty with Next 0.
            if (page.Entries.size() == limit)
                page.Next = page.Entries.back().Id;
        };
        if (filter.empty()) {
            TConnection::TQuery query =
                m_reader->query(std::string("select ") + kColumns +
                                " from history h where h.profile = ? and h.id < ?"
                                " order by h.id desc limit ?");
            query.bind(1, m_profile).bind(2, below).bind(3, count);
            read(query);
        } else if (codePoints(filter) >= kIndexedFilterChars) {
            TConnection::TQuery query =
                m_reader->query(std::string("select ") + kColumns +
                                " from history_text t join history h on h.id = t.rowid"
                                " where history_text match ? and t.rowid < ? and h.profile = ?"
                                " order by t.rowid desc limit ?");
            // The text index covers all profiles, so the profile is tested on the joined history
            // row. Matches come by falling rowid, which is the entry's id, hence latest first.
            query.bind(1, phrase(filter)).bind(2, below).bind(3, m_profile).bind(4, count);
            read(query);
        } else {
            // No index helps: look at one slice of the profile's entries, newest first.
            int64_t floor = 0;
            {
                TConnection::TQuery query =
                    m_reader->query("select id from history where profile = ? and id < ?"
                                    " order by id desc limit 1 offset ?");
                query.bind(1, m_profile).bind(2, below).bind(3, kScanSlice);
                if (query.step())
                    floor = query.integer(0);
            }
            // The table in id order (no index) reads the slice from its pages in sequence.
            TConnection::TQuery query = m_reader->query(
                std::string("select ") + kColumns +
                " from history h not indexed where h.id < ? and h.id > ? and h.profile = ?"
                " and h.statement like ? escape '\\' order by h.id desc limit ?");
            query.bind(1, below).bind(2, floor).bind(3, m_profile);
            query.bind(4, likePattern(filter)).bind(5, count);
            read(query);
            if (page.Entries.size() < limit)
                page.Next = floor;
        }
    } catch (const std::exception& e) {
        readFailed(e.what());
        return {};
    }
    // Reached only when no step threw, so the next failure is traced again.
    m_readFailing = false;
    return page;
}

std::optional<std::string> TQueryHistory::Statement(int64_t id)
{
    if (!m_opened)
        return std::nullopt;
    try {
        TConnection::TQuery query =
            m_reader->query("select statement from history where id = ? and profile = ?");
        // The profile is part of the condition, so an id that belongs to another profile is not
        // found.
        query.bind(1, id).bind(2, m_profile);
        const bool found = query.step();
        // Cleared even when no row was found: the read itself worked.
        m_readFailing = false;
        if (found)
            return query.text(0);
    } catch (const std::exception& e) {
        readFailed(e.what());
    }
    return std::nullopt;
}

int64_t TQueryHistory::Count()
{
    if (!m_opened)
        return 0;
    try {
        TConnection::TQuery query =
            m_reader->query("select count(*) from history where profile = ?");
        query.bind(1, m_profile);
        const int64_t count = query.step() ? query.integer(0) : 0;
        m_readFailing = false;
        return count;
    } catch (const std::exception& e) {
        readFailed(e.what());
        return 0;
    }
}

std::string HistoryProfileKey(std::string_view host, unsigned port, std::string_view user,
                              std::string_view database)
{
    // Rows are matched by the exact profile text, so a change to this format would leave entries
    // stored under the old keys out of reach. An empty database adds no slash.
    std::string key = std::string(user) + "@" + std::string(host) + ":" + std::to_string(port);
    if (!database.empty())
        key += "/" + std::string(database);
    return key;
}

void InstallQueryHistoryFile(std::string path)
{
    installedFile = std::move(path);
}

const std::string& QueryHistoryFile()
{
    return installedFile;
}
