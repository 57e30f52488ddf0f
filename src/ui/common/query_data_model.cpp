/*
 * Presents a dataset to Qt views as the result's rows followed by the held new rows; m_rows and
 * m_inserts are the two counts the views have been told about. Reads go from data through cell to
 * the editor once there is one, otherwise straight to the dataset. Edits arrive through setData or
 * direct calls, fetch the editor when first needed, and are signalled after it has taken them.
 * Both counts change only inside a reset, insert or remove bracket, and SetDataSet must come first
 * because it fills the per-column tables.
 */
#include "ui/common/query_data_model.h"

#include "core/cache/result_editing.h"
#include "core/db/my_query.h"
#include "core/sql/value_format.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

// Bit counts as a number here because bitText shows it as a decimal.
bool isRightAligned(TFieldKind kind)
{
    return kind == TFieldKind::Integer || kind == TFieldKind::Float ||
           kind == TFieldKind::Decimal || kind == TFieldKind::Bit;
}

// Kinds whose server text can be typed into a line: large objects go through the BLOB editor,
// and bytes that are no text (bit, geometry, binary strings) would not survive the round trip.
bool isTextEditable(const TFieldInfo& field)
{
    switch (field.kind) {
    case TFieldKind::Blob:
    case TFieldKind::Text:
    case TFieldKind::Binary:
    case TFieldKind::Bit:
    case TFieldKind::Geometry:
        return false;
    default:
        // Of the remaining kinds only a String can be refused, and only when it is binary; a
        // number or date passes even if its field is flagged binary.
        return !field.isBinary() || field.kind != TFieldKind::String;
    }
}

// A bit value arrives as its bytes, most significant first.
QString bitText(std::string_view bytes)
{
    quint64 number = 0;
    // Each step shifts the earlier bytes up by eight bits: the bytes 0x01 0x02 give 1, then 1 *
    // 256 + 2 = 258. The cast to unsigned char matters where char is signed, since a byte such as
    // 0x80 would otherwise extend its sign over the higher bits.
    for (const char byte : bytes)
        number = (number << 8) | static_cast<unsigned char>(byte);
    return QString::number(number);
}

} // namespace

TQueryDataModel::TQueryDataModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

TQueryDataModel::~TQueryDataModel() = default;

void TQueryDataModel::SetDataSet(TMyQuery* dataset)
{
    beginResetModel();
    m_data = dataset;
    // The editor belongs to the previous dataset, so it is dropped here and EditorSource is asked
    // again on the next edit. The new rows it held leave the display with it, which is why
    // m_inserts returns to 0 below.
    m_editor = nullptr;
    m_readOnly = false;
    m_firstTitle.clear();
    m_titles.clear();
    m_rightAligned.clear();
    m_textEditable.clear();
    if (m_data) {
        for (const TFieldInfo& field : m_data->fields()) {
            m_titles.push_back(QString::fromStdString(field.name));
            m_rightAligned.push_back(isRightAligned(field.kind));
            m_textEditable.push_back(isTextEditable(field));
        }
    }
    // Only the rows present now are shown; later ones stay hidden until RowsAppended raises this
    // count.
    m_rows = m_data ? static_cast<int>(m_data->recordCount()) : 0;
    m_inserts = 0;
    endResetModel();
}

void TQueryDataModel::RowsAppended()
{
    if (!m_data)
        return;
    const int count = static_cast<int>(m_data->recordCount());
    // Nothing to add, or the dataset currently holds fewer rows than are shown; this function
    // never shrinks the model, RefreshValues does.
    if (count <= m_rows)
        return;
    // The block goes in front of the held new rows. With 100 rows shown and 250 in the dataset it
    // covers rows 100 to 249, and a new row that was at 100 moves to 250. m_rows may change only
    // between the begin and end calls, or views would see a row count that does not match the
    // announcement.
    beginInsertRows(QModelIndex(), m_rows, count - 1);
    m_rows = count;
    endInsertRows();
}

void TQueryDataModel::SetReadOnly(bool readOnly)
{
    // No signal is sent: flags and the edit functions read this value the next time they are
    // called.
    m_readOnly = readOnly;
}

void TQueryDataModel::SetNullText(const QString& text)
{
    if (text == m_nullText)
        return;
    m_nullText = text;
    if (m_rows > 0 && !m_titles.empty())
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1), {Qt::DisplayRole});
}

void TQueryDataModel::SetDefaultText(const QString& text)
{
    m_defaultText = text;
}

void TQueryDataModel::SetRowMarks(const QString& newRow, const QString& deletedRow)
{
    m_newRowText = newRow;
    m_deletedRowText = deletedRow;
}

void TQueryDataModel::SetFirstColumnTitle(const QString& title)
{
    if (title == m_firstTitle)
        return;
    m_firstTitle = title;
    if (!m_titles.empty())
        emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// Returns a view into storage owned by the editor or the dataset, so use or copy it before either
// changes. Rows from m_rows on are new rows and are addressed in the editor by their offset: with
// m_rows 100, row 102 is insert 2. The caller checks the range and that a dataset is set.
std::optional<std::string_view> TQueryDataModel::cell(int row, int column) const
{
    const auto r = static_cast<size_t>(row);
    const auto c = static_cast<size_t>(column);
    if (row >= m_rows)
        return m_editor ? m_editor->InsertValue(static_cast<size_t>(row - m_rows), c)
                        : std::nullopt;
    if (m_editor)
        return m_editor->Value(r, c);
    if (m_data->rows().isNull(r, c))
        return std::nullopt;
    return m_data->rows().cell(r, c);
}

std::optional<std::string> TQueryDataModel::CellValue(int row, int column) const
{
    const auto value = cell(row, column);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

bool TQueryDataModel::IsCellEditable(int column) const
{
    return IsCellWritable(column) && m_textEditable[static_cast<size_t>(column)];
}

bool TQueryDataModel::IsCellWritable(int column) const
{
    if (m_readOnly || column < 0 || column >= columnCount())
        return false;
    // Until an editor exists the column counts as writable, so that a first edit can begin and
    // cause the editor to be requested.
    return !m_editor || m_editor->IsWritable(static_cast<size_t>(column));
}

bool TQueryDataModel::IsLargeObject(int column) const
{
    return m_data && column >= 0 && static_cast<size_t>(column) < m_data->fieldCount() &&
           m_data->fields()[static_cast<size_t>(column)].isLargeObject();
}

QString TQueryDataModel::displayText(int column, std::optional<std::string_view> value) const
{
    const TFieldInfo& field = m_data->fields()[static_cast<size_t>(column)];
    // Comes before the NULL test, so a NULL large object or geometry is also described by
    // BlobSummary, which then gets no size, and not by m_nullText.
    if (field.isLargeObject() || field.kind == TFieldKind::Geometry) {
        const std::optional<uint64_t> size =
            value ? std::optional<uint64_t>(value->size()) : std::nullopt;
        return QString::fromStdString(BlobSummary(field, size));
    }
    if (!value)
        return m_nullText;
    if (field.kind == TFieldKind::Bit)
        return bitText(*value);
    // One line per cell: line breaks would make rows of different heights.
    QString text = QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()));
    // Characters are replaced one for one, so a CR LF pair becomes two signs. Only the displayed
    // text is altered; the edit and raw roles keep the breaks.
    for (QChar& ch : text) {
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r'))
            ch = QChar(0x21B5);
    }
    return text;
}

int TQueryDataModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent must report 0.
    return parent.isValid() ? 0 : m_rows + m_inserts;
}

int TQueryDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant TQueryDataModel::data(const QModelIndex& index, int role) const
{
    if (!m_data || !index.isValid() || index.row() >= rowCount())
        return {};
    // The rows may be lent to the editor while it writes (and events are processed).
    if (index.row() < m_rows && static_cast<size_t>(index.row()) >= m_data->recordCount())
        return {};
    const int column = index.column();
    // A new row's cell without a value of its own is shown as the default, which differs from one
    // explicitly set to NULL. IsNewRow is true only when an editor exists, so it has to be tested
    // before m_editor is used.
    const bool isDefault = IsNewRow(index.row()) &&
                           !m_editor->HasInsertValue(static_cast<size_t>(index.row() - m_rows),
                                                     static_cast<size_t>(column));
    switch (role) {
    case Qt::DisplayRole:
        if (isDefault)
            return m_defaultText;
        return displayText(column, cell(index.row(), column));
    case Qt::FontRole:
        if (IsRowDeleted(index.row())) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    // Reads the cell itself, not displayText, so a text editor starts with the real value and not
    // with the NULL text or the line break signs.
    case Qt::EditRole: {
        const auto value = cell(index.row(), column);
        return value ? QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()))
                     : QString();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (m_rightAligned[static_cast<size_t>(column)] ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter));
    case Qt::ForegroundRole:
        if (isDefault || IsRowDeleted(index.row()) || !cell(index.row(), column))
            return QBrush(QColor(Qt::gray));
        return {};
    case kNullRole:
        return !cell(index.row(), column).has_value();
    case kRawRole: {
        const auto value = cell(index.row(), column);
        // Copies the bytes without decoding them, so binary data arrives unchanged and the result
        // does not depend on the view's lifetime.
        return value ? QByteArray(value->data(), static_cast<qsizetype>(value->size()))
                     : QByteArray();
    }
    default:
        return {};
    }
}

QVariant TQueryDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical) {
        if (IsNewRow(section))
            return m_newRowText;
        if (IsRowDeleted(section))
            return m_deletedRowText;
        // Rows count from 0 and the header from 1, so row 0 is titled 1.
        return section + 1;
    }
    if (section < 0 || static_cast<size_t>(section) >= m_titles.size())
        return {};
    if (section == 0 && !m_firstTitle.isEmpty())
        return m_firstTitle;
    return m_titles[static_cast<size_t>(section)];
}

Qt::ItemFlags TQueryDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (IsCellEditable(index.column()) && !IsRowDeleted(index.row()))
        result |= Qt::ItemIsEditable;
    return result;
}

bool TQueryDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !IsCellEditable(index.column()))
        return false;
    // A null QVariant stays nullopt and sets the cell to NULL, while an empty string is a value of
    // its own. Other values are stored as UTF-8, the encoding the display reads.
    std::optional<std::string> text;
    if (!value.isNull())
        text = value.toString().toUtf8().toStdString();
    return SetCell(index.row(), index.column(), std::move(text));
}

bool TQueryDataModel::ensureEditor()
{
    // A null answer is not remembered, so the next edit asks again unless the owner has called
    // SetReadOnly. An editor once received is kept until SetDataSet.
    if (!m_editor)
        m_editor = EditorSource ? EditorSource() : nullptr;
    return m_editor != nullptr;
}

bool TQueryDataModel::SetCell(int row, int column, std::optional<std::string> value)
{
    if (!m_data || m_readOnly || row < 0 || row >= rowCount() || column < 0 ||
        column >= columnCount())
        return false;
    if (!ensureEditor())
        return false;
    // A value for a new row is passed on without comparing it with the present one, because
    // setting a value there also ends the cell's default state.
    if (IsNewRow(row)) {
        const TRowWriteResult held = m_editor->SetInsertValue(
            static_cast<size_t>(row - m_rows), static_cast<size_t>(column), std::move(value));
        if (!held.ok()) {
            emit editRefused(QString::fromStdString(held.Failure));
            return false;
        }
        emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        emit cellsChanged();
        return true;
    }
    const auto current = m_editor->Value(static_cast<size_t>(row), static_cast<size_t>(column));
    // Equal means both NULL, or both present with the same bytes. NULL against an empty string
    // differs in has_value and is held as a change. An equal value succeeds without reaching the
    // editor or sending a signal.
    if (current.has_value() == value.has_value() && (!current || *current == *value))
        return true;
    const TRowWriteResult held =
        m_editor->SetValue(static_cast<size_t>(row), static_cast<size_t>(column), std::move(value));
    if (!held.ok()) {
        emit editRefused(QString::fromStdString(held.Failure));
        return false;
    }
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    emit cellsChanged();
    return true;
}

void TQueryDataModel::RefreshValues()
{
    const int inserts = m_editor ? static_cast<int>(m_editor->InsertCount()) : 0;
    const int rows = m_data ? static_cast<int>(m_data->recordCount()) : 0;
    // Both counts are compared, not their sum: when 100 rows and 2 new ones become 102 written
    // rows, the total is the same but the last two have changed from new rows to result rows.
    // Which rows came or went is unknown here, so the model is reset, and views drop their
    // selection and current cell.
    if (inserts != m_inserts || rows != m_rows) {
        beginResetModel();
        m_inserts = inserts;
        m_rows = rows;
        endResetModel();
        return;
    }
    if (rowCount() > 0 && !m_titles.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        // The vertical header is refreshed too, because its deleted marks depend on the held
        // changes.
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    }
}

bool TQueryDataModel::IsNewRow(int row) const
{
    return m_editor && row >= m_rows && row < m_rows + m_inserts;
}

bool TQueryDataModel::IsRowDeleted(int row) const
{
    // The upper bound keeps new rows out, as their numbers are no valid index for IsDeleted.
    return m_editor && row >= 0 && row < m_rows && m_editor->IsDeleted(static_cast<size_t>(row));
}

int TQueryDataModel::AppendRow()
{
    if (!m_data || m_readOnly || m_titles.empty() || !ensureEditor())
        return -1;
    // The new row takes the position after the last one shown: with 100 result rows and 2 new rows
    // it is row 102, which cell maps to insert 2. This mapping requires m_inserts to grow in step
    // with the editor's own list.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_editor->AppendRow();
    ++m_inserts;
    endInsertRows();
    emit cellsChanged();
    return row;
}

bool TQueryDataModel::DeleteRow(int row)
{
    if (!m_data || m_readOnly || row < 0 || row >= rowCount() || !ensureEditor())
        return false;
    // A new row really leaves the model, and the new rows after it move up by one. A result row
    // keeps its place and only changes its look, so it is announced as changed data and a changed
    // header.
    if (IsNewRow(row)) {
        beginRemoveRows(QModelIndex(), row, row);
        m_editor->DeleteInsert(static_cast<size_t>(row - m_rows));
        --m_inserts;
        endRemoveRows();
        emit cellsChanged();
        return true;
    }
    const TRowWriteResult held = m_editor->DeleteRow(static_cast<size_t>(row));
    if (!held.ok()) {
        emit editRefused(QString::fromStdString(held.Failure));
        return false;
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
    emit cellsChanged();
    return true;
}
