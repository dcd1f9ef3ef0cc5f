#pragma once
// The calibration table as pure functions: the ranges of the database, the five rows of each range
// with their captions, the copy of a range's new coefficients onto its rows and the detail row stored
// for a calibrated range.

#include "KalibDatabase.h"
#include "Table_dado_kalib_consts.h"

#include <QList>

namespace CalibrationTable {

// One record per non-zero channel flag of every row, sorted by channel, then pred (exactly), then key.
QList<TTable_dado_kalib_consts> rangesFromRows(const QList<TKalibConstRow>& rows);

// Five rows per range in order, with Dot = pred, 0.1 pred, 0, -0.1 pred, -pred, Number and NumberIndex
// counted from 0; only the middle row of a channel's rows shows the channel caption, only the middle
// (zero) row of a range shows the range caption and the coefficients.
QList<TTable_dado_kalib_consts> fillRows(const QList<TTable_dado_kalib_consts>& ranges);

// Gives every row of R's range (same channel and key, pred within 0.001) R's new coefficients; returns
// the indexes of the rows changed.
QList<int> copyNewCoefficients(QList<TTable_dado_kalib_consts>& rows, const TTable_dado_kalib_consts& R);

// The detail row of the calibrated range R: old and new coefficients truncated toward zero and the
// readings of its five points found in the table (-1 for a point without a row).
TKalibDetail detailFor(const TTable_dado_kalib_consts& R, const QList<TTable_dado_kalib_consts>& rows,
                       int id_header);

} // namespace CalibrationTable
