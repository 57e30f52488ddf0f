#include "shell/program_services.h"

#include "common/message_box.h"
#include "common/translate.h"
#include "connections/connections.h"
#include "shell/config.h"
#include "shell/language.h"
#include "shell/program_home.h"

TProgramServices::TProgramServices(std::string home, std::string languageFolder,
                                   TPasswordVault& vault)
    : m_home(std::move(home))
    , m_languages(std::make_unique<TLanguageManager>(std::move(languageFolder)))
    , m_config(std::make_unique<TConfig>())
{
    m_languages->ScanLanguages();
    m_languages->SelectLanguage("root.xml");
    InstallLanguageManager(m_languages.get());

    // The program never adds a setting, and so never creates the file either.
    m_config->Load(configFilePath(m_home));
    InstallConfig(m_config.get());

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
    InstallConfig(nullptr);
    InstallLanguageManager(nullptr);
}

void TProgramServices::Finish()
{
    m_connections.reset();
    m_config->Save();
}
