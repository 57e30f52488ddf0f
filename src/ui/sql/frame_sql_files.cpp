/*
 * Shows the scripts and subfolders below one root folder as a tree and turns edits, drops and menu
 * commands into operations on disk. The items follow the disk: a command changes the entry first,
 * then RefreshFiles has listFolder compare the items with what is there. The text of edFolder is
 * the root asked for, while the path in m_root is the root last shown; RefreshFiles brings the two
 * together. An in-place edit ends in FinishEdit when it is committed and in editEnded when its
 * editor closes, and m_creating tells editEnded whether a new item was abandoned.
 */
#include "ui/sql/frame_sql_files.h"

#include "core/shell/config.h"
#include "core/shell/script_files.h"
#include "ui/common/errors.h"
#include "ui/common/message_box.h"
#include "ui/common/translate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <unordered_map>

namespace {

const char* const kGroup = "frame_sql_files";
const char* const kFolderSetting = "sql.left_panel.bottom_panel.files.folder";

std::string pathOf(const QTreeWidgetItem* item)
{
    return item->data(0, TFrameSQLFiles::kPathRole).toString().toStdString();
}

bool isFolder(const QTreeWidgetItem* item)
{
    return item->data(0, TFrameSQLFiles::kFolderRole).toBool();
}

// Folders first, then by caption without regard to case.
class TFileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        if (isFolder(this) != isFolder(&other))
            return isFolder(this);
        const int order = text(0).compare(other.text(0), Qt::CaseInsensitive);
        // Captions that differ only in case still get a fixed order: "A" and "a" compare as 0
        // above, then the case-sensitive comparison puts "A" first.
        return order != 0 ? order < 0 : text(0) < other.text(0);
    }
};

// The tree: drops that come from itself move entries on disk instead of items in the model.
class TFilesTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Called from dropEvent with the current item and the item under the pointer. Either may be
    // null, the target for instance when the drop lands on blank space, so the receiver has to
    // check both.
    std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> onMove;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->source() == this)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // Accepts any position over the tree, blank space included, because the base class is not
    // asked. Whether the target makes sense is decided after the drop, in MoveItem.
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->source() != this) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override
    {
        // The press that starts a drag also makes its item current, so with single selection the
        // current item is the dragged one.
        QTreeWidgetItem* dragged = currentItem();
        QTreeWidgetItem* target = itemAt(event->position().toPoint());
        // The model is not changed by the drop: the refresh after the move shows the disk.
        event->setDropAction(Qt::IgnoreAction);
        // Reporting IgnoreAction keeps the view that started the drag from removing the dragged
        // row, which it would do after a completed MoveAction.
        event->accept();
        if (event->source() == this && onMove)
            onMove(dragged, target);
    }
};

// In-place edits go to the frame instead of into the item.
class TFilesDelegate : public QStyledItemDelegate {
public:
    // The tree is passed as parent because setItemDelegate does not take ownership; this way the
    // delegate is deleted with the tree.
    TFilesDelegate(QTreeWidget* tree, std::function<void(QTreeWidgetItem*, const QString&)> commit)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
        , m_commit(std::move(commit))
    {
    }
    // The base version would write the text into the item at once, while FinishEdit sets the
    // caption only after the disk operation has succeeded. On Enter this runs before closeEditor
    // is emitted, an order editEnded relies on.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (QTreeWidgetItem* item = m_tree->itemFromIndex(index); item && line)
            m_commit(item, line->text());
    }

private:
    QTreeWidget* m_tree;
    std::function<void(QTreeWidgetItem*, const QString&)> m_commit;
};

// Passing SP_CustomBase as the icon gives an action without one.
QAction* makeAction(QObject* owner, const char* name, QStyle::StandardPixmap icon)
{
    auto* action = new QAction(owner);
    action->setObjectName(QString::fromLatin1(name));
    if (icon != QStyle::SP_CustomBase)
        action->setIcon(QApplication::style()->standardIcon(icon));
    return action;
}

} // namespace

TFrameSQLFiles::TFrameSQLFiles(QWidget* parent)
    : TFrameBase(parent)
{
    nameFrame("TFrameSQLFiles");

    edFolder = new QLineEdit(this);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    actBrowseFolder = edFolder->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                          QLineEdit::TrailingPosition);
    actBrowseFolder->setObjectName(QStringLiteral("actBrowseFolder"));

    auto* filesTree = new TFilesTree(this);
    tree = filesTree;
    tree->setObjectName(QStringLiteral("tree"));
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks and keys do not open an editor by themselves; edits start from the editItem calls in
    // the rename action and in NewItem.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDropIndicatorShown(true);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setItemDelegate(
        new TFilesDelegate(tree, [this](QTreeWidgetItem* item, const QString& caption) {
            FinishEdit(item, caption);
        }));
    filesTree->onMove = [this](QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
        RunGuarded([&] { MoveItem(dragged, target); });
    };

    // The single top-level item. It is not given ItemIsEditable, and as it has no parent
    // FinishEdit refuses it too. A change of root replaces its path and children, not the item, so
    // m_root stays valid.
    m_root = new TFileItem(tree);
    m_root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    m_root->setData(0, kFolderRole, true);
    m_root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);

    actOpenFile = makeAction(this, "actOpenFile", QStyle::SP_DialogOpenButton);
    actRename = makeAction(this, "actRename", QStyle::SP_CustomBase);
    actRename->setShortcut(QKeySequence(Qt::Key_F2));
    // With the action added to the tree below, F2 works while the tree has the focus and does not
    // fire while the user types in edFolder.
    actRename->setShortcutContext(Qt::WidgetShortcut);
    actRefresh = makeAction(this, "actRefresh", QStyle::SP_BrowserReload);
    actDelete = makeAction(this, "actDelete", QStyle::SP_TrashIcon);
    actNewFile = makeAction(this, "actNewFile", QStyle::SP_FileIcon);
    actNewFolder = makeAction(this, "actNewFolder", QStyle::SP_FileDialogNewFolder);
    tree->addAction(actRename);

    pmFiles = new QMenu(this);
    pmFiles->setObjectName(QStringLiteral("pmFiles"));
    pmFiles->addAction(actOpenFile);
    pmFiles->addSeparator();
    pmFiles->addAction(actNewFolder);
    pmFiles->addAction(actNewFile);
    miEdit = pmFiles->addMenu(QString());
    miEdit->setObjectName(QStringLiteral("miEdit"));
    miEdit->addAction(actRename);
    miEdit->addAction(actDelete);
    pmFiles->addSeparator();
    pmFiles->addAction(actRefresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edFolder);
    layout->addWidget(tree, 1);

    connect(actOpenFile, &QAction::triggered, this,
            [this] { RunGuarded([this] { openFocused(); }); });
    connect(actRename, &QAction::triggered, this, [this] {
        QTreeWidgetItem* item = tree->currentItem();
        if (item && item != m_root)
            tree->editItem(item, 0);
    });
    connect(actRefresh, &QAction::triggered, this,
            [this] { RunGuarded([this] { RefreshFiles(); }); });
    connect(actDelete, &QAction::triggered, this,
            [this] { RunGuarded([this] { deleteFocused(); }); });
    connect(actNewFile, &QAction::triggered, this,
            [this] { RunGuarded([this] { NewItem(false); }); });
    connect(actNewFolder, &QAction::triggered, this,
            [this] { RunGuarded([this] { NewItem(true); }); });
    connect(actBrowseFolder, &QAction::triggered, this,
            [this] { RunGuarded([this] { browseFolder(); }); });
    connect(edFolder, &QLineEdit::returnPressed, this,
            [this] { RunGuarded([this] { folderEntered(); }); });
    // A folder is read each time it is expanded, which also catches up with changes made on disk
    // while it was collapsed. listFolder appends new items at the end, so the sort has to follow
    // it.
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        RunGuarded([&] {
            listFolder(item);
            tree->sortItems(0, Qt::AscendingOrder);
        });
    });
    // Going through the action keeps one rule for opening: trigger() does nothing while
    // updateActions has the action disabled.
    connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item && !isFolder(item))
            actOpenFile->trigger();
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmFiles->exec(tree->viewport()->mapToGlobal(at)); });
    // Has to come after setItemDelegate, because it connects to the delegate that is installed at
    // this moment.
    connect(tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { editEnded(); });

    Translate();
    const QString stored = QString::fromStdString(ReadConfigString(kFolderSetting, ""));
    // Comes last because it lists the root and updates the actions, so the tree, m_root and the
    // actions must exist by now.
    SetRootFolder(stored.isEmpty() ? QDir::currentPath() : stored);
}

TFrameSQLFiles::~TFrameSQLFiles()
{
    // Stores the root last shown, not the text of edFolder, so a path typed there but not yet
    // applied is not saved.
    WriteConfigString(kFolderSetting, RootFolder().toStdString());
}

void TFrameSQLFiles::Translate()
{
    TranslateControls(kGroup,
                      {actOpenFile, actRename, actRefresh, actDelete, actNewFile, actNewFolder});
    miEdit->setTitle(GroupText(kGroup, "miEdit"));
    actBrowseFolder->setToolTip(TextOf("dialog_browse_folders.caption"));
}

QString TFrameSQLFiles::RootFolder() const
{
    return m_root->data(0, kPathRole).toString();
}

// Gives the absolute, cleaned path of an existing folder, or the fallback for an empty text, a
// missing path or a file. One spelling per folder matters because RefreshFiles compares roots as
// text: "/w/sql/" becomes "/w/sql" here and is not taken for another root.
QString TFrameSQLFiles::existingFolder(const QString& folder, const QString& fallback) const
{
    const QFileInfo info(folder);
    if (!folder.isEmpty() && info.isDir())
        return QDir::cleanPath(info.absoluteFilePath());
    return fallback;
}

void TFrameSQLFiles::SetRootFolder(const QString& folder)
{
    edFolder->setText(existingFolder(folder, QDir::currentPath()));
    RefreshFiles();
}

void TFrameSQLFiles::RefreshFiles()
{
    tree->setUpdatesEnabled(false);
    const QString root = edFolder->text();
    if (root != RootFolder()) {
        // Another root: nothing below the old one is kept.
        qDeleteAll(m_root->takeChildren());
        m_creating = nullptr;
    }
    m_root->setData(0, kPathRole, root);
    // The root of a file system has no file name, so "/" is shown as "/", while "/w/sql" is shown
    // as "sql".
    const QString caption = QFileInfo(root).fileName();
    m_root->setText(0, caption.isEmpty() ? root : caption);
    m_root->setExpanded(true);
    // Called directly because setExpanded emits no itemExpanded for an item that is already
    // expanded, which is the usual case on a refresh.
    listFolder(m_root);
    tree->sortItems(0, Qt::AscendingOrder);
    tree->setUpdatesEnabled(true);
    updateActions();
}

// Brings the children of one folder item in line with the disk: matching items are kept with their
// expansion and selection, new entries get items, and items without an entry are deleted. If the
// folder cannot be listed, its children stay as they are. The result is unsorted; callers sort
// afterwards.
void TFrameSQLFiles::listFolder(QTreeWidgetItem* item)
{
    std::vector<TScriptEntry> entries;
    if (!ListScriptFolder(pathOf(item), entries))
        return;
    // Children by path, with "/" added for folders, so "/w/a" as a file and "/w/a/" as a folder
    // are different keys and an entry that changed its kind gets a fresh item. Whatever is matched
    // below is erased, which leaves the items to delete.
    std::unordered_map<std::string, QTreeWidgetItem*> unseen;
    for (int i = 0; i < item->childCount(); ++i)
        unseen.emplace(pathOf(item->child(i)) + (isFolder(item->child(i)) ? "/" : ""),
                       item->child(i));
    for (const TScriptEntry& entry : entries) {
        const auto found = unseen.find(entry.Path + (entry.IsFolder ? "/" : ""));
        QTreeWidgetItem* child = nullptr;
        if (found != unseen.end()) {
            child = found->second;
            unseen.erase(found);
        } else {
            child = new TFileItem(item);
            child->setText(0, QString::fromStdString(entry.Caption));
            child->setData(0, kPathRole, QString::fromStdString(entry.Path));
            child->setData(0, kFolderRole, entry.IsFolder);
            // Without this flag editItem would not open an editor on the item.
            child->setFlags(child->flags() | Qt::ItemIsEditable);
            child->setIcon(0, style()->standardIcon(entry.IsFolder ? QStyle::SP_DirIcon
                                                                   : QStyle::SP_FileIcon));
            // The children are unknown until the folder is expanded, so the expander is shown even
            // while there are none; otherwise the user could not open the folder to have it read.
            if (entry.IsFolder)
                child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        // Collapsed folders are skipped, as expanding them reads them anyway. This keeps a refresh
        // to the part of the tree that is open.
        if (entry.IsFolder && child->isExpanded())
            listFolder(child);
    }
    // If the current item is a doomed child or lies below one, the root becomes current first.
    // That also keeps this pointer valid, since the next round of the loop walks up from it again.
    QTreeWidgetItem* current = tree->currentItem();
    for (const auto& [path, child] : unseen) {
        for (QTreeWidgetItem* up = current; up; up = up->parent())
            if (up == child) {
                tree->setCurrentItem(m_root);
                current = m_root;
                break;
            }
        if (child == m_creating)
            m_creating = nullptr;
        delete child;
    }
}

// Searches depth first through the items that exist. An entry inside a folder that was not
// expanded yet has no item, so the result is null although the file is on disk.
QTreeWidgetItem* TFrameSQLFiles::ItemOfPath(const QString& path) const
{
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) {
        if (item->data(0, kPathRole).toString() == path)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* hit = find(item->child(i)))
                return hit;
        // The cast gives this return the same type as the others, which the deduced return type of
        // the lambda requires.
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    return find(m_root);
}

// Opening and deleting need a path, so both are off for an item still being created; renaming
// needs only an item other than the root.
void TFrameSQLFiles::updateActions()
{
    const QTreeWidgetItem* item = tree->currentItem();
    actOpenFile->setEnabled(item && !isFolder(item) && !pathOf(item).empty());
    actRename->setEnabled(item && item != m_root);
    actDelete->setEnabled(item && item != m_root && !pathOf(item).empty());
}

void TFrameSQLFiles::openFocused()
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (item && !isFolder(item) && !pathOf(item).empty())
        emit openFile(item->data(0, kPathRole).toString());
}

// The current folder receives the new item, or the parent folder when a script is current: with
// "/w/sql/a.sql" current it goes into "/w/sql". Without a current item, or with one still being
// created, the root is used.
QTreeWidgetItem* TFrameSQLFiles::NewItem(bool folder)
{
    QTreeWidgetItem* target = tree->currentItem();
    if (!target || pathOf(target).empty())
        target = m_root;
    else if (!isFolder(target))
        target = target->parent();
    // Must happen before the new item is added, because listing deletes children that match no
    // entry, and an item with an empty path matches none.
    target->setExpanded(true); // lists it
    const std::string name = PickUntitledName(pathOf(target), !folder);

    auto* item = new TFileItem(target);
    item->setText(0, QString::fromStdString(name));
    item->setData(0, kPathRole, QString());
    item->setData(0, kFolderRole, folder);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setIcon(0, style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    m_creating = item;
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
    tree->editItem(item, 0);
    return item;
}

// An empty path on the item means create, a filled one means rename. Clearing m_creating here
// tells the editEnded call that follows the commit that there is nothing to drop. When creation
// fails the path stays empty, so the refresh removes the item; a failed rename leaves the old
// caption and path. The delayed refresh is bound to this frame and is dropped if the frame goes
// first.
bool TFrameSQLFiles::FinishEdit(QTreeWidgetItem* item, const QString& caption)
{
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent)
        return false;
    if (item == m_creating)
        m_creating = nullptr;
    // A caption names one entry of the parent folder, nothing above or beside it.
    const bool usable = !caption.isEmpty() && caption != QLatin1String(".") &&
                        caption != QLatin1String("..") && !caption.contains(QLatin1Char('/')) &&
                        !caption.contains(QChar(0));
    // The caption carries no extension: under "/w" the caption "report" gives "/w/report.sql" for
    // a script and "/w/report" for a folder. A typed "a.sql" therefore becomes "a.sql.sql".
    const bool folder = isFolder(item);
    const std::string target =
        pathOf(parent) + "/" + caption.toStdString() + (folder ? "" : ".sql");
    const std::string current = pathOf(item);
    bool done = false;
    if (!usable)
        done = false;
    else if (!current.empty())
        done = current == target || RenameEntry(current, target);
    else
        done = folder ? CreateFolder(target) : CreateEmptyFile(target);
    // With the new path in place the coming refresh can match the item to its entry and keep it,
    // instead of deleting it and adding another.
    if (done) {
        item->setText(0, caption);
        item->setData(0, kPathRole, QString::fromStdString(target));
    }
    // The view is still inside the edit: the items are rebuilt afterwards.
    QTimer::singleShot(0, this, [this] { RefreshFiles(); });
    return done;
}

void TFrameSQLFiles::editEnded()
{
    // An edit left without committing drops the item that was being created.
    if (m_creating) {
        // FinishEdit has already cleared m_creating after a commit, and a rename does not set it,
        // so getting here means the new item was abandoned, for example with Escape. Its empty
        // path makes the refresh delete it.
        m_creating = nullptr;
        QTimer::singleShot(0, this, [this] { RefreshFiles(); });
    }
}

// The root, an item being created and a drop on itself or on blank space are refused without
// touching the disk. A script as target stands for the folder that holds it.
bool TFrameSQLFiles::MoveItem(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    if (!dragged || !target || dragged == target || dragged == m_root || pathOf(dragged).empty())
        return false;
    QTreeWidgetItem* destination = isFolder(target) ? target : target->parent();
    if (!destination || pathOf(destination).empty())
        return false;
    // The refresh may delete both items, as the moved entry has a new path, so neither pointer may
    // be used after it.
    const bool moved = MoveIntoFolder(pathOf(dragged), pathOf(destination));
    RefreshFiles();
    return moved;
}

void TFrameSQLFiles::deleteFocused()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item || item == m_root || pathOf(item).empty())
        return;
    const bool folder = isFolder(item);
    if (ConfirmYesNo(this, FormatKey(folder ? "messages.delete_folder" : "messages.delete_file",
                                     item->text(0))))
        DeleteEntry(pathOf(item));
    RefreshFiles();
}

void TFrameSQLFiles::browseFolder()
{
    // Cancelling the dialog gives an empty string, which leaves the root as it is.
    const QString chosen = QFileDialog::getExistingDirectory(
        this, TextOf("dialog_browse_folders.caption"), RootFolder(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        SetRootFolder(chosen);
}

// A text that names no folder is replaced by the root already shown, unlike SetRootFolder, which
// falls back to the current folder of the process.
void TFrameSQLFiles::folderEntered()
{
    edFolder->setText(existingFolder(edFolder->text(), RootFolder()));
    RefreshFiles();
}
