/*
 * Dialogs that create or alter the privileges of an account on a database, a table or a routine. A
 * common base holds the object boxes, the privilege list and the loading of names; each level adds
 * its boxes, its test for completeness and the SQL it builds. Names are read on a worker through
 * one extra session, one read at a time, and a generation number per box discards results that a
 * newer request has overtaken. A filled list or an edit ends in UpdateControls, which enables OK
 * when no list is loading and the form is complete. In the level dialogs a non-null m_grant means
 * alter: the object is then fixed and just its privileges can change.
 */
#include "ui/grants/form_grants_object.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/grants_objects.h"
#include "core/cache/grants_users.h"
#include "core/cache/routines.h"
#include "ui/common/job_runner.h"
#include "ui/common/translate.h"
#include "ui/grants/privilege_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Text for display, such as "func - total" or "proc - total". The plain name is stored beside it
// in the item's data, so the caption need not be taken apart again.
QString routineCaption(bool isFunction, const std::string& name)
{
    return QStringLiteral("%1 - %2").arg(
        isFunction ? QStringLiteral("func") : QStringLiteral("proc"), fromStd(name));
}

// Negative, zero or positive as `a` sorts before, with or after `b`: letters of either case
// together, and of two names that differ in case only the upper-case one first.
int compareNames(const std::string& a, const std::string& b)
{
    const QString left = fromStd(a);
    const QString right = fromStd(b);
    // "abc" against "ABD" is decided here, by c before d. "Users" against "users" gives 0 here,
    // and the second comparison puts "Users" first, as U has the lower character code. The result
    // is 0 for identical names alone.
    const int folded = left.compare(right, Qt::CaseInsensitive);
    return folded != 0 ? folded : left.compare(right, Qt::CaseSensitive);
}

// Worker thread: the server's databases.
TObjectNames readDatabases(TCacheConnection& session)
{
    // A database is entered under its own name in both fields, so sortNames and
    // setItemsKeepingText can treat it like a table or routine.
    TObjectNames names;
    session.Databases->Load();
    for (const auto& database : *session.Databases)
        names.push_back({database->Name, database->Name});
    return names;
}

} // namespace

// --- TFormGrantsObject ---

TFormGrantsObject::TFormGrantsObject(const char* group, TMode mode, TCacheConnection& session,
                                     QWidget* parent)
    : TFormQueryDialog(mode, session, parent)
    , m_group(group)
    , m_source(std::make_shared<TListSource>(TListSource{RecipeOf(session), nullptr}))
    , m_lists(new TJobRunner(this))
{
    // Builds the parts common to the three levels. The derived constructors add their rows and
    // then call translate and UpdateControls themselves: while this body runs, their formComplete
    // cannot be reached yet.
    butSwitch->show();
    auto* layout = new QVBoxLayout(pageDialog);
    m_rows = new QWidget(pageDialog);
    m_rows->setObjectName(QStringLiteral("panObject"));
    // The layout installs itself on m_rows. addObjectRow and the derived constructors fetch it
    // from there and cast it, so it has to stay a QFormLayout.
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

// Adds one label and box as a row. The buddy link also serves translate, which names the box after
// its label for screen readers.
void TFormGrantsObject::addObjectRow(QLabel* label, QComboBox* box)
{
    label->setBuddy(box);
    static_cast<QFormLayout*>(m_rows->layout())->addRow(label, box);
    connect(box, &QComboBox::currentTextChanged, this, [this] { UpdateControls(); });
}

// Must run after the rows have been added, since it finds the labels as direct children of m_rows.
// The colon is added after the translation, so the translated text "Table" is shown as "Table:".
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

// The runner is deleted here and not left to QObject, which deletes its children after the members
// of this class, m_slots among them, are gone.
TFormGrantsObject::~TFormGrantsObject()
{
    // Waits for a read under way; no end callback runs after this.
    delete m_lists;
    m_lists = nullptr;
}

bool TFormGrantsObject::IsLoading() const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [](const TListSlot& slot) { return slot.Loading; });
}

// A form whose list is still loading counts as incomplete, even if its fields would pass.
bool TFormGrantsObject::IsComplete() const
{
    return !IsLoading() && formComplete();
}

// The base class goes first, so that the state of OK set here is the one that stands.
void TFormGrantsObject::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    butOk->setEnabled(IsComplete());
}

// Lets the user type a name that is not in the list, such as a database pattern or a table that
// does not exist yet.
void TFormGrantsObject::makeNameBox(QComboBox* box)
{
    box->setEditable(true);
    // Enter neither adds the typed text to the list nor swaps it for an item.
    box->setInsertPolicy(QComboBox::NoInsert);
    QCompleter* completer = box->completer();
    if (!completer) {
        completer = new QCompleter(box->model(), box);
        box->setCompleter(completer);
    }
    // The popup merely offers matches. Inline completion, which Qt uses in combo boxes by default,
    // would write the rest of a listed name into the typed text.
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Also makes the box match the typed text to an item only when the case agrees.
    completer->setCaseSensitivity(Qt::CaseSensitive);
}

// Sorts by database, then name. Equal database names end up side by side, which fillDatabases
// relies on, and names that differ in case stay apart as separate groups.
void TFormGrantsObject::sortNames(TObjectNames& names)
{
    std::sort(names.begin(), names.end(), [](const TObjectName& a, const TObjectName& b) {
        if (const int byDatabase = compareNames(a.Database, b.Database); byDatabase != 0)
            return byDatabase < 0;
        if (const int byName = compareNames(a.Name, b.Name); byName != 0)
            return byName < 0;
        // A function and a procedure may share a name. As true is greater than false, the function
        // comes first.
        return a.IsFunction > b.IsFunction;
    });
}

// The slot is made when a box is first used and stays, so its generation keeps counting from one
// read to the next.
TFormGrantsObject::TListSlot& TFormGrantsObject::slotOf(QComboBox* box)
{
    for (TListSlot& slot : m_slots) {
        if (slot.Box == box)
            return slot;
    }
    m_slots.push_back({});
    m_slots.back().Box = box;
    return m_slots.back();
}

void TFormGrantsObject::setLoading(TListSlot& slot, bool loading)
{
    slot.Loading = loading;
    const QString text = loading ? GroupText("strings", "strLoading") : QString();
    // An editable box shows its placeholder through its line edit, any other through the box
    // itself.
    if (slot.Box->lineEdit())
        slot.Box->lineEdit()->setPlaceholderText(text);
    else
        slot.Box->setPlaceholderText(text);
    // m_fixed keeps the boxes of an alter dialog disabled when their list has arrived; otherwise
    // the end of the read would unlock them.
    slot.Box->setEnabled(!loading && !m_fixed);
}

// Asks for a new list for a box. The read starts at once if the runner is idle, else it waits in
// the slot, where a later request for the same box replaces it.
void TFormGrantsObject::loadList(QComboBox* box, TListRead read,
                                 std::function<void(TObjectNames)> fill)
{
    TListSlot& slot = slotOf(box);
    // Marks earlier reads of this box as overtaken. If "a" starts read 1 and "ab" then asks for
    // read 2, the result of read 1 no longer matches the slot and is dropped, and read 2 starts
    // when read 1 has ended.
    ++slot.Generation;
    slot.Read = std::move(read);
    slot.Fill = std::move(fill);
    setLoading(slot, true);
    startNextList();
    UpdateControls();
}

// Withdraws a request for a list. A waiting read is removed, and one already running is ignored at
// its end because the generation has moved on.
void TFormGrantsObject::dropList(QComboBox* box)
{
    TListSlot& slot = slotOf(box);
    ++slot.Generation;
    slot.Read = nullptr;
    slot.Fill = nullptr;
    // Has to be done here: endList leaves the loading state alone when the generation differs, so
    // the box would stay disabled.
    if (slot.Loading)
        setLoading(slot, false);
}

// Starts the first waiting read, if there is one and the runner is free. The reads share one
// session, so they must not overlap; those that wait are taken up by endList.
void TFormGrantsObject::startNextList()
{
    if (m_lists->IsRunning())
        return;
    // A set Read means waiting. It is moved out of the slot when its job is built, so the same
    // read is not started twice.
    const auto waiting = std::find_if(m_slots.begin(), m_slots.end(),
                                      [](const TListSlot& slot) { return bool(slot.Read); });
    if (waiting == m_slots.end())
        return;
    QComboBox* box = waiting->Box;
    const unsigned generation = waiting->Generation;
    TJob job = MakeJob(
        // The session is opened here and used only by the dialog's workers, one at a time.
        [source = m_source, read = std::exchange(waiting->Read, nullptr)](TJobContext&) {
            // Opened by the first read and kept for later ones. If opening fails, Session stays
            // null and the next read tries again.
            if (!source->Session)
                source->Session = OpenSession(source->Recipe);
            return read(*source->Session);
        },
        [this, box, generation, fill = std::exchange(waiting->Fill, nullptr)](TObjectNames names) {
            // An overtaken result is dropped, but endList runs all the same, because a waiting
            // read depends on it to be started.
            const bool newest = slotOf(box).Generation == generation;
            endList(box, generation);
            if (newest) {
                fill(std::move(names));
                UpdateControls();
            }
        });
    job.failed = [this, box, generation](const TJobFailure& failure) {
        const bool newest = slotOf(box).Generation == generation;
        // Comes before the rethrow, so that a failed read neither leaves its box in the loading
        // state nor holds up the waiting reads. The error of an overtaken read is dropped.
        endList(box, generation);
        if (newest)
            std::rethrow_exception(failure.error);
    };
    m_lists->Start(std::move(job));
}

// Closes a read, whether it succeeded or failed. The loading state is cleared for the newest
// request alone: after an overtaken read, the box is still waiting for the newer one.
void TFormGrantsObject::endList(QComboBox* box, unsigned generation)
{
    TListSlot& slot = slotOf(box);
    if (slot.Generation == generation && slot.Loading)
        setLoading(slot, false);
    // The runner counts as idle while the end callback runs.
    startNextList();
    UpdateControls();
}

void TFormGrantsObject::loadDatabases()
{
    loadList(cbxDatabase, readDatabases,
             [this](TObjectNames names) { setItemsKeepingText(cbxDatabase, names); });
}

// Replaces the items and leaves what the user has typed. The box must be editable, as the text is
// put back through setEditText.
void TFormGrantsObject::setItemsKeepingText(QComboBox* box, const TObjectNames& names)
{
    // Clearing and refilling would emit currentTextChanged several times, and in the table dialog
    // each signal from the database box would start a read of tables. Callers refresh the controls
    // themselves.
    const QSignalBlocker block(box);
    const QString typed = box->currentText();
    box->clear();
    TObjectNames sorted = names;
    sortNames(sorted);
    for (const TObjectName& name : sorted)
        box->addItem(fromStd(name.Name));
    // Adding to the emptied box made the first item current and put its name into the edit field.
    // This takes the choice back before the typed text returns.
    box->setCurrentIndex(-1);
    box->setEditText(typed);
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
    // translate handles the labels of the rows. The check box is no label, so it is translated on
    // its own in the next step.
    translate();
    TranslateControls(m_group, {chkPattern});
    makeNameBox(cbxDatabase);
    const TGrantsUserList& users = grants.Account().Owner();
    if (m_grant) {
        setWindowTitle(FormatKey("form_grants_database.capAlter", fromStd(m_grant->Name)));
        // The item becomes current by being the first in the box. A pattern is shown as the grant
        // stores it, any other grant by its database name.
        cbxDatabase->addItem(
            fromStd(m_grant->IsPattern() ? m_grant->Name : m_grant->DatabaseName()));
        chkPattern->setChecked(m_grant->IsPattern());
        // An alter changes the privileges of an existing grant and not its object, so the fields
        // are locked and no names are read.
        labDatabase->setEnabled(false);
        cbxDatabase->setEnabled(false);
        chkPattern->setEnabled(false);
        privileges->Fill(kDatabasePrivileges, users.AvailableDatabasePrivileges().Bits(),
                         m_grant->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(m_group, "capCreate"));
        // A new grant starts with no database chosen and no privilege checked, so OK stays
        // disabled until the user has given both.
        cbxDatabase->setCurrentIndex(-1);
        cbxDatabase->clearEditText();
        privileges->Fill(kDatabasePrivileges, users.AvailableDatabasePrivileges().Bits(), 0);
        loadDatabases();
    }
    UpdateControls();
}

// A new grant needs at least one privilege. An existing one may end up with none checked, which is
// a valid change.
bool TFormGrantsDatabase::formComplete() const
{
    return !cbxDatabase->currentText().trimmed().isEmpty() &&
           (m_grant || privileges->Checked() != 0);
}

// Gives the statement for the present state of the form. A new grant that is not complete gives an
// empty string.
QString TFormGrantsDatabase::BuildSQL()
{
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Database>(*privileges);
    if (m_grant)
        return fromStd(m_grants.GetAlterSQL(*m_grant, chosen));
    if (!formComplete())
        return {};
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
    makeNameBox(cbxDatabase);
    makeNameBox(cbxTable);
    const TGrantsUserList& users = grants.Account().Owner();
    if (m_grant) {
        setWindowTitle(FormatKey("form_grants_table.capAlter",
                                 fromStd(m_grant->Database + "." + m_grant->Name)));
        cbxDatabase->addItem(fromStd(m_grant->Database));
        cbxTable->addItem(fromStd(m_grant->Name));
        // Disabled directly, without m_fixed: no list is read for an existing grant here, so
        // setLoading does not come round to enable the boxes again.
        for (QWidget* w :
             std::initializer_list<QWidget*>{labDatabase, cbxDatabase, labTable, cbxTable})
            w->setEnabled(false);
        privileges->Fill(kTablePrivileges, users.AvailableTablePrivileges().Bits(),
                         m_grant->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(m_group, "capCreate"));
        cbxDatabase->setCurrentIndex(-1);
        cbxDatabase->clearEditText();
        privileges->Fill(kTablePrivileges, users.AvailableTablePrivileges().Bits(), 0);
        // Connected for a new grant alone, and after the box has been cleared, so that setting up
        // the dialog starts no read of tables.
        connect(cbxDatabase, &QComboBox::currentTextChanged, this, [this] { FillTables(); });
        loadDatabases();
    }
    UpdateControls();
}

// Runs at each change of the database text, also while a name is being typed. loadList sees to it
// that only the tables of the latest text reach the box.
void TFormGrantsTable::FillTables()
{
    // The tables of the former database go at once, while a table name already typed is kept.
    setItemsKeepingText(cbxTable, {});
    const std::string name = cbxDatabase->currentText().toStdString();
    if (name.empty()) {
        // Without a database there is nothing to read. A read still under way for the former name
        // must not fill the box later.
        dropList(cbxTable);
        UpdateControls();
        return;
    }
    loadList(
        cbxTable,
        [name](TCacheConnection& session) {
            TObjectNames names;
            session.Databases->Load();
            // A name that is typed halfway or does not exist finds no database. That gives an
            // empty list and no error, so typing is not disturbed.
            if (TCacheDatabase* database = session.Databases->Find(name)) {
                database->Tables.Load(false);
                for (const auto& table : database->Tables)
                    names.push_back({name, table->Name});
            }
            return names;
        },
        [this](TObjectNames names) { setItemsKeepingText(cbxTable, names); });
}

// Both names are needed, from the list or typed. At least one privilege is needed too, unless an
// existing grant is altered.
bool TFormGrantsTable::formComplete() const
{
    return !cbxDatabase->currentText().trimmed().isEmpty() &&
           !cbxTable->currentText().trimmed().isEmpty() && (m_grant || privileges->Checked() != 0);
}

QString TFormGrantsTable::BuildSQL()
{
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Table>(*privileges);
    if (m_grant)
        return fromStd(m_grants.GetAlterSQL(*m_grant, chosen));
    if (!formComplete())
        return {};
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
    // The boxes are not made editable here, so a routine has to be picked from the list. That is
    // why an existing grant reads the list as well.
    setObjectName(QStringLiteral("TFormGrantsRoutine"));
    labRoutine = new QLabel(m_rows);
    labRoutine->setObjectName(QStringLiteral("labRoutine"));
    cbxRoutine = new QComboBox(m_rows);
    cbxRoutine->setObjectName(QStringLiteral("cbxRoutine"));
    addObjectRow(labRoutine, cbxRoutine);
    translate();
    const TGrantsUserList& users = grants.Account().Owner();
    connect(cbxDatabase, &QComboBox::currentTextChanged, this, [this] { FillRoutines(); });
    if (m_grant) {
        setWindowTitle(FormatKey("form_grants_routine.capAlter",
                                 fromStd(m_grant->Database + "." + m_grant->Name)));
        // Must be set before loadList, whose end would otherwise enable the database box.
        m_fixed = true;
        for (QWidget* w :
             std::initializer_list<QWidget*>{labDatabase, cbxDatabase, labRoutine, cbxRoutine})
            w->setEnabled(false);
        privileges->Fill(kRoutinePrivileges, users.AvailableRoutinePrivileges().Bits(),
                         m_grant->Privileges.Bits());
    } else {
        setWindowTitle(GroupText(m_group, "capCreate"));
        privileges->Fill(kRoutinePrivileges, users.AvailableRoutinePrivileges().Bits(), 0);
    }
    // One read for both boxes: the routine list shows the loading state of the database box.
    loadList(
        cbxDatabase,
        [](TCacheConnection& session) {
            TObjectNames names;
            session.Databases->Load();
            session.Databases->LoadRoutines();
            // Reads the routines of each database in one go. A database without routines adds no
            // entry and so does not appear in the database box.
            for (const auto& database : *session.Databases) {
                for (const auto& routine : database->Routines)
                    names.push_back(
                        {database->Name, routine->Name, routine->Kind == TRoutineKind::Function});
            }
            return names;
        },
        [this](TObjectNames names) {
            m_routines = std::move(names);
            if (m_grant) {
                // The kind is compared too, since a procedure of the same name is another object.
                // A grant whose routine is no longer on the server gets an entry marked as
                // missing, so that the dialog can still show and select it.
                const bool listed = std::any_of(
                    m_routines.begin(), m_routines.end(), [this](const TObjectName& routine) {
                        return routine.Database == m_grant->Database &&
                               routine.Name == m_grant->Name &&
                               routine.IsFunction == m_grant->IsFunction;
                    });
                if (!listed)
                    m_routines.push_back(
                        {m_grant->Database, m_grant->Name, m_grant->IsFunction, true});
            }
            // Sorted after the missing entry has been added, so that it stands with the other
            // routines of its database.
            sortNames(m_routines);
            fillDatabases();
        });
}

// Fills the database box from m_routines, chooses the database again and lets FillRoutines fill
// the second box. For an existing grant it also selects the routine.
void TFormGrantsRoutine::fillDatabases()
{
    const QString picked = m_grant ? fromStd(m_grant->Database) : cbxDatabase->currentText();
    {
        // Without the block, adding the first item would choose it and run FillRoutines for a
        // database nobody picked.
        const QSignalBlocker block(cbxDatabase);
        cbxDatabase->clear();
        // The routines come sorted by database.
        const std::string* last = nullptr;
        for (const TObjectName& routine : m_routines) {
            // Compares with the entry before, which is enough in a sorted list: entries for a, a,
            // b give the items a and b.
            if (!last || *last != routine.Database)
                cbxDatabase->addItem(fromStd(routine.Database));
            last = &routine.Database;
        }
        cbxDatabase->setCurrentIndex(-1);
    }
    // findText gives -1 when the database is not listed, which leaves the box without a choice.
    cbxDatabase->setCurrentIndex(
        cbxDatabase->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // If the index stayed at -1, no signal was sent and the routine box would keep its old items.
    // This call fills it in either case.
    FillRoutines();
    if (m_grant) {
        for (int i = 0; i < cbxRoutine->count(); ++i) {
            // Compares the stored kind and name and not the caption, which is prefixed and may end
            // in the mark for a missing routine.
            if (cbxRoutine->itemData(i).toBool() == m_grant->IsFunction &&
                cbxRoutine->itemData(i, Qt::UserRole + 1).toString() == fromStd(m_grant->Name))
                cbxRoutine->setCurrentIndex(i);
        }
    }
    UpdateControls();
}

// Shows the routines of the chosen database from m_routines, without asking the server. With no
// database chosen the box ends up empty.
void TFormGrantsRoutine::FillRoutines()
{
    const QSignalBlocker block(cbxRoutine);
    cbxRoutine->clear();
    const std::string database = cbxDatabase->currentText().toStdString();
    for (const TObjectName& routine : m_routines) {
        if (database.empty() || routine.Database != database)
            continue;
        QString caption = routineCaption(routine.IsFunction, routine.Name);
        if (routine.Missing)
            caption += QLatin1Char(' ') + GroupText(m_group, "strMissing");
        // The kind goes into the default data role and the plain name into the next one.
        // fillDatabases and BuildSQL read them back from there.
        cbxRoutine->addItem(caption, routine.IsFunction);
        cbxRoutine->setItemData(cbxRoutine->count() - 1, fromStd(routine.Name), Qt::UserRole + 1);
    }
    // Takes back Qt's choice of the first item, so the user has to pick a routine.
    cbxRoutine->setCurrentIndex(-1);
    UpdateControls();
}

// Tests the indexes and not the texts, as both boxes take listed items alone. An existing grant is
// complete once its read has selected database and routine.
bool TFormGrantsRoutine::formComplete() const
{
    return cbxDatabase->currentIndex() >= 0 && cbxRoutine->currentIndex() >= 0 &&
           (m_grant || privileges->Checked() != 0);
}

QString TFormGrantsRoutine::BuildSQL()
{
    const auto chosen = checkedPrivileges<TPrivilegeLevel::Routine>(*privileges);
    if (m_grant)
        return fromStd(m_grants.GetAlterSQL(*m_grant, chosen));
    if (!formComplete())
        return {};
    // The box text is a caption, so name and kind come from the data set in FillRoutines.
    // currentData without an argument reads the default role, which holds the kind.
    return fromStd(
        m_grants.GetCreateSQL(cbxDatabase->currentText().toStdString(),
                              cbxRoutine->currentData(Qt::UserRole + 1).toString().toStdString(),
                              chosen, cbxRoutine->currentData().toBool()));
}
