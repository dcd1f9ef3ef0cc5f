#pragma once
// The IPP chart with Qt Charts: the measured decay (blue) and its approximation (red) over the time after
// the switch-off, built from ChartIPPLogic's points. Used by the chart window and, without a window, by
// the PNG export (the window's button and the command line). Everything here needs a QApplication.
//
// Long series: Qt Charts draws some ten thousand points per frame at the most in reasonable time, so the
// measured series is drawn thinned by ChartIPPLogic::decimate (DrawnBuckets runs, each keeping its
// lowest and highest sample); the logic, the CSV and the RMS deviation keep every sample.
//
// Bottom axis: it spans the measured points; its tick step is ChartIPPLogic::tickInterval (the axis
// increment of one step per sample grown to a readable 1-2-5 step), anchored at the switch-off (x = 0).

#include "ChartIPPLogic.h"

#include <QImage>
#include <QSize>
#include <QString>

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace ChartIPPView {

// Runs of the measured series kept when drawing (at most 2 x DrawnBuckets + 2 points).
inline constexpr int DrawnBuckets = 2000;
// The grid colour of both axes.
inline constexpr const char* GridColour = "#7D8B99";

// The parts of a prepared chart; the chart owns them.
struct Parts
{
    QChart* chart = nullptr;
    QValueAxis* axisX = nullptr; // bottom, time after the switch-off in ms
    QValueAxis* axisY = nullptr; // the vertical axis (line width 2, black), volts
    QLineSeries* measured = nullptr;
    QLineSeries* approximation = nullptr;
    int origin = 0; // the sample drawn at x = 0, for the hover label
};

// Clears the chart (all series and axes) and gives it its look: no title, no legend, no background
// gradient or drop shadow, the window's colour, small margins, the vertical axis.
Parts prepare(QChart* chart);
// Adds the measured series (blue, width 2, no point marks) filled with one replace() and sets the axes.
void addMeasured(Parts& parts, const ChartIPPLogic::ChartData& data);
// Adds the approximation (red, width 2) and sets the axes; nothing without approximation points.
void addApproximation(Parts& parts, const ChartIPPLogic::ChartData& data);
// Sets the bottom axis from the logic's range and the vertical axis from the drawn points.
void updateAxes(Parts& parts, const ChartIPPLogic::ChartData& data);
// prepare, addMeasured, addApproximation.
Parts build(QChart* chart, const ChartIPPLogic::ChartData& data);

// Hovering the measured series shows the sample's label (ChartIPPLogic::pointLabel) as a tool tip and a
// hand cursor over the view.
void attachHoverLabel(QChartView* view, const Parts& parts);

// The chart of the cycle drawn into an image of the given size without a shown window. A null image for
// an empty size.
QImage renderChart(const TModeIPPData& data, QSize size);
// renderChart() saved as PNG through QSaveFile. On failure false and, when error is given, a text naming
// the file and the reason.
bool writePng(const QString& path, const TModeIPPData& data, QSize size, QString* error);
// An image saved as PNG through QSaveFile (the chart window saves its view with it), errors as writePng.
bool writeImage(const QString& path, const QImage& image, QString* error);

} // namespace ChartIPPView
