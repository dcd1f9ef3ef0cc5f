// The in-process port "EMULATOR": blocking use on a worker thread without an event loop, event-driven
// use with readyRead, one open port at a time, the device's state kept between connections, and the
// link dropping with an error.
#include "DadoEmulator.h"
#include "EmulatorClient.h"
#include "EmulatorPort.h"
#include "Model_DeviceCommands.h"

#include <QAtomicInt>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace EmulatorTest;

namespace {

// Reads until `count` bytes or one complete text answer have arrived (blocking style).
QByteArray readAnswerBlocking(DevicePort& port, int timeoutMs = 5000)
{
    QByteArray got;
    while (!got.contains(ETX)) {
        if (!port.waitForReadyRead(timeoutMs))
            return got;
        got += port.readAll();
    }
    return got;
}

} // namespace

class TestEmulatorPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void registeredWithTheFactory();
    void blockingUseOnWorkerThread();
    void eventDrivenUse();
    void onePortAtATimeAndStateKept();
    void disconnectFault();
    void waitTimesOutWhenSilent();
};

void TestEmulatorPort::init()
{
    EmulatorOptions options;
    options.timing.streamIntervalMs = 5;
    installEmulatorPort(options);
}

void TestEmulatorPort::cleanup()
{
    uninstallEmulatorPort();
}

void TestEmulatorPort::registeredWithTheFactory()
{
    QVERIFY(DevicePortFactory::isRegistered(QStringLiteral("EMULATOR")));
    std::unique_ptr<DevicePort> port = DevicePortFactory::create(QStringLiteral("EMULATOR"));
    QVERIFY(dynamic_cast<EmulatorPort*>(port.get()));
    uninstallEmulatorPort();
    QVERIFY(!DevicePortFactory::isRegistered(QStringLiteral("EMULATOR")));
    EmulatorPort orphan;
    QVERIFY(!orphan.open());
    QVERIFY(orphan.lastError() != DevicePort::NoError);
}

// The firmware writer's and production runs' style: a thread with no event loop, blocking waits.
// A version query, then the whole 16 MiB memory dump read in blocking waits, byte for byte.
void TestEmulatorPort::blockingUseOnWorkerThread()
{
    QByteArray version;
    QByteArray dump;
    QString failure;
    QThread* worker = QThread::create([&] {
        std::unique_ptr<DevicePort> port = DevicePortFactory::create(QStringLiteral("EMULATOR"));
        if (!port->open()) {
            failure = port->lastErrorText();
            return;
        }
        TDeviceCommands c;
        port->write(c.getVersion());
        version = readAnswerBlocking(*port);
        port->write(c.getDump());
        while (dump.size() < 16777216) {
            if (!port->waitForReadyRead(10000)) {
                failure = port->lastErrorText();
                return;
            }
            dump += port->readAll();
        }
        port->close();
    });
    worker->start();
    QVERIFY(worker->wait(120000));
    delete worker;
    QCOMPARE(failure, QString());
    QVERIFY(crcOk(version));
    QCOMPARE(codeOf(version), '0');

    QList<EmulatedFile> files;
    EmulatorHost::instance()->run([&files](DadoEmulator& e) { files = e.files(); });
    QCOMPARE(dump.size(), 16777216);
    QVERIFY(dump == EmulatedFiles::memoryImage(files, 0, 16777216));
}

// The link thread's style: readyRead on the port's thread, the connect sequence and the stream.
void TestEmulatorPort::eventDrivenUse()
{
    EmulatorPort port;
    QList<THookSerialReason> events;
    QObject::connect(&port, &DevicePort::statusEvent, &port,
                     [&events](THookSerialReason reason, const QString&) { events.append(reason); });
    QVERIFY(port.open());
    QCOMPARE(events.value(0), THookSerialReason::HR_Connect);
    QSignalSpy ready(&port, &DevicePort::readyRead);
    TDeviceCommands c;
    for (const QByteArray& request : {c.getVersion(), c.getAKBState(), c.getMemoryState(), c.getModeWork(),
                                      c.getMeasuring(RES_USB_TRANS)})
        QVERIFY(port.write(request));

    QByteArray received;
    const auto codes = [&received] {
        QByteArray list;
        for (const QByteArray& part : received.split(ETX)) {
            const qsizetype stx = part.indexOf(STX);
            if (stx >= 0 && part.size() > stx + 2)
                list.append(part.at(stx + 2));
        }
        return list;
    };
    QObject::connect(&port, &DevicePort::readyRead, &port, [&] { received += port.readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(codes().count('7') >= 3, 5000);
    QVERIFY(codes().startsWith("09DK7"));
    QVERIFY(ready.count() >= 1);

    // Closing the port stops the stream: nothing is waiting when it is opened again.
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(events.contains(THookSerialReason::HR_SerialClose));
    QTest::qWait(30);
    QVERIFY(port.open());
    QTest::qWait(30);
    QCOMPARE(port.bytesAvailable(), 0);
    port.close();
}

void TestEmulatorPort::onePortAtATimeAndStateKept()
{
    TDeviceCommands c;
    {
        EmulatorPort first;
        QVERIFY(first.open());
        EmulatorPort second;
        QVERIFY(!second.open());
        QVERIFY(!second.lastErrorText().isEmpty());
        first.write(c.setTimeOutOFF(1800));
        QVERIFY(readAnswerBlocking(first).contains("\x7F;4;B;\x04"));
    }
    EmulatorPort again;
    QVERIFY(again.open());
    again.write(c.getTimeOutOFF());
    const QByteArray answer = readAnswerBlocking(again);
    QVERIFY(crcOk(answer));
    QCOMPARE(fieldsOf(answer), QList<QByteArray>{"1800"});
}

// The link drops: event-driven users get errorOccurred once, blocking users a failed wait.
void TestEmulatorPort::disconnectFault()
{
    TDeviceCommands c;
    EmulatorHost::instance()->run([](DadoEmulator& e) { e.faults().disconnectAfter = 1; });
    EmulatorPort port;
    QSignalSpy errors(&port, &DevicePort::errorOccurred);
    QVERIFY(port.open());
    port.write(c.getVersion());
    QVERIFY(crcOk(readAnswerBlocking(port)));
    port.write(c.getVersion());
    QTRY_COMPARE(errors.count(), 1);
    QVERIFY(!port.isOpen());
    QVERIFY(!port.write(c.getVersion()));
    QCOMPARE(port.lastErrorText(), errors.first().at(1).toString());

    // The device can be connected again afterwards. Unplugging it wakes a blocked reader with an error.
    port.close();
    std::shared_ptr<EmulatorHost> host = EmulatorHost::instance();
    QAtomicInt opened = 0;
    bool waited = true;
    int code = 0;
    QString text;
    QThread* worker = QThread::create([&] {
        EmulatorPort blocking;
        if (!blocking.open())
            return;
        opened = 1;
        waited = blocking.waitForReadyRead(30000);
        code = blocking.lastError();
        text = blocking.lastErrorText();
        if (blocking.isOpen())
            code = -1;
    });
    worker->start();
    QVERIFY(QTest::qWaitFor([&] { return opened.loadAcquire() == 1; }, 5000));
    host->setPluggedIn(false);
    QVERIFY(worker->wait(5000));
    delete worker;
    QVERIFY(!waited);
    QVERIFY(code > 0 && code != DevicePort::ErrTimeout);
    QCOMPARE(text, errors.first().at(1).toString());
    QVERIFY(!port.open());
    host->setPluggedIn(true);
    QVERIFY(port.open());
    port.close();
}

void TestEmulatorPort::waitTimesOutWhenSilent()
{
    EmulatorHost::instance()->run([](DadoEmulator& e) { e.faults().silent = true; });
    EmulatorPort port;
    QVERIFY(port.open());
    TDeviceCommands c;
    port.write(c.getVersion());
    QVERIFY(!port.waitForReadyRead(50));
    QCOMPARE(port.lastError(), int(DevicePort::ErrTimeout));
    QCOMPARE(port.lastErrorText(), DevicePort::timeoutText());
    port.close();
}

QTEST_GUILESS_MAIN(TestEmulatorPort)
#include "tst_emulator_port.moc"
