// Downloading a file as the program does (TFileListSession over the listening port and the message
// bus) from zorivurid-emulator on a pseudo-terminal paced like the device's USB full-speed line
// (--pacing usb-fs, 1,000,000 bytes per second), its 3,000,000-byte REC0004.DADO:
//
//  - rate_over_link: bytes per second from the queueing of the file to its last byte, against the
//    line's own rate; goal at least 0.9.
//  - rate_over_250ms: the same rate against one packet (the emulator's 4096 bytes) every 250 ms, the
//    pace of a worker that sleeps between requests; goal at least 100.
//
//   build-bench/bench/bench_download        (a few seconds)
#include "FileListSession.h"
#include "support/EmulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr double kLineBytesPerSecond = 1000000.0; // EmulatorPacing::usbFullSpeed()
constexpr double kPacketBytes = 4096.0;           // EmulatorTiming::filePacketBytes
const QString kFile = QStringLiteral("REC0004.DADO");

void BM_DownloadUsbFullSpeed(benchmark::State& state)
{
    for (auto _ : state) {
        testing_emulator::EmulatorProcess emulator;
        if (!emulator.start({QStringLiteral("--pacing"), QStringLiteral("usb-fs")})) {
            state.SkipWithError("zorivurid-emulator did not start");
            return;
        }
        QEventLoop loop;
        TFileListSession session;
        TFileListPortLink link(session);
        QElapsedTimer clock;
        qint64 ms = 0;
        qint64 bytes = 0;
        bool queued = false;
        QObject::connect(&session, &TFileListSession::idle, &loop, [&] {
            if (queued)
                return;
            const int row = session.rowOf(kFile);
            if (row < 0)
                return loop.quit();
            queued = true;
            clock.start();
            session.queueFile(row);
        });
        QObject::connect(&session, &TFileListSession::fileLoaded, &loop, [&](int row) {
            ms = clock.elapsed();
            bytes = session.file(row).countWrite();
            loop.quit();
        });
        QObject::connect(&session, &TFileListSession::fileFailed, &loop, [&] { loop.quit(); });
        QObject::connect(&session, &TFileListSession::failed, &loop, [&] { loop.quit(); });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        link.open(emulator.path());
        loop.exec();
        link.close();
        if (bytes <= 0 || ms <= 0) {
            state.SkipWithError("the download did not complete");
            return;
        }
        const double rate = double(bytes) * 1000.0 / double(ms);
        state.SetIterationTime(double(ms) / 1000.0);
        state.counters["bytes"] = double(bytes);
        state.counters["download_s"] = double(ms) / 1000.0;
        state.counters["bytes_per_s"] = rate;
        state.counters["rate_over_link"] = rate / kLineBytesPerSecond;
        state.counters["rate_over_250ms"] = rate / (kPacketBytes * 4.0);
    }
}
BENCHMARK(BM_DownloadUsbFullSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
