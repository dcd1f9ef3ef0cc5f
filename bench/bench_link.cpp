// The device link's cost: CPU time of a live link streaming four measurement answers a second,
// against the same process idle and against a 1 ms polling reader, and the time from an answer's
// last byte to its notification on the owner's thread.
//
//   build/bench/bench_link                       (30 s per CPU figure)
//   BENCH_LINK_SECONDS=5 build/bench/bench_link  (shorter)
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "MemoryDevicePort.h"
#include "Model_DeviceUSB.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/resource.h>

namespace {

int seconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("BENCH_LINK_SECONDS", &ok);
    return ok && s > 0 ? s : 30;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(benchmark::State& state, double cpu, double wall, int answers)
{
    state.counters["cpu_ms_per_s"] = cpu * 1000.0 / wall;
    state.counters["cpu_percent_of_core"] = cpu * 100.0 / wall;
    if (answers > 0)
        state.counters["answers"] = answers;
}

// The same process with nothing to do: the floor.
void BM_Idle(benchmark::State& state)
{
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        runEventLoopFor(seconds() * 1000);
        report(state, cpuSeconds() - c0, t.elapsed() / 1000.0, 0);
    }
}

// The event-driven link to the emulated device, streaming about four answers a second.
void BM_LinkStreaming(benchmark::State& state)
{
    DadoEmulator::installPort();
    for (auto _ : state) {
        TDeviceUSB usb;
        int answers = 0;
        QObject::connect(&usb, &TDeviceUSB::notification, [&answers](quint16 id, const QString&) {
            if (id == kNotifyMeasuring)
                ++answers;
        });
        usb.setIntervals({60000, 60000, 30000});
        usb.Start(QStringLiteral("EMULATOR"));
        runEventLoopFor(1000); // connect and settle
        const double c0 = cpuSeconds();
        const int a0 = answers;
        QElapsedTimer t;
        t.start();
        runEventLoopFor(seconds() * 1000);
        report(state, cpuSeconds() - c0, t.elapsed() / 1000.0, answers - a0);
        usb.Stop(0);
    }
}

// A reader that polls the port every millisecond, as a blocking design with a 1 ms wait does.
void BM_PollingReader1ms(benchmark::State& state)
{
    for (auto _ : state) {
        MemoryDevicePort port;
        port.open();
        std::atomic<bool> stop{false};
        std::atomic<int> answers{0};
        QThread* reader = QThread::create([&] {
            while (!stop.load()) {
                QThread::msleep(1);
                if (port.bytesAvailable() > 0 && !port.readAll().isEmpty())
                    ++answers;
            }
        });
        reader->start();
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, [&port] {
            port.feed(DadoEmulator::buildAnswer('7', {"0.01234(0.1)", "-1.500(10)", "0.0375(0.1)", "0.075",
                                                      "2024", "03", "05", "14", "07", "09", "log_aw"}));
        });
        feeder.start(250);
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        runEventLoopFor(seconds() * 1000);
        report(state, cpuSeconds() - c0, t.elapsed() / 1000.0, answers.load());
        stop = true;
        reader->wait();
        delete reader;
    }
}

// From the last byte of an answer entering the port to its notification on this thread.
void BM_AnswerToNotificationLatency(benchmark::State& state)
{
    QPointer<MemoryDevicePort> port;
    DevicePortFactory::setOverride([&port](const QString& name) {
        auto p = std::make_unique<MemoryDevicePort>(name);
        port = p.get();
        return p;
    });
    TDeviceUSB usb;
    usb.setIntervals({600000, 600000, 600000});
    std::chrono::steady_clock::time_point fed;
    std::vector<double> samples;
    QEventLoop waiter;
    QObject::connect(&usb, &TDeviceUSB::notification, [&](quint16 id, const QString&) {
        if (id != kNotifyAKBState)
            return;
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - fed).count());
        waiter.quit();
    });
    usb.Start(QStringLiteral("ttyBENCH"));
    runEventLoopFor(200);
    const QByteArray answer = DadoEmulator::buildAnswer('9', {"A", "D", "E", "3.95", "87", "4.98", "25"});
    for (auto _ : state) {
        fed = std::chrono::steady_clock::now();
        port->feed(answer);
        waiter.exec();
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    usb.Stop(0);
    DevicePortFactory::setOverride({});
}

BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkStreaming)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PollingReader1ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnswerToNotificationLatency)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
