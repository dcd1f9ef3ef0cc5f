// The traffic log behind the "REPLAY:<file>" port: the input is written as a log file, read with
// TrafficLog::read, then played back through a port from DevicePortFactory in both of its styles:
// blocking (waitForReadyRead / readAll) and event-driven (readyRead in an event loop). When the log
// spans a few milliseconds the whole device side is read and must come out byte for byte; a longer
// log is read for a bounded time and closed while it still plays.

#include "FuzzSupport.h"

#include "DevicePort.h"
#include "TrafficLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

namespace {

using fuzzing::check;

// Logs that play within this are read to the end; others for this long only.
constexpr qint64 kPlayWholeMs = 20;
constexpr int kBoundedReadMs = 3;
// How long a whole log may take to come out on a busy machine; reading stops as soon as it has.
constexpr int kWholeDeadlineMs = 5000;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "cannot write the input file");
}

QByteArray readBlocking(DevicePort& port, qint64 expected, bool whole)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    const int limit = whole ? kWholeDeadlineMs : kBoundedReadMs;
    while (got.size() < expected && clock.elapsed() < limit) {
        if (port.waitForReadyRead(whole ? 50 : kBoundedReadMs)) {
            port.bytesAvailable();
            got += port.readAll();
        }
    }
    return got;
}

QByteArray readEvents(DevicePort& port, qint64 expected, bool whole)
{
    QByteArray got;
    QEventLoop loop;
    QObject::connect(&port, &DevicePort::readyRead, &loop, [&] {
        got += port.readAll();
        if (got.size() >= expected)
            loop.quit();
    });
    QTimer::singleShot(whole ? kWholeDeadlineMs : kBoundedReadMs, &loop, &QEventLoop::quit);
    // Bytes already due when the loop starts raise no signal of their own.
    QTimer::singleShot(0, &loop, [&] {
        got += port.readAll();
        if (got.size() >= expected)
            loop.quit();
    });
    loop.exec();
    return got;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzing::tempDir().filePath(QStringLiteral("traffic.log"));
    writeFile(path, fuzzing::bytes(data, size));

    QList<TrafficLog::Entry> entries;
    int skipped = 0;
    QString error;
    const bool readOk = TrafficLog::read(path, &entries, &skipped, &error);
    QByteArray deviceBytes;
    qint64 span = 0;
    if (readOk) {
        check(skipped >= 0, "a negative count of skipped lines");
        for (const TrafficLog::Entry& e : std::as_const(entries)) {
            check(e.msecsSinceStart >= 0, "an entry before the start of its log");
            span = qMax(span, e.msecsSinceStart);
            if (e.fromDevice)
                deviceBytes += e.bytes;
        }
    } else {
        check(!error.isEmpty(), "a refused log without a reason");
    }
    const bool whole = span <= kPlayWholeMs;

    for (const bool blocking : {true, false}) {
        const std::unique_ptr<DevicePort> port =
            DevicePortFactory::create(QString::fromLatin1(TrafficLog::kReplayPrefix) + path);
        check(port != nullptr, "no port for a replay name");
        const bool opened = port->open();
        check(opened == readOk, "the replay port and the log reader disagree about the file");
        if (!opened) {
            check(!port->lastErrorText().isEmpty(), "a replay port that failed to open without a reason");
            continue;
        }
        port->write(QByteArrayLiteral("\x02;3;0;65;\x03"));
        const QByteArray got = blocking ? readBlocking(*port, deviceBytes.size(), whole)
                                        : readEvents(*port, deviceBytes.size(), whole);
        if (whole)
            check(got == deviceBytes, "the replay did not play the device's bytes back as recorded");
        else
            check(deviceBytes.startsWith(got), "the replay played bytes the device did not send");
        port->purge();
        port->close();
        check(!port->isOpen() && port->readAll().isEmpty(), "a closed replay port still gives bytes");
    }
    return 0;
}
