#include "grants/form_grants_object.h"

#include "cache/cache_connection.h"
#include "cache/cache_databases.h"
#include "cache/grants_objects.h"
#include "cache/grants_users.h"
#include "cache/routines.h"
#include "common/translate.h"
#include "grants/privilege_list.h"
#include "shell/busy_cursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QString routineCaption(bool isFunction, const std::string& name)
{
    return QStringLiteral("%1 - %2").arg(
        isFunction ? QStringLiteral("func") : QStringLiteral("proc"), fromStd(name));
}

} // namespace

// --- TFormGrantsObject ---

TFormGrantsObject::TFormGrantsObject(const char* group, TMode mode, TCacheConnection& session,
                                     QWidget* parent)
    : TFormQueryDialog(mode, session, parent)
    , m_group(group)
{
    butSwitch->show();
    auto* layout = new QVBoxLayout(pageDialog);
    m_rows = new QWidget(pageDialog);
    m_rows->setObjectName(QStringLiteral("panObject"));
    new QFormLayout(m_rows);
    layout->addWidget(m_rows);
    labDatabase = new QLabel(m_rows);
    labDatabase->setObjectName(QStringLiteral("labDatabase"));
    cbxDatabase = new QComboBox(m_rows);
    cbxDatabase->setObjectName(QStringLiteral("cbxDatabase"));
    addObjectRow(labDatabase, cbxDatabase);
    pcMain = new QTabWidget(pageDialog);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tshPrivileges = new QWidget(pcMain);
    tshPrivileges->setObjectName(QStringLiteral("tshPrivileges"));
    pcMain->addTab(tshPrivileges, QStringLiteral("Privileges"));
    auto* privLayout = new QVBoxLayout(tshPrivileges);
    privileges = new TPrivilegeList(tshPrivileges);
    privLayout->addWidget(privileges);
    layout->addWidget(pcMain, 1);
    connect(privileges, &TPrivilegeList::changed, this, [this] { UpdateControls(); });
}

void TFormGrantsObject::addObjectRow(QLabel* label, QComboBox* box)
{
    label->setBuddy(box);
    static_cast<QFormLayout*>(m_rows->layout())->addRow(label, box);
    connect(box, &QComboBox::currentTextChanged, this, [this] { UpdateControls(); });
}

void TFormGrantsObject::translate()
{
    const auto labels = m_rows->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QLabel* label : labels) {
        TranslateControls(m_group, {label});
        label->setText(label->text() + QLatin1Char(':'));
        if (label->buddy())
            label->buddy()->setAccessibleName(label->text());
    }
    TranslateTab(m_group, pcMain, tshPrivileges);
    privileges->Translate(m_group);
}

QStringList TFormGrantsObject::databaseNames() const
{
    QStringList names;
    Session().Databases->Load();
    for (const auto& database : *Session().Databases)
        names << fromStd(database->Name);
    return names;
}

// --- database level ---

TFormGrantsDatabase::TFormGrantsDatabase(TMode mode, TGrantsDatabaseList& grants,
                                         TGrantsDatabase* grant, QWidget* parent)
    : TFormGrantsObject("form_grants_database", mode, grants.Account().Owner().Session(), parent)
    , m_grants(grants)
    , m_grant(mode == TMode::Alter ? grant : nullptr)
{
    setObjectName(QStringLiteral("TFormGrantsDatabase"));
    chkPattern = new QCheckBox(m_rows);
    chkPattern->setObjectName(QStringLiteral("chkPattern"));
    static_cast<QFormLayout*>(m_rows->layout())->addRow(chkPattern);
    connect(chkPattern, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    translate();
    TranslateControls(m_group, {chkPattern});
    cbxDatabase->setEditable(true);
    const TGrantsUserList& users = grants.Account().Owner();
    if (m_grant) {
        setWindowTitle(FormatKey("form_grants_database.capAlter", fromStd(m_grant->Name)));
        cbxDatabase->addItem(
            fromStd(m_grant->IsPattern() ? m_grant->Name : m_grant->DatabaseName()));
        chkPattern->setChecked(m_grant->IsPattern());
        labDatabase->setEnabled(false);
        cbxDatabase->setEnabled(false);
        chkPattern->setEnabled(false);
        privileges->Fill(kDatabasePrivileges, users.AvailableDatabasePrivileges().Bits(),
                         m_grant->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(m_group, "capCreate"));
        TBusyScope busy;
        cbxDatabase->addItems(databaseNames());
        cbxDatabase->setCurrentIndex(-1);
        cbxDatabase->clearEditText();
        privileges->Fill(kDatabasePrivileges, users.AvailableDatabasePrivileges().Bits(), 0);
    }
    UpdateControls();
}

void TFormGrantsDatabase::UpdateControls()
{
    TFormGrantsObject::UpdateControls();
    if (!IsSQLPageShown())
        butOk->setEnabled(!cbxDatabase->currentText().trimmed().isEmpty() &&
                          (m_grant || privileges->Checked() != 0));
}

QString TFormGrantsDatabase::BuildSQL()
{
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Database>(*privileges);
    if (m_grant)
        return fromStd(m_grants.GetAlterSQL(*m_grant, chosen));
    return fromStd(m_grants.GetCreateSQL(cbxDatabase->currentText().toStdString(), chosen,
                                         chkPattern->isChecked()));
}

// --- table level ---

TFormGrantsTable::TFormGrantsTable(TMode mode, TGrantsTableList& grants, TGrantsTable* grant,
                                   QWidget* parent)
    : TFormGrantsObject("form_grants_table", mode, grants.Account().Owner().Session(), parent)
    , m_grants(grants)
    , m_grant(mode == TMode::Alter ? grant : nullptr)
{
    setObjectName(QStringLiteral("TFormGrantsTable"));
    labTable = new QLabel(m_rows);
    labTable->setObjectName(QStringLiteral("labTable"));
    cbxTable = new QComboBox(m_rows);
    cbxTable->setObjectName(QStringLiteral("cbxTable"));
    addObjectRow(labTable, cbxTable);
    translate();
    cbxDatabase->setEditable(true);
    cbxTable->setEditable(true);
    const TGrantsUserList& users = grants.Account().Owner();
    if (m_grant) {
        setWindowTitle(FormatKey("form_grants_table.capAlter",
                                 fromStd(m_grant->Database + "." + m_grant->Name)));
        cbxDatabase->addItem(fromStd(m_grant->Database));
        cbxTable->addItem(fromStd(m_grant->Name));
        for (QWidget* w :
             std::initializer_list<QWidget*>{labDatabase, cbxDatabase, labTable, cbxTable})
            w->setEnabled(false);
        privileges->Fill(kTablePrivileges, users.AvailableTablePrivileges().Bits(),
                         m_grant->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(m_group, "capCreate"));
        TBusyScope busy;
        cbxDatabase->addItems(databaseNames());
        cbxDatabase->setCurrentIndex(-1);
        cbxDatabase->clearEditText();
        privileges->Fill(kTablePrivileges, users.AvailableTablePrivileges().Bits(), 0);
        connect(cbxDatabase, &QComboBox::currentTextChanged, this, [this] { FillTables(); });
    }
    UpdateControls();
}

void TFormGrantsTable::FillTables()
{
    const QSignalBlocker block(cbxTable);
    const QString typed = cbxTable->currentText();
    cbxTable->clear();
    TCacheDatabase* database = Session().Databases->Find(cbxDatabase->currentText().toStdString());
    if (database) {
        TBusyScope busy;
        database->Tables.Load(false);
        for (const auto& table : database->Tables)
            cbxTable->addItem(fromStd(table->Name));
    }
    cbxTable->setCurrentIndex(-1);
    cbxTable->setEditText(typed);
    UpdateControls();
}

void TFormGrantsTable::UpdateControls()
{
    TFormGrantsObject::UpdateControls();
    if (!IsSQLPageShown())
        butOk->setEnabled(!cbxDatabase->currentText().trimmed().isEmpty() &&
                          !cbxTable->currentText().trimmed().isEmpty() &&
                          (m_grant || privileges->Checked() != 0));
}

QString TFormGrantsTable::BuildSQL()
{
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Table>(*privileges);
    if (m_grant)
        return fromStd(m_grants.GetAlterSQL(*m_grant, chosen));
    return fromStd(m_grants.GetCreateSQL(cbxDatabase->currentText().toStdString(),
                                         cbxTable->currentText().toStdString(), chosen));
}

// --- routine level ---

TFormGrantsRoutine::TFormGrantsRoutine(TMode mode, TGrantsRoutineList& grants,
                                       TGrantsRoutine* grant, QWidget* parent)
    : TFormGrantsObject("form_grants_routine", mode, grants.Account().Owner().Session(), parent)
    , m_grants(grants)
    , m_grant(mode == TMode::Alter ? grant : nullptr)
{
    setObjectName(QStringLiteral("TFormGrantsRoutine"));
    labRoutine = new QLabel(m_rows);
    labRoutine->setObjectName(QStringLiteral("labRoutine"));
    cbxRoutine = new QComboBox(m_rows);
    cbxRoutine->setObjectName(QStringLiteral("cbxRoutine"));
    addObjectRow(labRoutine, cbxRoutine);
    translate();
    const TGrantsUserList& users = grants.Account().Owner();
    connect(cbxDatabase, &QComboBox::currentTextChanged, this, [this] { FillRoutines(); });
    {
        TBusyScope busy;
        Session().Databases->Load();
        Session().Databases->LoadRoutines();
        for (const auto& database : *Session().Databases) {
            if (database->Routines.Count() > 0)
                cbxDatabase->addItem(fromStd(database->Name));
        }
    }
    if (m_grant) {
        setWindowTitle(FormatKey("form_grants_routine.capAlter",
                                 fromStd(m_grant->Database + "." + m_grant->Name)));
        cbxDatabase->setCurrentIndex(cbxDatabase->findText(fromStd(m_grant->Database)));
        cbxRoutine->setCurrentIndex(
            cbxRoutine->findText(routineCaption(m_grant->IsFunction, m_grant->Name)));
        for (QWidget* w :
             std::initializer_list<QWidget*>{labDatabase, cbxDatabase, labRoutine, cbxRoutine})
            w->setEnabled(false);
        privileges->Fill(kRoutinePrivileges, users.AvailableRoutinePrivileges().Bits(),
                         m_grant->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(m_group, "capCreate"));
        cbxDatabase->setCurrentIndex(-1);
        privileges->Fill(kRoutinePrivileges, users.AvailableRoutinePrivileges().Bits(), 0);
    }
    UpdateControls();
}

void TFormGrantsRoutine::FillRoutines()
{
    const QSignalBlocker block(cbxRoutine);
    cbxRoutine->clear();
    if (TCacheDatabase* database =
            Session().Databases->Find(cbxDatabase->currentText().toStdString())) {
        for (const auto& routine : database->Routines) {
            const bool function = routine->Kind == TRoutineKind::Function;
            cbxRoutine->addItem(routineCaption(function, routine->Name), function);
            cbxRoutine->setItemData(cbxRoutine->count() - 1, fromStd(routine->Name),
                                    Qt::UserRole + 1);
        }
    }
    cbxRoutine->setCurrentIndex(-1);
    UpdateControls();
}

void TFormGrantsRoutine::UpdateControls()
{
    TFormGrantsObject::UpdateControls();
    if (!IsSQLPageShown())
        butOk->setEnabled(cbxDatabase->currentIndex() >= 0 && cbxRoutine->currentIndex() >= 0 &&
                          (m_grant || privileges->Checked() != 0));
}

QString TFormGrantsRoutine::BuildSQL()
{
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Routine>(*privileges);
    if (m_grant)
        return fromStd(m_grants.GetAlterSQL(*m_grant, chosen));
    if (cbxRoutine->currentIndex() < 0)
        return {};
    return fromStd(
        m_grants.GetCreateSQL(cbxDatabase->currentText().toStdString(),
                              cbxRoutine->currentData(Qt::UserRole + 1).toString().toStdString(),
                              chosen, cbxRoutine->currentData().toBool()));
}
