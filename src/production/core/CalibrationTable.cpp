/*
 * Turns the database's range records into the grid of calibration points and, after the
 * measurement, turns a calibrated range of that grid into the detail row to store. The ranges are
 * sorted first, because the expansion into five points per range finds the middle of each channel
 * from the positions of its rows and so needs a channel's ranges side by side. Later steps find a
 * range's rows again by channel, key and pred, not by position. Nothing is kept between calls; the
 * lists belong to the caller.
 */
#include "CalibrationTable.h"

#include <QMap>

#include <climits>

#include <algorithm>
#include <cmath>

namespace CalibrationTable {

QList<TTable_dado_kalib_consts> rangesFromRows(const QList<TKalibConstRow>& rows)
{
    QList<TTable_dado_kalib_consts> ranges;
    for (const TKalibConstRow& row : rows) {
        // Entry n - 1 is the flag of channel n, so a row with flags 1, 0, 1 gives records for
        // channels 1 and 3.
        const int flags[3] = {row.channel1, row.channel2, row.channel3};
        for (int n = 1; n <= 3; ++n) {
            if (flags[n - 1] == 0)
                continue;
            TTable_dado_kalib_consts r;
            r.Fid_dado_kalib_consts = row.id_dado_kalib_consts;
            r.Fpred = row.pred;
            r.FMeasureUnit = row.measure;
            r.Fch_number = n;
            ranges.append(r);
        }
    }
    // Channel comes first so that each channel's ranges are adjacent, as fillRows() needs. Full
    // ties keep the order of the input.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TTable_dado_kalib_consts& a, const TTable_dado_kalib_consts& b) {
                         if (a.Fch_number != b.Fch_number)
                             return a.Fch_number < b.Fch_number;
                         if (a.Fpred != b.Fpred)
                             return a.Fpred < b.Fpred;
                         return a.Fid_dado_kalib_consts < b.Fid_dado_kalib_consts;
                     });
    return ranges;
}

namespace {

// The middle rows of groups that end at the given row positions (each the row after its last row).
QList<int> middleRows(QList<int> ends)
{
    // Each group starts where the previous one ends, so the ends must be ascending.
    std::sort(ends.begin(), ends.end());
    QList<int> middles;
    int start = 0;
    for (const int end : std::as_const(ends)) {
        const int count = end - start;
        // Ends 5 and 10 give the middles 2 and 7. An even group takes the upper of its two middle
        // rows: a single end of 10 gives 0 + 5 - 1 = 4.
        middles.append(start + count / 2 - (count % 2 == 0 ? 1 : 0));
        start = end;
    }
    return middles;
}

} // namespace

QList<TTable_dado_kalib_consts> fillRows(const QList<TTable_dado_kalib_consts>& ranges)
{
    static constexpr double kFactors[5] = {1.0, 0.1, 0.0, -0.1, -1.0};
    QList<TTable_dado_kalib_consts> rows;
    rows.reserve(ranges.size() * 5);
    QMap<int, int> rowDC; // channel -> the row after its last row
    QMap<int, int> rowCH; // range group end -> the same
    int n = 0;
    for (const TTable_dado_kalib_consts& range : ranges) {
        for (int i = 0; i < 5; ++i) {
            TTable_dado_kalib_consts row = range;
            row.FNumber = n;
            row.FNumberIndex = n;
            // A pred of 10 gives the points 10, 1, 0, -1 and -10.
            row.FDot = kFactors[i] * range.Fpred;
            // Overwritten by every row of the channel, so the value left at the end is the row
            // after its last one.
            rowDC[range.Fch_number] = n + 1;
            if (i == 4)
                rowCH[n + 1] = n + 1;
            rows.append(row);
            ++n;
        }
    }
    const QList<int> channelMiddles = middleRows(rowDC.values());
    const QList<int> rangeMiddles = middleRows(rowCH.values());
    for (int i = 0; i < rows.size(); ++i) {
        // The flags mean hide, hence the negation. One channel with two ranges has ten rows: the
        // channel caption shows on row 4, the range captions on rows 2 and 7.
        rows[i].FignoreDC = !channelMiddles.contains(i);
        rows[i].FignoreCH = !rangeMiddles.contains(i);
    }
    return rows;
}

// Pred is a double, so it is compared with a tolerance; channel and key must match exactly.
static bool sameRange(const TTable_dado_kalib_consts& a, const TTable_dado_kalib_consts& b)
{
    return a.Fch_number == b.Fch_number && a.Fid_dado_kalib_consts == b.Fid_dado_kalib_consts &&
           std::fabs(a.Fpred - b.Fpred) <= 0.001;
}

QList<int> copyNewCoefficients(QList<TTable_dado_kalib_consts>& rows, const TTable_dado_kalib_consts& R)
{
    QList<int> changed;
    for (int i = 0; i < rows.size(); ++i) {
        TTable_dado_kalib_consts& row = rows[i];
        if (!sameRange(row, R))
            continue;
        row.FZero_New = R.FZero_New;
        row.FPlus_New = R.FPlus_New;
        row.FMinus_New = R.FMinus_New;
        changed.append(i);
    }
    return changed;
}

namespace {

// Converting a double outside the range of qint64 is undefined in C++, so NaN, infinities and
// values from 9.2e18 up, just below 2^63, become 0 instead.
qint64 truncated(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    return qint64(std::trunc(value));
}

// The first row that matches both the range and the point, factor times pred, supplies the
// reading.
int reading(const TTable_dado_kalib_consts& R, const QList<TTable_dado_kalib_consts>& rows, double factor)
{
    for (const TTable_dado_kalib_consts& row : rows) {
        if (row.Fch_number == R.Fch_number && row.Fid_dado_kalib_consts == R.Fid_dado_kalib_consts &&
            std::fabs(row.Fpred - R.Fpred) <= 0.001 && std::fabs(row.FDot - factor * R.Fpred) <= 0.001) {
            const qint64 acp = truncated(row.FACP);
            // A reading that does not fit an int is reported as -1, the same as a point without a
            // row.
            return acp > INT_MAX || acp < INT_MIN ? -1 : int(acp);
        }
    }
    return -1;
}

} // namespace

TKalibDetail detailFor(const TTable_dado_kalib_consts& R, const QList<TTable_dado_kalib_consts>& rows,
                       int id_header)
{
    TKalibDetail d;
    d.headers_key = id_header;
    d.pred = R.Fpred;
    d.channel = R.Fch_number;
    d.cal0_old = truncated(R.FZero_Old);
    d.calp_old = truncated(R.FPlus_Old);
    d.calm_old = truncated(R.FMinus_Old);
    d.cal0_new = truncated(R.FZero_New);
    d.calp_new = truncated(R.FPlus_New);
    d.calm_new = truncated(R.FMinus_New);
    d.adc0 = reading(R, rows, 0.0);
    d.adc01 = reading(R, rows, 0.1);
    d.adc1 = reading(R, rows, 1.0);
    d.adcm01 = reading(R, rows, -0.1);
    d.adcm1 = reading(R, rows, -1.0);
    return d;
}

} // namespace CalibrationTable
