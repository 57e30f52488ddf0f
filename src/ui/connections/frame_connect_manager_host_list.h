#pragma once

#include <QWidget>

class QTreeWidget;
class TAddonElTree;
struct TConnection;

// The list of one server tab of the connection manager: the profiles of one display host and port,
// one row per user name and database. Rows match by user name and database exactly (letter case
// tells two accounts or databases apart) and sort by user name, then database, without regard to
// case.
class TFrameConnectManagerHostList : public QWidget {
    Q_OBJECT
public:
    enum Column {
        kColUser,
        kColDatabase,
        kColCharset,
        kColCompression,
        kColUseCache,
        kColCachedUpdates,
        kColSQL,
        kColumns
    };

    TFrameConnectManagerHostList(const QString& displayHost, int port, QWidget* parent = nullptr);

    const QString& DisplayHost() const { return m_displayHost; }
    int Port() const { return m_port; }
    // The display host, with " (port)" when the port is not 3306.
    QString Caption() const;

    TAddonElTree& Addon() { return *m_addon; }
    QTreeWidget* Tree() const { return treeMain; }
    void AddProfile(TConnection& profile);
    // The profile of the focused row, or null.
    TConnection* FocusedProfile() const;
    void Translate();

signals:
    // A row was double-clicked.
    void connectRequested();

private:
    // constant after construction
    QString m_displayHost;
    int m_port;

    QTreeWidget* treeMain;
    TAddonElTree* m_addon;
    QString m_yes;
};
