/*
 * Supplies the structure dialog with a table's or view's create statement, read when the window
 * first asks for it, and with a file name built from kind, database and table.
 */
#include "ui/schema/form_table_struct.h"

#include "core/cache/cache_databases.h"
#include "core/cache/cache_tables.h"
#include "core/shell/busy_cursor.h"

TFormTableStruct::TFormTableStruct(TCacheTable& table, QWidget* parent)
    : TFormStructureDialog(parent)
    , m_table(table)
{
    setObjectName(QStringLiteral("TFormTableStruct"));
    const QString format = table.Kind == TTableKind::View
                               ? QStringLiteral("View structure - %1.%2")
                               : QStringLiteral("Table structure - %1.%2");
    setWindowTitle(format.arg(QString::fromStdString(table.Database().Name),
                              QString::fromStdString(table.Name)));
}

QString TFormTableStruct::kindWord() const
{
    return m_table.Kind == TTableKind::View ? QStringLiteral("view") : QStringLiteral("table");
}

QString TFormTableStruct::FileName()
{
    // All three values go into one arg call, so a "%1" within a name is not replaced. Table "a/b"
    // in "d" gives "table structure - d.a_b.sql".
    return SafeFileName(QStringLiteral("%1 structure - %2.%3.sql")
                            .arg(kindWord(), QString::fromStdString(m_table.Database().Name),
                                 QString::fromStdString(m_table.Name)));
}

QString TFormTableStruct::BuildText()
{
    {
        // Ends the busy state before the text is put together.
        TBusyScope busy;
        m_table.LoadCreateStatement();
    }
    return QString::fromStdString(m_table.StructureText());
}
