#pragma once
// The check table's rows as the check windows show them: the column captions of the check file, the
// nine texts of a row, fonts, alignment, the mark's colour, where a table or range group starts, and
// which points the chosen calibrator cannot produce. The rows are judged as they are set, so their
// colour fields are current for the counts of errors and warnings.

#include "Model_DADO.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <functional>

class TCheckTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Columns
    {
        ColumnChannel = 0,
        ColumnRange = 1,
        ColumnValue = 2,
        ColumnDotMin = 3,
        ColumnDotMax = 4,
        ColumnDispersion = 5,
        ColumnDeviation = 6,
        ColumnMinMax = 7,
        ColumnMark = 8,
        ColumnCount = 9,
    };
    enum Roles
    {
        // bool: the row starts a group in this column (a table in column 0, a range in the others),
        // marked by a line above it.
        GroupStartRole = Qt::UserRole + 1,
        // bool: from column 2 on, the point is one the chosen calibrator cannot produce.
        UnavailableRole,
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setHeaders(const QStringList& headers);
    QStringList headers() const { return m_headers; }
    // rowDC / rowCH: for each table and each range, the index of the first row after it.
    void setRows(const QList<Model_DADO::TDotsClass>& rows, const QList<int>& rowDC, const QList<int>& rowCH);
    const QList<Model_DADO::TDotsClass>& rows() const { return m_rows; }
    QList<int> rowDC() const { return m_rowDC; }
    QList<int> rowCH() const { return m_rowCH; }
    // Replaces one row; an index outside the rows is ignored.
    void setRow(int index, const Model_DADO::TDotsClass& row);
    void clear();

    // Which points the chosen calibrator cannot produce; none without a predicate. Only points with a
    // nominal value that is not negative are asked (the others are produced through the switch).
    void setUnavailable(std::function<bool(const Model_DADO::TDotsClass&)> predicate);
    bool isUnavailable(int row) const;

    // The text of a column of a row: channel, range, value, "dotMin", "dotMax" ("-" for an "R" point),
    // dispersion, deviation, "min / max" and the mark; any further column is empty.
    static QString cellText(const Model_DADO::TDotsClass& row, int column);
    // The group ends of rows in table order, where the check file is not at hand: a table ends where the
    // channel number changes, a range where the channel number or the range caption changes.
    static void groupEnds(const QList<Model_DADO::TDotsClass>& rows, QList<int>* rowDC, QList<int>* rowCH);

    // Rows with a result whose mark is red (errors) or dark orange (warnings).
    int errors() const;
    int warnings() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool groupStart(int row, int column) const;
    int countColour(int colour) const;

    QStringList m_headers;
    QList<Model_DADO::TDotsClass> m_rows;
    QList<int> m_rowDC;
    QList<int> m_rowCH;
    std::function<bool(const Model_DADO::TDotsClass&)> m_unavailable;
};
