/*
 * Builds the dialog's controls, fills the character sets once from the session's server cache, and
 * refills the collations from the same cache whenever the set changes. Entry 0 of the sets stands
 * for the default, so an index above 0 means that a set was chosen. OK collects the name, set and
 * collation, runs the creation through the session's database cache and closes the dialog only
 * when the returned log item carries no error.
 */
#include "ui/schema/form_edit_database.h"

#include "core/cache/cache_connection.h"
#include "core/cache/cache_databases.h"
#include "core/cache/cache_server.h"
#include "core/db/my_query.h"
#include "core/shell/busy_cursor.h"
#include "ui/common/errors.h"
#include "ui/common/translate.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormEditDatabase::TFormEditDatabase(TCacheConnection& session, QWidget* parent)
    : TFormDialog(TMode::Create, parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("FormEditDatabase"));
    auto* form = new QFormLayout(panMain);
    labName = new QLabel(panMain);
    labName->setObjectName(QStringLiteral("labName"));
    edDatabase = new QLineEdit(panMain);
    edDatabase->setObjectName(QStringLiteral("edDatabase"));
    labCharset = new QLabel(panMain);
    labCharset->setObjectName(QStringLiteral("labCharset"));
    cbxCharset = new QComboBox(panMain);
    cbxCharset->setObjectName(QStringLiteral("cbxCharset"));
    labCollation = new QLabel(panMain);
    labCollation->setObjectName(QStringLiteral("labCollation"));
    cbxCollation = new QComboBox(panMain);
    cbxCollation->setObjectName(QStringLiteral("cbxCollation"));
    form->addRow(labName, edDatabase);
    form->addRow(labCharset, cbxCharset);
    form->addRow(labCollation, cbxCollation);
    TranslateControls("form_database", {labName, labCharset, labCollation});
    AppendColon({labName, labCharset, labCollation});
    setWindowTitle(GroupText("form_database", "capCreate"));

    {
        // The busy scope covers the loads of both lists. The collations are loaded here too,
        // because charsetChanged only reads the cached result and never loads it.
        TBusyScope busy;
        cbxCharset->addItem(GroupText("strings", "liDefault"));
        const bool charsets = session.SupportsCharsets();
        cbxCharset->setEnabled(charsets);
        if (charsets) {
            session.Server->LoadCharsets();
            if (TMyQuery* list = session.Server->Charsets()) {
                QStringList names;
                for (list->first(); !list->eof(); list->next())
                    names << QString::fromStdString(list->asString("Charset"));
                names.sort();
                // The set a new database should have today goes first.
                if (names.removeOne(QStringLiteral("utf8mb4")))
                    names.prepend(QStringLiteral("utf8mb4"));
                cbxCharset->addItems(names);
            }
            session.Server->LoadCollations();
        }
        cbxCharset->setCurrentIndex(0);
    }
    // Connected after the sets are filled, so filling does not trigger it. The direct call that
    // follows puts the collation controls into their first state, disabled and empty.
    connect(cbxCharset, &QComboBox::currentIndexChanged, this, [this] { charsetChanged(); });
    charsetChanged();
    // The direct link from OK to accept is cut, since the dialog would otherwise close before the
    // statement has run. butOkClick calls accept itself on success.
    disconnect(butOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(butOk, &QPushButton::clicked, this, [this] { RunGuarded([this] { butOkClick(); }); });
    connect(edDatabase, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    TFormEditDatabase::UpdateControls();
}

void TFormEditDatabase::UpdateControls()
{
    butOk->setEnabled(!edDatabase->text().trimmed().isEmpty());
}

void TFormEditDatabase::butOkClick()
{
    m_resultName = edDatabase->text();
    const std::string charset =
        cbxCharset->currentIndex() > 0 ? cbxCharset->currentText().toStdString() : std::string();
    const int chosen = cbxCollation->currentIndex();
    // An empty collation is passed on when no set is chosen or no collation is selected. The name
    // comes from m_collationNames, not from the entry's text, which may carry the default mark.
    const std::string collation =
        !charset.empty() && chosen >= 0 && chosen < m_collationNames.size()
            ? m_collationNames.at(chosen).toStdString()
            : std::string();
    TQueryLogItem item;
    {
        // The inner block ends the busy scope before an error is shown.
        TBusyScope busy;
        item = m_session.Databases->CreateDatabase(m_resultName.toStdString(), charset, collation);
    }
    if (item.Error.Number != 0) {
        ShowMySQLError(item.Error, this);
        return;
    }
    accept();
}

void TFormEditDatabase::charsetChanged()
{
    const bool chosen = cbxCharset->currentIndex() > 0;
    labCollation->setEnabled(chosen);
    cbxCollation->setEnabled(chosen);
    cbxCollation->clear();
    // Both lists are emptied together, before the early return, so an index into one always fits
    // the other.
    m_collationNames.clear();
    TMyQuery* collations = m_session.SupportsCharsets() ? m_session.Server->Collations() : nullptr;
    if (!chosen || !collations)
        return;
    const std::string charset = cbxCharset->currentText().toStdString();
    QStringList names;
    QString preferred;
    for (collations->first(); !collations->eof(); collations->next()) {
        if (collations->asString("Charset") != charset)
            continue;
        const QString name = QString::fromStdString(collations->asString("Collation"));
        names << name;
        if (QString::fromStdString(collations->asString("Default"))
                .compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
            preferred = name;
    }
    names.sort();
    names.removeDuplicates();
    for (const QString& name : names) {
        // Only the shown text gets the mark; m_collationNames takes the plain name at the same
        // index. If the sorted names are utf8mb4_bin and utf8mb4_general_ci and the second is the
        // default, entry 1 shows the mark and index 1 yields utf8mb4_general_ci.
        cbxCollation->addItem(name == preferred ? QStringLiteral("%1 %2").arg(
                                                      name, GroupText("form_table", "strDefault"))
                                                : name);
        m_collationNames << name;
    }
    // When no row was flagged as default, preferred is empty, indexOf gives -1 and nothing is
    // selected, so butOkClick sends no collation.
    cbxCollation->setCurrentIndex(static_cast<int>(m_collationNames.indexOf(preferred)));
}
