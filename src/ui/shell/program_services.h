#pragma once

#include <memory>
#include <string>

class TConfig;
class TConnections;
class TLanguageManager;
class TPasswordVault;

// The program-wide services that live before and after the main window: translations,
// configuration and the profile store, on one home folder.
//
// Construction starts them in order: the translations of `languageFolder` are scanned and
// "root.xml" is selected (without that file, the built-in English base stands in and a warning
// says so once, on stderr and in a message box); "client.xml" of the home is read (a missing file
// starts from the shipped settings and is created at exit; a damaged one is left alone); the
// profile folder is created when missing and every profile is loaded. Finish ends them in reverse
// order. GUI thread only.
class TProgramServices {
public:
    TProgramServices(std::string home, std::string languageFolder, TPasswordVault& vault);
    // Uninstalls the services from the engine's lookups. Does not write "client.xml": Finish does.
    ~TProgramServices();
    TProgramServices(const TProgramServices&) = delete;
    TProgramServices& operator=(const TProgramServices&) = delete;

    // Runs after the main window is gone: frees the profile store, writes "client.xml" back whole
    // (atomically) when it was read or seeded at start, frees the translations. Throws
    // std::system_error when the file cannot be written (the other steps have run by then).
    void Finish();

    const std::string& Home() const { return m_home; }
    TLanguageManager& Languages() { return *m_languages; }
    TConfig& Config() { return *m_config; }
    TConnections& Connections() { return *m_connections; }

private:
    // constant after construction
    std::string m_home;

    std::unique_ptr<TLanguageManager> m_languages;
    std::unique_ptr<TConfig> m_config;
    std::unique_ptr<TConnections> m_connections;
};
