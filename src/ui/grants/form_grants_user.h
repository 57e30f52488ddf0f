#pragma once

#include "core/cache/grants_users.h"
#include "ui/common/form_query_dialog.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class TPrivilegeList;

// The account dialog: name, host, password and global privileges of one account, created or
// altered by the statements of the account list. A new account starts with no privilege checked.
// OK stays disabled while the user name is blank, while the password and its confirmation differ
// (labPasswordState says why), and while the account would have an empty password without
// chkEmptyPassword checked. Passwords are taken as typed, never trimmed. Where the server names
// authentication plugins, cbxPlugin offers them; on alter it starts at the account's plugin, which
// is kept unless another is chosen. While a password is given, the SQL page shows the statement
// with the password masked and read-only, and OK runs the statement built from the entries.
// Where the server has roles, tshRoles grants and revokes them (on alter before any rename).
// GUI thread only.
class TFormGrantsUser : public TFormQueryDialog {
    Q_OBJECT
public:
    // `account` is null in create mode; `users` and `account` outlive the dialog.
    TFormGrantsUser(TMode mode, TGrantsUserList& users, TGrantsUser* account,
                    QWidget* parent = nullptr);

    QString BuildSQL() override;
    void UpdateControls() override;

    // The password the statement sets: none when chkPassword is unchecked or the plugin takes no
    // password.
    std::optional<std::string> GivenPassword() const;
    // The chosen plugin; empty for the server's default (create) or when none is offered.
    std::string ChosenPlugin() const;

    QLabel* labUser;
    QLineEdit* edUsername;
    QLabel* labHost;
    QLineEdit* edHost;
    QTabWidget* pcMain;
    QWidget* tshPrivileges;
    QWidget* tshProperties;
    // Where the server has roles and some exist: the roles the account holds, checked.
    QWidget* tshRoles;
    QListWidget* lvRoles;
    TPrivilegeList* privileges;
    QLabel* labPlugin;
    QComboBox* cbxPlugin;
    QCheckBox* chkPassword;
    QLabel* labPassword;
    QLineEdit* edPassword;
    QLabel* labConfirm;
    QLineEdit* edConfirm;
    QCheckBox* chkEmptyPassword;
    QLabel* labPasswordState;

private:
    // The checked roles (name, host).
    TRoleNames checkedRoles() const;
    // Why OK is disabled by the password entries, or empty.
    QString passwordProblem() const;
    bool pluginTakesPassword() const;
    void okClick();
    void switchClick();

    TGrantsUserList& m_users;
    TGrantsUser* m_account;
    // constant after construction: the server names plugins and cbxPlugin offers them.
    bool m_offerPlugins = false;
};

// Runs the account dialog modally; returns QDialog::Accepted when its statement ran.
int EditAccount(TFormDialog::TMode mode, TGrantsUserList& users, TGrantsUser* account,
                QWidget* parent = nullptr);
