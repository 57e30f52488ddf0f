/*
 * UI tests run here without a user: waits pump the Qt event loop on the calling thread, and
 * message boxes are answered by a callback. The fixture installs that callback on construction,
 * while the services start only when a test calls startServices.
 */
#include "tests/ui/ui_test_support.h"

#include "tests/core/support/test_server.h"
#include "ui/common/form_query_dialog.h"
#include "ui/shell/application.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition is tested before the deadline, so one that already holds succeeds even
        // with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool clickOk(TFormDialog& dialog)
{
    dialog.butOk->click();
    auto* query = qobject_cast<TFormQueryDialog*>(&dialog);
    return !query || waitUntil([query] { return !query->IsRunning(); });
}

TConnectionRec testServerProfile(const std::string& database)
{
    const TConnectParams params = testServerParams();
    TConnectionRec rec;
    rec.Host = params.host;
    rec.Port = static_cast<int>(params.port);
    rec.UserName = params.user;
    rec.Password = params.password;
    rec.Database = database;
    rec.SslMode = TSslMode::Disabled;
    return rec;
}

UiTest::UiTest()
    : m_vault(std::make_unique<TPasswordVault>(m_home / "profile.key", false))
{
    SetMessageInterceptor([this](const TMessageRequest& request) {
        messages.push_back(request);
        // A button the box lacks is never returned: with `answer` Yes, a box offering only Ok gets
        // Ok.
        if (request.buttons.testFlag(answer))
            return answer;
        return request.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Ignore;
    });
}

UiTest::~UiTest()
{
    m_services.reset();
    // The callback captures `this`, so it must not outlive the fixture.
    SetMessageInterceptor({});
    // Qt's own texts go back to English for the next test.
    SelectQtTranslation("root.xml");
}

TProgramServices& UiTest::startServices(const std::string& languageFolder)
{
    // On a repeated call the new services are built before the old ones are destroyed, and earlier
    // references then dangle.
    m_services = std::make_unique<TProgramServices>(home(), languageFolder, *m_vault);
    return *m_services;
}
