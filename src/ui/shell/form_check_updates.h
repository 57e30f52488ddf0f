#pragma once

#include "core/shell/check_updates.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TJobRunner;

// The update check window "Update Tessaly": asks the update server for the description of the
// latest release and shows either the newer release (title, size, comment, a Download button) or
// that there is none. Download saves the release into a file the user chooses, with progress;
// the file is kept only when its checksum matches. Fetch and download run off the GUI thread;
// Cancel aborts a running one and closes the window. Nothing downloaded is run.
class TFormCheckUpdates : public QDialog {
    Q_OBJECT
public:
    explicit TFormCheckUpdates(TUpdateSettings settings, QWidget* parent = nullptr);
    ~TFormCheckUpdates() override;

    // Opens the window modally on `parent` with the settings of client.xml and starts the check.
    static void Run(QWidget* parent);

    // Starts fetching the description; its result replaces the status page.
    void Start();
    // Shows what a description said (the pages, captions and the Download button's state).
    void ShowResult(const TUpdateInfo& info);
    // Downloads the release shown into `path` (what the save dialog of Download does after the
    // user confirmed).
    void StartDownload(const QString& path);
    // A fetch or a download is running.
    bool IsBusy() const;

signals:
    // The description was fetched and shown, or the fetch failed (status page).
    void checkFinished();
    // A download ended, whatever the outcome.
    void downloadFinished();

private:
    void download();
    void cancelOrClose();
    void showStatus(const QString& text);
    void showProgress(double percent);

    // constant after construction
    TUpdateSettings m_settings;
    QStackedWidget* nbPages;
    QWidget* pageStatus;
    QWidget* pageInfo;
    QWidget* pageDownload;
    QLabel* labStatus;
    QLabel* labNewVersion;
    QLabel* labMessage;
    QLabel* panComment;
    QLabel* labDownload;
    QProgressBar* pbDownload;
    QPushButton* butDownload;
    QPushButton* butCancel;
    TJobRunner* m_runner;

    // GUI thread only
    TUpdateInfo m_info;
};
