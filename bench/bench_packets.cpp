// Request building and CRC-7 throughput. Each figure is also given as a ratio to the ideal it must
// beat: the payload rate of the device's USB full-speed link (12 Mbit/s, at most 1.5 MB/s); a
// ratio above 1 means the PC side is never the bottleneck of the link.
#include "Model_DeviceCommands.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

namespace {

constexpr double UsbFullSpeedBytesPerSecond = 1.5e6;

TObjectOptions recording()
{
    TObjectOptions o;
    o.setTimeStart(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    o.setTimeEnd(QDateTime(QDate(2024, 3, 6), QTime(9, 30)));
    o.setPeriod(1000);
    o.setLatitude(55.75);
    o.setLongitude(37.62);
    o.setRemark0(QStringLiteral("Газопровод Заречный, км 12"));
    o.setRemark1(QStringLiteral("Потенциал"));
    o.setRemark2(QStringLiteral("Поляризация"));
    o.setRemark3(QStringLiteral("Ток"));
    o.setWriteAKB(2);
    return o;
}

void reportRates(benchmark::State& state, qint64 bytes)
{
    state.SetBytesProcessed(bytes);
    state.counters["x_usb_line"] =
        benchmark::Counter(double(bytes) / UsbFullSpeedBytesPerSecond, benchmark::Counter::kIsRate);
}

void BM_StartRecordingPacket(benchmark::State& state)
{
    TDeviceCommands commands;
    const TObjectOptions options = recording();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray packet = commands.StartStopRecording(true, options);
        bytes += packet.size();
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(state.iterations());
    reportRates(state, bytes);
}
BENCHMARK(BM_StartRecordingPacket);

void BM_QueryPacket(benchmark::State& state)
{
    TDeviceCommands commands;
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray packet = commands.getVersion();
        bytes += packet.size();
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(state.iterations());
    reportRates(state, bytes);
}
BENCHMARK(BM_QueryPacket);

void BM_CRC7_1MiB(benchmark::State& state)
{
    QByteArray data(1 << 20, Qt::Uninitialized);
    quint32 seed = 1;
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    for (auto _ : state) {
        quint8 crc = TDeviceCommands::CalcCRC7(data, int(data.size()) - 1);
        benchmark::DoNotOptimize(crc);
    }
    reportRates(state, qint64(state.iterations()) * data.size());
}
BENCHMARK(BM_CRC7_1MiB);

} // namespace

BENCHMARK_MAIN();
