#pragma once
// What the IPP chart shows, computed without widgets: the measured decay and its approximation as
// points, the bottom axis, the six time-point panels, the RMS deviation line, the CSV export and the
// thinning of long series for drawing. The chart window, the PNG export and the command line share it.
//
// Time: sample i of the series lies i x 400 us after the series' start; the chart's x is the time after
// the switch-off (sample valuePP) in ms, (i - valuePP) / 2.5.
//
// Incomplete cycles:
// - Without a switch-off index (valuePP unknown) the measured points are drawn against the time since
//   the series' start (origin 0), there is no approximation, and when the series has samples the build
//   reports noSwitchOffError() so the operator knows the time axis is not the usual one.
// - Without the approximation data (either coefficient or the model number unknown) there is no
//   approximation series, no RMS deviation and empty approximation cells in the CSV; this is the normal
//   state until the device has sent them, so it is not an error.
// - Approximated values that are not finite (the hyperbolic models at j = 0, an overflowing exponent)
//   are left out of the series, the RMS and the CSV.
// - Without measured points the axis spans the approximation's points, and 0..0 when there are none.

#include "Model_ModeIPP.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace ChartIPPLogic {

// The approximation runs over the sample indexes valuePP .. valuePP + ApproximationSpan.
inline constexpr int ApproximationSpan = 500;
// Samples per ms (one sample every 400 us).
inline constexpr double SamplesPerMs = 2.5;

struct ChartData
{
    QList<QPointF> measured;         // one point per sample i: x = (i - origin) / 2.5 ms, y = the sample read
                                     // as a number (point or comma, 0 when unreadable)
    QList<QPointF> approximation;    // one per sample index j, valuePP <= j <= valuePP + 500 with a finite
                                     // value: x as above, y = approximation(j)
    double axisMin = 0, axisMax = 0; // smallest and largest x of the measured points
    double axisIncrement = 0;        // (max - min) / number of measured points
    int origin = 0;                  // the sample index drawn at x = 0: valuePP, or 0 without it
    bool switchOffKnown = false;     // valuePP was known
    QString error; // non-empty when not everything could be built (shown as "Произошла ошибка!\r\n(%s)")
};

ChartData build(const TModeIPPData& data);

// The sample's value as a number: point or comma as the decimal separator; nothing when unreadable
// (the stale marker, an empty or garbled text, infinities).
std::optional<double> sampleValue(const QString& text);
// Whether the cycle carries the approximation data (both coefficients and the model number).
bool hasApproximation(const TModeIPPData& data);
// The approximated value at sample index j when it belongs to the drawn range and is finite.
std::optional<double> approximationAt(const TModeIPPData& data, qint64 j);

// The point label of sample i: its time since the series' start, "100000 мкс" for 250.
QString pointLabel(qint64 sampleIndex);
// The sample index nearest to the chart's x for the given origin (for the hover label).
qint64 sampleIndexAt(double x, int origin);
// Format("Uпп[%s]", getUppNameByIndex(index)).
QString panelName(const TModeIPPData& data, int index);
// getUppValueByIndex(index, " В").
QString panelValue(const TModeIPPData& data, int index);
inline constexpr int PanelCount = 6;

// The root mean square of measured - approximated over the samples of the approximation's range that
// have both a readable measured value and a finite approximation; nothing when there is none.
std::optional<double> rmsDeviation(const TModeIPPData& data);
// The line under the chart: "СКО аппроксимации от измерений: 0.0123 В" (four significant digits, a
// point as in the device's values), or "... нет данных для расчёта" without one.
QString rmsText(std::optional<double> rms);
QString rmsText(const TModeIPPData& data);

// The text of the build error without a switch-off index.
QString noSwitchOffError();
// "Произошла ошибка!\r\n(<message>)"
QString errorMessage(const QString& message);

// The bottom axis' tick step: the axis' own increment grown to the next 1, 2 or 5 x 10^n step that gives
// at most maxTicks intervals over [axisMin, axisMax]. The increment of one step per sample would put
// thousands of grid lines on the axis. 0 for an empty range.
double tickInterval(const ChartData& chart, int maxTicks = 10);

// The cycle as CSV: UTF-8 (no byte order mark), ',' between fields, '.' as the decimal point, LF after
// every line. The header "time_ms,measured_V,approximation_V", then one row per sample: the time after
// the switch-off in ms with one decimal (since the series' start without a switch-off index), the
// measured value (shortest text that reads back to the same double; empty when unreadable) and the
// approximated value (same form; empty outside the approximation's range or when not finite).
QByteArray csv(const TModeIPPData& data);
QByteArray csvHeader();
// Writes csv() through QSaveFile, so a failed write leaves an existing file as it was. On failure returns
// false and, when error is given, sets a text naming the file and the reason.
bool writeCsv(const QString& path, const TModeIPPData& data, QString* error);

// Thins a series for drawing: the points are cut into `buckets` runs of equal count and each run keeps
// its smallest and largest y (in their order), so every peak of the decay survives; the first and the
// last point are always kept. Returns the points unchanged when there are no more than 2 x buckets + 2
// of them or buckets < 1. The result is a subsequence of the input.
QList<QPointF> decimate(const QList<QPointF>& points, int buckets);

} // namespace ChartIPPLogic
