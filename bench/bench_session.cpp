// The device connection on a real pseudo-terminal, as the program meets it on a USB virtual COM port:
//
//  - BM_FloodStalledOwner: the device floods valid measurement answers as fast as the terminal takes
//    them while the owner's thread processes no events for 25 s. Resident memory (current RSS from
//    /proc/self/statm) after the first 5 s and at the end; the growth between them against a 5 MB goal.
//  - BM_FloodStallThenResume: the same flood with the owner stalled for 5 s, then processing events
//    again for 5 s; measurement answers written, delivered, dropped (coalesced) and unaccounted for.
//  - BM_AnswerLatency: from the write() of an answer on the device side to its notified() with its
//    state snapshot on the owner's thread, one answer at a time, beside a plain blocking reader
//    (poll()/read() on a second pseudo-terminal, stamping a frame when its ETX arrives); answers
//    alternate between the two so both meet the same load. Medians, p99 and the ratio of the
//    medians against a 1.5x goal.
//
//   build-bench/bench/bench_session                               (about 55 s)
//   BENCH_SESSION_SECONDS=5 BENCH_SESSION_ANSWERS=500 build-bench/bench/bench_session   (shorter)
//
// BENCH_SESSION_SECONDS is the stall of BM_FloodStalledOwner (memory is first read after a fifth of
// it); the stall-then-resume variant stalls and resumes for a fifth each. BENCH_SESSION_ANSWERS is
// the number of answers per latency series. BENCH_SESSION_CAP_MB (default 1024) ends a flood early
// when the process has grown this much, so a leak cannot take the machine's memory.
#include "DeviceLinkCodes.h"
#include "Model_DeviceUSB.h"
#include "support/DeviceAnswers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <semaphore>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

int stallSeconds()
{
    return envInt("BENCH_SESSION_SECONDS", 25);
}

double capMB()
{
    return envInt("BENCH_SESSION_CAP_MB", 1024);
}

// Current resident set size, in MB.
double rssMB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the link end and the owner take what was left, so the next benchmark starts clean.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void makeRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

// A pseudo-terminal: the benchmark plays the device on the master; the code under test opens the
// slave by its path. The slave descriptor kept here holds the terminal up between openers and is
// never read.
struct Pty
{
    int master = -1;
    int slave = -1;
    QString path;

    Pty()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            master = slave = -1;
            return;
        }
        makeRaw(slave);
        path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool ok() const { return master >= 0; }

    // Reads and drops what the link wrote; true when anything was there.
    bool drainRequests() const
    {
        char buf[4096];
        bool any = false;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                return any;
            if (::read(master, buf, sizeof buf) <= 0)
                return any;
            any = true;
        }
    }
    // Waits up to ms for the link's first request: the port is then open and cleared.
    bool waitForRequest(int ms) const
    {
        pollfd p{master, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN) && drainRequests();
    }
};

// Measurement answers of one length whose channel 1 value is 1.0000 + i / 10000.
QByteArray valueOf(int i)
{
    return QByteArray::number(1.0 + double(i % 10000) / 10000.0, 'f', 4);
}

QByteArray measurementAnswer(int i)
{
    return testing_answers::measurement(valueOf(i));
}

// Writes a cycle of answers to the master as fast as the terminal takes them, on a thread of its own,
// and drops whatever the link writes back.
class Flooder
{
public:
    static constexpr int kCycle = 64;

    explicit Flooder(const Pty& pty) : m_master(pty.master)
    {
        for (int i = 0; i < kCycle; ++i)
            m_cycle += measurementAnswer(i);
        m_answerBytes = measurementAnswer(0).size();
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~Flooder() { stop(false); }

    // Ends the flood; atBoundary: only once the answer being written is complete (bounded wait).
    void stop(bool atBoundary)
    {
        m_atBoundary = atBoundary;
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 bytes() const { return m_bytes.load(); }
    qint64 answers() const { return m_bytes.load() / m_answerBytes; }
    // The index of the last answer written completely (-1: none).
    int lastAnswer() const { return int(answers() - 1); }

private:
    void run()
    {
        char sink[4096];
        Clock::time_point stopAsked{};
        for (;;) {
            const qint64 done = m_bytes.load();
            const qint64 inAnswer = done % m_answerBytes;
            if (m_stop) {
                if (stopAsked == Clock::time_point{})
                    stopAsked = Clock::now();
                if (!m_atBoundary || inAnswer == 0 || msSince(stopAsked) > 5000)
                    return;
            }
            pollfd p{m_master, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & POLLIN)
                while (::read(m_master, sink, sizeof sink) > 0) {
                }
            if (!(p.revents & POLLOUT))
                continue;
            const qint64 offset = done % m_cycle.size();
            qint64 count = m_cycle.size() - offset;
            if (m_stop)
                count = std::min(count, m_answerBytes - inAnswer);
            const ssize_t n = ::write(m_master, m_cycle.constData() + offset, size_t(count));
            if (n > 0)
                m_bytes += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    int m_master;
    QByteArray m_cycle;
    qint64 m_answerBytes = 1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_atBoundary{false};
    std::atomic<qint64> m_bytes{0};
    std::thread m_thread;
};

TDeviceLinkIntervals quietIntervals()
{
    TDeviceLinkIntervals i;
    i.silenceMs = 600000;
    i.ippSilenceMs = 600000;
    i.pollMs = 600000;
    return i;
}

// Memory while the owner's thread is stalled under a flood.
void BM_FloodStalledOwner(benchmark::State& state)
{
    const int stallMs = stallSeconds() * 1000;
    const int firstSampleMs = stallMs / 5;
    for (auto _ : state) {
        Pty pty;
        if (!pty.ok()) {
            state.SkipWithError("openpty failed");
            return;
        }
        TDeviceUSB usb;
        usb.setIntervals(quietIntervals());
        const double rssBefore = rssMB();
        const Clock::time_point start = Clock::now();
        usb.Start(pty.path);
        // From here this thread processes no events until the stall is over.
        if (!pty.waitForRequest(5000)) {
            state.SkipWithError("the link did not open the terminal");
            return;
        }
        Flooder flood(pty);
        double rssFirst = -1;
        double rssPeak = 0;
        double firstAtMs = 0;
        bool capped = false;
        while (msSince(start) < stallMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double rss = rssMB();
            rssPeak = std::max(rssPeak, rss);
            if (rssFirst < 0 && msSince(start) >= firstSampleMs) {
                rssFirst = rss;
                firstAtMs = msSince(start);
            }
            if (rss - rssBefore > capMB()) {
                capped = true;
                break;
            }
        }
        const double rssEnd = rssMB();
        const double endAtMs = msSince(start);
        if (rssFirst < 0) { // capped before the first reading: count from the start
            rssFirst = rssBefore;
            firstAtMs = 0;
        }
        const qint64 written = flood.answers();
        const double mbWritten = double(flood.bytes()) / (1024.0 * 1024.0);
        const qsizetype waiting = usb.waitingNotifications();
        flood.stop(false);
        usb.Stop(0);
        settle();

        const double growth = rssEnd - rssFirst;
        const double window = (endAtMs - firstAtMs) / 1000.0;
        const double rate = window > 0 ? growth / window : 0;
        // A flood ended early by the cap: its growth at the same rate over the whole window.
        const double full = capped ? rate * (stallMs - firstSampleMs) / 1000.0 : growth;
        state.counters["rss_first_MB"] = rssFirst;
        state.counters["rss_end_MB"] = rssEnd;
        state.counters["rss_peak_MB"] = rssPeak;
        state.counters["growth_MB"] = growth;
        state.counters["growth_MB_per_s"] = rate;
        state.counters["window_s"] = window;
        state.counters["growth_window_MB"] = full;
        state.counters["growth_vs_5MB_goal"] = full / 5.0;
        state.counters["answers_written"] = double(written);
        state.counters["MB_written"] = mbWritten;
        state.counters["mailbox_waiting"] = double(waiting);
        state.counters["capped"] = capped ? 1 : 0;
        state.SetLabel(capped
                           ? "flood ended early past BENCH_SESSION_CAP_MB: growth_window_MB projects its rate"
                           : "goal: growth under 5 MB between the first fifth and the end of the stall");
    }
}

// The flood with the owner stalled, then processing events again: what reached it, what was dropped.
void BM_FloodStallThenResume(benchmark::State& state)
{
    const int phaseMs = std::max(1000, stallSeconds() * 1000 / 5);
    static const QRegularExpression skipped(QStringLiteral("^Skipped (\\d+) measurement answers"));
    for (auto _ : state) {
        Pty pty;
        if (!pty.ok()) {
            state.SkipWithError("openpty failed");
            return;
        }
        TDeviceUSB usb;
        usb.setIntervals(quietIntervals());
        qint64 delivered = 0;
        qint64 dropped = 0;
        qint64 withoutSnapshot = 0;
        QString lastValue;
        QObject::connect(&usb, &TDeviceUSB::notified, [&](const DeviceNotification& n) {
            if (n.id == kNotifyMeasuring) {
                ++delivered;
                if (n.state && !n.state->FValueMeasure.isEmpty())
                    lastValue = n.state->FValueMeasure.at(0);
                else
                    ++withoutSnapshot;
            } else if (n.id == kNotifyLog) {
                const QRegularExpressionMatch m = skipped.match(n.text);
                if (m.hasMatch())
                    dropped += m.captured(1).toLongLong();
            }
        });
        const double rssBefore = rssMB();
        usb.Start(pty.path);
        if (!pty.waitForRequest(5000)) {
            state.SkipWithError("the link did not open the terminal");
            return;
        }
        Flooder flood(pty);
        // Stalled (shortened by the memory cap).
        QElapsedTimer stall;
        stall.start();
        while (stall.elapsed() < phaseMs && rssMB() - rssBefore < capMB())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double stallS = double(stall.elapsed()) / 1000.0;
        const qint64 writtenInStall = flood.answers();
        const qint64 waitingAfterStall = usb.waitingNotifications();
        runEventLoopFor(phaseMs); // resumed, still flooded
        flood.stop(true);
        const qint64 written = flood.answers();
        const int lastIndex = flood.lastAnswer();
        // Drain: until everything written is delivered or counted as dropped, or 10 s pass.
        QElapsedTimer drain;
        drain.start();
        while (delivered + dropped < written && drain.elapsed() < 10000)
            runEventLoopFor(20);
        const double drainMs = double(drain.elapsed());
        const double rssEnd = rssMB();
        usb.Stop(0);
        settle();

        state.counters["answers_written"] = double(written);
        state.counters["written_in_stall"] = double(writtenInStall);
        state.counters["stall_s"] = stallS;
        state.counters["mailbox_after_stall"] = double(waitingAfterStall);
        state.counters["delivered"] = double(delivered);
        state.counters["dropped"] = double(dropped);
        state.counters["unaccounted"] = double(written - delivered - dropped);
        state.counters["delivered_share"] = written > 0 ? double(delivered) / double(written) : 0;
        state.counters["without_snapshot"] = double(withoutSnapshot);
        state.counters["latest_delivered"] =
            lastValue == QString::fromLatin1(valueOf(lastIndex % Flooder::kCycle)) ? 1 : 0;
        state.counters["drain_ms"] = drainMs;
        state.counters["rss_growth_MB"] = rssEnd - rssBefore;
        state.SetLabel("ideal: delivered + dropped == written, the last answer delivered");
    }
}

constexpr int kWarmup = 100;
constexpr int kSpacingUs = 2000;

// One receiver's series: when each answer was written and when it was received.
struct Series
{
    explicit Series(int count) : sent(size_t(count)), received(size_t(count)) {}
    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> received;
    std::counting_semaphore<> got{0};
    std::atomic<int> wrong{0}; // a frame or snapshot that was not the answer written
    bool lost = false;

    void receive(int index, bool right)
    {
        received[size_t(index)] = Clock::now();
        if (!right)
            ++wrong;
        got.release();
    }
    std::vector<double> latenciesUs() const
    {
        std::vector<double> us;
        for (size_t i = kWarmup; i < sent.size(); ++i)
            us.push_back(std::chrono::duration<double, std::micro>(received[i] - sent[i]).count());
        std::sort(us.begin(), us.end());
        return us;
    }
};

double median(const std::vector<double>& us)
{
    return us.empty() ? 0 : us[us.size() / 2];
}

double p99(const std::vector<double>& us)
{
    return us.empty() ? 0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Writes answer i to each terminal in turn, each after a pause and once the previous answer was
// received, so that both receivers meet the same machine load.
void writeAlternating(const std::vector<std::pair<const Pty*, Series*>>& targets, int count)
{
    for (const auto& [pty, series] : targets)
        ::fcntl(pty->master, F_SETFL, ::fcntl(pty->master, F_GETFL) & ~O_NONBLOCK);
    for (int i = 0; i < count; ++i) {
        const QByteArray a = measurementAnswer(i);
        for (const auto& [pty, series] : targets) {
            if (series->lost)
                continue;
            pty->drainRequests();
            std::this_thread::sleep_for(std::chrono::microseconds(kSpacingUs));
            series->sent[size_t(i)] = Clock::now();
            if (::write(pty->master, a.constData(), size_t(a.size())) != a.size() ||
                !series->got.try_acquire_for(std::chrono::seconds(2)))
                series->lost = true;
        }
    }
}

// From the write() of an answer on the device side to its arrival: TDeviceUSB's notified() with the
// answer's snapshot on this (the owner's) thread, against a thread blocked in poll()/read() on a
// second pseudo-terminal that stamps each frame when its ETX arrives.
void BM_AnswerLatency(benchmark::State& state)
{
    const int count = kWarmup + envInt("BENCH_SESSION_ANSWERS", 3000);
    for (auto _ : state) {
        Pty linkPty;
        Pty plainPty;
        if (!linkPty.ok() || !plainPty.ok()) {
            state.SkipWithError("openpty failed");
            return;
        }
        Series link(count);
        Series plain(count);

        const int fd = ::open(plainPty.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd < 0) {
            state.SkipWithError("cannot open the terminal");
            return;
        }
        makeRaw(fd);
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            char buf[4096];
            QByteArray frame;
            frame.reserve(4096);
            int index = 0;
            while (!stop && index < count) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                for (ssize_t k = 0; k < n && index < count; ++k) {
                    frame.append(buf[k]);
                    if (buf[k] != '\x03')
                        continue;
                    plain.receive(index, frame == measurementAnswer(index));
                    frame.clear();
                    ++index;
                }
            }
        });

        TDeviceUSB usb;
        usb.setIntervals(quietIntervals());
        int index = 0;
        QObject::connect(&usb, &TDeviceUSB::notified, [&](const DeviceNotification& n) {
            if (n.id != kNotifyMeasuring || index >= count)
                return;
            link.receive(index,
                         n.state && n.state->FValueMeasure.value(0) == QString::fromLatin1(valueOf(index)));
            ++index;
        });
        usb.Start(linkPty.path);
        const bool opened = linkPty.waitForRequest(5000);
        if (opened) {
            runEventLoopFor(50); // the link's opening notifications pass
            QEventLoop loop;
            std::thread writer([&] {
                writeAlternating({{&linkPty, &link}, {&plainPty, &plain}}, count);
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            writer.join();
        }
        stop = true;
        reader.join();
        ::close(fd);
        usb.Stop(0);
        settle();
        if (!opened || link.lost || plain.lost) {
            state.SkipWithError(!opened ? "the link did not open the terminal" : "answers were lost");
            return;
        }
        const std::vector<double> l = link.latenciesUs();
        const std::vector<double> p = plain.latenciesUs();
        state.counters["answers"] = double(l.size());
        state.counters["link_median_us"] = median(l);
        state.counters["link_p99_us"] = p99(l);
        state.counters["plain_median_us"] = median(p);
        state.counters["plain_p99_us"] = p99(p);
        state.counters["median_vs_plain"] = median(p) > 0 ? median(l) / median(p) : 0;
        state.counters["p99_vs_plain"] = p99(p) > 0 ? p99(l) / p99(p) : 0;
        state.counters["wrong"] = double(link.wrong + plain.wrong);
        state.SetLabel("goal: median_vs_plain within 1.5");
    }
}

BENCHMARK(BM_FloodStalledOwner)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodStallThenResume)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnswerLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One line per coalesced batch would bury the results; the notifications still carry the count.
    QLoggingCategory::setFilterRules(QStringLiteral("zorivurid.device.link.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
