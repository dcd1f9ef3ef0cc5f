/*
 * Draws the points of one cycle with Qt Charts, either into a chart on screen or into an image.
 * build() runs prepare, then adds the measured series and the approximation; Parts carries the
 * pointers between these steps, and each added series makes updateAxes fit the ranges again.
 * prepare has to come first, because the series are attached to the axes it creates. renderChart
 * builds the same chart in a scene of its own, and writePng passes the image on to writeImage.
 */
#include "ChartIPPView.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QSaveFile>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ChartIPPView {

namespace {

QPen axisLinePen()
{
    return QPen(QColor(Qt::black), 2);
}

QPen gridPen()
{
    QPen pen{QColor(QString::fromLatin1(GridColour))};
    pen.setStyle(Qt::DashDotLine);
    return pen;
}

void styleAxis(QValueAxis* axis)
{
    axis->setLinePen(axisLinePen());
    axis->setGridLinePen(gridPen());
    axis->setGridLineVisible(true);
    axis->setMinorGridLineVisible(false);
    axis->setTitleVisible(false);
    axis->setLabelFormat(QStringLiteral("%g"));
}

// A range that Qt Charts can draw: a single value gets a unit around it.
std::pair<double, double> drawableRange(double low, double high)
{
    // Without any points updateAxes passes low = +infinity and high = -infinity, which becomes
    // 0..1 here. A constant series at 3 becomes 2..4.
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        return {0, 1};
    if (low == high)
        return {low - 1, high + 1};
    return {low, high};
}

// The series has no owner until addSeries hands it to the chart.
QLineSeries* newSeries(const QColor& colour, const QString& name)
{
    auto* series = new QLineSeries;
    series->setName(name);
    series->setPen(QPen(colour, 2));
    series->setPointsVisible(false);
    return series;
}

} // namespace

Parts prepare(QChart* chart)
{
    Parts parts;
    parts.chart = chart;
    chart->removeAllSeries();
    // removeAxis gives the ownership back to the caller, so the axis must be deleted here. The
    // series were deleted by removeAllSeries, so Parts from an earlier prepare must not be used
    // any more.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->setTitle(QString());
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setDropShadowEnabled(false);
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(QApplication::palette().color(QPalette::Window));
    chart->setBackgroundPen(Qt::NoPen);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setPlotAreaBackgroundBrush(Qt::NoBrush);
    chart->setPlotAreaBackgroundPen(QPen(QColor(Qt::lightGray))); // the silver frame of the plot
    chart->setMargins(QMargins(4, 4, 8, 4));
    if (chart->layout())
        chart->layout()->setContentsMargins(0, 0, 0, 0);

    parts.axisX = new QValueAxis;
    styleAxis(parts.axisX);
    // Dynamic ticks lie at the anchor plus multiples of the interval: with an interval of 20 they
    // fall on 0, 20 and 40 even if the range starts at -7. updateAxes supplies the interval.
    parts.axisX->setTickType(QValueAxis::TicksDynamic);
    parts.axisX->setTickAnchor(0); // a grid line at the switch-off
    chart->addAxis(parts.axisX, Qt::AlignBottom);

    parts.axisY = new QValueAxis;
    styleAxis(parts.axisY);
    chart->addAxis(parts.axisY, Qt::AlignLeft);
    return parts;
}

void updateAxes(Parts& parts, const ChartIPPLogic::ChartData& data)
{
    const auto [xMin, xMax] = drawableRange(data.axisMin, data.axisMax);
    parts.axisX->setRange(xMin, xMax);
    // The step is computed from the range really shown. A single sample has axisMin equal to
    // axisMax, for which tickInterval returns 0; the widened range gives it a positive step.
    ChartIPPLogic::ChartData ticks = data;
    ticks.axisMin = xMin;
    ticks.axisMax = xMax;
    parts.axisX->setTickInterval(ChartIPPLogic::tickInterval(ticks));

    // The vertical axis scales to what is drawn (the full measured series: the thinned one has the same
    // extremes).
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    auto take = [&](const QList<QPointF>& points) {
        for (const QPointF& p : points) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    };
    if (parts.measured)
        take(data.measured);
    // Only series already in Parts count. During addMeasured this is still null, so
    // addApproximation calls updateAxes again to make room for its curve.
    if (parts.approximation)
        take(data.approximation);
    auto [yMin, yMax] = drawableRange(low, high);
    // Five percent of headroom keeps the line off the frame: 0..10 becomes -0.5..10.5, which
    // applyNiceNumbers then extends to round limits.
    const double pad = (yMax - yMin) * 0.05;
    parts.axisY->setRange(yMin - pad, yMax + pad);
    parts.axisY->applyNiceNumbers();
}

void addMeasured(Parts& parts, const ChartIPPLogic::ChartData& data)
{
    parts.origin = data.origin;
    parts.measured = newSeries(QColor(Qt::blue), QCoreApplication::translate("ChartIPPView", "U, В"));
    // Only the drawn series is thinned: 10000 samples come down to 4002 points at the most, while
    // data keeps them all.
    parts.measured->replace(ChartIPPLogic::decimate(data.measured, DrawnBuckets));
    parts.chart->addSeries(parts.measured);
    // An axis can be attached only once both it and the series belong to the chart, so addSeries
    // has to come before.
    parts.measured->attachAxis(parts.axisX);
    parts.measured->attachAxis(parts.axisY);
    updateAxes(parts, data);
}

void addApproximation(Parts& parts, const ChartIPPLogic::ChartData& data)
{
    // parts.approximation stays null then, which updateAxes takes as "not drawn".
    if (data.approximation.isEmpty())
        return;
    parts.approximation =
        newSeries(QColor(Qt::red), QCoreApplication::translate("ChartIPPView", "Аппроксимация"));
    parts.approximation->replace(data.approximation);
    parts.chart->addSeries(parts.approximation);
    parts.approximation->attachAxis(parts.axisX);
    parts.approximation->attachAxis(parts.axisY);
    updateAxes(parts, data);
}

Parts build(QChart* chart, const ChartIPPLogic::ChartData& data)
{
    Parts parts = prepare(chart);
    addMeasured(parts, data);
    addApproximation(parts, data);
    return parts;
}

void attachHoverLabel(QChartView* view, const Parts& parts)
{
    if (!parts.measured)
        return;
    // Copied because the lambda outlives the caller's Parts. With the view as context, the
    // connection ends when either the series or the view is destroyed.
    const int origin = parts.origin;
    QObject::connect(parts.measured, &QLineSeries::hovered, view,
                     [view, origin](const QPointF& point, bool state) {
                         if (state) {
                             view->setCursor(Qt::PointingHandCursor);
                             const qint64 index = ChartIPPLogic::sampleIndexAt(point.x(), origin);
                             QToolTip::showText(QCursor::pos(), ChartIPPLogic::pointLabel(index), view);
                         } else {
                             view->unsetCursor();
                             QToolTip::hideText();
                         }
                     });
}

QImage renderChart(const TModeIPPData& data, QSize size)
{
    if (size.isEmpty())
        return QImage();
    QGraphicsScene scene;
    auto* chart = new QChart; // owned by the scene
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    build(chart, ChartIPPLogic::build(data));
    // No window triggers a layout pass here, so it is forced before painting; otherwise the axes
    // and the plot might not yet fit the geometry set above.
    if (chart->layout())
        chart->layout()->activate();

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before anything is painted.
    image.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // Source and target are the same rectangle, so one scene unit is one pixel.
    scene.render(&painter, area, area);
    painter.end();
    return image;
}

namespace {

// Returns false so that a failing branch can report and leave in one statement; error may be null.
bool fail(const QString& path, const QString& reason, QString* error)
{
    if (error)
        *error = QCoreApplication::translate("ChartIPPView", "Не удалось сохранить файл %1: %2")
                     .arg(QDir::toNativeSeparators(path), reason);
    return false;
}

} // namespace

bool writeImage(const QString& path, const QImage& image, QString* error)
{
    if (path.isEmpty())
        return fail(path, QCoreApplication::translate("ChartIPPView", "не указано имя файла"), error);
    if (image.isNull())
        return fail(path, QCoreApplication::translate("ChartIPPView", "пустое изображение"), error);
    // QSaveFile writes to a temporary file and puts it in place in commit(). Each early return
    // below drops that file and leaves an existing target as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(path, file.errorString(), error);
    if (!image.save(&file, "PNG"))
        return fail(path, QCoreApplication::translate("ChartIPPView", "ошибка записи PNG"), error);
    if (!file.commit())
        return fail(path, file.errorString(), error);
    return true;
}

bool writePng(const QString& path, const TModeIPPData& data, QSize size, QString* error)
{
    if (path.isEmpty())
        return fail(path, QCoreApplication::translate("ChartIPPView", "не указано имя файла"), error);
    // Tested before drawing so that the message names the size, for example 0x600. Otherwise
    // renderChart would return a null image and writeImage would report only that.
    if (size.isEmpty())
        return fail(path,
                    QCoreApplication::translate("ChartIPPView", "неверный размер изображения %1x%2")
                        .arg(size.width())
                        .arg(size.height()),
                    error);
    return writeImage(path, renderChart(data, size), error);
}

} // namespace ChartIPPView
