/*
 * Drives the account dialog against a test server, from what is typed into it to the SQL it builds
 * and the account that results. The fixture loads the session's account list, on which each dialog
 * is constructed; a test that creates roles or accounts of its own resets and reloads that list
 * first. The tests then set the dialog's widgets directly and look at the OK button, the masked
 * SQL page, the built statement or a login with the new account.
 */
#include "core/cache/query_log.h"
#include "tests/ui/grants/grants_ui_support.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/grants/form_grants_user.h"
#include "ui/grants/privilege_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

namespace {

// Checks the rows of `list` captioned with `keywords`.
void check(TPrivilegeList& list, std::initializer_list<const char*> keywords)
{
    // Whole captions are compared, so a keyword cannot pick up a longer privilege name that
    // contains it. A failed assertion leaves only this helper; the calling test goes on.
    for (const char* keyword : keywords) {
        const auto rows = list.lvPrivs->findItems(QString::fromLatin1(keyword), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << keyword;
        rows[0]->setCheckState(Qt::Checked);
    }
}

class FormGrantsUserTest : public GrantsUiTest {
protected:
    void SetUp() override
    {
        GrantsUiTest::SetUp();
        // The base class has to be set up first, as the session used here comes from it.
        session.Users->Load();
    }
};

TEST_F(FormGrantsUserTest, NewAccountGetsItsPasswordAsTypedAndTwoPrivileges)
{
    const std::string user = unique("new");
    const std::string role = unique("newrole");
    dropLater(user, "%");
    roleForTest(role);
    // SetUp read the list before the role existed; without a fresh read the dialog would have no
    // row for it.
    session.Users->Reset();
    session.Users->Load();
    // Blanks at the start, in the middle and at the end show up any trimming on the way to the
    // server.
    const QString password = QStringLiteral(" pa ss ");
    TFormGrantsUser dialog(TFormDialog::TMode::Create, *session.Users, nullptr);
    const auto roleRows = dialog.lvRoles->findItems(QString::fromStdString(role), Qt::MatchExactly);
    ASSERT_EQ(roleRows.size(), 1);
    EXPECT_EQ(roleRows[0]->checkState(), Qt::Unchecked);
    roleRows[0]->setCheckState(Qt::Checked);
    dialog.show();
    // A new account starts with no privilege checked, so the grants compared at the end come only
    // from the two chosen below.
    EXPECT_EQ(dialog.privileges->Checked(), 0u);
    EXPECT_GT(dialog.privileges->lvPrivs->count(), 20);
    EXPECT_EQ(dialog.edHost->text(), QStringLiteral("%"));
    EXPECT_FALSE(dialog.butOk->isEnabled());
    dialog.edUsername->setText(QString::fromStdString(user));
    dialog.edPassword->setText(password);
    dialog.edConfirm->setText(password);
    check(*dialog.privileges, {"select", "process"});
    ASSERT_TRUE(dialog.butOk->isEnabled()) << dialog.labPasswordState->text().toStdString();

    // The SQL page masks the password and cannot be edited while one is given.
    dialog.butSwitch->click();
    EXPECT_FALSE(dialog.SQLText().contains(password));
    EXPECT_TRUE(dialog.SQLText().contains(QStringLiteral("create user")));
    EXPECT_TRUE(dialog.editor->ed->isReadOnly());
    EXPECT_TRUE(clickOk(dialog));
    ASSERT_EQ(dialog.result(), QDialog::Accepted)
        << (messages.empty() ? "" : messages[0].text.toStdString());

    // The log must not hold the password in readable form. Searching for the part without its
    // outer blanks finds a trimmed copy as well.
    for (size_t i = 0; i < session.Log.Count(); ++i)
        EXPECT_EQ(session.Log.Items(i)->Text.find("pa ss"), std::string::npos);
    TCacheConnection own;
    ASSERT_EQ(logIn(user, password.toStdString(), "", &own), 0);
    std::string grants;
    for (const std::string& line : column(own, "show grants"))
        grants += line + "\n";
    // A further global privilege would stand between these words and break the match, so this also
    // proves that nothing but the two was granted.
    EXPECT_NE(grants.find("GRANT SELECT, PROCESS ON *.*"), std::string::npos) << grants;
    EXPECT_NE(grants.find("GRANT `" + role + "` TO"), std::string::npos) << grants;
    // The trimmed password must fail, otherwise the login above would not prove that the blanks
    // were kept.
    EXPECT_NE(logIn(user, "pa ss"), 0);
}

// The password entries: OK only for a matching pair, and an empty password only by choice.
struct PasswordCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    bool setPassword;
    QString password;
    QString confirm;
    // The state of the check box that permits an empty password; it does not excuse a pair that
    // differs.
    bool allowEmpty;
    bool okEnabled;
    // Whether the label under the entries is expected to be visible. In the cases below it is
    // shown exactly when OK is disabled.
    bool problemShown;
};
class PasswordEntryTest : public FormGrantsUserTest,
                          public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordEntryTest, OkOnlyForAMatchingPairAndAChosenEmptyPassword)
{
    const PasswordCase& c = GetParam();
    TFormGrantsUser dialog(TFormDialog::TMode::Create, *session.Users, nullptr);
    dialog.show();
    // With the user name filled in, the password entries alone decide about OK.
    dialog.edUsername->setText(QStringLiteral("anyone"));
    dialog.chkPassword->setChecked(c.setPassword);
    dialog.edPassword->setText(c.password);
    dialog.edConfirm->setText(c.confirm);
    dialog.chkEmptyPassword->setChecked(c.allowEmpty);
    EXPECT_EQ(dialog.butOk->isEnabled(), c.okEnabled);
    EXPECT_EQ(!dialog.labPasswordState->isHidden(), c.problemShown);
    // Cases with a valid entry end here, before any click on OK, so the account is never created.
    if (c.okEnabled)
        return;
    // The SQL page enables OK, but the entries still hold it back.
    dialog.butSwitch->click();
    // The click is possible on the SQL page, but instead of accepting, the dialog returns to the
    // Dialog page, where the label already names the problem, and no message box appears.
    EXPECT_TRUE(clickOk(dialog));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.IsSQLPageShown());
    EXPECT_TRUE(messages.empty());
}

// "MismatchByABlank" allows an empty password and still fails, since "secret" and "secret "
// differ. "NoPasswordNotChosen" shows that unticking the password box is no way round the explicit
// choice for a new account.
INSTANTIATE_TEST_SUITE_P(
    Entries, PasswordEntryTest,
    testing::Values(PasswordCase{"Mismatch", true, "secret", "secreT", false, false, true},
                    PasswordCase{"MismatchByABlank", true, "secret", "secret ", true, false, true},
                    PasswordCase{"EmptyNotChosen", true, "", "", false, false, true},
                    PasswordCase{"EmptyChosen", true, "", "", true, true, false},
                    PasswordCase{"NoPasswordNotChosen", false, "", "", false, false, true},
                    PasswordCase{"Match", true, "secret", "secret", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormGrantsUserTest, OffersTheServersPluginsAndKeepsTheAccountsOnAlter)
{
    const std::string user = unique("plugin");
    dropLater(user, "%");
    // This plugin checks the operating system user instead of a password, which makes it a good
    // contrast to the password plugin chosen later. The "identified via" syntax is MariaDB's.
    adminExecute("create user '" + user + "'@'%' identified via unix_socket");
    session.Users->Reset();
    session.Users->Load();
    TGrantsUser* account = session.Users->Find(user, "%");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->Plugin, "unix_socket");

    TFormGrantsUser create(TFormDialog::TMode::Create, *session.Users, nullptr);
    QStringList offered;
    // The plugin's name is read from the item data, not from the caption on display.
    for (int i = 0; i < create.cbxPlugin->count(); ++i)
        offered << create.cbxPlugin->itemData(i).toString();
    EXPECT_TRUE(offered.contains(QStringLiteral("mysql_native_password")));
    EXPECT_TRUE(offered.contains(QStringLiteral("unix_socket")));
    EXPECT_EQ(offered[0], QString());

    TFormGrantsUser alter(TFormDialog::TMode::Alter, *session.Users, account);
    EXPECT_EQ(alter.cbxPlugin->currentData().toString(), QStringLiteral("unix_socket"));
    // The account's plugin takes no password, so there is none to set until another plugin is
    // chosen.
    EXPECT_FALSE(alter.chkPassword->isEnabled());
    // An alter dialog in which nothing was changed builds no statement at all.
    EXPECT_EQ(alter.BuildSQL(), QString());
    // Moving to a password plugin needs a password (or the explicit empty one).
    alter.cbxPlugin->setCurrentIndex(alter.cbxPlugin->findData("mysql_native_password"));
    EXPECT_FALSE(alter.butOk->isEnabled());
    alter.chkPassword->setChecked(true);
    alter.edPassword->setText(QStringLiteral("pw"));
    alter.edConfirm->setText(QStringLiteral("pw"));
    EXPECT_TRUE(alter.butOk->isEnabled());
    // BuildSQL returns the statement with the real password in it; the masking applies to the text
    // of the SQL page.
    EXPECT_TRUE(alter.BuildSQL().contains(
        QStringLiteral("identified via mysql_native_password using password('pw')")));
}

} // namespace
