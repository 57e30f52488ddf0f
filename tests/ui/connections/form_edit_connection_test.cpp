#include "tests/ui/ui_test_support.h"
#include "ui/connections/form_edit_connection.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

class EditConnectionTest : public UiTest {
protected:
    TPasswordVault vault{homeFile("profile.key"), false};
};

// The SSH tab shows the profile's jump and saves what is typed; a host that ssh would take for
// an option is refused with a message and the dialog stays open.
TEST_F(EditConnectionTest, KeepsTheSshJumpAndRefusesAnOptionAsHost)
{
    startServices();
    TConnections store(homeFile("connections"), vault);
    const TConnectionRec initial{.Host = "db.internal",
                                 .Ssh = {.Host = "bastion", .Port = 2222, .User = "ops"}};
    TFormEditConnection dialog(store, nullptr, initial);
    EXPECT_EQ(dialog.edSshHost->text(), QStringLiteral("bastion"));
    EXPECT_EQ(dialog.edSshPort->value(), 2222);
    EXPECT_EQ(dialog.edSshUser->text(), QStringLiteral("ops"));
    EXPECT_EQ(dialog.Record(), initial);

    dialog.edSshHost->setText(QStringLiteral("-oProxyCommand=touch /tmp/x"));
    dialog.butOK->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 1u);
    store.LoadAll();
    EXPECT_EQ(store.Count(), 0);

    dialog.edSshHost->setText(QStringLiteral("prod-alias"));
    dialog.edSshPort->setValue(0);
    dialog.edSshIdentity->setText(QStringLiteral("/keys/id_ed25519"));
    dialog.butOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    store.LoadAll();
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Items(0).Ssh,
              (TSshJump{.Host = "prod-alias", .User = "ops", .IdentityFile = "/keys/id_ed25519"}));
}

} // namespace
