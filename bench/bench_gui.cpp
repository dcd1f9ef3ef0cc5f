// The main window's cost while it shows a live device: CPU time of the program (every thread but the
// emulated device's own) with the window connected to the emulator and streaming, offscreen, against
// the same window disconnected. The port list, the status bar and the value panels all refresh in it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_gui                      (30 s per figure)
//   QT_QPA_PLATFORM=offscreen BENCH_GUI_SECONDS=5 build/bench/bench_gui  (shorter)
#include "DadoEmulator.h"
#include "DeviceSession.h"
#include "EmulatorPort.h"
#include "FrameComUnit.h"
#include "SettingsStorage.h"
#include "UnitMain.h"
#include "ZIVAddons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

const QString kEmulator = QStringLiteral("EMULATOR");

int seconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("BENCH_GUI_SECONDS", &ok);
    return ok && s > 0 ? s : 30;
}

// The scheduler's own account (getrusage() samples at the tick: too coarse for a mostly idle window).
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the emulated device's thread: not part of the program's cost.
double emulatorCpuSeconds()
{
    double value = 0;
    if (const auto host = EmulatorHost::instance()) {
        host->run([&value](DadoEmulator&) {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            value = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        });
    }
    return value;
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measure(benchmark::State& state, bool connect)
{
    QTemporaryDir dir;
    TRDX::ConfigFolders folders;
    folders.programFolder = dir.path();
    folders.userConfigFolder = dir.path() + QStringLiteral("/user");
    TSettingsPaths::setFolders(folders);
    for (auto _ : state) {
        TMainForm form;
        form.show();
        if (connect) {
            form.activeFrame()->connectThrough(kEmulator);
            QElapsedTimer wait;
            wait.start();
            while (form.session()->state() != DeviceSession::State::Connected && wait.elapsed() < 10000)
                runEventLoopFor(50);
            if (form.session()->state() != DeviceSession::State::Connected) {
                state.SkipWithError("the window did not connect to the emulator");
                return;
            }
        }
        runEventLoopFor(3000); // past the first paint and the connect sequence
        const double p0 = processCpuSeconds();
        const double e0 = emulatorCpuSeconds();
        QElapsedTimer t;
        t.start();
        runEventLoopFor(seconds() * 1000);
        const double wall = t.elapsed() / 1000.0;
        const double cpu = (processCpuSeconds() - p0) - (emulatorCpuSeconds() - e0);
        state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
        if (connect)
            form.session()->disconnectDevice();
    }
    TSettingsPaths::setFolders(TRDX::ConfigFolders());
}

void BM_WindowDisconnected(benchmark::State& state)
{
    measure(state, false);
}

void BM_WindowConnected(benchmark::State& state)
{
    measure(state, true);
}

} // namespace

BENCHMARK(BM_WindowDisconnected)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowConnected)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    DadoEmulator::installPort();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
