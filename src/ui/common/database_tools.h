#pragma once

#include <QWidget>
#include <functional>

class QTabWidget;
class TCacheDatabase;

// A tab of the database page that a window folder above the schema browser provides (the
// Backups tab). It adds its own page to the tab widget it is given, captions that tab and fills
// it when it comes on top. GUI thread only.
class TDatabasePanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The database the page shows now (owned by the schema cache; null for none). The panel
    // keeps its name, not the pointer: the cache may be reset under it.
    virtual void SetDatabase(TCacheDatabase* database) = 0;
    virtual void Translate() = 0;

signals:
    // Objects of the server changed (a restore ran): the browser reads its lists again.
    void serverChanged();
};

// What the database browser offers beyond the schema, provided by the workspace: each member
// may be empty, and the browser then leaves its command or tab out.
struct TDatabaseTools {
    // Run modally over `parent` for `database` (of the workspace's session); they use sessions
    // of their own.
    std::function<void(QWidget* parent, TCacheDatabase& database)> Dump{};
    std::function<void(QWidget* parent, TCacheDatabase& database)> Transfer{};
    // Creates the Backups panel with its page inside `tabs`; the tab widget owns it.
    std::function<TDatabasePanel*(QTabWidget* tabs)> CreateBackupsPanel{};
};
