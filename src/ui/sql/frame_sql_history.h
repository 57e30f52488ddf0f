#pragma once

#include "ui/common/frame_base.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QTimer;
class TQueryHistory;
struct TConnectParams;
struct TRunStatement;

// The entries of one query history, latest first, read from the store page by page as the view
// scrolls (canFetchMore / fetchMore): it holds what was shown, never the whole history. A short
// filter that no index serves is looked for slice by slice, one slice per turn of the event loop,
// until a page is full or the history ends, so the window never waits for a whole pass.
// GUI thread only.
class TQueryHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colTime, colStatement, colElapsed, colRows, colDatabase, colOutcome, colCount };
    static constexpr size_t kPageRows = 200;
    // The first characters of a statement that a row keeps for display.
    static constexpr int kPreviewChars = 400;

    // Owns `history` (may be off).
    TQueryHistoryModel(std::unique_ptr<TQueryHistory> history, QObject* parent);
    ~TQueryHistoryModel() override;

    TQueryHistory& History() { return *m_history; }
    // Lists the entries holding `filter` (any case; empty: all), from the latest.
    void SetFilter(const QString& filter);
    QString Filter() const { return m_filter; }
    // Lists again from the latest (after a write).
    void Reload();
    // Whether the search of a short filter is still going on.
    bool IsSearching() const;
    // The whole statement of `row` (read from the store), or an empty text.
    QString Statement(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct TRow {
        int64_t id = 0;
        QDateTime time;
        double elapsed = 0;
        int64_t rows = -1;
        QString database;
        QString preview;
        int errorNumber = 0;
        QString errorMessage;
    };
    // Reads the next page, or the next slice of a short filter's search.
    void fetchPage();

    std::unique_ptr<TQueryHistory> m_history;
    std::vector<TRow> m_rows;
    QString m_filter;
    int64_t m_next = 0;
    bool m_atEnd = false;
    // Rows found since the view last asked for a page.
    size_t m_foundThisPage = 0;
    // Goes on with a short filter's search on the next turn of the event loop.
    QTimer* m_more;
};

// The "History" panel of the SQL view: the statements run from the SQL editor on this connection
// profile, kept across program runs in the program home's query history, latest first, with
// their time, duration, rows, database and outcome. The filter box narrows the list as the user
// types; a double click (or Enter, or the Paste command) pastes the statement into the editor.
// The longest kept are "sql.history.max_entries" of "client.xml". When the history cannot be
// used, the panel says why and the SQL view runs on. GUI thread only.
class TFrameSQLHistory : public TFrameBase {
    Q_OBJECT
public:
    static constexpr int kFilterDelayMs = 150;

    // The history of the profile that `params` connect with, in QueryHistoryFile().
    TFrameSQLHistory(const TConnectParams& params, QWidget* parent);
    ~TFrameSQLHistory() override;

    // Keeps one statement that the editor ran (stored off the GUI thread).
    void Record(const TRunStatement& statement);
    TQueryHistoryModel* Model() const { return m_model; }
    void Translate();
    void FocusMain() override;

    QLineEdit* edFilter;
    QTableView* lvHistory;
    QLabel* labStatus;
    QAction* actPaste;
    QAction* actRefresh;
    QMenu* pmHistory;

signals:
    // The user asked to put `text` into the editor.
    void pasteText(const QString& text);

private:
    void pasteCurrent();
    void showStatus();

    TQueryHistoryModel* m_model;
    QTimer* m_filterTimer;
};
