// The coefficient computation of one range with the default settings: the bounded search over
// (2 * 5 + 1) zeros x 2 x (2 * 22 + 1) slopes, 990 candidates. It runs on the calibration task once per
// range; the goal is well under 1 ms.
#include "CalibrationCalc.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CalibrationSearch(benchmark::State& state)
{
    const TCalcParams params = TCalcParams::voltageParams(TCalibrationSettings());
    // A range a little off its ideal, so that the search does not stop at an exact fit.
    const std::array<double, TCalibrationCalc::kPoints> averages{6450.3, 30138.7, 32771.2, 35398.9, 59087.6};
    std::array<double, TCalibrationCalc::kPoints> sums{};
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = averages[i] * params.n;
    for (auto _ : state) {
        TCalcResult r = TCalibrationCalc::compute(sums, params);
        benchmark::DoNotOptimize(r);
        if (r.code != 1)
            state.SkipWithError("the range was rejected");
    }
    state.counters["ms_per_range"] = benchmark::Counter(
        double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CalibrationSearch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
