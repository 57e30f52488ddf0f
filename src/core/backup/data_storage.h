#pragma once

#include "core/cache/server_identity.h"
#include "core/dump/dumper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TZipReader;
class TZipWriter;

// One script of an archive: its group ("table", "view", "procedure", "function" or "trigger")
// and the object name.
struct TStorageScript {
    std::string Group;
    std::string Name;
};
using TStorageScripts = std::vector<TStorageScript>;

// The index of a backup archive ("index.xml").
struct TBackupIndex {
    std::string ServerVersion;
    // The host name the connection used.
    std::string Host;
    // The server the archive was read from (host name, port, uuid or server id; no data folder):
    // not Known() in archives written by earlier versions.
    TServerIdentity Server;
    std::string Database;
    std::string DateTime; // "yyyy-mm-dd hh:mm:ss.zzz", local time
    int64_t DataSize = 0;
    TStorageScripts Scripts; // in document order
};

// The text of an object name inside an entry or file name: "%", "/", "\", control characters
// and the dots of a name that is "." or ".." or starts with ".." are written as "%XX", so no name
// leaves its folder or confuses a reader. Every other byte stands for itself.
std::string EncodeNameForFile(std::string_view name);

// The text of an object name inside an archive entry name: EncodeNameForFile, and every "." as
// "%2E", so a name never reads as a name plus a part number.
std::string EncodeNameForEntry(std::string_view name);

// The archive entry of a script: "table.%s.sql" (part -1) or "table.%s.%d.sql", "view.%s.sql",
// "procedure.%s.sql", "function.%s.sql", "trigger.%s.sql" by group (any case), the name encoded
// by EncodeNameForEntry; empty for any other group.
std::string GetEntryName(const TStorageScript& script, int part);
// The entry name archives of earlier versions used: as GetEntryName, but the name encoded by
// EncodeNameForFile (dots kept), so a table "t.0" and part 0 of a table "t" could share it.
// Restore reads an entry under this name when the archive has none under GetEntryName.
std::string GetLegacyEntryName(const TStorageScript& script, int part);

// The largest "index.xml" a reader accepts (uncompressed).
constexpr uint64_t kMaxIndexBytes = uint64_t(64) << 20;

// The index of the backup archive at `path` (elements it does not know are ignored, elements it
// misses are empty); false when the file is no backup (not a ZIP file,
// no "index.xml", XML that does not parse, a root other than "vantorel_dump_index" or
// "vantorel_backup_index" in any case) or its "index.xml" inflates to more than `limit` bytes
// (refused by its header and while inflating; no other entry is read). `error` says why.
bool ReadIndex(const std::string& path, TBackupIndex& index, std::string& error,
               uint64_t limit = kMaxIndexBytes);
bool ReadIndex(const std::string& path, TBackupIndex& index);

// The question a restore of `scripts` of the archive at `path` into `database` asks on a
// production profile (comment lines, as TConfirmedWork takes them): the archive, the database
// and the server (the host and port of the connection and, when it can be read, the server's own
// name), then one line per kind with the names it replaces.
std::vector<std::string> RestoreQuestion(TCacheConnection& session, const std::string& database,
                                         const std::string& path, const TStorageScripts& scripts);

// Writes selected objects of one database into a ZIP archive (one entry per object, large tables
// in parts of about 1 MB, an initialization and a finalization script and "index.xml"), and
// replays selected scripts of an archive into a database. The archive is written under a
// hidden temporary name; it takes its name only when Publishable(), else it is kept as its name
// plus kIncompleteSuffix (which the backups list does not show), and a cancel removes it.
class TDataStorage : public TDumper {
public:
    // Part size of a table's text.
    static constexpr size_t kPartSize = 0xFFFFF;

    explicit TDataStorage(TCacheConnection& session);
    ~TDataStorage() override;

    // The archive path of a new backup of `database`.
    virtual std::string GetArchiveName(const std::string& database) = 0;

    // Writes the archive with Options; returns where it is (OutputPath: the archive name, or
    // the name plus kIncompleteSuffix when not Publishable()). Objects that could not be read
    // stay listed in the index but have no entry; they are in LeftOut. Throws
    // std::system_error when the archive cannot be written, std::runtime_error when the
    // database cannot be selected, TCancelled at a cancel (nothing is left behind then).
    std::string Backup(TCacheDatabase& database, const std::vector<TCacheTable*>& tables,
                       const std::vector<TCacheTable*>& views,
                       const std::vector<TRoutine*>& procedures,
                       const std::vector<TRoutine*>& functions);

    // Replays `scripts` of the archive at `path` into `database` (whatever database the index
    // names) as one TConfirmedWork with RestoreQuestion: on a read-only session, or when a
    // production session's question is answered No, nothing runs, `database` is listed (kind
    // "database") and the restore fails. Framed by the archive's initialization and finalization
    // scripts (which run it in UTC time; its time zone is put back afterwards in any case).
    // Statement errors do not stop it; each is listed in LeftOut (kind "statement"), as is a script
    // without an entry (kind "file"). When `database` cannot be selected nothing runs: it is listed
    // (kind "database") and the restore fails. Returns Succeeded(). Entries are inflated piece by
    // piece into the splitter, never written to disk, so an entry of any size runs in bounded
    // memory; a single statement longer than the entry limit (MaxEntryBytes) and a damaged entry
    // end that entry with a listed failure (kind "statement"; what ran before it stays). A cancel
    // is honoured between entries and between pieces of one (TCancelled). With Options.Jobs > 1 the
    // table entries run first on that many further sessions (see restoreTablesParallel; they read
    // whole entries, so a table with an entry larger than the limit stays on this session), then
    // the rest on this session, in the archive's order.
    bool Restore(TCacheDatabase& database, const std::string& path, const TStorageScripts& scripts);

    // The longest statement a restore holds, and the largest entry the parallel sessions read
    // whole; 0 (the default) is the larger of kMinEntryLimit and twice the session's
    // max_allowed_packet (the server takes no longer statement, and a table part we write is
    // about kPartSize).
    static constexpr uint64_t kMinEntryLimit = uint64_t(64) << 20;
    uint64_t MaxEntryBytes = 0;

protected:
    void beginPart(TDumpPart part, const std::string& name) override;
    void putText(TDumpPart part, std::string_view text) override;
    void endPart(TDumpPart part, const std::string& name) override;
    void afterHeader() override;

private:
    // One table entry a restore replays: a part `Part` of `Parts` of the script `Script`.
    struct TRestoreTask {
        std::string Entry;
        std::string Script;
        size_t Part = 0;
        size_t Parts = 1;
    };
    // Replays `tasks` (table entries, each table's parts in order) on Options.Jobs further
    // sessions, each set up by the archive's initialization script: a table's first part (its
    // create script) before its other parts, which run at the same time, and its last part (the
    // triggers) after them. Each entry is committed on its own. Statement errors are listed in
    // LeftOut. False, with nothing run, when the further sessions cannot be opened.
    bool restoreTablesParallel(TCacheDatabase& database, const TZipReader& zip,
                               const std::vector<TRestoreTask>& tasks);
    void addEntry(const std::string& name, std::string text, int level = -1);
    void flushTablePart(bool last);
    std::string formatPerforming(const std::string& entry, double progress) const;
    // MaxEntryBytes, or the limit it stands for on this session.
    uint64_t entryLimit();

    TTexts m_texts;
    std::string m_performing;
    std::unique_ptr<TZipWriter> m_archive;
    // The index text, written right after the initialization script.
    std::string m_indexText;
    // The current table's text since the last part, and the part number (-1 while none).
    std::string m_collected;
    size_t m_collectedSize = 0;
    int m_partNumber = -1;
    // The object being written (a table, view or routine).
    std::string m_object;
    bool m_tableDelivered = false;
    // The entry limit of the running restore.
    uint64_t m_entryLimit = kMinEntryLimit;
};

// Backups of a database in the backups folder, named "yyyy.mm.dd hh-mm-ss.zzz host - database.zip".
class TBackuper : public TDataStorage {
public:
    // `folder` ends with "/" or not; it is created when missing.
    TBackuper(TCacheConnection& session, std::string folder);
    std::string GetArchiveName(const std::string& database) override;

private:
    std::string m_folder;
};
