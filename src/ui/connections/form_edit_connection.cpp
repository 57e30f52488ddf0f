/*
 * The dialog that creates or edits a connection profile. The constructor builds the four tabs,
 * then translate sets the texts and load copies the given record into the fields. OK runs save,
 * which reads the fields back through Record, checks the SSH part and hands the record to the
 * store; an exception on the way leaves the dialog open. load and Record mirror each other, so a
 * new profile field needs a line in both. m_profile decides between the two uses: null means a new
 * profile, otherwise the profile to replace.
 */
#include "ui/connections/form_edit_connection.h"

#include "ui/common/errors.h"
#include "ui/common/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <stdexcept>

namespace {

constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// One entry of the SSL mode box: the stored mode and the name of its text in the "form_connection"
// group.
struct TSslChoice {
    TSslMode mode;
    const char* key;
};
// The box is filled in this order, and translate relies on entry i being item i. load and Record
// go by the mode kept as item data, so the order may change without touching saved profiles. The
// first entry is also what load falls back to for a mode that is not listed.
constexpr TSslChoice kSslChoices[] = {
    {TSslMode::Preferred, "liSslPreferred"},
    {TSslMode::Disabled, "liSslDisabled"},
    {TSslMode::Required, "liSslRequired"},
    {TSslMode::VerifyCa, "liSslVerifyCa"},
    {TSslMode::VerifyIdentity, "liSslVerifyIdentity"},
};

// The name is needed for the translation, which goes by objectName. The buddy makes a shortcut
// mark in the label's text move the focus to the field.
QLabel* buddyLabel(const char* name, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

// Returns the widget in its own type, so that creating, naming and storing it fit into one
// assignment.
template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// The constructor puts one more item before these, so "utf8mb4" is item 1 of the box and "ascii"
// item 3. Record stores the text of the chosen item, hence the names are never translated.
const QStringList TFormEditConnection::kCharsets = {
    QStringLiteral("utf8mb4"),  QStringLiteral("armscii8"), QStringLiteral("ascii"),
    QStringLiteral("big5"),     QStringLiteral("binary"),   QStringLiteral("cp1250"),
    QStringLiteral("cp1251"),   QStringLiteral("cp1256"),   QStringLiteral("cp1257"),
    QStringLiteral("cp850"),    QStringLiteral("cp852"),    QStringLiteral("cp866"),
    QStringLiteral("cp932"),    QStringLiteral("dec8"),     QStringLiteral("eucjpms"),
    QStringLiteral("euckr"),    QStringLiteral("gb2312"),   QStringLiteral("gbk"),
    QStringLiteral("geostd8"),  QStringLiteral("greek"),    QStringLiteral("hebrew"),
    QStringLiteral("hp8"),      QStringLiteral("keybcs2"),  QStringLiteral("koi8r"),
    QStringLiteral("koi8u"),    QStringLiteral("latin1"),   QStringLiteral("latin2"),
    QStringLiteral("latin5"),   QStringLiteral("latin7"),   QStringLiteral("macce"),
    QStringLiteral("macroman"), QStringLiteral("sjis"),     QStringLiteral("swe7"),
    QStringLiteral("tis620"),   QStringLiteral("ucs2"),     QStringLiteral("ujis"),
    QStringLiteral("utf8"),
};

TFormEditConnection::TFormEditConnection(TConnections& store, TConnection* profile,
                                         const TConnectionRec& initial, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_profile(profile)
{
    setObjectName(QStringLiteral("FormEditConnection"));
    pcMain = named(new QTabWidget(this), "pcMain");

    // Connection
    tshConnection = named(new QWidget(pcMain), "tshConnection");
    edAddress = named(new QLineEdit(tshConnection), "edAddress");
    edPort = named(new QSpinBox(tshConnection), "edPort");
    // The spin box forces values into its range, so a record with port 0 is shown, and saved
    // again, as port 1.
    edPort->setRange(kMinPort, kMaxPort);
    edPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edPort->setAlignment(Qt::AlignLeft);
    labHostName = buddyLabel("labHostName", edAddress, tshConnection);
    labPort = buddyLabel("labPort", edPort, tshConnection);
    gbLogin = named(new QGroupBox(tshConnection), "gbLogin");
    edLogin = named(new QLineEdit(gbLogin), "edLogin");
    edPassword = named(new QLineEdit(gbLogin), "edPassword");
    // Hides the characters on screen only; text() still gives Record the real password.
    edPassword->setEchoMode(QLineEdit::Password);
    labUsername = buddyLabel("labUsername", edLogin, gbLogin);
    labPassword = buddyLabel("labPassword", edPassword, gbLogin);
    gbDatabase = named(new QGroupBox(tshConnection), "gbDatabase");
    edDatabase = named(new QLineEdit(gbDatabase), "edDatabase");
    labDatabasename = buddyLabel("labDatabasename", edDatabase, gbDatabase);
    {
        auto* server = new QFormLayout;
        server->addRow(labHostName, edAddress);
        server->addRow(labPort, edPort);
        // A layout created with a widget becomes that widget's layout at once. `server` has no
        // widget and gets its owner when the page layout takes it in.
        auto* login = new QFormLayout(gbLogin);
        login->addRow(labUsername, edLogin);
        login->addRow(labPassword, edPassword);
        auto* database = new QFormLayout(gbDatabase);
        database->addRow(labDatabasename, edDatabase);
        auto* page = new QVBoxLayout(tshConnection);
        page->addLayout(server);
        page->addWidget(gbLogin);
        page->addWidget(gbDatabase);
        page->addStretch();
    }

    // Options
    tshOptions = named(new QWidget(pcMain), "tshOptions");
    cbxCharset = named(new QComboBox(tshOptions), "cbxCharset");
    cbxCharset->setMaxVisibleItems(16);
    // Item 0 stands for no character set of its own. It gets its text in translate, and Record
    // turns it into an empty Charset.
    cbxCharset->addItem(QString());
    cbxCharset->addItems(kCharsets);
    labCharset = buddyLabel("labCharset", cbxCharset, tshOptions);
    chkCompress = named(new QCheckBox(tshOptions), "chkCompress");
    chkCachedUpdates = named(new QCheckBox(tshOptions), "chkCachedUpdates");
    chkCache = named(new QCheckBox(tshOptions), "chkCache");
    // Never shown and not part of the layout. load still sets it, but Record takes the value from
    // m_useCache, so a profile keeps its setting through an edit.
    chkCache->setVisible(false);
    chkProduction = named(new QCheckBox(tshOptions), "chkProduction");
    chkReadOnly = named(new QCheckBox(tshOptions), "chkReadOnly");
    cbxSslMode = named(new QComboBox(tshOptions), "cbxSslMode");
    // The items start without text; translate fills it in. The mode travels as item data,
    // independent of language and position.
    for (const TSslChoice& choice : kSslChoices)
        cbxSslMode->addItem(QString(), static_cast<int>(choice.mode));
    labSslMode = buddyLabel("labSslMode", cbxSslMode, tshOptions);
    edSslCa = named(new QLineEdit(tshOptions), "edSslCa");
    butSslCa = named(new QToolButton(tshOptions), "butSslCa");
    butSslCa->setText(QStringLiteral("..."));
    labSslCa = buddyLabel("labSslCa", edSslCa, tshOptions);
    // Connected after the items were added: the first addItem moves the current index from -1 to
    // 0, and updateSslCa would then have run before edSslCa and butSslCa existed.
    connect(cbxSslMode, &QComboBox::currentIndexChanged, this, &TFormEditConnection::updateSslCa);
    connect(butSslCa, &QToolButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, TextOf("form_connection.capSslCa"), edSslCa->text());
        // The path is empty when the user cancels the file dialog; the field then keeps what it
        // had.
        if (!path.isEmpty())
            edSslCa->setText(path);
    });
    {
        auto* caRow = new QHBoxLayout;
        caRow->addWidget(edSslCa, 1);
        caRow->addWidget(butSslCa);
        auto* form = new QFormLayout;
        form->addRow(labCharset, cbxCharset);
        form->addRow(chkCompress);
        form->addRow(chkCachedUpdates);
        form->addRow(labSslMode, cbxSslMode);
        form->addRow(labSslCa, caRow);
        form->addRow(chkProduction);
        form->addRow(chkReadOnly);
        auto* page = new QVBoxLayout(tshOptions);
        page->addLayout(form);
        page->addStretch();
    }

    // SSH
    tshSsh = named(new QWidget(pcMain), "tshSsh");
    edSshHost = named(new QLineEdit(tshSsh), "edSshHost");
    edSshPort = named(new QSpinBox(tshSsh), "edSshPort");
    // Unlike the server's port this one may be 0. As the lowest value, 0 is shown as the special
    // text that translate sets, and Record returns it as 0.
    edSshPort->setRange(0, kMaxPort);
    edSshPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edSshPort->setAlignment(Qt::AlignLeft);
    edSshUser = named(new QLineEdit(tshSsh), "edSshUser");
    edSshIdentity = named(new QLineEdit(tshSsh), "edSshIdentity");
    butSshIdentity = named(new QToolButton(tshSsh), "butSshIdentity");
    butSshIdentity->setText(QStringLiteral("..."));
    labSshHost = buddyLabel("labSshHost", edSshHost, tshSsh);
    labSshPort = buddyLabel("labSshPort", edSshPort, tshSsh);
    labSshUser = buddyLabel("labSshUser", edSshUser, tshSsh);
    labSshIdentity = buddyLabel("labSshIdentity", edSshIdentity, tshSsh);
    labSshNote = named(new QLabel(tshSsh), "labSshNote");
    labSshNote->setWordWrap(true);
    connect(butSshIdentity, &QToolButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, TextOf("form_connection.capSshIdentity"), edSshIdentity->text());
        if (!path.isEmpty())
            edSshIdentity->setText(path);
    });
    {
        auto* identityRow = new QHBoxLayout;
        identityRow->addWidget(edSshIdentity, 1);
        identityRow->addWidget(butSshIdentity);
        auto* form = new QFormLayout;
        form->addRow(labSshHost, edSshHost);
        form->addRow(labSshPort, edSshPort);
        form->addRow(labSshUser, edSshUser);
        form->addRow(labSshIdentity, identityRow);
        auto* page = new QVBoxLayout(tshSsh);
        page->addLayout(form);
        page->addWidget(labSshNote);
        page->addStretch();
    }

    // SQL
    tshSQL = named(new QWidget(pcMain), "tshSQL");
    edScript = named(new QsciScintilla(tshSQL), "edScript");
    edScript->setLexer(new QsciLexerSQL(edScript));
    // Margins 0 and 1 are shown by QScintilla for line numbers and symbols; with no width the
    // script uses the whole box.
    edScript->setMarginWidth(0, 0);
    edScript->setMarginWidth(1, 0);
    // Without UTF-8 mode the editor would hold the script as Latin-1 and lose characters outside
    // it.
    edScript->setUtf8(true);
    {
        auto* page = new QVBoxLayout(tshSQL);
        page->setContentsMargins(0, 0, 0, 0);
        page->addWidget(edScript);
    }

    // Added without captions; translate finds each tab by its page and sets the text.
    pcMain->addTab(tshConnection, QString());
    pcMain->addTab(tshOptions, QString());
    pcMain->addTab(tshSsh, QString());
    pcMain->addTab(tshSQL, QString());
    pcMain->setCurrentWidget(tshConnection);

    butOK = named(new QPushButton(this), "butOK");
    butOK->setDefault(true);
    butCancel = named(new QPushButton(this), "butCancel");
    // save reports a problem by throwing, so it runs inside RunGuarded. accept is its last step
    // and is not reached then, which leaves the dialog open with the user's entries.
    connect(butOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { save(); }); });
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcMain, 1);
    layout->addLayout(buttons);

    // Both calls need the finished widgets: translate sets texts on items and tabs created above,
    // and load selects among those items.
    translate();
    load(initial);
    resize(420, 380);
}

void TFormEditConnection::translate()
{
    setWindowTitle(
        TextOf(m_profile ? "form_connection.caption_edit" : "form_connection.caption_new"));
    TranslateControls("form_connection",
                      {butOK,       butCancel,       chkCompress, chkCachedUpdates, chkCache,
                       gbLogin,     gbDatabase,      labHostName, labPort,          labUsername,
                       labPassword, labDatabasename, labCharset,  labSslMode,       labSslCa,
                       labSshHost,  labSshPort,      labSshUser,  labSshIdentity,   labSshNote});
    for (QWidget* page : {tshConnection, tshOptions, tshSsh, tshSQL})
        TranslateTab("form_connection", pcMain, page);
    // Has to follow TranslateControls, which replaces the whole text of a label and would remove
    // the colons again. labSshNote is left out because it is a note and not the caption of a
    // field.
    AppendColon({labHostName, labPort, labUsername, labPassword, labDatabasename, labCharset,
                 labSslMode, labSslCa, labSshHost, labSshPort, labSshUser, labSshIdentity});
    edSshPort->setSpecialValueText(TextOf("form_connection.liSshPortDefault"));
    cbxCharset->setItemText(0, TextOf("strings.liDefault"));
    // The constructor added one item per entry of kSslChoices and nothing else, so the index stays
    // inside the table.
    for (int i = 0; i < cbxSslMode->count(); ++i)
        cbxSslMode->setItemText(i, GroupText("form_connection", kSslChoices[i].key));
}

void TFormEditConnection::load(const TConnectionRec& rec)
{
    edAddress->setText(QString::fromStdString(rec.Host));
    edPort->setValue(rec.Port);
    edLogin->setText(QString::fromStdString(rec.UserName));
    edPassword->setText(QString::fromStdString(rec.Password));
    edDatabase->setText(QString::fromStdString(rec.Database));
    chkCompress->setChecked(rec.Compress);
    chkCachedUpdates->setChecked(rec.CachedUpdates);
    chkCache->setChecked(rec.UseCache);
    chkProduction->setChecked(rec.Production);
    chkReadOnly->setChecked(rec.ReadOnly);
    // Remembered apart from the hidden check box, for Record to return unchanged.
    m_useCache = rec.UseCache;
    const int charset = rec.Charset.empty()
                            ? 0
                            : cbxCharset->findText(QString::fromStdString(rec.Charset),
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findText gives -1 for a name that is not in the list, and the comparison respects case.
    // "ascii" selects item 3; "ASCII" gives -1 and so selects item 0, the same as an empty
    // Charset.
    cbxCharset->setCurrentIndex(charset > 0 ? charset : 0);
    // findData gives -1 for a mode that is not in kSslChoices; max turns that into item 0.
    cbxSslMode->setCurrentIndex(std::max(0, cbxSslMode->findData(static_cast<int>(rec.SslMode))));
    edSslCa->setText(QString::fromStdString(rec.SslCa));
    edSshHost->setText(QString::fromStdString(rec.Ssh.Host));
    edSshPort->setValue(rec.Ssh.Port);
    edSshUser->setText(QString::fromStdString(rec.Ssh.User));
    edSshIdentity->setText(QString::fromStdString(rec.Ssh.IdentityFile));
    edScript->setText(QString::fromStdString(rec.Script));
    // Called directly because the box signals only a change of index. For a record whose mode is
    // item 0, already current since the box was filled, no signal comes and the CA field would
    // keep its enabled state.
    updateSslCa();
}

// The CA file is open for input only in the two modes that verify the server's certificate.
// Disabling keeps the text, so a path survives a switch to another mode and back, and Record
// returns it in either case.
void TFormEditConnection::updateSslCa()
{
    const auto mode = static_cast<TSslMode>(cbxSslMode->currentData().toInt());
    const bool verifying = mode == TSslMode::VerifyCa || mode == TSslMode::VerifyIdentity;
    edSslCa->setEnabled(verifying);
    butSslCa->setEnabled(verifying);
}

// Builds a new record from the fields and changes nothing in the dialog. A member of
// TConnectionRec that is not assigned here has its default value, not the one from the record that
// was loaded.
TConnectionRec TFormEditConnection::Record() const
{
    TConnectionRec rec;
    rec.Host = edAddress->text().toStdString();
    rec.Database = edDatabase->text().toStdString();
    rec.UserName = edLogin->text().toStdString();
    rec.Password = edPassword->text().toStdString();
    rec.Port = edPort->value();
    rec.Compress = chkCompress->isChecked();
    rec.UseCache = m_useCache;
    rec.CachedUpdates = chkCachedUpdates->isChecked();
    rec.Production = chkProduction->isChecked();
    rec.ReadOnly = chkReadOnly->isChecked();
    // Goes by index and not by text, since the text of item 0 is translated and must not be stored
    // as a character set.
    rec.Charset =
        cbxCharset->currentIndex() <= 0 ? std::string() : cbxCharset->currentText().toStdString();
    rec.SslMode = static_cast<TSslMode>(cbxSslMode->currentData().toInt());
    rec.SslCa = edSslCa->text().toStdString();
    // Trimmed, so that a host of blanks counts as empty, which save reads as no SSH. File paths,
    // login and password are taken exactly as typed.
    rec.Ssh.Host = edSshHost->text().trimmed().toStdString();
    rec.Ssh.Port = edSshPort->value();
    rec.Ssh.User = edSshUser->text().trimmed().toStdString();
    rec.Ssh.IdentityFile = edSshIdentity->text().toStdString();
    // Every line of the script followed by carriage return and line feed.
    const QString script = edScript->text();
    // An empty script stays empty instead of becoming a single line break.
    if (!script.isEmpty()) {
        // The pair comes first in the pattern; otherwise "\r\n" would count as two breaks and
        // leave an empty line between.
        QStringList lines = script.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        // A break at the end of the script yields one empty piece after it, which is no line.
        // "a\n" splits into "a" and "", and the result is "a\r\n"; without this step it would be
        // "a\r\n\r\n", and the script would grow with each save. Only one piece is dropped, so
        // blank lines at the end are kept.
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        rec.Script = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString();
    }
    return rec;
}

// Checks first and writes afterwards, so a refused record leaves the store untouched.
void TFormEditConnection::save()
{
    const TConnectionRec rec = Record();
    std::string problem;
    // An empty SSH host means a connection without SSH; the other SSH fields are then stored
    // without a check.
    if (!rec.Ssh.Host.empty() && !ValidateSshJump(rec.Ssh, problem)) {
        // Brings the SSH tab to the front, so that the user sees the fields that the message is
        // about.
        pcMain->setCurrentWidget(tshSsh);
        throw std::runtime_error(problem);
    }
    if (m_profile)
        m_store.ReplaceProfile(*m_profile, rec);
    else
        m_store.SaveProfile(rec);
    // Reached only when the store call did not throw. After an exception m_profile keeps its
    // value, and pressing OK again makes the same choice between replacing and adding.
    m_profile = nullptr; // replaced: the old profile is gone from the store
    accept();
}
