/*
 * Keeps a list of the backup archives in one folder and decides which of them belong to a given
 * database. A rescan rebuilds the whole list from the files' own indexes, so nothing is remembered
 * between scans. Matching prefers the server identity stored in an index and falls back to a
 * cleaned-up host name only when there is none.
 */
#include "core/backup/backups.h"

#include "core/cache/catalog_rows.h"
#include "core/shell/xml_layer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Removes the first occurrence of `what` (lower case) from `text` (lower case).
void removeFirst(std::string& text, std::string_view what)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.erase(at, what.size());
}

std::string normalizeHost(std::string_view host)
{
    std::string out = lowerAscii(host);
    removeFirst(out, "http://");
    removeFirst(out, "www.");
    return out;
}

// Splits "yyyy-mm-dd hh:mm:ss.zzz" at blanks, hyphens, colons and dots.
void splitDateTime(const std::string& text, TBackup& backup)
{
    int parts[7] = {};
    int count = 0;
    int value = 0;
    bool inNumber = false;
    // Runs one step past the end with an imaginary blank, which closes a number that ends the
    // text.
    for (size_t i = 0; i <= text.size() && count < 7; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            inNumber = true;
            // Checked after each digit, so the value cannot overflow an int. Leaving here or at a
            // foreign character keeps all the fields of `backup` at zero, since they are set only
            // at the end.
            if (value > 100000)
                return;
        } else if (c == ' ' || c == '-' || c == ':' || c == '.') {
            if (inNumber)
                parts[count++] = value;
            value = 0;
            inNumber = false;
        } else {
            return;
        }
    }
    backup.Year = parts[0];
    backup.Month = parts[1];
    backup.Day = parts[2];
    backup.Hour = parts[3];
    backup.Minute = parts[4];
    backup.Second = parts[5];
    backup.Millisecond = parts[6];
}

} // namespace

bool SameHostName(const TBackup& backup, const std::string& host)
{
    return normalizeHost(backup.Index.Host) == normalizeHost(host);
}

TBackupMatch MatchBackup(const TBackup& backup, const std::string& host,
                         const TServerIdentity& server, const std::string& database)
{
    if (!SameText(backup.Index.Database, database))
        return TBackupMatch::None;
    // A known identity decides alone: when it differs, an equal host name does not rescue the
    // match.
    if (backup.Index.Server.Known())
        return backup.Index.Server.SameServer(server) ? TBackupMatch::Server : TBackupMatch::None;
    return SameHostName(backup, host) ? TBackupMatch::HostName : TBackupMatch::None;
}

TBackups::TBackups(std::string folder)
    : m_folder(std::move(folder))
{
    // An empty folder stays empty, since adding a slash would turn it into the root folder.
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
}

void TBackups::Rescan()
{
    m_items.clear();
    m_skipped.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(m_folder, error);
    // A folder that cannot be opened gives an empty list, not an error.
    if (error)
        return;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        // Archives still being written end in ".partial" and so are passed over.
        if (name.size() > 4 && lowerAscii(name.substr(name.size() - 4)) == ".zip" &&
            entry.is_regular_file(error))
            files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the list repeatable, and by time for names
    // that TBackuper gives.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto backup = std::make_unique<TBackup>();
        std::string reason;
        if (!ReadIndex(file.string(), backup->Index, reason)) {
            m_skipped.push_back({file.string(), reason});
            continue;
        }
        backup->Path = file.string();
        // When the size cannot be read, file_size returns its error value and FileSize becomes -1.
        backup->FileSize = static_cast<int64_t>(std::filesystem::file_size(file, error));
        splitDateTime(backup->Index.DateTime, *backup);
        for (const TStorageScript& script : backup->Index.Scripts) {
            const std::string group = lowerAscii(script.Group);
            if (group == "table")
                ++backup->Tables;
            else if (group == "view")
                ++backup->Views;
            else if (group == "procedure")
                ++backup->Procedures;
            else if (group == "function")
                ++backup->Functions;
            else if (group == "trigger")
                ++backup->Triggers;
        }
        m_items.push_back(std::move(backup));
    }
}

bool TBackups::DeleteBackup(const TBackup& backup)
{
    std::error_code error;
    if (!std::filesystem::remove(backup.Path, error) || error)
        return false;
    // Found by address, so `backup` must be the list's own item; a copy would delete the file but
    // leave the entry. The erase destroys that item, and the caller's reference is dead
    // afterwards.
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [&](const auto& item) { return item.get() == &backup; }),
                  m_items.end());
    return true;
}

size_t TBackups::CountFor(const std::string& host, const TServerIdentity& server,
                          const std::string& database) const
{
    return static_cast<size_t>(std::count_if(m_items.begin(), m_items.end(), [&](const auto& item) {
        return MatchBackup(*item, host, server, database) != TBackupMatch::None;
    }));
}
