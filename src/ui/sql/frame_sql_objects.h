#pragma once

#include "ui/common/object_dialog.h"
#include "ui/sql/frame_sql_panel.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class TCacheConnection;
class TCacheTable;
class TJobRunner;
class TListenerDeliveryScope;

// The kind of a node of the object tree.
enum class TObjectNode : int {
    Database,
    Tables,
    Views,
    Procedures,
    Functions,
    Table,
    View,
    Procedure,
    Function,
    Fields,
    Indexes,
    ForeignKeys,
    Triggers,
    Field,
    Index,
    ForeignKey,
    Trigger,
};

// The "Objects" panel of the SQL view: a tree of the server's databases, each with the groups
// Tables, Views, Procedures and Functions (the last three from server 5.0.2 on), each table with
// the groups Fields, Indexes, Foreign keys and Triggers (from server 5.0.10 on), a view with
// Fields. Databases, tables, views and routines are sorted by name without regard to case; the
// contents of a table keep the server's order. Nodes are matched by exact name within their kind.
//
// The tree is lazy: what an expanded database or table shows is read from the server when the
// node is opened, on a worker thread (the window stays responsive; meanwhile `loadingChanged`
// says that the panel holds the session). A refresh reads again what is expanded and updates the
// nodes in place, so nothing the user opened closes. Every object node inserts its name, between
// back-ticks when the name needs them (a procedure "call db.proc()", a function "func()", a
// trigger "table.trigger"). A filter box narrows the databases and their objects by name.
// GUI thread only.
class TFrameSQLObjects : public TFrameSQLPanel {
    Q_OBJECT
public:
    static constexpr int kKindRole = Qt::UserRole + 2;
    static constexpr int kDatabaseRole = Qt::UserRole + 3;
    static constexpr int kTableRole = Qt::UserRole + 4;

    // `session` outlives the panel.
    TFrameSQLObjects(TCacheConnection& session, QWidget* parent);
    // Cancels a read and waits for it.
    ~TFrameSQLObjects() override;

    // Updates the nodes from the cache, then reads on the worker what the expanded nodes need
    // and updates them again when the read ends. While the session is busy, or a read runs, the
    // read waits for the session to come back.
    void RefreshPanel() override;
    void Translate() override;
    void SetSessionBusy(bool busy) override;
    // Whether a worker reads through the session now.
    bool IsLoading() const;

    static TObjectNode KindOf(const QTreeWidgetItem* item);
    // The text a node inserts: see the class comment; empty for a group.
    static QString PasteText(TObjectNode kind, const std::string& database,
                             const std::string& table, const std::string& name);
    // Gives the panel the object dialogs: each menu gains its Create command, and all but the
    // database menu their Alter (Modify) command; after a confirmed dialog the panel refreshes.
    // Without a runner the panel has no such commands.
    void SetObjectDialogs(TObjectDialogRunner runner);
    // The Create and Alter commands of the menu of `kind` (a group or its items); null before
    // SetObjectDialogs, and Alter of databases always.
    QAction* CreateAction(TObjectNode kind) const;
    QAction* AlterAction(TObjectNode kind) const;

    // The top node of the database named exactly `name`, or null.
    QTreeWidgetItem* DatabaseItem(const QString& name) const;
    // The group node of `kind` below `owner`, or null.
    static QTreeWidgetItem* GroupItem(const QTreeWidgetItem* owner, TObjectNode kind);
    // The child of `parent` named exactly `name`, or null.
    static QTreeWidgetItem* ChildItem(const QTreeWidgetItem* parent, const QString& name);

    // One menu per node family; the menu of the focused node opens.
    QMenu* popDatabase;
    QMenu* popTable;
    QMenu* popView;
    QMenu* popProcedure;
    QMenu* popFunction;
    QMenu* popField;
    QMenu* popIndex;
    QMenu* popForeignKey;
    QMenu* popTrigger;
    QAction* actDropDatabase;
    QAction* actDropTable;
    QAction* actDropView;
    QAction* actDropProcedure;
    QAction* actDropFunction;
    QAction* actDropField;
    QAction* actDropIndex;
    QAction* actDropForeignKey;
    QAction* actDropTrigger;

signals:
    // True while a worker reads through the session (nothing else may use it), false after.
    void loadingChanged(bool loading);
    // Refresh dropped the session's whole cache: pointers into it are gone.
    void cacheReset();

protected:
    void updateActions() override;
    QMenu* focusedMenu() override;

private:
    // The nodes that share a menu: a group, its items, their commands.
    struct TFamily {
        TObjectNode group;
        TObjectNode item;
        TObjectDialogKind dialog;
        QMenu* menu;
        QAction* drop;
        QAction* create = nullptr;
        QAction* alter = nullptr;
    };
    // The family of the focused node (the databases' when none is focused).
    const TFamily& focusedFamily() const;
    const TFamily* familyOf(TObjectNode kind) const;
    void runObjectDialog(bool alter);

    // What the expanded nodes need: their databases and tables by name.
    struct TLoadPlan {
        std::vector<std::string> databases;
        std::vector<std::pair<std::string, std::string>> tables;
    };

    void actRefreshExecute() override;
    // Starts a read of what the expanded nodes need, unless the cache holds it all.
    void requestLoad(bool always);
    // `announce`: emit loadingChanged (false when a read follows the one that just ended).
    void startLoad(const TLoadPlan& next, bool announce);
    // On the next turn of the event loop: the pending read, when the session is free by then.
    void resumeLoad();
    // The end of a read; `loaded` is what it read, null when it did not end normally.
    void finishLoad(const TLoadPlan* loaded);
    // The expanded databases and tables.
    TLoadPlan plan() const;
    bool cacheHolds(const TLoadPlan& plan) const;
    // Updates the nodes from the cache lists that are loaded, and from those of `justRead` (the
    // lists a read has just filled: they count as loaded also when the cache does not keep them).
    void fillTree(const TLoadPlan* justRead);
    void fillTable(QTreeWidgetItem* node, TCacheTable& table, const TLoadPlan* justRead);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, TObjectNode kind, const QString& name,
                             const QString& database, const QString& table, int index = -1);
    void addGroups(QTreeWidgetItem* owner);
    // Makes the children of `group` the `names` of `kind`: sorted by caption, or in the given
    // order. Keeps the nodes that stay (and what is open below them).
    void syncChildren(QTreeWidgetItem* group, TObjectNode kind,
                      const std::vector<std::string>& names, bool sorted);
    void setGroupCaption(QTreeWidgetItem* item);
    void showMenu(const QPoint& at);
    void dropFocused();
    void itemExpanded(QTreeWidgetItem* item);

    TCacheConnection& m_session;
    std::vector<TFamily> m_families;
    TObjectDialogRunner m_objectDialogs;
    TJobRunner* m_loader;
    std::unique_ptr<TListenerDeliveryScope> m_delivery;
    // A read asked for while the session was busy or a read ran.
    bool m_loadPending = false;
    // While fillTree runs: nodes it opens ask for no read of their own.
    bool m_filling = false;
};
