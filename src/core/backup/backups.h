#pragma once

#include "core/backup/data_storage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One archive of the backups folder, as its index describes it.
struct TBackup {
    std::string Path;
    int64_t FileSize = 0;
    TBackupIndex Index;
    // The index's datetime split into its parts (zero when it does not parse).
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    // Names in the groups table, view, procedure, function and trigger (any case).
    int Tables = 0, Views = 0, Procedures = 0, Functions = 0, Triggers = 0;
};

// The backups of one folder: every "*.zip" file in it whose index is a backup index.
class TBackups {
public:
    // Creates `folder` when missing. Does not scan it: call Rescan.
    explicit TBackups(std::string folder);

    const std::string& Folder() const { return m_folder; }
    // Lists the ".zip" files of the folder whose index can be read; the others are kept in
    // Skipped with the reason (not an archive, no index, an index that is damaged or too large).
    void Rescan();
    struct TSkippedArchive {
        std::string Path;
        std::string Reason;
    };
    const std::vector<TSkippedArchive>& Skipped() const { return m_skipped; }
    size_t Count() const { return m_items.size(); }
    const TBackup& Items(size_t index) const { return *m_items[index]; }
    // Deletes the archive file and removes the item; false when the file could not be removed.
    bool DeleteBackup(const TBackup& backup);
    // How many items belong to `database` on the server `host`, `server` (see MatchBackup).
    size_t CountFor(const std::string& host, const TServerIdentity& server,
                    const std::string& database) const;

private:
    std::string m_folder;
    std::vector<std::unique_ptr<TBackup>> m_items;
    std::vector<TSkippedArchive> m_skipped;
};

// How a backup was found to belong to a database of a server.
enum class TBackupMatch {
    None,
    // The archive names the server (TBackupIndex::Server) and it is the same server.
    Server,
    // An archive of an earlier version names only the host name its connection used; that host
    // name is the one given, which two servers reached through SSH jumps may share.
    HostName,
};

// Whether `backup` belongs to database `database` (equal ignoring case) on the server reached as
// `host` whose identity is `server`. An archive that names its server belongs only to the same
// server (none when `server` is not Known()); an archive without it belongs when the host names
// are equal after removing the first "http://" and the first "www." (any case) and ignoring case.
TBackupMatch MatchBackup(const TBackup& backup, const std::string& host,
                         const TServerIdentity& server, const std::string& database);
// Whether the host name of `backup` is `host` as MatchBackup compares them.
bool SameHostName(const TBackup& backup, const std::string& host);
