#include "ui/shell/program_services.h"

#include "core/connections/connections.h"
#include "core/shell/config.h"
#include "core/shell/language.h"
#include "core/shell/program_home.h"
#include "core/sql/query_history.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"

#include <cstdio>

TProgramServices::TProgramServices(std::string home, std::string languageFolder,
                                   TPasswordVault& vault)
    : m_home(std::move(home))
    , m_languages(std::make_unique<TLanguageManager>(std::move(languageFolder)))
    , m_config(std::make_unique<TConfig>())
{
    m_languages->ScanLanguages();
    const bool builtIn = m_languages->AddBuiltInBase();
    m_languages->SelectLanguage("root.xml");
    InstallLanguageManager(m_languages.get());
    if (builtIn) {
        // Said once, at start: the program runs on, in English.
        const QString text = FormatKey("form_main.msgBuiltInLanguage",
                                       QString::fromStdString(m_languages->Folder()));
        std::fprintf(stderr, "tessaly: %s\n", text.toLocal8Bit().constData());
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = text;
        ShowMessage(nullptr, request);
    }

    // A home without the file starts from the shipped settings and gets the file at exit, so
    // the settings of a run reach the next one wherever the home is.
    m_config->LoadOrSeed(configFilePath(m_home));
    InstallConfig(m_config.get());
    InstallQueryHistoryFile(historyFilePath(m_home));

    m_connections = std::make_unique<TConnections>(profileFolder(m_home), vault);
    m_connections->OnPasswordUnopened = [](const std::string& path) {
        TMessageRequest request;
        request.icon = QMessageBox::Warning;
        request.text = QString::fromStdString(PasswordUnopenedText(path));
        ShowMessage(nullptr, request);
    };
    m_connections->LoadAll();
}

TProgramServices::~TProgramServices()
{
    InstallQueryHistoryFile({});
    InstallConfig(nullptr);
    InstallLanguageManager(nullptr);
}

void TProgramServices::Finish()
{
    m_connections.reset();
    m_config->Save();
}
