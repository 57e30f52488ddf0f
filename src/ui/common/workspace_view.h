#pragma once

#include "ui/common/frame_base.h"

#include <functional>
#include <string>

class TCacheConnection;
class TConnections;
class TSessionFile;

// What a view of a workspace gets when the workspace creates it.
struct TViewContext {
    // The workspace's session and session file; both outlive the view.
    TCacheConnection& session;
    TSessionFile& sessionFile;
    // The view calls this with true while it uses the session on a thread of its own, and with
    // false when it has given the session back. Meanwhile the workspace disables the commands of
    // the other views and everything else that would use the session.
    std::function<void(bool busy)> setSessionBusy;
    // Whether a view holds the session now. A view on a connection of its own may run meanwhile
    // and must then leave the session alone.
    std::function<bool()> isSessionBusy;
    // The program's home (its "backups" folder holds the backups) and the saved connection
    // profiles (null in a workspace without a main window).
    std::string home{};
    const TConnections* profiles = nullptr;
};

// The base of a workspace's views (the pages behind the View menu): a frame that fills its page.
// GUI thread only.
class TWorkspaceView : public TFrameBase {
    Q_OBJECT
public:
    explicit TWorkspaceView(QWidget* parent)
        : TFrameBase(parent)
    {
    }

    // Runs each time the view's command runs: when the view comes on screen, on Refresh, when
    // its workspace comes back on screen and after a language switch.
    virtual void RefreshView() {}
    // Sets the view's texts in the current language.
    virtual void Translate() {}
    // The name of the file the view works on now (the main window's title shows it while the
    // view is on screen); empty when none. Emit documentChanged when it changes.
    virtual QString DocumentName() const { return {}; }
    // Asked before the workspace closes: false keeps it open (the user chose to stay, for
    // example to keep changes not yet written).
    virtual bool CanClose() { return true; }
    // Asked before the workspace resets the session's schema cache (Refresh, a character-set
    // switch): false keeps the cache as it is (the user chose to stay, for example on changes not
    // yet written).
    virtual bool MayResetCache() { return true; }
    // Runs right before the session's schema cache is reset: the view lets go of every object of
    // the cache it holds, and finds them anew on its next RefreshView.
    virtual void ReleaseCache() {}

signals:
    void documentChanged();
};
