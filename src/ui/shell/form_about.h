#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: version "2.4.0", the maker, its web site and e-mail address, and a link that
// opens the update check. Modal.
class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    static constexpr const char* kVersion = "2.4.0";

private:
    QLabel* labVersion;
    QLabel* labVersionValue;
    QLabel* labCheckForUpdates;
    QLabel* labMaker;
    QLabel* labWebSite;
    QLabel* labEmail;
    QPushButton* butClose;
};
