#pragma once

#include "ui/common/frame_base.h"

#include <QString>
#include <functional>

class QAction;
class QDialog;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TGrantsDatabase;
class TGrantsDatabaseList;
class TGrantsRoutine;
class TGrantsRoutineList;
class TGrantsTable;
class TGrantsTableList;
class TGrantsUser;

// The grant panels under the account list: the focused account's grants of one level, one row
// per grant with "+" in the columns of the privileges it holds (only the level's available
// privileges have columns), and Add, Edit and Drop through the level's grant dialog. After a
// change the panel asks its owner to reload (Refresh). GUI thread only.
class TFrameGrantsPanel : public TFrameBase {
    Q_OBJECT
public:
    // Shows the grants of `account` (null: nothing, and Add is unavailable).
    void ShowGrants(TGrantsUser* account);
    TGrantsUser* Account() const { return m_account; }
    // Sets the texts in the current language.
    void Translate();

    QToolBar* tbMain;
    QTreeWidget* treeMain;
    QAction* actCreate;
    QAction* actEdit;
    QAction* actDrop;

    // Runs a dialog modally; tests replace it to answer the dialog.
    std::function<int(QDialog& dialog)> RunDialog;
    // Reloads the accounts; set by the accounts browser.
    std::function<void()> Refresh;

protected:
    // `group`: the translation section; `headers`: the default captions of the privilege
    // columns, in table order.
    TFrameGrantsPanel(const char* group, const char* className, QStringList headers,
                      QWidget* parent);
    // The level's rows of `account`: fills treeMain (column 0 the object, columns 1.. the
    // privileges) and shows the available privilege columns.
    virtual void fill(TGrantsUser& account) = 0;
    // Runs the level's dialog (grant null: create); true when it ran its statement.
    virtual bool runDialog(bool create) = 0;
    // The confirmation text and drop script of the focused grant; empty script when none.
    virtual QString dropQuestion() const = 0;
    virtual std::string dropSQL() const = 0;
    // Adds a row: `caption` and "+" where `bits` holds a privilege; `available` hides columns.
    QTreeWidgetItem* addRow(const QString& caption, uint32_t bits, int index);
    void showColumns(uint32_t available);
    // The position in the level's list of the focused row, or -1.
    int focusedIndex() const;

    const char* m_group;
    TGrantsUser* m_account = nullptr;

private:
    void updateActions();
    void create();
    void edit();
    void drop();

    QStringList m_headers;
};

class TFrameGrantsDatabases : public TFrameGrantsPanel {
    Q_OBJECT
public:
    explicit TFrameGrantsDatabases(QWidget* parent);
    TGrantsDatabase* FocusedGrant() const;

protected:
    void fill(TGrantsUser& account) override;
    bool runDialog(bool create) override;
    QString dropQuestion() const override;
    std::string dropSQL() const override;
};

class TFrameGrantsTables : public TFrameGrantsPanel {
    Q_OBJECT
public:
    explicit TFrameGrantsTables(QWidget* parent);
    TGrantsTable* FocusedGrant() const;

protected:
    void fill(TGrantsUser& account) override;
    bool runDialog(bool create) override;
    QString dropQuestion() const override;
    std::string dropSQL() const override;
};

class TFrameGrantsRoutines : public TFrameGrantsPanel {
    Q_OBJECT
public:
    explicit TFrameGrantsRoutines(QWidget* parent);
    TGrantsRoutine* FocusedGrant() const;

protected:
    void fill(TGrantsUser& account) override;
    bool runDialog(bool create) override;
    QString dropQuestion() const override;
    std::string dropSQL() const override;
};
