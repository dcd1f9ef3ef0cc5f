// A full flash of 1024 pages against zorivurid-emulator's bootloader on a pseudo-terminal: the wall
// time against the pacing floor the bootloader needs (per page two 64-byte blocks, each after 2 ms,
// and 40 ms after the page: 44 ms, about 45 s for the whole flash).
#include "EmulatedBootloader.h"
#include "FirmwarePages.h"
#include "FirmwareWriter.h"
#include "support/EmulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPages = FirmwarePages::kMaxPages;
constexpr double kFloorMsPerPage = 2 * 2 + 40;

void BM_Flash1024Pages(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("dado"));
        testing_emulator::EmulatorProcess emulator;
        if (!emulator.start({QStringLiteral("--link"), link, QStringLiteral("--boot-start")})) {
            state.SkipWithError("the emulator did not start");
            return;
        }
        FirmwareWriter::Job job;
        job.image = EmulatedBootloader::makeImage("09.99", kPages * FirmwarePages::kPageSize);
        job.pageCount = kPages;
        job.unknownVersion = true; // the device waits in its bootloader
        job.detectPort = [link] {
            return QFileInfo::exists(link) ? link : QString();
        };
        FirmwareWriter writer;
        QEventLoop loop;
        bool ok = false;
        QString message;
        QObject::connect(&writer, &FirmwareWriter::finished, &loop,
                         [&](bool done, const QString& text, bool) {
                             ok = done;
                             message = text;
                             loop.quit();
                         });
        QElapsedTimer timer;
        timer.start();
        writer.start(job);
        loop.exec();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!ok) {
            state.SkipWithError(message.toStdString().c_str());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        const double floorMs = kPages * kFloorMsPerPage;
        state.counters["wall_s"] = ms / 1000.0;
        state.counters["floor_s"] = floorMs / 1000.0;
        state.counters["wall_over_floor"] = ms / floorMs;
    }
}
BENCHMARK(BM_Flash1024Pages)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
