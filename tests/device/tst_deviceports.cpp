/*
 * Checks how the device's port is picked from a list of port descriptions and how three kinds of
 * port behave: a serial port on a pseudo-terminal, a replayed traffic log and a port in memory.
 * Detection works on made-up descriptions, so it needs no hardware. The port tests follow one
 * path: open, write or feed, wait for input, read what has arrived, and look at the error code and
 * text when a step fails. Bytes may come in pieces, so longer reads are collected until the
 * expected data is there.
 */
#include "DevicePort.h"
#include "DevicePorts.h"
#include "MemoryDevicePort.h"
#include "SerialDevicePort.h"
#include "TrafficLog.h"
#include "support/EventWait.h"
#include "support/PtyPair.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Describes a port that has the capabilities of a USB device unless told otherwise. Rows pass 0 to
// play a system that reports no capabilities, where the description has to decide.
TPortDescription usbPort(const QString& name, const QString& hwid, const QString& description = QString(),
                         const QString& friendly = QString(), quint32 caps = kUsbDeviceCapabilities)
{
    TPortDescription p;
    p.portName = name;
    p.hardwareId = hwid;
    p.description = description;
    p.friendlyName = friendly;
    p.capabilities = caps;
    return p;
}
} // namespace

// Keeps no ports between tests: each one builds its own. The factory's list of names is shared,
// though, so a test that registers a name has to remove it.
class TestDevicePorts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the ports, the names that match in list order, and the one name to connect
    // to. That last name is empty unless exactly one port matches.
    void detection_data()
    {
        QTest::addColumn<QList<TPortDescription>>("ports");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("detected");

        const QString dev = QStringLiteral("USB\\VID_0483&PID_5740&REV_0200");
        QTest::newRow("no ports") << QList<TPortDescription>{} << QStringList{} << QString();
        QTest::newRow("one device, linux name")
            << QList<TPortDescription>{usbPort("ttyS0", QString(), QString(), QString(), 0),
                                       usbPort("ttyACM0", dev)}
            << QStringList{"ttyACM0"} << "ttyACM0";
        QTest::newRow("friendly name gives COM12")
            << QList<TPortDescription>{usbPort("COM12", dev, "DADO Virtual ComPort", "Device (COM12)")}
            << QStringList{"COM12"} << "COM12";
        QTest::newRow("COM with a blank is kept")
            << QList<TPortDescription>{usbPort("COM 7", dev, QString(), "Virtual port (COM 7)")}
            << QStringList{"COM 7"} << "COM 7";
        // A friendly name that is present has to contain the COM name, otherwise the port is
        // dropped although its USB id fits. Ports without a friendly name, as on Linux, go by
        // their port name.
        QTest::newRow("friendly name without COM is skipped")
            << QList<TPortDescription>{usbPort("x", dev, QString(), "Virtual port")} << QStringList{}
            << QString();
        // With two candidates both are listed, but none is chosen, so the user decides and the
        // program does not connect to the wrong one.
        QTest::newRow("two devices give none")
            << QList<TPortDescription>{usbPort("ttyACM0", dev), usbPort("ttyACM1", dev)}
            << QStringList{"ttyACM0", "ttyACM1"} << QString();
        QTest::newRow("case does not matter")
            << QList<TPortDescription>{usbPort("ttyACM0", "usb\\vid_0483&pid_5740")} << QStringList{"ttyACM0"}
            << "ttyACM0";
        // The id has to end where the pattern ends. A plain substring search would find PID_5740
        // inside PID_57401 and accept a different product.
        QTest::newRow("pid followed by a digit does not match")
            << QList<TPortDescription>{usbPort("ttyACM0", "USB\\VID_0483&PID_57401")} << QStringList{}
            << QString();
        QTest::newRow("pid followed by a letter does not match")
            << QList<TPortDescription>{usbPort("ttyACM0", "USB\\VID_0483&PID_5740A")} << QStringList{}
            << QString();
        QTest::newRow("vid preceded by a digit does not match")
            << QList<TPortDescription>{usbPort("ttyACM0", "USB\\1VID_0483&PID_5740")} << QStringList{}
            << QString();
        QTest::newRow("other device") << QList<TPortDescription>{usbPort("ttyACM0", "USB\\VID_0483&PID_5741")}
                                      << QStringList{} << QString();
        // The USB id alone is not enough: it needs either the USB capabilities or the known
        // description beside it. The next row has the same id and zero capabilities, and passes
        // through its description.
        QTest::newRow("id without capabilities or description is not enough")
            << QList<TPortDescription>{usbPort("ttyACM0", dev, "STM Port", QString(), 0)} << QStringList{}
            << QString();
        QTest::newRow("id with the description, capabilities unknown")
            << QList<TPortDescription>{usbPort("ttyACM0", dev, "DADO Virtual ComPort", QString(), 0)}
            << QStringList{"ttyACM0"} << "ttyACM0";
        QTest::newRow("description alone, no USB id")
            << QList<TPortDescription>{usbPort("rfcomm0", QString(), "DADO Virtual ComPort", QString(), 0)}
            << QStringList{"rfcomm0"} << "rfcomm0";
    }

    void detection()
    {
        QFETCH(QList<TPortDescription>, ports);
        QFETCH(QStringList, found);
        QFETCH(QString, detected);
        QCOMPARE(FindDevicePorts(ports), found);
        QCOMPARE(DetectDevicePort(ports), detected);
    }

    void registeredNamesAreListedAsTheDevice()
    {
        DevicePortFactory::registerName(QStringLiteral("EMULATOR"), [](const QString& n) {
            return std::make_unique<MemoryDevicePort>(n);
        });
        QVERIFY(FillListComPorts().contains(QStringLiteral("EMULATOR")));
        const QList<TPortDescription> ports = availablePortDescriptions();
        // Exactly one entry: a registered name must be recognised as a device, but not be listed
        // twice.
        QCOMPARE(FindDevicePorts(ports).count(QStringLiteral("EMULATOR")), 1);
        auto port = DevicePortFactory::create(QStringLiteral("EMULATOR"));
        QVERIFY(qobject_cast<MemoryDevicePort*>(port.get()));
        // An empty creator removes the name, which the next check confirms. Left in place, it
        // would count as another device in later lookups.
        DevicePortFactory::registerName(QStringLiteral("EMULATOR"), {});
        QVERIFY(!FillListComPorts().contains(QStringLiteral("EMULATOR")));
    }

    void serialPortPassesBytesThroughAPty()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        SerialDevicePort port(pty.slavePath());
        QSignalSpy status(&port, &DevicePort::statusEvent);
        QVERIFY2(port.open(), qPrintable(port.lastErrorText()));
        // The status event is sent while open() runs, so the spy has to be attached before the
        // call and no wait is needed after it.
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().value<THookSerialReason>(), THookSerialReason::HR_Connect);

        const QByteArray request("\x02;3;0;65;\x03", 10);
        QVERIFY(port.write(request));
        QCOMPARE(pty.read(2000, request.size()), request);

        QSignalSpy ready(&port, &DevicePort::readyRead);
        // Sends each of the 256 byte values once. A terminal that is not in raw mode would
        // translate line ends or swallow control characters such as 0x03, 0x11 and 0x13, and the
        // comparison would show it.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QVERIFY(pty.write(all));
        QByteArray got;
        // The condition is evaluated repeatedly and appends what has arrived each time, so it does
        // not matter into how many pieces the data is split.
        WAIT_VERIFY((got += port.readAll()).size() == all.size(), 5000);
        QCOMPARE(got, all);
        QVERIFY(ready.count() >= 1);
    }

    // The device may speak before the port is opened: by default the open drops it (stale stream
    // data), but a port told to keep its input finds it waiting.
    void inputWaitingAtTheOpen_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::newRow("dropped") << true;
        QTest::newRow("kept") << false;
    }

    void inputWaitingAtTheOpen()
    {
        QFETCH(bool, purge);
        PtyPair pty;
        QVERIFY(pty.isValid());
        // The literal is split because a hex escape takes in the digits that follow it: written in
        // one piece, the 1 would become part of the escape. The five bytes are FE and the text
        // 1.05.
        const QByteArray early("\xFE"
                               "1.05",
                               5);
        QVERIFY(pty.write(early));
        SerialDevicePort port(pty.slavePath());
        // Has to be set before open(), because that is where waiting input is dropped or kept.
        port.setPurgeOnOpen(purge);
        QVERIFY2(port.open(), qPrintable(port.lastErrorText()));
        // Serves as an end mark: bytes keep their order, so once the x has arrived, any early
        // bytes that survived the open are there too and no fixed pause is needed.
        QVERIFY(pty.write("x"));
        QByteArray got;
        WAIT_VERIFY((got += port.readAll()).endsWith('x'), 5000);
        QCOMPARE(got, purge ? QByteArray("x") : early + 'x');
    }

    void blockingReadTimesOutWithTheTimeoutText()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        SerialDevicePort port(pty.slavePath());
        QVERIFY(port.open());
        QVERIFY(!port.waitForReadyRead(50));
        QCOMPARE(port.lastError(), int(DevicePort::ErrTimeout));
        QCOMPARE(port.lastErrorText(), QStringLiteral("Timeout during operation"));
        // A time-out is an ordinary result and leaves the port open, so the next wait on the same
        // port still delivers data.
        pty.write("x");
        QVERIFY(port.waitForReadyRead(2000));
        QCOMPARE(port.readAll(), QByteArray("x"));
    }

    void closedPeerClosesThePortOnce()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        SerialDevicePort port(pty.slavePath());
        QVERIFY(port.open());
        QSignalSpy errors(&port, &DevicePort::errorOccurred);
        // Closing the other end acts like pulling the plug. The port has to notice this by itself,
        // close, and report one error.
        pty.closeMaster();
        WAIT_VERIFY(!port.isOpen(), 5000);
        QTest::qWait(100); // a port left open would keep reporting errors here
        QCOMPARE(errors.count(), 1);
        QVERIFY(!port.lastErrorText().isEmpty());
        QVERIFY(!port.write("x"));
    }

    void missingPortFailsWithTheSystemText()
    {
        SerialDevicePort port(QStringLiteral("/dev/zorivurid-no-such-port"));
        QVERIFY(!port.open());
        // The code and the text come from the system and differ between platforms, so the test
        // asks just for an error and some text.
        QVERIFY(port.lastError() != DevicePort::NoError);
        QVERIFY(!port.lastErrorText().isEmpty());
        QVERIFY(!port.isOpen());
    }

    void replayPortPlaysTheDeviceSideInBlockingUse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.log"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The log holds one frame sent to the device, two received from it, and a line that cannot
        // be parsed. The reader returns three entries and counts one skipped line; the heading is
        // not counted.
        f.write("# zorivurid traffic log 1\n"
                "2026-12-14T10:00:00.000 > 023B333B303B36353B03\n"
                "2026-12-14T10:00:00.010 < 0102\n"
                "garbage line\n"
                "2026-12-14T10:00:00.080 < 0304\n");
        f.close();
        QList<TrafficLog::Entry> entries;
        int skipped = 0;
        QString error;
        QVERIFY(TrafficLog::read(path, &entries, &skipped, &error));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(skipped, 1);
        // Times are relative to the first entry: 10:00:00.080 minus 10:00:00.000 gives 80 ms.
        QCOMPARE(entries.at(2).msecsSinceStart, 80);

        auto port = DevicePortFactory::create(QStringLiteral("REPLAY:") + path);
        QVERIFY(port->open());
        // The bytes differ from the request in the log, yet the write succeeds: the replay plays
        // the device's side and does not compare what it is sent.
        QVERIFY(port->write("ignored"));
        QVERIFY(port->waitForReadyRead(2000));
        QByteArray got = port->readAll();
        // The two answers may arrive separately or together. If the first read already returned
        // all four bytes, the second wait is allowed to time out.
        QVERIFY(port->waitForReadyRead(2000) || got.size() == 4);
        got += port->readAll();
        QCOMPARE(got, QByteArray("\x01\x02\x03\x04"));
        QVERIFY(!port->waitForReadyRead(20));
        QCOMPARE(port->lastErrorText(), QStringLiteral("Timeout during operation"));

        auto missing =
            DevicePortFactory::create(QStringLiteral("REPLAY:") + dir.filePath(QStringLiteral("none")));
        // Creating a replay port for a file that does not exist still gives a port object; the
        // failure shows when it is opened.
        QVERIFY(!missing->open());
        QVERIFY(!missing->lastErrorText().isEmpty());
    }

    void memoryPortRecordsAndFails()
    {
        MemoryDevicePort port;
        // The refusal applies to one open: the first attempt fails with this text and the second
        // succeeds. The write in between fails and leaves no trace in the recorded writes.
        port.refuseOpen(2, QStringLiteral("Access denied"));
        QVERIFY(!port.open());
        QCOMPARE(port.lastErrorText(), QStringLiteral("Access denied"));
        QVERIFY(!port.write("lost"));
        QVERIFY(port.open());
        QVERIFY(port.write("ab"));
        QVERIFY(port.write("c"));
        QCOMPARE(port.writes(), (QList<QByteArray>{"ab", "c"}));
        QSignalSpy ready(&port, &DevicePort::readyRead);
        port.feed("xyz");
        // The signal comes through the event loop after feed() has returned, which is why the test
        // waits for it and does not read the count directly.
        QVERIFY(ready.wait(1000));
        QCOMPARE(port.readAll(), QByteArray("xyz"));
        // Blocking use: a wait ends when another thread feeds bytes, or with the time-out text.
        QVERIFY(!port.waitForReadyRead(20));
        QCOMPARE(port.lastErrorText(), QStringLiteral("Timeout during operation"));
        std::unique_ptr<QThread> feeder(QThread::create([&port] {
            // The delay lets the main thread enter its blocking wait first, so the test covers
            // waking a waiting reader and not just finding data already there.
            QThread::msleep(30);
            port.feed("late");
        }));
        feeder->start();
        QVERIFY(port.waitForReadyRead(5000));
        QCOMPARE(port.readAll(), QByteArray("late"));
        // The thread has to finish before its object is destroyed, as destroying a running QThread
        // aborts the program. It also uses the port by reference.
        feeder->wait();
        QSignalSpy errors(&port, &DevicePort::errorOccurred);
        port.fail(5, QStringLiteral("Input/output error"));
        QVERIFY(errors.wait(1000));
        // A reported failure closes the port as well, and the given code stays readable through
        // lastError() afterwards.
        QVERIFY(!port.isOpen());
        QCOMPARE(port.lastError(), 5);
    }
};

QTEST_GUILESS_MAIN(TestDevicePorts)
#include "tst_deviceports.moc"
