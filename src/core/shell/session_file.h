#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

// One script that the SQL view keeps open between runs: `<script>` in the session file.
struct TSessionScript {
    // The file the script was opened from or saved to (attribute "filename"); empty for a script
    // that lives only in the session. A file script is read again from its file on restore.
    std::string fileName;
    // The text of a script without a file (the element's text); empty for a file script.
    std::string text;
    // The script that was on top (attribute active="true").
    bool active = false;

    bool operator==(const TSessionScript&) const = default;
};

// The session file of a workspace: one XML file per host, database and user in the session
// folder, holding the scripts that the SQL view keeps open between runs.
//
// Layout: `<vantorel_session version="1.0.0" host=".." database=".." username="..">` holding one
// `scripts` element with one `<script filename=".." active="true">text</script>` per script;
// eight blanks of indentation per level, lines ending in CR LF. What else the file holds (other
// elements, attributes) is kept as read and written back unchanged.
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
    // `scripts` element and holds that. Scripts then holds the file's `script` elements (names in
    // any case; other children of `scripts` are left out), in file order. Throws
    // std::system_error when the folder cannot be created or listed, or the new file cannot be
    // written.
    void Open(const std::string& folder, const std::string& host, const std::string& database,
              const std::string& userName);
    // Writes the file under FileName of the given (current) values in the folder of Open. After
    // SetScripts, the `scripts` element holds exactly the new list (a file script without its
    // text, `active` only on the active one; nothing when the file has no "vantorel_session"
    // root); without it, the scripts are written back as read. Throws std::system_error when the
    // file cannot be written.
    void Write(const std::string& host, const std::string& database, const std::string& userName);

    // The scripts of the file (empty before Open), or the list given to SetScripts.
    const std::vector<TSessionScript>& Scripts() const { return m_scripts; }
    void SetScripts(std::vector<TSessionScript> scripts);

    // The file the document was read from or first written to.
    const std::string& Path() const { return m_path; }

private:
    void readScripts();
    void writeScripts();

    // The file as read: Write keeps what the program does not know of it.
    std::unique_ptr<pugi::xml_document> m_doc;
    std::vector<TSessionScript> m_scripts;
    bool m_scriptsChanged = false;
    std::string m_folder;
    std::string m_path;
};
