#pragma once

#include "ui/monitor/frame_server_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QMenu;
class QTimer;
class QsciScintilla;
class TCacheConnection;

// The Threads view: the server's threads (id, user, host, database, command, time, state,
// statement), and commands that end a thread's connection or its running statement.
//
// The view reads the list and sends its kill statements over a connection of its own, opened on
// first use with the parameters of the workspace's session, so that it works while the session
// runs a statement (and can stop it). Each showing reads the list anew. The session's own thread
// is marked in the list, and ending it is asked for in words that say so; the view's own
// connection is marked too and cannot be ended from here. The list can refresh
// itself every few seconds while it is on screen, hide sleeping threads and be filtered by user,
// host, database, command, state and statement. The full statement of the focused thread shows
// in a read-only SQL editor below the list. GUI thread only.
class TFrameServerThreads : public TFrameServerList {
    Q_OBJECT
public:
    enum Column {
        kColID,
        kColUser,
        kColHost,
        kColDatabase,
        kColCommand,
        kColTime,
        kColState,
        kColInfo,
        kColumns
    };

    // `session` outlives the view. `sessionBusy` (may be empty) tells whether another view holds
    // the session now: the view then leaves it alone and keeps the thread id it read last.
    explicit TFrameServerThreads(TCacheConnection& session, std::function<bool()> sessionBusy = {},
                                 QWidget* parent = nullptr);
    ~TFrameServerThreads() override;

    // Reads the thread list into the view (connecting the view's connection when needed).
    void RefreshPanel() override;
    void Translate() override;

    // The thread id of the focused row, if a row is focused.
    std::optional<uint64_t> FocusedThread() const;

    // Seconds between automatic refreshes while the view is on screen; 0 for none.
    static constexpr int kAutoRefreshSeconds[] = {0, 1, 2, 5, 10};

    QAction* actTerminateConnection;
    QAction* actTerminateQuery;

protected:
    void resetList() override;
    // Hides threads whose command is Sleep while chkHideSleeping is checked.
    bool keepRow(const QTreeWidgetItem& row) const override;

private:
    // The view's own connection, connected. When it cannot connect: shows why, stops automatic
    // refreshes and returns null (the list is then empty).
    TCacheConnection* monitorSession();
    void updateActions();
    // Asks, sends the kill statement for the focused thread, shows a failure or refreshes the
    // list shortly after.
    void terminate(bool wholeConnection);

    TCacheConnection& m_session;
    std::function<bool()> m_sessionBusy;
    std::unique_ptr<TCacheConnection> m_monitor;
    // Server thread id of the session's connection at the last refresh while the session was
    // free (0 unknown).
    uint64_t m_ownThread = 0;
    QMenu* m_popup;
    QComboBox* cbxAutoRefresh;
    QCheckBox* chkHideSleeping;
    QTimer* m_autoRefresh;
    QsciScintilla* edStatement;
};
