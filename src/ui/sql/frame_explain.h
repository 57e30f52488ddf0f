#pragma once

#include "core/cache/explain_run.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TCacheConnection;
class TFrameSQL;
class TJobRunner;
class TListenerDeliveryScope;

// A query plan on screen: the tree of operations with their table, access type, key, estimated
// and actual rows, cost and time; full scans, filesorts and temporary tables in a warning colour
// with a warning icon; below it the raw text (JSON, tree line or row) of the chosen operation, or
// of the whole plan. GUI thread only.
class TFrameExplain : public QWidget {
    Q_OBJECT
public:
    explicit TFrameExplain(QWidget* parent = nullptr);

    // Shows the plan of `outcome`, or its error (and no tree).
    void ShowOutcome(const TExplainOutcome& outcome);
    void Translate();

    // The tree's columns, in order.
    enum Column {
        ColOperation,
        ColTable,
        ColAccess,
        ColKey,
        ColRows,
        ColFiltered,
        ColCost,
        ColActualRows,
        ColLoops,
        ColActualTime,
        ColCount
    };

    QLabel* labStatement;
    QSplitter* rzExplain;
    QTreeWidget* treePlan;
    QPlainTextEdit* memRaw;

private:
    void addNode(const TPlanNode& node, QTreeWidgetItem* parent);
    void showRaw();

    QString m_planText;
};

// The SQL view's Explain and Explain Analyze commands: explain the selection, or the statement at
// the caret, of the active tab on the view's session, off the GUI thread, and show the plan in a
// window of its own. Analyze of a statement that may change data asks first. While a command
// runs, the view counts as running (`setBusy`); while the view runs, the commands are disabled.
class TExplainCommands : public QObject {
    Q_OBJECT
public:
    // Adds the actions to `view` (its toolbar and the editor's menu). `setBusy` marks the view's
    // session as used by a worker (true) and free again (false).
    TExplainCommands(TFrameSQL& view, TCacheConnection& session,
                     std::function<void(bool busy)> setBusy);
    ~TExplainCommands() override;

    void Translate();
    // The statement the commands explain now: the first statement of the selection, else the
    // one at the caret; empty when there is none.
    std::string CurrentStatement() const;
    // The window that shows the last plan (null before the first command).
    QDialog* Dialog() const { return m_dialog; }
    TFrameExplain* Frame() const { return m_frame; }
    bool IsRunning() const;

    QAction* actExplain;
    QAction* actExplainAnalyze;

private:
    void start(bool analyze);
    void finish(const TExplainOutcome& outcome);
    void updateActions();

    TFrameSQL& m_view;
    TCacheConnection& m_session;
    std::function<void(bool)> m_setBusy;
    bool m_viewBusy = false;
    QPointer<QDialog> m_dialog;
    TFrameExplain* m_frame = nullptr;
    // Declared before the runner: the runner (and its worker) ends first.
    std::unique_ptr<TListenerDeliveryScope> m_delivery;
    TJobRunner* m_runner;
};
