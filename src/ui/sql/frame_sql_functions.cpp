/*
 * Fills the tree from the function catalogue, with groups on top and their functions below, each
 * function keeping its value under kTextRole. Construction, a new path and a translation all end
 * in RefreshPanel, which rebuilds the whole tree and then applies the filter again, since new
 * items know nothing of it.
 */
#include "ui/sql/frame_sql_functions.h"

#include "core/shell/function_catalog.h"
#include "core/shell/language.h"

#include <QLineEdit>

TFrameSQLFunctions::TFrameSQLFunctions(QWidget* parent)
    : TFrameSQLPanel("TFrameSQLFunctions", "frame_sql_functions", true, parent)
    , m_path(QString::fromStdString(InstalledFunctionCatalogPath()))
{
    connect(edFilter, &QLineEdit::textChanged, this, [this] { applyFilter(1); });
    // Fills the tree for the first time, because Translate ends in RefreshPanel; m_path is already
    // set by the initializer list.
    Translate();
}

void TFrameSQLFunctions::SetCatalogPath(const QString& path)
{
    m_path = path;
    RefreshPanel();
}

void TFrameSQLFunctions::RefreshPanel()
{
    tree->clear();
    if (!m_path.isEmpty()) {
        const auto groups = ReadFunctionCatalog(m_path.toStdString(),
                                                [](std::string_view key) { return GetText(key); });
        for (const TSqlFunctionGroup& group : groups) {
            auto* top = new QTreeWidgetItem(tree, {QString::fromStdString(group.Caption)});
            for (const TSqlFunction& function : group.Functions) {
                auto* item = new QTreeWidgetItem(top, {QString::fromStdString(function.Name)});
                item->setData(0, kTextRole, QString::fromStdString(function.Value));
                item->setToolTip(0, QString::fromStdString(function.Value));
            }
        }
    }
    applyFilter(1);
    updateActions();
}

void TFrameSQLFunctions::Translate()
{
    TFrameSQLPanel::Translate();
    RefreshPanel();
}
