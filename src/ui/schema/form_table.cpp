/*
 * Turns the boxes of the table dialog into a create or alter statement. Engine and collation
 * entries may carry extra text such as the default mark, so m_engineNames and m_collationNames
 * hold the raw names at the same indexes, and BuildSQL reads those. The constructor fills the
 * boxes, connects the signals and only then loads an existing table, because loadTable relies on
 * charsetChanged to fill the collations. The indexes that loadTable records let BuildSQL tell an
 * untouched engine or row format from a chosen one.
 */
#include "ui/schema/form_table.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_server.h"
#include "core/cache/cache_tables.h"
#include "core/cache/table_ddl.h"
#include "core/cache/table_rename_edit.h"
#include "core/db/my_query.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString groupText(const char* name)
{
    return GroupText("form_table", name);
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TFormTable::TFormTable(TMode mode, TCacheDatabase& database, TCacheTable* table, QWidget* parent)
    : TFormQueryDialog(mode, database.Session(), parent)
    , m_database(database)
    , m_table(table)
{
    setObjectName(QStringLiteral("FormTable"));
    auto* layout = new QVBoxLayout(pageDialog);
    auto* top = new QFormLayout;
    labName = new QLabel(pageDialog);
    labName->setObjectName(QStringLiteral("labName"));
    edName = new QLineEdit(pageDialog);
    edName->setObjectName(QStringLiteral("edName"));
    top->addRow(labName, edName);
    layout->addLayout(top);

    AdvPageControl1 = new QTabWidget(pageDialog);
    AdvPageControl1->setObjectName(QStringLiteral("AdvPageControl1"));
    tshProperties = new QWidget(AdvPageControl1);
    tshProperties->setObjectName(QStringLiteral("tshProperties"));
    AdvPageControl1->addTab(tshProperties, QString());
    layout->addWidget(AdvPageControl1, 1);

    auto* form = new QFormLayout(tshProperties);
    const auto row = [this, form](const char* label, const char* box, QWidget* field) {
        auto* caption = new QLabel(tshProperties);
        caption->setObjectName(QString::fromLatin1(label));
        field->setObjectName(QString::fromLatin1(box));
        form->addRow(caption, field);
        return caption;
    };
    cbxEngines = new QComboBox(tshProperties);
    labEngine = row("labEngine", "cbxEngines", cbxEngines);
    cbxCharsets = new QComboBox(tshProperties);
    cbxCharsets->setMaxVisibleItems(16);
    labCharset = row("labCharset", "cbxCharsets", cbxCharsets);
    cbxCollations = new QComboBox(tshProperties);
    labCollation = row("labCollation", "cbxCollations", cbxCollations);
    cbxRowFormat = new QComboBox(tshProperties);
    labRowFormat = row("labRowFormat", "cbxRowFormat", cbxRowFormat);
    edComment = new QLineEdit(tshProperties);
    labComment = row("labComment", "edComment", edComment);

    gbOptions = new QGroupBox(tshProperties);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto* options = new QVBoxLayout(gbOptions);
    chkPackKeys = new QCheckBox(gbOptions);
    chkPackKeys->setObjectName(QStringLiteral("chkPackKeys"));
    cbxPackkeys = new QComboBox(gbOptions);
    cbxPackkeys->setObjectName(QStringLiteral("cbxPackkeys"));
    chkChecksum = new QCheckBox(gbOptions);
    chkChecksum->setObjectName(QStringLiteral("chkChecksum"));
    chkDelayKeyWrite = new QCheckBox(gbOptions);
    chkDelayKeyWrite->setObjectName(QStringLiteral("chkDelayKeyWrite"));
    options->addWidget(chkPackKeys);
    options->addWidget(cbxPackkeys);
    options->addWidget(chkChecksum);
    options->addWidget(chkDelayKeyWrite);
    form->addRow(gbOptions);

    TranslateControls("form_table",
                      {labName, labEngine, labCharset, labCollation, labRowFormat, labComment,
                       gbOptions, chkPackKeys, chkChecksum, chkDelayKeyWrite});
    AppendColon({labName, labEngine, labCharset, labCollation, labRowFormat, labComment});
    TranslateTab("form_table", AdvPageControl1, tshProperties);
    cbxPackkeys->addItems({groupText("cbiOn"), groupText("cbiOff")});
    cbxRowFormat->addItem(groupText("strDefault"));
    // The order of these keys is part of the mapping: loadTable and BuildSQL treat entry n (1 to
    // 5) as row format code n + 1, so "rfFixed" at entry 1 is code 2. Moving a key would make the
    // dialog write another format than it shows.
    for (const char* key : {"rfFixed", "rfDynamic", "rfCompressed", "rfRedundant", "rfCompact"})
        cbxRowFormat->addItem(GroupText("strings", key));

    {
        // The character sets and collations must be loaded before fillCharsets and charsetChanged
        // read them. The scope ends the busy state once the lists are filled.
        TBusyScope busy;
        if (Session().SupportsCharsets()) {
            Session().Server->LoadCharsets();
            Session().Server->LoadCollations();
        }
        fillEngines();
        fillCharsets();
    }
    connect(edName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(cbxCharsets, &QComboBox::currentIndexChanged, this, [this] { charsetChanged(); });
    connect(chkPackKeys, &QCheckBox::toggled, cbxPackkeys, &QWidget::setEnabled);
    // Matches the unchecked box at the start, as toggled fires only on a change. When loadTable
    // checks chkPackKeys, the connection above enables this box.
    cbxPackkeys->setEnabled(false);
    // The signal was connected after the fill, so the first pass is made by hand: with the default
    // entry chosen, it leaves the collation box empty and disabled.
    charsetChanged();

    if (mode == TMode::Alter && m_table) {
        setWindowTitle(FormatKey("form_table.capAlter", qs(m_table->Name)));
        loadTable();
    } else {
        setWindowTitle(groupText("capCreate"));
    }
    connect(this, &QDialog::accepted, this, [this] { accepted(); });
    // Needed in create mode, where the name is still empty and no textChanged has fired to disable
    // OK.
    TFormTable::UpdateControls();
}

// Each entry added to the box must add one name to m_engineNames, in the same order, since
// BuildSQL looks the name up by the box's index.
void TFormTable::fillEngines()
{
    // A negative result means a server older than 4.1.2. It gets the built-in list, whose entry 0
    // stands for the server's default and has an empty name.
    m_fixedEngines = Session().CompareVersion("4.1.2") < 0;
    if (m_fixedEngines) {
        cbxEngines->addItem(groupText("strDefault"));
        m_engineNames << QString();
        for (const char* name : {"MyISAM", "Memory", "BDB", "InnoDB", "ISAM", "Merge"}) {
            cbxEngines->addItem(QString::fromLatin1(name));
            m_engineNames << QString::fromLatin1(name);
        }
        cbxEngines->setCurrentIndex(0);
        return;
    }
    Session().Server->LoadEngines();
    // Without an engine list the box stays empty and its index is -1, which BuildSQL treats as no
    // engine choice. An alter can still add the table's own engine in loadTable.
    TMyQuery* engines = Session().Server->Engines();
    if (!engines)
        return;
    // Second names of engines such as MEMORY, MERGE and InnoDB, which would otherwise be offered
    // twice.
    static const QStringList kAliases = {"HEAP", "MRG_MYISAM", "INNOBASE", "BERKELEYDB", "NDB"};
    // Engines the server lists that cannot hold a table a user creates.
    static const QStringList kNoTables = {"PERFORMANCE_SCHEMA", "SEQUENCE"};
    int selected = -1;
    for (engines->first(); !engines->eof(); engines->next()) {
        const QString name = QString::fromStdString(engines->asString("Engine"));
        const QString support = QString::fromStdString(engines->asString("Support"));
        const bool isDefault = support.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0;
        // Only "YES" and "DEFAULT" pass; an engine reported as "NO" or "DISABLED" is left out.
        if (!isDefault && support.compare(QLatin1String("YES"), Qt::CaseInsensitive) != 0)
            continue;
        if (kAliases.contains(name, Qt::CaseInsensitive) ||
            kNoTables.contains(name, Qt::CaseInsensitive))
            continue;
        if (isDefault) {
            // The size before the append is the index the new entry will get: with two engines
            // listed so far, the default one lands at 2.
            selected = static_cast<int>(m_engineNames.size());
            cbxEngines->addItem(name + QLatin1Char(' ') + groupText("strDefault"));
        } else {
            cbxEngines->addItem(name);
        }
        m_engineNames << name;
    }
    // When no listed engine is marked as the default, the first entry is taken, or none if the box
    // is empty.
    cbxEngines->setCurrentIndex(selected >= 0 ? selected : (cbxEngines->count() > 0 ? 0 : -1));
}

void TFormTable::fillCharsets()
{
    cbxCharsets->setEnabled(Session().SupportsCharsets());
    cbxCharsets->addItem(groupText("strDefault"));
    TMyQuery* charsets = Session().SupportsCharsets() ? Session().Server->Charsets() : nullptr;
    if (!charsets)
        return;
    QStringList names;
    for (charsets->first(); !charsets->eof(); charsets->next())
        names << QString::fromStdString(charsets->asString("Charset"));
    names.sort();
    // Sorted on their own and added after the default entry, so index 0 keeps meaning "no
    // character set chosen", which charsetChanged and BuildSQL test with "> 0". These entries are
    // plain names, so the box text itself can be used in SQL.
    cbxCharsets->addItems(names);
    cbxCharsets->setCurrentIndex(0);
}

// Rebuilds the collation box for the chosen character set. Box and name list are cleared together
// before the early return, so BuildSQL cannot pick up a collation of the previous character set.
void TFormTable::charsetChanged()
{
    const bool chosen = cbxCharsets->currentIndex() > 0;
    labCollation->setEnabled(chosen);
    cbxCollations->setEnabled(chosen);
    cbxCollations->clear();
    m_collationNames.clear();
    TMyQuery* collations = Session().SupportsCharsets() ? Session().Server->Collations() : nullptr;
    if (!chosen || !collations)
        return;
    const std::string charset = cbxCharsets->currentText().toStdString();
    struct TEntry {
        QString name;
        bool isDefault;
    };
    // Rows are collected and sorted before the box is filled, because the default's index depends
    // on the final order: given latin1_swedish_ci (default) and latin1_bin, the sorted list puts
    // the default at 1.
    std::vector<TEntry> entries;
    for (collations->first(); !collations->eof(); collations->next()) {
        if (collations->asString("Charset") != charset)
            continue;
        entries.push_back({QString::fromStdString(collations->asString("Collation")),
                           QString::fromStdString(collations->asString("Default"))
                                   .compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0});
    }
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.name < b.name; });
    int selected = -1;
    for (const TEntry& entry : entries) {
        if (entry.isDefault) {
            selected = static_cast<int>(m_collationNames.size());
            cbxCollations->addItem(
                QStringLiteral("%1 %2").arg(entry.name, groupText("strDefault")));
        } else {
            cbxCollations->addItem(entry.name);
        }
        m_collationNames << entry.name;
    }
    // Must be set even when it is -1, since a combo box selects its first entry by itself when it
    // is filled. With -1, BuildSQL passes no collation.
    cbxCollations->setCurrentIndex(selected);
}

// Runs after the boxes are filled and charsetChanged is connected; it needs both.
void TFormTable::loadTable()
{
    edName->setText(qs(m_table->Name));
    edComment->setText(qs(m_table->Comment));
    // The server names engines in its own case ("MEMORY" for a table whose engine reads
    // "Memory"); an engine the list lacks is added with the table's text, so it stays shown.
    const QString engineName = qs(m_table->EngineDisplayName());
    int engine = -1;
    for (qsizetype i = 0; i < m_engineNames.size() && engine < 0; ++i) {
        if (!m_engineNames.at(i).isEmpty() &&
            m_engineNames.at(i).compare(engineName, Qt::CaseInsensitive) == 0)
            engine = static_cast<int>(i);
    }
    // On a server with the fixed list, an engine not in it is not added: entry 0 is shown instead,
    // and as long as it stays selected the alter leaves the engine alone.
    if (engine < 0 && !engineName.isEmpty() && !m_fixedEngines) {
        engine = cbxEngines->count();
        cbxEngines->addItem(engineName);
        m_engineNames << engineName;
    }
    cbxEngines->setCurrentIndex(engine >= 0 ? engine : 0);
    // Read back from the box rather than taken from the search, so that BuildSQL compares with
    // what is really selected.
    m_loadedEngine = cbxEngines->currentIndex();
    // A row format the list does not name (Aria's "Page") shows as the default and is kept.
    const int rowFormat = static_cast<int>(m_table->RowFormat);
    // Codes 2 to 6 map to entries 1 to 5, so code 4 selects entry 3; any other code selects entry
    // 0.
    cbxRowFormat->setCurrentIndex(rowFormat >= 2 && rowFormat <= 6 ? rowFormat - 1 : 0);
    m_loadedRowFormat = cbxRowFormat->currentIndex();
    // The check box says whether the table sets the option at all, and the combo box says on (0)
    // or off (1). For the default value the combo box stays at 0 but disabled.
    chkPackKeys->setChecked(m_table->PackKeys != kPackKeysDefault);
    cbxPackkeys->setCurrentIndex(m_table->PackKeys == kPackKeysOff ? 1 : 0);
    chkChecksum->setChecked(m_table->Options & kTableOptionChecksum);
    chkDelayKeyWrite->setChecked(m_table->Options & kTableOptionDelayKeyWrite);
    TMyQuery* collations = Session().SupportsCharsets() ? Session().Server->Collations() : nullptr;
    // A successful locate leaves the query on the collation's row, so the character set can be
    // read from it. This happens before the box changes, as charsetChanged walks the collations
    // too.
    if (collations && collations->locate("Collation", m_table->Collation)) {
        const int charset = cbxCharsets->findText(
            QString::fromStdString(collations->asString("Charset")), Qt::MatchExactly);
        if (charset > 0) {
            // Order matters: this change fires charsetChanged, which fills m_collationNames and
            // selects the character set's default. Only then can the table's own collation be
            // looked up and put in its place.
            cbxCharsets->setCurrentIndex(charset);
            cbxCollations->setCurrentIndex(
                static_cast<int>(m_collationNames.indexOf(qs(m_table->Collation))));
        }
    }
}

void TFormTable::UpdateControls()
{
    TFormQueryDialog::UpdateControls();
    // While the SQL page is shown the name does not matter, so the base class's state of OK
    // stands.
    if (!IsSQLPageShown())
        butOk->setEnabled(!edName->text().trimmed().isEmpty());
}

TDropCreateEdit TFormTable::DropCreateEdit()
{
    if (Mode() != TMode::Alter || !m_table)
        return {};
    const QString name = edName->text().trimmed();
    // An empty new name means no rename. The entry is trimmed first, so "t1 " for table "t1"
    // counts as unchanged, as it does in BuildSQL.
    return TableRenameEdit(m_database.Name, m_table->Name,
                           name == qs(m_table->Name) ? std::string() : name.toStdString());
}

// Only engine and row format have an "unchanged" mark, the Unknown value; character set,
// collation, comment and options are passed as the boxes show them, also on an alter.
QString TFormTable::BuildSQL()
{
    TTableOptions options;
    const int engine = cbxEngines->currentIndex();
    const bool alter = Mode() == TMode::Alter && m_table;
    if (engine < 0 || (alter && engine == m_loadedEngine)) {
        options.Engine = TEngineKind::Unknown;
    } else if (m_fixedEngines && engine == 0) {
        // Tested before the name lookup, because entry 0 of the fixed list has an empty name.
        options.Engine = TEngineKind::Default;
    } else {
        const std::string name = m_engineNames.at(engine).toStdString();
        options.Engine = ParseEngine(name);
        // An engine without a code stays Unknown but carries its name in EngineText, which sets it
        // apart from the unchanged case above, where both are unset.
        if (options.Engine == TEngineKind::Unknown)
            options.EngineText = name;
    }
    const int rowFormat = cbxRowFormat->currentIndex();
    // Reverses the mapping of loadTable: entry 3 gives code 4, and entry 0 or no selection gives
    // 1. An untouched box gives Unknown, so a format the list cannot show is not overwritten by
    // the default.
    options.RowFormat = alter && rowFormat == m_loadedRowFormat
                            ? TRowFormat::Unknown
                            : static_cast<TRowFormat>(rowFormat <= 0 ? 1 : rowFormat + 1);
    options.PackKeys = !chkPackKeys->isChecked()          ? kPackKeysDefault
                       : cbxPackkeys->currentIndex() == 0 ? kPackKeysOn
                                                          : kPackKeysOff;
    if (chkChecksum->isEnabled() && chkChecksum->isChecked())
        options.OptionFlags |= kTableOptionChecksum;
    if (chkDelayKeyWrite->isEnabled() && chkDelayKeyWrite->isChecked())
        options.OptionFlags |= kTableOptionDelayKeyWrite;
    if (cbxCharsets->currentIndex() > 0)
        options.CharacterSet = cbxCharsets->currentText().toStdString();
    const int collation = cbxCollations->currentIndex();
    // The check also covers -1, the index when no character set is chosen.
    if (collation >= 0 && collation < m_collationNames.size())
        options.Collation = m_collationNames.at(collation).toStdString();
    options.Comment = edComment->text().trimmed().toStdString();

    if (alter) {
        const QString name = edName->text().trimmed();
        const std::string newName = name == qs(m_table->Name) ? std::string() : name.toStdString();
        return QString::fromStdString(m_database.Tables.AlterTableSQL(*m_table, newName, options));
    }
    return QString::fromStdString(
        m_database.Tables.CreateTableSQL(edName->text().toStdString(), options));
}

void TFormTable::accepted()
{
    m_resultName = edName->text().trimmed();
}
