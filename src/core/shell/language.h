#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
}

// Translation files: every text the user sees is looked up by a dotted key.
//
// A file holds a `meta` element among its first 64 nodes, with "id" = "vantorel_language",
// "version" = "1.0.0" (both any case) and "language" = the display name, and a top-level element
// `root` with nested `group` elements (attribute "name") whose leaves are `item` elements with the
// attributes "name", "value" and, optionally, "hint". Every part of a key but the last names a
// group, the last an item; names compare without regard to case and the first match counts. A
// value beginning with "::" refers to the text of the key after the colons.

// One translation file.
class TLanguage {
public:
    TLanguage(std::string path, std::string displayName, const TLanguage* parent);
    // A translation held in memory: `text` (not copied, it must outlive the object) is its file's
    // content, `fileName` its file name; Path() is empty.
    static std::unique_ptr<TLanguage> FromText(std::string fileName, std::string_view text,
                                               std::string displayName, const TLanguage* parent);
    ~TLanguage();
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;

    // The file name without folder ("root.xml").
    const std::string& FileName() const { return m_fileName; }
    const std::string& Path() const { return m_path; }
    const std::string& DisplayName() const { return m_displayName; }
    // The base translation; null for the base itself.
    const TLanguage* Parent() const { return m_parent; }

    // Parses the file; false (and a trace) when it does not parse, leaving it unloaded.
    bool Load();
    void Unload();
    bool IsLoaded() const { return m_doc != nullptr; }

    // The item's "value"; when it is empty or missing, the parent's text; without a parent,
    // "::" and the last part of the key. A value "::other.key" gives GetText("other.key").
    std::string GetText(std::string_view key) const;
    // The item's "hint", else the parent's hint, else empty; a hint "::other.key" gives
    // GetHint("other.key").
    std::string GetHint(std::string_view key) const;

private:
    std::string text(std::string_view key, int depth) const;
    std::string hint(std::string_view key, int depth) const;
    // The attribute of the key's item, empty when the item or attribute is missing or the file
    // is not loaded.
    std::string itemAttribute(std::string_view key, const char* attribute) const;

    // constant after construction
    std::string m_path;
    std::string m_fileName;
    std::string m_displayName;
    // Set when the translation is held in memory instead of a file.
    std::string_view m_text;

    // Changed only by the manager, while no translation is current.
    const TLanguage* m_parent;
    friend class TLanguageManager;

    std::unique_ptr<pugi::xml_document> m_doc; // present while loaded
};

// The display name of a translation file (its `meta` "language"), or false when the file is not
// a translation: unreadable, no `meta` element among its first 64 nodes, or another "id" or
// "version". Reads the file's beginning only as far as the `meta` element.
bool ReadLanguageHeader(const std::string& path, std::string& displayName);

// The base translation the program is built with (languages/root.xml of its source tree).
extern const std::string_view kBuiltInRootLanguage;

// The translations of one folder and the current one. One for the whole program, created at
// start. Lookups may run on any thread while no translation is being scanned or selected.
class TLanguageManager {
public:
    // `folder`: the folder of the translation files.
    explicit TLanguageManager(std::string folder);
    ~TLanguageManager();
    TLanguageManager(const TLanguageManager&) = delete;
    TLanguageManager& operator=(const TLanguageManager&) = delete;

    const std::string& Folder() const { return m_folder; }

    // Forgets every translation, then lists the valid translation files ("*.xml", any case) of
    // the folder in byte order of their names. The last "root.xml" (any case) is the base; every
    // other translation gets the base as parent. Afterwards none is current.
    void ScanLanguages();
    // After a scan that found no base "root.xml": makes the built-in base translation
    // (kBuiltInRootLanguage) the base, listed under the file name "root.xml" in its sorted place,
    // and the parent of every other translation; none is current afterwards. Returns whether it
    // did (false when the folder has a base of its own).
    bool AddBuiltInBase();
    // Whether the base is the built-in one.
    bool UsesBuiltInBase() const { return m_base && m_base->Path().empty(); }
    // Makes the translation with this file name (any case; the last match wins) current. False,
    // leaving the current translation as it was, when there is none or its file does not parse.
    bool SelectLanguage(std::string_view fileName);
    bool SelectLanguageIndex(int index);
    // Position of the current translation, -1 when none is current.
    int CurrentIndex() const { return m_current; }
    int LanguageCount() const { return static_cast<int>(m_languages.size()); }
    const TLanguage& Languages(int index) const
    {
        return *m_languages.at(static_cast<size_t>(index));
    }

    // Lookups on the current translation; without one, GetText gives "::" and the key's last
    // part and GetHint an empty text.
    std::string GetText(std::string_view key) const;
    std::string GetHint(std::string_view key) const;
    // A text beginning with "::" becomes GetText of the rest; any other text stays as it is.
    std::string ResolveText(std::string_view text) const;

private:
    // constant after construction
    std::string m_folder;

    std::vector<std::unique_ptr<TLanguage>> m_languages;
    TLanguage* m_base = nullptr;
    int m_current = -1;
};

// The manager behind the functions below; null (the default) makes GetText give "::" and the
// key's last part. The caller keeps ownership.
void InstallLanguageManager(const TLanguageManager* manager);
std::string GetText(std::string_view key);
std::string GetHint(std::string_view key);
std::string ResolveText(std::string_view text);

// "%s" in `format` replaced by `value` (each occurrence, in one pass); every other character,
// "%" included, stays as it is. Safe with any translated format text.
std::string FormatText(std::string_view format, std::string_view value);
