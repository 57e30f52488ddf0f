#pragma once

#include <QDialog>

class QFrame;
class QPushButton;
class QWidget;

// The base of every dialog that creates or changes a server object: OK and Cancel under a client
// area (panMain) that the derived dialog fills. GUI thread only.
class TFormDialog : public QDialog {
    Q_OBJECT
public:
    enum class TMode { Create = 0, Alter = 1 };

    TFormDialog(TMode mode, QWidget* parent = nullptr);

    TMode Mode() const { return m_mode; }

    // Enables and disables the controls for the current entries; derived dialogs call it from the
    // change events of their fields.
    virtual void UpdateControls() {}
    // UpdateControls, then runs the dialog modally; returns QDialog::Accepted or Rejected.
    int ShowDialog();

    QFrame* panBottom;
    QFrame* panRight;
    QPushButton* butOk;
    QPushButton* butCancel;
    QWidget* panMain;

private:
    // constant after construction
    TMode m_mode;
};
