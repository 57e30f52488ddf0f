#pragma once

#include "core/connections/connections.h"
#include "core/connections/password_vault.h"
#include "tests/core/shell/temp_folder.h"
#include "ui/common/form_dialog.h"
#include "ui/common/message_box.h"
#include "ui/shell/program_services.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Drives the event loop until `done` holds; false when it still does not after `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// Clicks OK of `dialog` and, when its statements run on a worker (a query dialog), waits until
// they have ended and their outcome is shown. False when they do not end in time.
bool clickOk(TFormDialog& dialog);

// A profile for the test server of ./test (TESSALY_TEST_*), TLS off, on `database`.
TConnectionRec testServerProfile(const std::string& database = "");

// A temporary home with the program-wide services on it, and every message box answered by
// `answer` and recorded in `messages`.
class UiTest : public testing::Test {
protected:
    static constexpr const char* kSourceLanguages = TESSALY_SOURCE_DIR "/languages";

    UiTest();
    ~UiTest() override;

    // Starts the services on the home, with the translations of `languageFolder` (by default
    // those of the source tree).
    TProgramServices& startServices(const std::string& languageFolder = kSourceLanguages);
    TProgramServices& services() { return *m_services; }
    const std::string& home() const { return m_home.path(); }
    std::string homeFile(std::string_view name) const { return m_home / name; }

    std::vector<TMessageRequest> messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    TTempFolder m_home;
    std::unique_ptr<TPasswordVault> m_vault;
    std::unique_ptr<TProgramServices> m_services;
};
