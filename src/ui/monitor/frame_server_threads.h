#pragma once

#include "ui/monitor/frame_server_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QsciScintilla;
class TCacheConnection;
class TJobRunner;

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
// in a read-only SQL editor below the list.
//
// The connect, every read and every kill run on a worker, one at a time: the window stays
// responsive while the server or the network is slow, a line below the list says what runs or
// why it failed, and the commands that need the connection wait for it. GUI thread only.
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

    // Starts reading the thread list into the view (connecting the view's connection first when
    // needed). While a read or a kill runs, the list is read again once it has ended.
    void RefreshPanel() override;
    // Whether a connect, a read or a kill runs now.
    bool IsBusy() const;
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
    struct TRead;
    // Fills the list from a read that ended; a failed connect shows why and stops automatic
    // refreshes.
    void readDone(TRead& read);
    void updateActions();
    // Asks, then sends the kill statement for the focused thread on a worker; shows a failure or
    // refreshes the list shortly after.
    void terminate(bool wholeConnection);
    // Shows what the worker does now, or nothing.
    void setStatus(const QString& text);

    TCacheConnection& m_session;
    std::function<bool()> m_sessionBusy;
    // The view's own connection, once a connect succeeded. Shared with the job that uses it, so a
    // job under way keeps it alive.
    std::shared_ptr<TCacheConnection> m_monitor;
    // Of the last read: the server thread id of m_monitor, and the threads that run a command.
    uint64_t m_viewThread = 0;
    std::set<uint64_t> m_busyThreads;
    bool m_queryKill = true;
    // A refresh asked for while a job ran: read again once it has ended.
    bool m_readAgain = false;
    TJobRunner* m_runner;
    QLabel* labStatus;
    // Server thread id of the session's connection at the last refresh while the session was
    // free (0 unknown).
    uint64_t m_ownThread = 0;
    QMenu* m_popup;
    QComboBox* cbxAutoRefresh;
    QCheckBox* chkHideSleeping;
    QTimer* m_autoRefresh;
    QsciScintilla* edStatement;
};
