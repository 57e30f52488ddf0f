#pragma once

#include <memory>
#include <string>

namespace pugi {
class xml_document;
}

// The session file of a workspace: one XML file per host, database and user in the session
// folder, holding the scripts that the SQL view keeps open between runs.
//
// Layout: `<vantorel_session version="1.0.0" host=".." database=".." username="..">` holding one
// `scripts` element; eight blanks of indentation per level, lines ending in CR LF.
class TSessionFile {
public:
    TSessionFile();
    ~TSessionFile();
    TSessionFile(const TSessionFile&) = delete;
    TSessionFile& operator=(const TSessionFile&) = delete;

    // The base name of the session file with ".xml": HostDisplayName of the host, "." and the
    // database when there is one, " - " and the user name when there is one; ":", "/", "\", "*"
    // and control characters replaced by "-".
    static std::string FileName(const std::string& host, const std::string& database,
                                const std::string& userName);

    // Creates `folder` when missing, then holds the first "*.xml" file of it (in byte order of the
    // names) whose root is "vantorel_session" and whose "host", "database" and "username" equal
    // HostDisplayName(host), database and user name without regard to case. Files that do not
    // parse are skipped. When none matches, writes a new file under FileName with an empty
    // `scripts` element and holds that. Throws std::system_error when the folder cannot be
    // created or listed, or the new file cannot be written.
    void Open(const std::string& folder, const std::string& host, const std::string& database,
              const std::string& userName);
    // Writes the document under FileName of the given (current) values in the folder of Open.
    // Throws std::system_error when it cannot be written.
    void Write(const std::string& host, const std::string& database,
               const std::string& userName) const;

    // The open document (empty before Open); the SQL view reads and writes its scripts here.
    pugi::xml_document& Document() { return *m_doc; }
    // The file the document was read from or first written to.
    const std::string& Path() const { return m_path; }

private:
    std::unique_ptr<pugi::xml_document> m_doc;
    std::string m_folder;
    std::string m_path;
};
