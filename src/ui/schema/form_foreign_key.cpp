/*
 * Turns a table's cached columns and tables into check lists, and turns what is checked there into
 * the SQL that creates or replaces a foreign key. The constructor loads the columns, fills the
 * widgets and connects the signals last. From then on a new referenced table refills the
 * referenced columns, and each edit decides again whether OK is enabled. BuildSQL reads the
 * widgets into a fresh TForeignKey and leaves the cached one alone. A null m_key stands for create
 * mode in all of these steps.
 */
#include "ui/schema/form_foreign_key.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/cache/foreign_keys.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/translate.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Appends a row, since an item constructed with the list as parent is inserted at its end and
// owned by it. The flags leave out editing, so the text stays the exact column name that
// checkedNames reads back. On a list that is already connected, setting flags and check state
// emits itemChanged, which is why callers fill before connecting or block signals.
void addCheckRow(QListWidget* list, const QString& name, bool checked)
{
    auto* item = new QListWidgetItem(name, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Collects from top to bottom, so the result follows the list and not the order of the clicks:
// with a, b, c listed and c checked before a, it returns a, c. The first name of one list pairs
// with the first name of the other, which makes row order part of the key's meaning.
TArrKeyFields checkedNames(const QListWidget* list)
{
    TArrKeyFields names;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            names.push_back(list->item(i)->text().toStdString());
    }
    return names;
}

} // namespace

// A key passed in any mode but Alter is ignored, so the rest of the class needs to test only
// m_key. The base class receives the session of the table that owns the key list.
TFormForeignKey::TFormForeignKey(TMode mode, TForeignKeys& keys, TForeignKey* key, QWidget* parent)
    : TFormQueryDialog(mode, keys.Table().Session(), parent)
    , m_keys(keys)
    , m_key(mode == TMode::Alter ? key : nullptr)
{
    setObjectName(QStringLiteral("FormForeignKey"));
    resize(480, 420);
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    const auto label = [](const char* name, QWidget* parentWidget) {
        auto* caption = new QLabel(parentWidget);
        caption->setObjectName(QString::fromLatin1(name));
        return caption;
    };
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    labName = label("labName", pageDialog);
    edName = named(new QLineEdit(pageDialog), "edName");
    labOnDelete = label("labOnDelete", pageDialog);
    cbxOnDelete = named(new QComboBox(pageDialog), "cbxOnDelete");
    labOnUpdate = label("labOnUpdate", pageDialog);
    cbxOnUpdate = named(new QComboBox(pageDialog), "cbxOnUpdate");
    top->addRow(labName, edName);
    top->addRow(labOnDelete, cbxOnDelete);
    top->addRow(labOnUpdate, cbxOnUpdate);
    layout->addLayout(top);
    pcMain = named(new QTabWidget(pageDialog), "pcMain");
    layout->addWidget(pcMain, 1);
    tshKeyFields = named(new QWidget(pcMain), "tshKeyFields");
    tshReferences = named(new QWidget(pcMain), "tshReferences");
    pcMain->addTab(tshKeyFields, QString());
    pcMain->addTab(tshReferences, QString());
    auto* keyLayout = new QVBoxLayout(tshKeyFields);
    lvKeyFields = named(new QListWidget(tshKeyFields), "lvKeyFields");
    keyLayout->addWidget(lvKeyFields);
    auto* refLayout = new QFormLayout(tshReferences);
    labTable = label("labTable", tshReferences);
    cbxReferences = named(new QComboBox(tshReferences), "cbxReferences");
    lvForeignKeyFields = named(new QListWidget(tshReferences), "lvForeignKeyFields");
    refLayout->addRow(labTable, cbxReferences);
    refLayout->addRow(lvForeignKeyFields);

    TranslateControls("form_foreign_key", {labName, labOnDelete, labOnUpdate, labTable});
    // Follows the translation, so the colon ends up behind the final caption text.
    AppendColon({labName, labOnDelete, labOnUpdate, labTable});
    TranslateTab("form_foreign_key", pcMain, tshKeyFields);
    TranslateTab("form_foreign_key", pcMain, tshReferences);
    // The position of an entry is the number of its TReferenceAction: 0 restrict, 1 cascade, 2 set
    // null, 3 no action. BuildSQL casts the index straight to the enum and the code below casts it
    // back, so reordering these words without the enum would change the action written.
    for (QComboBox* box : {cbxOnDelete, cbxOnUpdate}) {
        for (const char* word : {"roRestrict", "roCascade", "roSetNull", "roNoAction"})
            box->addItem(GroupText("strings", word));
    }

    TCacheTable& table = keys.Table();
    {
        // The columns must be loaded before table.Fields is walked below. The inner block ends the
        // busy state as soon as the load is done.
        TBusyScope busy;
        table.LoadFields();
    }
    // The key's own columns first, in key order, then the table's other columns: the checked
    // rows in list order are the key, so an untouched key keeps its column pairs.
    std::vector<QString> keyColumns;
    // Names are matched without regard to case, but the table's spelling is kept. A key column
    // "ID" over a field "Id" is stored as "Id", so the exact comparison in the second loop below
    // recognises it and does not list it again unchecked. A key column with no matching field is
    // left out.
    if (m_key) {
        for (const std::string& column : m_key->Columns) {
            for (const auto& field : table.Fields) {
                const QString name = QString::fromStdString(field->Name);
                if (name.compare(QString::fromStdString(column), Qt::CaseInsensitive) == 0) {
                    keyColumns.push_back(name);
                    break;
                }
            }
        }
    }
    for (const QString& name : keyColumns)
        addCheckRow(lvKeyFields, name, true);
    for (const auto& field : table.Fields) {
        const QString name = QString::fromStdString(field->Name);
        if (std::find(keyColumns.begin(), keyColumns.end(), name) == keyColumns.end())
            addCheckRow(lvKeyFields, name, false);
    }
    // The tables of this database; a key that references another database's table has that
    // table as an entry of its own, named with its database. Each entry carries its database.
    const QString ownDatabase = QString::fromStdString(table.Database().Name);
    // This entry is added while the box is still empty, which is why its table name goes to index
    // 0. For table orders in database shop the text is "shop.orders", while the item data holds
    // "shop" and "orders" apart, so no code has to split the text.
    if (m_key && !m_key->RefDatabase.empty() && m_key->RefDatabase != table.Database().Name) {
        cbxReferences->addItem(
            QStringLiteral("%1.%2").arg(QString::fromStdString(m_key->RefDatabase),
                                        QString::fromStdString(m_key->RefTable)),
            QString::fromStdString(m_key->RefDatabase));
        cbxReferences->setItemData(0, QString::fromStdString(m_key->RefTable), kTableRole);
    }
    for (const auto& other : table.Owner()) {
        if (other->Kind == TTableKind::BaseTable && other.get() != &table) {
            cbxReferences->addItem(QString::fromStdString(other->Name), ownDatabase);
            cbxReferences->setItemData(cbxReferences->count() - 1,
                                       QString::fromStdString(other->Name), kTableRole);
        }
    }

    if (m_key) {
        setWindowTitle(FormatKey("form_foreign_key.capAlter", QString::fromStdString(m_key->Name)));
        edName->setText(QString::fromStdString(m_key->Name));
        // The box has four entries, so an action numbered above 3 selects index 3, no action.
        cbxOnDelete->setCurrentIndex(std::min(3, static_cast<int>(m_key->OnDelete)));
        cbxOnUpdate->setCurrentIndex(std::min(3, static_cast<int>(m_key->OnUpdate)));
        cbxReferences->setCurrentIndex(referenceEntry(m_key->RefDatabase, m_key->RefTable));
    } else {
        setWindowTitle(GroupText("form_foreign_key", "capCreate"));
        cbxOnDelete->setCurrentIndex(1);
        cbxOnUpdate->setCurrentIndex(1);
        // A combo box selects its first entry by itself when it is filled, so the selection is
        // cleared explicitly to make the user choose a table.
        cbxReferences->setCurrentIndex(-1);
    }
    // The signal is not connected yet, so the first fill is called by hand. It needs the selection
    // made above; with nothing selected it returns without adding rows.
    fillReferencedColumns();
    if (!m_key)
        edName->setText(QStringLiteral("fk_%1_%2")
                            .arg(QString::fromStdString(table.Name), referencedTableName())
                            .trimmed());

    // The refill runs with the list's signals blocked, and in alter mode the name stays untouched,
    // so nothing else would update OK here. The explicit UpdateControls call must therefore come
    // after the refill.
    connect(cbxReferences, &QComboBox::currentIndexChanged, this, [this] {
        fillReferencedColumns();
        if (!m_key)
            edName->setText(
                QStringLiteral("fk_%1_%2")
                    .arg(QString::fromStdString(m_keys.Table().Name), referencedTableName())
                    .trimmed());
        UpdateControls();
    });
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(lvKeyFields, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    connect(lvForeignKeyFields, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    lvKeyFields->setFocus();
    // Sets the first state of OK, because the widgets were filled before their signals were
    // connected. The class name spells out which override runs inside a constructor.
    TFormForeignKey::UpdateControls();
}

// Compares the stored database and table names exactly, not the visible text, which has a database
// prefix for a foreign entry only.
int TFormForeignKey::referenceEntry(const std::string& database, const std::string& name) const
{
    const QString db =
        QString::fromStdString(database.empty() ? m_keys.Table().Database().Name : database);
    for (int i = 0; i < cbxReferences->count(); ++i) {
        if (cbxReferences->itemData(i).toString() == db &&
            cbxReferences->itemData(i, kTableRole).toString() == QString::fromStdString(name))
            return i;
    }
    return -1;
}

// Empty when nothing is selected, because the current data is then an invalid variant.
std::string TFormForeignKey::referencedDatabaseName() const
{
    return cbxReferences->currentData().toString().toStdString();
}

QString TFormForeignKey::referencedTableName() const
{
    return cbxReferences->currentData(kTableRole).toString();
}

TCacheTable* TFormForeignKey::referencedTable() const
{
    const int at = cbxReferences->currentIndex();
    if (at < 0)
        return nullptr;
    TCacheTable& own = m_keys.Table();
    TCacheDatabase* database = own.Database().Owner().Find(referencedDatabaseName());
    if (!database)
        return nullptr;
    // The constructor has already walked the own database's table list, so only another database's
    // list is loaded here. The two are told apart by address, not by name.
    if (&database->Tables != &own.Owner()) {
        TBusyScope busy;
        database->Tables.Load(false);
    }
    return database->Tables.Find(referencedTableName().toStdString());
}

// Rebuilds the list for the selected table, so checks the user made for the previous table are
// lost.
void TFormForeignKey::fillReferencedColumns()
{
    TCacheTable* referenced = referencedTable();
    if (!referenced)
        return;
    {
        TBusyScope busy;
        referenced->LoadFields();
    }
    // Clearing and adding rows would otherwise run UpdateControls on a half-filled list. The block
    // lasts until the method returns, so the caller updates the controls.
    const QSignalBlocker block(lvForeignKeyFields);
    lvForeignKeyFields->clear();
    // The edited key's referenced columns first, in key order and whether indexed on their own
    // or not (the later parts of a composite index are not), then the other indexed columns.
    const bool sameTable = m_key && referenceEntry(m_key->RefDatabase, m_key->RefTable) ==
                                        cbxReferences->currentIndex();
    std::vector<QString> keyColumns;
    if (sameTable) {
        for (const std::string& column : m_key->RefColumns) {
            if (referenced->Fields.Find(column))
                keyColumns.push_back(QString::fromStdString(column));
        }
    }
    for (const QString& name : keyColumns)
        addCheckRow(lvForeignKeyFields, name, true);
    for (const auto& field : referenced->Fields) {
        const QString name = QString::fromStdString(field->Name);
        if (field->Key == TFieldKey::None ||
            std::find(keyColumns.begin(), keyColumns.end(), name) != keyColumns.end())
            continue;
        addCheckRow(lvForeignKeyFields, name, false);
    }
    // A new key starts with the first indexed column checked.
    if (!m_key && lvForeignKeyFields->count() > 0)
        lvForeignKeyFields->item(0)->setCheckState(Qt::Checked);
}

// The base class runs first, and its state for OK stands while the SQL page is shown; on the form
// page it is replaced by the test below.
void TFormForeignKey::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty() &&
                          !checkedNames(lvKeyFields).empty() &&
                          !checkedNames(lvForeignKeyFields).empty());
}

QString TFormForeignKey::BuildSQL()
{
    // An index of -1, meaning no selection, becomes 0, restrict, instead of an invalid enum value.
    const auto onDelete = static_cast<TReferenceAction>(std::max(0, cbxOnDelete->currentIndex()));
    const auto onUpdate = static_cast<TReferenceAction>(std::max(0, cbxOnUpdate->currentIndex()));
    TForeignKey key;
    key.Name = edName->text().trimmed().toStdString();
    key.Columns = checkedNames(lvKeyFields);
    // Filled for a table of this database too, since its entry carries the database name.
    key.RefDatabase = referencedDatabaseName();
    key.RefTable = referencedTableName().toStdString();
    key.RefColumns = checkedNames(lvForeignKeyFields);
    key.OnDelete = onDelete;
    key.OnUpdate = onUpdate;
    // The old key goes along with the new one because replacing needs the old definition for the
    // drop.
    if (m_key)
        return QString::fromStdString(m_keys.AlterForeignKeySQL(*m_key, key));
    return QString::fromStdString(m_keys.CreateForeignKeySQL(key));
}

// Works from the cached key alone, so edits in the widgets do not affect it. Creating drops
// nothing, hence the empty result.
TDropCreateEdit TFormForeignKey::DropCreateEdit()
{
    if (!m_key)
        return {};
    return m_keys.AlterForeignKeyEdit(*m_key);
}
