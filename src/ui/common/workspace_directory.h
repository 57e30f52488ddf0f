#pragma once

#include <QString>
#include <vector>

// One open workspace as the pages under the main window see it.
struct TWorkspaceInfo {
    int identity = 0; // unique among the workspaces of this run
    QString host;     // as stored in the connection
    int port = 0;
    QString userName;
    QString database;
};

// What the main window tells the pages beneath it (the connection manager and its list of open
// workspaces) about its state. The pages read through this interface and send their commands
// upward as Qt signals, so that they never include the main window. GUI thread only.
class TWorkspaceDirectory {
public:
    virtual ~TWorkspaceDirectory() = default;

    // The open workspaces, in order of opening.
    virtual std::vector<TWorkspaceInfo> WorkspaceList() const = 0;
    // Whether a connect attempt is under way.
    virtual bool IsConnecting() const = 0;
};
