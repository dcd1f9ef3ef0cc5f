// The memory dump as the program runs it (DumpSession: the listening port, the message bus, the one
// reserved buffer, the save through QSaveFile) against zorivurid-emulator on a pseudo-terminal paced
// like the device's USB full-speed line (--pacing usb-fs, 1,000,000 bytes per second):
//
//  - wall_over_link: from start() to the last of the 16777216 bytes, against the time the line
//    needs to carry them (16.8 s); goal at most 1.1.
//  - peak_over_16MiB: the peak resident memory during the dump and its save (VmHWM, reset through
//    /proc/self/clear_refs before the run) above the idle process's, against 16 MiB; goal at most 1.2.
//  - save_ms: writing the file once all bytes are in.
//
//   build-bench/bench/bench_dump        (about 20 s)
#include "DumpSession.h"
#include "support/EmulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr double kLineBytesPerSecond = 1000000.0; // EmulatorPacing::usbFullSpeed()

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > qsizetype(qstrlen(field)) &&
            line.at(qstrlen(field)) == ':')
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void BM_DumpUsbFullSpeed(benchmark::State& state)
{
    for (auto _ : state) {
        testing_emulator::EmulatorProcess emulator;
        if (!emulator.start({QStringLiteral("--pacing"), QStringLiteral("usb-fs")})) {
            state.SkipWithError("zorivurid-emulator did not start");
            return;
        }
        QTemporaryDir dir;
        QCoreApplication::processEvents();
        resetPeak();
        const qint64 idleKb = statusKb("VmRSS");

        QEventLoop loop;
        DumpSession dump;
        QElapsedTimer clock;
        qint64 dumpMs = 0;
        qint64 saveMs = 0;
        bool ok = false;
        QObject::connect(&dump, &DumpSession::completed, &loop, [&] {
            dumpMs = clock.elapsed();
            dump.save(dir.filePath(QStringLiteral("bench.RERIDOR")));
        });
        QObject::connect(&dump, &DumpSession::saved, &loop, [&](const QString&, bool saved, const QString&) {
            saveMs = clock.elapsed() - dumpMs;
            ok = saved;
            loop.quit();
        });
        QObject::connect(&dump, &DumpSession::failed, &loop, [&] { loop.quit(); });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        clock.start();
        dump.start(emulator.path());
        loop.exec();
        const qint64 peakKb = statusKb("VmHWM");
        if (!ok || dump.received() != DumpSession::kMemorySize) {
            state.SkipWithError("the dump did not complete");
            return;
        }
        const double linkS = double(DumpSession::kMemorySize) / kLineBytesPerSecond;
        state.SetIterationTime(double(dumpMs) / 1000.0);
        state.counters["dump_s"] = double(dumpMs) / 1000.0;
        state.counters["link_s"] = linkS;
        state.counters["wall_over_link"] = double(dumpMs) / 1000.0 / linkS;
        state.counters["save_ms"] = double(saveMs);
        state.counters["idle_MB"] = double(idleKb) / 1024.0;
        state.counters["peak_above_idle_MB"] = double(peakKb - idleKb) / 1024.0;
        state.counters["peak_over_16MiB"] =
            double(peakKb - idleKb) * 1024.0 / double(DumpSession::kMemorySize);
    }
}
BENCHMARK(BM_DumpUsbFullSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
