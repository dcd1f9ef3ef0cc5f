/*
 * Keeps the check table's rows for the view and answers its questions about text, font, colour and
 * grouping. Rows are judged as they enter through setRows() or setRow(), since data() and the
 * counts merely read the colour left in them. Headers and rows are set separately, and the number
 * of captions decides how many columns exist. Group starts are looked up in the two lists of group
 * ends delivered with the rows.
 */
#include "CheckTableModel.h"

#include <QFont>
#include <QGuiApplication>

using Model_DADO::TDotsClass;

namespace {

// Called for its side effect: the comparison leaves the mark's colour in the row, and the returned
// text is not needed here.
void judge(TDotsClass& row)
{
    row.GetResultCompare(row.isR());
}

QFont boldFont(int pointSize, const QString& family = QString())
{
    QFont font = QGuiApplication::font();
    // The application's own family stays second in the list, as the fallback where the wanted one
    // is not installed.
    if (!family.isEmpty())
        font.setFamilies({family, font.family()});
    font.setBold(true);
    font.setPointSize(pointSize);
    return font;
}

} // namespace

void TCheckTableModel::setHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void TCheckTableModel::setRows(const QList<TDotsClass>& rows, const QList<int>& rowDC,
                               const QList<int>& rowCH)
{
    beginResetModel();
    m_rows = rows;
    // Judged inside the reset, so the view never reads a new row with an outdated colour.
    for (TDotsClass& row : m_rows)
        judge(row);
    m_rowDC = rowDC;
    m_rowCH = rowCH;
    endResetModel();
}

void TCheckTableModel::setRow(int index, const TDotsClass& row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index] = row;
    judge(m_rows[index]);
    // Without captions there are no columns, and the last index would be built with column -1.
    if (!m_headers.isEmpty())
        Q_EMIT dataChanged(this->index(index, 0), this->index(index, int(m_headers.size()) - 1));
}

void TCheckTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowDC.clear();
    m_rowCH.clear();
    endResetModel();
}

void TCheckTableModel::setUnavailable(std::function<bool(const TDotsClass&)> predicate)
{
    m_unavailable = std::move(predicate);
    // Only cells from the value column on depend on the predicate, so only they are announced as
    // changed; with two captions or fewer there are none.
    if (!m_rows.isEmpty() && m_headers.size() > ColumnValue)
        Q_EMIT dataChanged(index(0, ColumnValue), index(int(m_rows.size()) - 1, int(m_headers.size()) - 1));
}

bool TCheckTableModel::isUnavailable(int row) const
{
    if (!m_unavailable || row < 0 || row >= m_rows.size())
        return false;
    const TDotsClass& dot = m_rows.at(row);
    // The sign is tested first, so the predicate is never called for a negative nominal, in line
    // with the run, which lets such points through.
    return dot.GetDot() >= 0 && m_unavailable(dot);
}

QString TCheckTableModel::cellText(const TDotsClass& row, int column)
{
    switch (column) {
    case ColumnChannel:
        return row.getChannelName();
    case ColumnRange:
        return row.getRangeName();
    case ColumnValue:
        return row.GetValue();
    case ColumnDotMin:
        return row.FDotMin;
    case ColumnDotMax:
        return row.isR() ? QStringLiteral("-") : row.FDotMax;
    case ColumnDispersion:
        return row.GetDispersion();
    case ColumnDeviation:
        return row.GetDeviation();
    case ColumnMinMax:
        return row.GetResultMaxMin();
    case ColumnMark: {
        // The comparison changes the row it is called on, so it works on a copy and the caller's
        // row stays as it was.
        TDotsClass judged = row;
        return judged.GetResultCompare(row.isR());
    }
    default:
        return QString();
    }
}

void TCheckTableModel::groupEnds(const QList<TDotsClass>& rows, QList<int>* rowDC, QList<int>* rowCH)
{
    rowDC->clear();
    rowCH->clear();
    // A group's end is the index of the row after it, and a table's end closes its range too.
    // Channels 1, 1, 2 with ranges A, B, B give rowDC 2, 3 and rowCH 1, 2, 3. No rows give two
    // empty lists.
    for (int i = 1; i <= rows.size(); ++i) {
        const bool last = i == rows.size();
        const bool table = last || rows.at(i).FCHNumber != rows.at(i - 1).FCHNumber;
        if (table)
            rowDC->append(i);
        if (table || rows.at(i).FChRange != rows.at(i - 1).FChRange)
            rowCH->append(i);
    }
}

int TCheckTableModel::countColour(int colour) const
{
    int count = 0;
    for (const TDotsClass& row : m_rows) {
        // Rows not yet measured are left out, whatever colour they hold.
        if (row.hasResult() && row.GetRangeColor() == colour)
            ++count;
    }
    return count;
}

int TCheckTableModel::errors() const
{
    return countColour(Model_DADO::kColorFail);
}

int TCheckTableModel::warnings() const
{
    return countColour(Model_DADO::kColorOnLimit);
}

int TCheckTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TCheckTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

bool TCheckTableModel::groupStart(int row, int column) const
{
    // The lists hold ends, so the first row is in neither of them; for later rows the end of one
    // group is the start of the next.
    if (row == 0)
        return true;
    return column == ColumnChannel ? m_rowDC.contains(row) : m_rowCH.contains(row);
}

QVariant TCheckTableModel::data(const QModelIndex& index, int role) const
{
    // Guards the lookups below against an index that lies beyond the current rows or captions.
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_headers.size())
        return {};
    const int column = index.column();
    const TDotsClass& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, column);
    case Qt::TextAlignmentRole:
        return int((column == ColumnValue ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter);
    case Qt::FontRole:
        if (column == ColumnChannel)
            return boldFont(12);
        if (column == ColumnRange)
            return boldFont(10);
        if (column == ColumnMark)
            return boldFont(10, QStringLiteral("Arial Unicode MS"));
        return {};
    case Qt::ForegroundRole:
        // The colour is the one stored when the row was set; nothing is judged while painting.
        if (column == ColumnMark)
            return Model_DADO::toQColor(row.GetRangeColor());
        return {};
    case GroupStartRole:
        return groupStart(index.row(), column);
    case UnavailableRole:
        return column >= ColumnValue && isUnavailable(index.row());
    default:
        return {};
    }
}

QVariant TCheckTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header is served; row headers get no text.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headers.at(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
