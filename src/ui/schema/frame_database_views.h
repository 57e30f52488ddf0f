#pragma once

#include "ui/schema/frame_database_list.h"

#include <QString>
#include <functional>

class QDialog;
class QLabel;
class TCacheTable;
class TFrameTable;

// The Views tab of a database: its views by name, with check option, updatability, security and
// definer of the focused one in the status bar; Create and Alter (the view dialog; also a double
// click), Drop, Structure and Refresh. GUI thread only.
class TFrameDatabaseViews : public TFrameDatabaseList {
    Q_OBJECT
public:
    enum Column { kColName, kColCheck, kColUpdatable, kColSecurity, kColDefiner, kColumns };

    explicit TFrameDatabaseViews(TCacheConnection& session, QWidget* parent = nullptr);

    void FillList(const QString& select = {}) override;
    void Translate() override;

    // The focused view, or null.
    TCacheTable* FocusedView() const;

    QAction* actCreate;
    QAction* actAlter;
    QAction* actStruct;
    // The browser of the focused row, in panDetail.
    TFrameTable* frameTable;
    QLabel* panStatusCheck;
    QLabel* panStatusUpdatable;
    QLabel* panStatusSecurity;
    QLabel* panStatusDefiner;

    // Runs a view dialog modally; tests replace it to answer the dialog.
    std::function<int(QDialog& dialog)> RunDialog;

signals:
    void tableFocused(TCacheTable* view);

protected:
    void focusChanged() override;
    void actDropExecute() override;
    void actRefreshExecute() override;

private:
    // Runs the view dialog; on OK refreshes and focuses the view it names.
    void runViewDialog(bool alter);

    // The row the next FillList without a name focuses (the view a dialog created).
    QString m_selectAfterLoad;
};
