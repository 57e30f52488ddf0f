#pragma once

#include "ui/sql/frame_sql_panel.h"

// The "Functions" panel of the SQL view: the groups of the SQL function catalogue
// ("sql_functions.xml"), each with its functions in file order; a function inserts its value.
// A filter box narrows the functions by name. Needs no session. GUI thread only.
class TFrameSQLFunctions : public TFrameSQLPanel {
    Q_OBJECT
public:
    // Reads the catalogue of this run (InstalledFunctionCatalogPath).
    explicit TFrameSQLFunctions(QWidget* parent);

    // Reads the catalogue file again and rebuilds the tree.
    void RefreshPanel() override;
    // Translates the captions and reads the catalogue again (its group captions are translated).
    void Translate() override;

    // The catalogue file the panel reads; a missing or unreadable file leaves the panel empty.
    void SetCatalogPath(const QString& path);
    QString CatalogPath() const { return m_path; }

private:
    void actRefreshExecute() override { RefreshPanel(); }

    QString m_path;
};
