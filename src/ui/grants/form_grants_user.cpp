/*
 * Builds the form for one server account and turns its entries into a statement that is run or
 * shown as SQL. The constructor creates and fills the widgets, then connects their signals to
 * UpdateControls, which derives the enabled state from the current entries. BuildSQL reads the
 * widgets afresh on each call and leaves the wording of the statement to the account list. The two
 * pages share those entries in one direction: switchClick writes the statement into the editor,
 * but nothing typed there returns to the form. okClick checks the entries again and picks between
 * the SQL page's text and a newly built statement.
 */
#include "ui/grants/form_grants_user.h"

#include "core/cache/cache_connection.h"
#include "core/cache/grants_statements.h"
#include "core/cache/grants_users.h"
#include "core/sql/sql_lexer.h"
#include "ui/common/errors.h"
#include "ui/common/frame_sql_editor.h"
#include "ui/common/translate.h"
#include "ui/grants/privilege_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

constexpr const char* kGroup = "form_grants_user";

// The parent owns the new widget, so nothing in the dialog deletes it.
template <class T> T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The text is taken as UTF-8; toStdString turns entries back the same way.
QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Values are filled in before the signals are connected, so UpdateControls does not run on a
// half-built form; the call at the end sets the first state.
TFormGrantsUser::TFormGrantsUser(TMode mode, TGrantsUserList& users, TGrantsUser* account,
                                 QWidget* parent)
    : TFormQueryDialog(mode, users.Session(), parent)
    , m_users(users)
    , m_account(mode == TMode::Alter ? account : nullptr)
{
    setObjectName(QStringLiteral("TFormGrantsUser"));
    butSwitch->show();
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QGridLayout;
    labUser = named<QLabel>(pageDialog, "labUser");
    edUsername = named<QLineEdit>(pageDialog, "edUsername");
    labHost = named<QLabel>(pageDialog, "labHost");
    edHost = named<QLineEdit>(pageDialog, "edHost");
    labUser->setBuddy(edUsername);
    labHost->setBuddy(edHost);
    top->addWidget(labUser, 0, 0);
    top->addWidget(edUsername, 0, 1);
    top->addWidget(labHost, 1, 0);
    top->addWidget(edHost, 1, 1);
    layout->addLayout(top);

    pcMain = named<QTabWidget>(pageDialog, "pcMain");
    tshPrivileges = named<QWidget>(pcMain, "tshPrivileges");
    tshProperties = named<QWidget>(pcMain, "tshProperties");
    pcMain->addTab(tshPrivileges, QStringLiteral("Privileges"));
    pcMain->addTab(tshProperties, QStringLiteral("Properties"));
    layout->addWidget(pcMain, 1);
    auto* privLayout = new QVBoxLayout(tshPrivileges);
    privileges = new TPrivilegeList(tshPrivileges);
    privLayout->addWidget(privileges);

    tshRoles = named<QWidget>(pcMain, "tshRoles");
    lvRoles = named<QListWidget>(tshRoles, "lvRoles");
    auto* rolesLayout = new QVBoxLayout(tshRoles);
    rolesLayout->addWidget(lvRoles);
    // Comes before the loop below, which reads GrantedRoles for the check marks.
    users.LoadRoleGrants();
    const TGrantsUser* holder = mode == TMode::Alter ? account : nullptr;
    for (const auto& role : users.Roles()) {
        auto* item = new QListWidgetItem(fromStd(role->UserName), lvRoles);
        // Without the selectable and editable flags, the check mark is all a user can change in a
        // row.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The row's text holds the role's name and UserRole its host; checkedRoles reads the pair
        // back from these two places.
        item->setData(Qt::UserRole, fromStd(role->Host));
        // A role is held only if name and host both match: holding dev@localhost does not check
        // dev@%.
        bool held = false;
        if (holder) {
            for (const auto& [name, host] : holder->GrantedRoles)
                held = held || (name == role->UserName && host == role->Host);
        }
        // Set for unheld roles too, because a list item shows no check box until it has a check
        // state.
        item->setCheckState(held ? Qt::Checked : Qt::Unchecked);
    }
    // Without roles the page never becomes a tab, yet it is still a child of pcMain and has to be
    // hidden, or it would be drawn over the tabs.
    if (lvRoles->count() > 0)
        pcMain->addTab(tshRoles, QStringLiteral("Roles"));
    else
        tshRoles->hide();

    auto* props = new QGridLayout(tshProperties);
    labPlugin = named<QLabel>(tshProperties, "labPlugin");
    cbxPlugin = named<QComboBox>(tshProperties, "cbxPlugin");
    chkPassword = named<QCheckBox>(tshProperties, "chkPassword");
    labPassword = named<QLabel>(tshProperties, "labPassword");
    edPassword = named<QLineEdit>(tshProperties, "edPassword");
    labConfirm = named<QLabel>(tshProperties, "labConfirm");
    edConfirm = named<QLineEdit>(tshProperties, "edConfirm");
    chkEmptyPassword = named<QCheckBox>(tshProperties, "chkEmptyPassword");
    // Under the tabs, so that the reason OK is disabled shows from either tab.
    labPasswordState = named<QLabel>(pageDialog, "labPasswordState");
    labPlugin->setBuddy(cbxPlugin);
    labPassword->setBuddy(edPassword);
    labConfirm->setBuddy(edConfirm);
    edPassword->setEchoMode(QLineEdit::Password);
    edConfirm->setEchoMode(QLineEdit::Password);
    labPasswordState->setWordWrap(true);
    labPasswordState->setStyleSheet(QStringLiteral("color: #800000"));
    props->addWidget(labPlugin, 0, 0);
    props->addWidget(cbxPlugin, 0, 1);
    props->addWidget(chkPassword, 1, 0, 1, 2);
    props->addWidget(labPassword, 2, 0);
    props->addWidget(edPassword, 2, 1);
    props->addWidget(labConfirm, 3, 0);
    props->addWidget(edConfirm, 3, 1);
    props->addWidget(chkEmptyPassword, 4, 0, 1, 2);
    props->setRowStretch(5, 1);
    layout->addWidget(labPasswordState);

    TranslateControls(kGroup,
                      {labUser, labHost, labPlugin, labPassword, labConfirm, chkEmptyPassword});
    AppendColon({labUser, labHost, labPlugin, labPassword, labConfirm});
    TranslateTab(kGroup, pcMain, tshPrivileges);
    TranslateTab(kGroup, pcMain, tshProperties);
    TranslateTab(kGroup, pcMain, tshRoles);
    lvRoles->setAccessibleName(GroupText(kGroup, "tshRoles"));
    privileges->Translate(kGroup);
    // Each label in this list needs the buddy set above, as the pointer is used unchecked.
    for (QLabel* label : {labUser, labHost, labPlugin, labPassword, labConfirm})
        label->buddy()->setAccessibleName(label->text());
    chkPassword->setAccessibleName(QStringLiteral("chkPassword"));

    // Plugins: where the server names them; on alter the account's own comes first if it is
    // not offered.
    const std::vector<std::string>& plugins = users.AuthenticationPlugins();
    // The default entry carries empty data, which ChosenPlugin returns as an empty name. As the
    // first item added it is also the current one, so a new account starts on it.
    if (m_account == nullptr)
        cbxPlugin->addItem(GroupText(kGroup, "strDefaultPlugin"), QString());
    for (const std::string& plugin : plugins)
        cbxPlugin->addItem(fromStd(plugin), fromStd(plugin));
    if (m_account && !m_account->Plugin.empty() && !plugins.empty()) {
        // findData gives -1 for a plugin the server does not list. The account's plugin is then
        // inserted at row 0, and the index has to follow it there before it is made current.
        int at = cbxPlugin->findData(fromStd(m_account->Plugin));
        if (at < 0) {
            cbxPlugin->insertItem(0, fromStd(m_account->Plugin), fromStd(m_account->Plugin));
            at = 0;
        }
        cbxPlugin->setCurrentIndex(at);
    }
    // Has to be set before UpdateControls runs, because ChosenPlugin reports no plugin while this
    // is false.
    m_offerPlugins = !plugins.empty();
    labPlugin->setVisible(m_offerPlugins);
    cbxPlugin->setVisible(m_offerPlugins);

    if (m_account) {
        setWindowTitle(
            FormatKey(std::string(kGroup) + ".capAlter", fromStd(m_account->DisplayName())));
        chkPassword->setText(GroupText(kGroup, "chkPasswordAlter"));
        edUsername->setText(fromStd(m_account->UserName));
        edHost->setText(fromStd(m_account->Host));
        privileges->Fill(kGlobalPrivileges, users.AvailableGlobalPrivileges().Bits(),
                         m_account->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(kGroup, "capCreate"));
        chkPassword->setText(GroupText(kGroup, "chkPasswordCreate"));
        // Checked before toggled is connected, so opening the dialog does not move the focus to
        // edPassword.
        chkPassword->setChecked(true);
        // As a host, "%" matches any host.
        edHost->setText(QStringLiteral("%"));
        privileges->Fill(kGlobalPrivileges, users.AvailableGlobalPrivileges().Bits(), 0);
    }

    for (QLineEdit* edit : {edUsername, edHost, edPassword, edConfirm})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(chkPassword, &QCheckBox::toggled, this, [this](bool on) {
        // Goes first because it enables edPassword, and a disabled widget does not take the focus.
        UpdateControls();
        if (on)
            edPassword->setFocus();
    });
    connect(chkEmptyPassword, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(cbxPlugin, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    // The SQL page shows the password masked; OK then runs the statement built from the entries.
    disconnect(butOk, &QPushButton::clicked, this, nullptr);
    // Both disconnects must stay ahead of the connects below: they drop every clicked connection
    // to this dialog, which would include the new ones.
    disconnect(butSwitch, &QPushButton::clicked, this, nullptr);
    connect(butOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { okClick(); }); });
    connect(butSwitch, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { switchClick(); }); });
    UpdateControls();
}

// An empty name, meaning the default or no plugin offered, counts as taking a password.
bool TFormGrantsUser::pluginTakesPassword() const
{
    const std::string plugin = ChosenPlugin();
    return plugin.empty() || authPluginTakesPassword(plugin);
}

std::string TFormGrantsUser::ChosenPlugin() const
{
    if (!m_offerPlugins)
        return {};
    // Reads the item's data and not its text, since the default entry shows a translated caption.
    return cbxPlugin->currentData().toString().toStdString();
}

// No value and an empty string differ: with chkPassword unchecked the result is nullopt and the
// statement gets no password, while checked with nothing typed it is an engaged "".
std::optional<std::string> TFormGrantsUser::GivenPassword() const
{
    if (!chkPassword->isChecked() || !pluginTakesPassword())
        return std::nullopt;
    return edPassword->text().toStdString();
}

// A mismatch is reported before an empty password, so "abc" against "" gives strMismatch even with
// chkEmptyPassword checked.
QString TFormGrantsUser::passwordProblem() const
{
    if (!pluginTakesPassword())
        return {};
    if (chkPassword->isChecked() && edPassword->text() != edConfirm->text())
        return GroupText(kGroup, "strMismatch");
    // Only plugins that take a password get this far. On alter with chkPassword unchecked, keeping
    // the plugin raises no problem, but moving to another one needs chkEmptyPassword.
    const bool changedPlugin =
        m_account && !ChosenPlugin().empty() && ChosenPlugin() != m_account->Plugin;
    // An account ends with an empty password when a set password is empty, when a new account
    // gets none, and when an account moves to a password plugin without one.
    const bool empty = chkPassword->isChecked() ? edPassword->text().isEmpty()
                                                : (m_account == nullptr || changedPlugin);
    if (empty && !chkEmptyPassword->isChecked())
        return GroupText(kGroup, "strEmptyPassword");
    return {};
}

void TFormGrantsUser::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    // On the SQL page the state of OK is left as the base class set it; okClick repeats the checks
    // for that reason.
    if (IsSQLPageShown())
        return;
    const bool takesPassword = pluginTakesPassword();
    chkPassword->setEnabled(takesPassword);
    // chkPassword keeps its check mark while a plugin without passwords disables it, so both
    // conditions are needed. Choosing a password plugin again brings the earlier choice and text
    // back.
    const bool edits = takesPassword && chkPassword->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{labPassword, labConfirm, edPassword, edConfirm})
        w->setEnabled(edits);
    const QString problem = passwordProblem();
    const bool mismatch = edits && edPassword->text() != edConfirm->text();
    labConfirm->setStyleSheet(mismatch ? QStringLiteral("color: #800000") : QString());
    chkEmptyPassword->setEnabled(takesPassword);
    labPasswordState->setText(problem);
    labPasswordState->setVisible(!problem.isEmpty());
    // Trimming serves only the test for a blank name; BuildSQL passes the name as typed.
    butOk->setEnabled(!edUsername->text().trimmed().isEmpty() && problem.isEmpty());
}

QString TFormGrantsUser::BuildSQL()
{
    const auto password = GivenPassword();
    // A view into `password`, which therefore has to live until the statement is built.
    std::optional<std::string_view> given;
    if (password)
        given = *password;
    const std::string user = edUsername->text().toStdString();
    const std::string host = edHost->text().toStdString();
    const std::string plugin = ChosenPlugin();
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Global>(*privileges);
    const TRoleNames roles = checkedRoles();
    // `roles` is the whole set of checked roles, not the difference from those the account held.
    if (m_account)
        return fromStd(m_users.GetAlterSQL(*m_account, user, host, chosen, given, plugin, &roles));
    return fromStd(m_users.GetCreateSQL(user, host, chosen, given, plugin, roles));
}

TRoleNames TFormGrantsUser::checkedRoles() const
{
    TRoleNames roles;
    for (int row = 0; row < lvRoles->count(); ++row) {
        const QListWidgetItem* item = lvRoles->item(row);
        if (item->checkState() == Qt::Checked)
            roles.emplace_back(item->text().toStdString(),
                               item->data(Qt::UserRole).toString().toStdString());
    }
    return roles;
}

// Each switch to the SQL page writes the statement anew from the entries, so edits made there are
// lost after going back to the form.
void TFormGrantsUser::switchClick()
{
    if (IsSQLPageShown()) {
        editor->ed->setReadOnly(false);
        nb->setCurrentWidget(pageDialog);
    } else {
        const QByteArray sql = BuildSQL().toUtf8();
        const bool secret = GivenPassword().has_value();
        editor->SetText(
            secret ? fromStd(maskCredentials(std::string_view(sql.constData(), size_t(sql.size()))))
                   : QString::fromUtf8(sql));
        // With a password given, okClick ignores the editor's text, so the masked statement is
        // locked against edits that would have no effect.
        editor->ed->setReadOnly(secret);
        nb->setCurrentWidget(pageSQL);
        editor->FocusMain();
    }
    // Runs after the page change because UpdateControls acts on the page now shown.
    UpdateControls();
}

void TFormGrantsUser::okClick()
{
    // The SQL page enables OK; the entries must still pass.
    if (edUsername->text().trimmed().isEmpty() || !passwordProblem().isEmpty()) {
        // Returns to the form, where labPasswordState shows a password problem.
        if (IsSQLPageShown())
            switchClick();
        return;
    }
    // Without a password the editor holds the full, editable statement, so the inherited handler
    // takes over and nothing is rebuilt from the entries.
    if (IsSQLPageShown() && !GivenPassword()) {
        butOkClick();
        return;
    }
    // A further click while a statement is running is ignored.
    if (IsRunning())
        return;
    // The statement with the password, built afresh: the SQL page shows it masked. The busy strip
    // masks it too.
    const QString text = BuildSQL();
    // The closure below keeps its own copy of these bytes, so the view passed to Execute stays
    // valid and no widget is read during the run.
    const QByteArray sql = text.toUtf8();
    RunOnSession<TQueryLogItem>(
        text,
        [sql](TCacheConnection& session) {
            return session.Execute(
                std::string_view(sql.constData(), static_cast<size_t>(sql.size())),
                {.continueOnError = false, .showBusyCursor = false});
        },
        [this](TQueryLogItem item, bool stopped) {
            // The error number decides, not `stopped`: a statement that finished despite a stop
            // request still closes the dialog. After an error the dialog stays open with its
            // entries.
            if (item.Error.Number != 0) {
                if (stopped)
                    ShowStopped();
                else
                    ShowMySQLError(item.Error, this);
                return;
            }
            accept();
        });
}

// In any mode but Alter the constructor ignores `account`.
int EditAccount(TFormDialog::TMode mode, TGrantsUserList& users, TGrantsUser* account,
                QWidget* parent)
{
    TFormGrantsUser dialog(mode, users, account, parent);
    return dialog.ShowDialog();
}
