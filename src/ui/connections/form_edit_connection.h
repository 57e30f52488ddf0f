#pragma once

#include "core/connections/connections.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QsciScintilla;

// The profile dialog: creates a profile (`profile` null) or replaces one in the store. Tabs
// Connection (host, port, user, password, database), Options (character set, compression,
// cached updates, TLS), SSH (the jump the server is reached through) and SQL (the start-up
// script). OK saves and closes; a value that cannot be
// saved is shown and the dialog stays open.
class TFormEditConnection : public QDialog {
    Q_OBJECT
public:
    // The character sets of the selector after the default item, in this order.
    static const QStringList kCharsets;

    // `initial`: the values shown. `profile`: the profile to replace (edit mode), or null.
    TFormEditConnection(TConnections& store, TConnection* profile, const TConnectionRec& initial,
                        QWidget* parent = nullptr);

    // The typed values as a profile.
    TConnectionRec Record() const;

    QLineEdit* edAddress;
    // 1 to 65535: no other port can be entered.
    QSpinBox* edPort;
    QLineEdit* edLogin;
    QLineEdit* edPassword;
    QLineEdit* edDatabase;
    QComboBox* cbxCharset;
    QCheckBox* chkCompress;
    QCheckBox* chkCachedUpdates;
    QCheckBox* chkCache;
    // Protection: a production server (colour band, confirmation before changes), read only.
    QCheckBox* chkProduction;
    QCheckBox* chkReadOnly;
    QComboBox* cbxSslMode;
    QLineEdit* edSslCa;
    // The SSH jump: host (or ~/.ssh/config alias; empty for none), port (0: ssh's choice), user,
    // identity file.
    QLineEdit* edSshHost;
    QSpinBox* edSshPort;
    QLineEdit* edSshUser;
    QLineEdit* edSshIdentity;
    QsciScintilla* edScript;
    QTabWidget* pcMain;
    QPushButton* butOK;
    QPushButton* butCancel;

private:
    void load(const TConnectionRec& rec);
    void translate();
    void save();
    void updateSslCa();

    TConnections& m_store;
    TConnection* m_profile;
    bool m_useCache = false; // kept as read; the dialog does not show it

    QWidget* tshConnection;
    QWidget* tshOptions;
    QWidget* tshSsh;
    QWidget* tshSQL;
    QGroupBox* gbLogin;
    QGroupBox* gbDatabase;
    QLabel* labHostName;
    QLabel* labPort;
    QLabel* labUsername;
    QLabel* labPassword;
    QLabel* labDatabasename;
    QLabel* labCharset;
    QLabel* labSslMode;
    QLabel* labSslCa;
    QToolButton* butSslCa;
    QLabel* labSshHost;
    QLabel* labSshPort;
    QLabel* labSshUser;
    QLabel* labSshIdentity;
    QLabel* labSshNote;
    QToolButton* butSshIdentity;
};
