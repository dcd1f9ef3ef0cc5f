// The IPP chart's cost, offscreen: building the points from a cycle (ChartIPPLogic::build) and filling
// and drawing the chart (points, series filled with one replace(), one frame rendered into an image the
// size of a typical window) for 100,000 samples and for the longest series the model keeps
// (TModeIPP::MaxSamples). The chart draws the measured series thinned; BM_ChartFillAndDrawUnthinned
// draws all points for comparison.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_chart
#include "ChartIPPLogic.h"
#include "ChartIPPView.h"
#include "Model_ModeIPP.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const QSize kImageSize(1200, 700);

// A decaying series with some noise, switch-off at sample 250, with an exponential approximation.
TModeIPPData cycle(qsizetype samples)
{
    TModeIPPData data;
    data.valuePP = 250;
    data.numberChart = 3;
    data.coefficientA = -0.1;
    data.coefficientB = -0.002;
    data.listData.reserve(samples);
    for (qsizetype i = 0; i < samples; ++i) {
        const double noise = double((i * 7919) % 101) * 1e-4;
        const double value = i < 250 ? -1.2 + noise : -0.9 * std::exp(-0.002 * double(i - 250)) + noise;
        data.listData.append(QString::number(value, 'f', 4));
    }
    return data;
}

void fillAndDraw(benchmark::State& state, bool thinned)
{
    const TModeIPPData data = cycle(state.range(0));
    qsizetype drawn = 0;
    for (auto _ : state) {
        QGraphicsScene scene;
        auto* chart = new QChart;
        scene.addItem(chart);
        chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(kImageSize)));
        const ChartIPPLogic::ChartData points = ChartIPPLogic::build(data);
        ChartIPPView::Parts parts = ChartIPPView::build(chart, points);
        if (!thinned)
            parts.measured->replace(points.measured);
        drawn = parts.measured->count();
        QImage image(kImageSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(kImageSize)),
                     QRectF(QPointF(0, 0), QSizeF(kImageSize)));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples"] = double(state.range(0));
    state.counters["points_drawn"] = double(drawn);
}

void BM_ChartBuildLogic(benchmark::State& state)
{
    const TModeIPPData data = cycle(state.range(0));
    for (auto _ : state) {
        const ChartIPPLogic::ChartData points = ChartIPPLogic::build(data);
        benchmark::DoNotOptimize(points.measured.constData());
    }
    state.counters["samples"] = double(state.range(0));
}

void BM_ChartFillAndDraw(benchmark::State& state)
{
    fillAndDraw(state, true);
}

void BM_ChartFillAndDrawUnthinned(benchmark::State& state)
{
    fillAndDraw(state, false);
}

} // namespace

BENCHMARK(BM_ChartBuildLogic)
    ->Arg(100000)
    ->Arg(TModeIPP::MaxSamples)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChartFillAndDraw)
    ->Arg(100000)
    ->Arg(TModeIPP::MaxSamples)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChartFillAndDrawUnthinned)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // Never OpenGL here: it crashes under the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
