#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TMyQuery;
class TResultEditor;

// A table model over the rows of a dataset that may still be growing. It keeps nothing per row:
// every cell is read from the dataset (or from the held changes) when the view asks for it, so
// showing a million rows costs no more than the rows themselves. Rows become visible through
// RowsAppended; edits go through a TResultEditor that the owner hands out on the first edit.
// GUI thread only.
class TQueryDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Data roles beyond Qt's: whether the cell is NULL (bool), the cell as the server wrote it
    // with the held changes (QByteArray; a null QByteArray for NULL).
    static constexpr int kNullRole = Qt::UserRole + 1;
    static constexpr int kRawRole = Qt::UserRole + 2;

    explicit TQueryDataModel(QObject* parent = nullptr);
    ~TQueryDataModel() override;

    // Shows `dataset` (not owned, nullptr for none) with the rows it holds now. Forgets the editor.
    void SetDataSet(TMyQuery* dataset);
    TMyQuery* DataSet() const { return m_data; }
    // Shows the rows added to the dataset since the last call (inserted as one block).
    void RowsAppended();

    // Asked on the first edit for the editor of the dataset; returns null when the result cannot
    // be edited (the owner says why). The editor is not owned and must live until SetDataSet.
    std::function<TResultEditor*()> EditorSource;
    TResultEditor* Editor() const { return m_editor; }
    // No cell takes edits any more (the owner found the result read-only).
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }

    // Texts of the display: the text of a NULL cell, and the title of the first column (empty
    // for its plain name).
    void SetNullText(const QString& text);
    void SetFirstColumnTitle(const QString& title);

    // The cell with the held changes (nullopt for NULL). `row` and `column` must be in range.
    std::optional<std::string> CellValue(int row, int column) const;
    // Holds `value` for a cell through the editor; false when refused (editRefused tells why)
    // or when the result cannot be edited. Setting the value a cell already has holds nothing.
    bool SetCell(int row, int column, std::optional<std::string> value);
    // Whether a cell takes text edits: a writable column of an editable result that is not a
    // large object, bit, geometry or binary string.
    bool IsCellEditable(int column) const;
    // Whether a cell of the column may take a new value at all (NULL, or one from the BLOB
    // editor): the result is not known to be read-only and the column is not generated.
    bool IsCellWritable(int column) const;
    bool IsLargeObject(int column) const;
    // Held changes were applied or dropped: every shown cell is read again, and the rows follow
    // (new rows that were written join the result's rows, dropped ones go).
    void RefreshValues();

    // New rows are shown behind the result's rows until they are written or dropped.
    // Appends a new row (held; asks for the editor as an edit does) and returns its row, or -1
    // when the result cannot be edited.
    int AppendRow();
    // Deletes a row: a new row is dropped at once; a row of the result is held as deleted (shown
    // struck out) until Apply Updates. False when refused (editRefused tells why).
    bool DeleteRow(int row);
    bool IsNewRow(int row) const;
    bool IsRowDeleted(int row) const;
    // The rows of the result shown (without the new rows).
    int ResultRowCount() const { return m_rows; }
    // Texts of the display of new rows: a cell left to its default, the row header marks of a
    // new and of a deleted row.
    void SetDefaultText(const QString& text);
    void SetRowMarks(const QString& newRow, const QString& deletedRow);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // An edit was refused; `text` says why (from core, in English).
    void editRefused(const QString& text);
    // A value was held.
    void cellsChanged();

private:
    std::optional<std::string_view> cell(int row, int column) const;
    int insertsShown() const { return m_inserts; }
    // Whether the editor exists, asking for it when not; false when the result cannot be edited.
    bool ensureEditor();
    QString displayText(int column, std::optional<std::string_view> value) const;

    TMyQuery* m_data = nullptr;
    TResultEditor* m_editor = nullptr;
    int m_rows = 0;
    int m_inserts = 0; // new rows shown behind the result's rows
    bool m_readOnly = false;
    // Per column, worked out once when the dataset is set.
    std::vector<QString> m_titles;
    std::vector<char> m_rightAligned;
    std::vector<char> m_textEditable;
    QString m_nullText = QStringLiteral("(null)");
    QString m_firstTitle;
    QString m_defaultText = QStringLiteral("(default)");
    QString m_newRowText = QStringLiteral("*");
    QString m_deletedRowText = QStringLiteral("x");
};
