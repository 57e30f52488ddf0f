#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

// The client configuration "client.xml": one parsed document, read at start, changed in memory
// while the program runs and written back whole at exit.
//
// Layout: under the document element (any name), `group` elements with an attribute "name", which
// may nest, and `property` elements with an attribute "name" whose text is the value. A key is a
// dotted path: every part but the last names a group, the last a property; names compare without
// regard to case and the first match counts. The program never adds a setting: reading a missing
// property gives its default and writing it changes nothing.
//
// GUI thread only.
class TConfig {
public:
    TConfig();
    ~TConfig();
    TConfig(const TConfig&) = delete;
    TConfig& operator=(const TConfig&) = delete;

    // Reads `path`. A missing or unparsable file leaves the document empty: every read gives its
    // default and Save writes nothing, so a damaged file stays as it was. Returns whether the
    // file was read.
    bool Load(const std::string& path);
    // As Load, except that a file that does not exist (and only then) starts from the settings
    // the program ships with (kShippedClientXml) and is created by Save.
    bool LoadOrSeed(const std::string& path);
    // Parses `bytes` as the document of `path` (which Save will write). Returns whether it parsed.
    bool LoadText(std::string_view bytes, const std::string& path);

    // Writes the whole document back to its path (eight blanks per level, lines ending in
    // carriage return and line feed) when it was read; does nothing otherwise. Throws
    // std::system_error when the file cannot be written.
    void Save() const;
    // The document as Save writes it.
    std::string Text() const;

    bool IsLoaded() const { return m_loaded; }
    // Why the last Load failed, naming the file ("Cannot read \"path\": not a regular file");
    // empty after a successful load.
    const std::string& LoadError() const { return m_loadError; }
    const std::string& Path() const { return m_path; }

    // The property's value, or `fallback` when it is missing; texts also when empty, numbers also
    // when not a decimal whole number, Booleans also when the first character is none of T, Y,
    // F, N (any case).
    std::string ReadString(std::string_view key, std::string_view fallback) const;
    int ReadInt(std::string_view key, int fallback) const;
    bool ReadBool(std::string_view key, bool fallback) const;

    // Sets the property's value and returns true; returns false, changing nothing, when the
    // property is missing. Booleans are written "True" or "False".
    bool WriteString(std::string_view key, std::string_view value);
    bool WriteInt(std::string_view key, int value);
    bool WriteBool(std::string_view key, bool value);

private:
    std::unique_ptr<pugi::xml_document> m_doc;
    std::string m_path;
    bool m_loaded = false;
    std::string m_loadError;
};

// "client.xml" as the program ships it: every setting with its default.
extern const std::string_view kShippedClientXml;

// The program-wide configuration behind the functions below; null (the default) makes every read
// give its default and every write fail. The caller keeps ownership.
void InstallConfig(TConfig* config);
std::string ReadConfigString(std::string_view key, std::string_view fallback);
int ReadConfigInt(std::string_view key, int fallback);
bool ReadConfigBool(std::string_view key, bool fallback);
bool WriteConfigString(std::string_view key, std::string_view value);
bool WriteConfigInt(std::string_view key, int value);
bool WriteConfigBool(std::string_view key, bool value);
