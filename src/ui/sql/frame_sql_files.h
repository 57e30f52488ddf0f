#pragma once

#include "ui/common/frame_base.h"

#include <QString>

class QAction;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The "Files" panel of the SQL view: the subfolders and ".sql" scripts under one root folder as a
// tree that is read folder by folder as it is expanded, with commands to open, create, rename,
// move (drag and drop) and delete them on disk. The root folder is kept in the setting
// "sql.left_panel.bottom_panel.files.folder". GUI thread only.
class TFrameSQLFiles : public TFrameBase {
    Q_OBJECT
public:
    // Item data: the full path (empty while an item is being created) and whether it is a folder.
    static constexpr int kPathRole = Qt::UserRole + 1;
    static constexpr int kFolderRole = Qt::UserRole + 2;

    // Reads the root folder from the setting (a missing folder gives the current folder) and
    // lists it.
    explicit TFrameSQLFiles(QWidget* parent);
    // Writes the root folder back to the setting.
    ~TFrameSQLFiles() override;

    // Re-reads the root and every expanded folder from the disk, keeping what is still there.
    void RefreshFiles();
    // Makes `folder` the root (the current folder when it does not exist) and refreshes.
    void SetRootFolder(const QString& folder);
    QString RootFolder() const;

    // The item whose path is `path`, or null.
    QTreeWidgetItem* ItemOfPath(const QString& path) const;
    // New File / New Folder: adds an item named "untitled", "untitled1", ... in the target folder
    // and starts its in-place edit; the file or folder is made when the edit ends. Returns the
    // item.
    QTreeWidgetItem* NewItem(bool folder);
    // The end of an in-place edit of `item` with `caption`: renames the entry, or creates it for an
    // item being created ("caption.sql" for a script). Returns whether that succeeded; the tree is
    // refreshed from the disk on the next turn of the event loop.
    bool FinishEdit(QTreeWidgetItem* item, const QString& caption);
    // Moves the entry of `dragged` into the folder of `target` (the target itself, or the folder
    // holding it) and refreshes. False when nothing was moved.
    bool MoveItem(QTreeWidgetItem* dragged, QTreeWidgetItem* target);

    void Translate();

    QLineEdit* edFolder;
    QAction* actBrowseFolder;
    QTreeWidget* tree;
    QAction* actOpenFile;
    QAction* actRename;
    QAction* actRefresh;
    QAction* actDelete;
    QAction* actNewFile;
    QAction* actNewFolder;
    QMenu* pmFiles;
    QMenu* miEdit;

signals:
    // The user asked to open the script at `path`.
    void openFile(const QString& path);

private:
    void listFolder(QTreeWidgetItem* item);
    void updateActions();
    void openFocused();
    void deleteFocused();
    void editEnded();
    void browseFolder();
    void folderEntered();
    QString existingFolder(const QString& folder, const QString& fallback) const;

    QTreeWidgetItem* m_root;
    // The item being created while its in-place edit runs; null otherwise.
    QTreeWidgetItem* m_creating = nullptr;
};
