// The emulated device's own speed, so that benchmarks and demos against it measure the program and
// not the emulator. Each figure is given as a ratio to the ideal it must beat: the payload rate of the
// device's USB full-speed link (1,000,000 bytes per second); above 1 the emulator is never the
// bottleneck of a link it stands in for.
#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "Model_DeviceCommands.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

constexpr double LineBytesPerSecond = 1.0e6;

void reportLine(benchmark::State& state, qint64 bytes)
{
    state.SetBytesProcessed(bytes);
    state.counters["x_usb_line"] =
        benchmark::Counter(double(bytes) / LineBytesPerSecond, benchmark::Counter::kIsRate);
}

// Answers built and sent by the device model alone (the '7' measurement answer, the most frequent).
void BM_MeasurementAnswer(benchmark::State& state)
{
    DadoEmulator emulator;
    qint64 bytes = 0;
    QObject::connect(&emulator, &DadoEmulator::output, [&bytes](const QByteArray& b) { bytes += b.size(); });
    TDeviceCommands commands;
    const QByteArray request = commands.getMeasuringVolt();
    for (auto _ : state)
        emulator.feed(request);
    state.SetItemsProcessed(state.iterations());
    reportLine(state, bytes);
}
BENCHMARK(BM_MeasurementAnswer);

// A 180 kB file through the in-process port, packet by packet in blocking use, as a worker would.
void BM_FileThroughPort(benchmark::State& state)
{
    EmulatorOptions options;
    options.timing.filePacketBytes = int(state.range(0));
    installEmulatorPort(options);
    TDeviceCommands commands;
    qint64 bytes = 0;
    for (auto _ : state) {
        EmulatorPort port;
        port.open();
        port.write(commands.getFile(QStringLiteral("REC0003.DADO")));
        QByteArray in;
        while (!in.contains('\x03') && port.waitForReadyRead(5000))
            in += port.readAll();
        qint64 received = 0;
        while (received < 180000) {
            port.write(commands.getPacketNext());
            in.clear();
            while (in.size() < 10 && port.waitForReadyRead(5000))
                in += port.readAll();
            const int n = in.size() >= 8 ? quint8(in.at(6)) * 256 + quint8(in.at(7)) : 0;
            while (in.size() < n + 10 && port.waitForReadyRead(5000))
                in += port.readAll();
            if (n == 0)
                break;
            received += n;
        }
        bytes += received;
        port.close();
    }
    uninstallEmulatorPort();
    reportLine(state, bytes);
}
// The emulator answers on its own thread: rates are per second of wall time, not of this thread's CPU.
BENCHMARK(BM_FileThroughPort)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole 16 MiB memory dump through the in-process port, read in blocking waits.
void BM_DumpThroughPort(benchmark::State& state)
{
    installEmulatorPort();
    TDeviceCommands commands;
    qint64 bytes = 0;
    for (auto _ : state) {
        EmulatorPort port;
        port.open();
        port.write(commands.getDump());
        qint64 received = 0;
        while (received < 16777216 && port.waitForReadyRead(5000))
            received += port.readAll().size();
        bytes += received;
        port.close();
    }
    uninstallEmulatorPort();
    reportLine(state, bytes);
}
BENCHMARK(BM_DumpThroughPort)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
