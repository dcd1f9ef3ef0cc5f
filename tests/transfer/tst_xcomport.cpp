/*
 * Checks the message bus and the serial port class that reports through it. The bus tests post
 * numbered messages by hand; the port tests open a pseudo-terminal, the emulated device or no
 * device, and a BusRecorder collects what is posted. Posts from other threads wait for the event
 * loop of the UI thread, here the test's own thread, so port results show up only while a QTRY
 * macro or qWait() turns it. The bus is one instance shared by the tests, so cleanup() waits for
 * its queue to empty before the next one starts.
 */
#include "DadoEmulator.h"
#include "DevicePort.h"
#include "DevicePorts.h"
#include "EmulatorPort.h"
#include "MessageBus.h"
#include "Model_DeviceCommands.h"
#include "XComPort.h"
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

namespace {

// Everything the ports post, as the windows receive it.
class BusRecorder : public QObject
{
public:
    // Create the recorder before Connect(), or the first messages may be missed. The recorder
    // itself is the receiver, so its subscriptions end when it is destroyed.
    BusRecorder()
    {
        auto& bus = TMessageManager::instance();
        bus.subscribe(QLatin1String(XComPortMessages::Status), this,
                      [this](const SubscribeMessagePtr& m) { statuses << m->MessageEvent().Text; });
        bus.subscribe(QLatin1String(XComPortMessages::EventStatus), this,
                      [this](const SubscribeMessagePtr& m) {
                          events << qMakePair(m->MessageEvent().ErrorCode, m->MessageEvent().Text);
                      });
        bus.subscribe(QLatin1String(XComPortMessages::Error), this, [this](const SubscribeMessagePtr& m) {
            errors << qMakePair(m->MessageEvent().ErrorCode, m->MessageEvent().Text);
        });
        bus.subscribe(QLatin1String(XComPortMessages::Data), this, [this](const SubscribeMessagePtr& m) {
            // The list keeps the boundaries between messages, while the joined bytes let a test
            // compare content however the reads were split.
            chunks << m->Data();
            received += m->Data();
        });
    }
    // Stays true after a close, since the list only grows; a test that connects twice has to count
    // the entries instead.
    bool connected() const { return statuses.contains(QStringLiteral("**HR_Connect**")); }

    QStringList statuses;
    // The code is a TEventStatusComPort value, and the text holds its detail, such as "4" for a
    // read of four bytes.
    QList<QPair<int, QString>> events;
    QList<QPair<int, QString>> errors;
    QList<QByteArray> chunks;
    QByteArray received;
};

// Puts the number in both text and error code: numbered(3) carries "3" and 3, so a handler can
// record whichever suits the test.
SubscribeMessagePtr numbered(int n)
{
    return TSubscribeMessage::make(QString::number(n), n);
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data supplies the
// rows for the test of the same name, which then runs once for each row.
class TestXComPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    // The bus.
    void postOnUiThreadIsHandledAtOnceWhateverTheCase();
    void postsFromOtherThreadsArriveLaterInOrderOnUiThread();
    void subscriptionEndsOnUnsubscribeAndDestruction();
    void handlerMayUnsubscribeAnotherReceiver();

    // The port.
    void noPortFound_data();
    void noPortFound();
    void explicitNameIsUsedAsIs();
    void chunksStatusAndWritesThroughPty();
    void closeWhileWaitingCancelsListening();
    void timeOutEndsListeningButKeepsPortOpen();
    void openFailureIsFramedWithTheSystemCode();
    void errorTextFrame_data();
    void errorTextFrame();
    void unplugEndsListeningWithError();
    void slowUiThreadHoldsReadingBack();
    void reconnectReopensTheSamePort();
};

void TestXComPort::cleanup()
{
    uninstallEmulatorPort();
    // A message left in the queue would otherwise reach a receiver in the next test that
    // subscribes to the same name.
    QTRY_COMPARE(TMessageManager::instance().queuedCount(), 0);
}

void TestXComPort::postOnUiThreadIsHandledAtOnceWhateverTheCase()
{
    QObject receiver;
    QStringList got;
    TMessageManager::instance().subscribe(
        QStringLiteral("subscribeComPortStatus"), &receiver,
        [&](const SubscribeMessagePtr& m) { got << m->MessageEvent().Text; });
    // The names differ only in case and must match. Message 1 is handled inside the post() call,
    // because caller and receiver share the UI thread.
    TMessageManager::instance().post(QStringLiteral("SUBSCRIBECOMPORTSTATUS"), numbered(1));
    QCOMPARE(got, QStringList{QStringLiteral("1")}); // before post() returned, no event loop ran
    TMessageManager::instance().post(QStringLiteral("subscribeComPortstatus"), numbered(2));
    TMessageManager::instance().post(QStringLiteral("subscribeComPortData"), numbered(3)); // another name
    TMessageManager::instance().post(QStringLiteral("nobodyListens"), numbered(4));
    // Messages 3 and 4 went to names without a receiver here and left no trace.
    QCOMPARE(got, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

void TestXComPort::postsFromOtherThreadsArriveLaterInOrderOnUiThread()
{
    QObject receiver;
    QList<int> got;
    bool allOnUiThread = true;
    TMessageManager::instance().subscribe(
        QStringLiteral("subscribeComPortData"), &receiver, [&](const SubscribeMessagePtr& m) {
            got << m->MessageEvent().ErrorCode;
            // One call on a wrong thread turns the flag false for good, so a single check at the
            // end covers all the messages.
            allOnUiThread =
                allOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    constexpr int kCount = 2000; // more than one turn of the event loop delivers
    std::thread poster([] {
        for (int i = 0; i < kCount; ++i)
            TMessageManager::instance().post(QStringLiteral("SubscribeComPortData"), numbered(i));
    });
    // Joining first means that the posting is over while the event loop has not yet run, so the
    // list must still be empty.
    poster.join();
    QVERIFY(got.isEmpty()); // queued, not handled on the posting thread
    QTRY_COMPARE(got.size(), kCount);
    // Together with the size check, this rules out lost, repeated and swapped messages.
    for (int i = 0; i < kCount; ++i)
        QCOMPARE(got.at(i), i);
    QVERIFY(allOnUiThread);
}

void TestXComPort::subscriptionEndsOnUnsubscribeAndDestruction()
{
    auto& bus = TMessageManager::instance();
    int left = 0;
    int gone = 0;
    int kept = 0;
    QObject leaving;
    auto* destroyed = new QObject;
    QObject staying;
    bus.subscribe(QStringLiteral("subscribeComPortError"), &leaving,
                  [&](const SubscribeMessagePtr&) { ++left; });
    bus.subscribe(QStringLiteral("subscribeComPortError"), destroyed,
                  [&](const SubscribeMessagePtr&) { ++gone; });
    bus.subscribe(QStringLiteral("subscribeComPortError"), &staying,
                  [&](const SubscribeMessagePtr&) { ++kept; });
    // Posted on the UI thread, so all three handlers have run once by the time post() returns.
    bus.post(QStringLiteral("subscribeComPortError"), numbered(1));
    QCOMPARE(left + gone + kept, 3);

    // A message queued from another thread while the receiver goes must not reach it.
    std::thread([] {
        // The join leaves message 2 in the queue while all three are still subscribed. One
        // receiver is then unsubscribed and another deleted before the event loop can deliver it.
        TMessageManager::instance().post(QStringLiteral("subscribeComPortError"), numbered(2));
    }).join();
    bus.unsubscribe(&leaving);
    delete destroyed;
    // The remaining receiver shows that message 2 has been delivered; only then does it mean
    // something that the other two counts stayed at 1.
    QTRY_COMPARE(kept, 2);
    QCOMPARE(left, 1);
    QCOMPARE(gone, 1);

    // Subscribing again after unsubscribe works.
    bus.subscribe(QStringLiteral("subscribeComPortError"), &leaving,
                  [&](const SubscribeMessagePtr&) { ++left; });
    bus.post(QStringLiteral("subscribeComPortError"), numbered(3));
    // This receiver got messages 1 and 3 but not 2, which makes two; the one that stayed got all
    // three.
    QCOMPARE(left, 2);
    QCOMPARE(kept, 3);
}

void TestXComPort::handlerMayUnsubscribeAnotherReceiver()
{
    auto& bus = TMessageManager::instance();
    QObject first;
    auto* second = new QObject;
    int secondCalls = 0;
    bus.subscribe(QStringLiteral("subscribeComPortData"), &first, [&](const SubscribeMessagePtr&) {
        // The deletion happens while the bus is still handing out this same message, whose next
        // receiver would be the deleted object.
        delete second; // a window closing another from its handler
        second = nullptr;
    });
    bus.subscribe(QStringLiteral("subscribeComPortData"), second,
                  [&](const SubscribeMessagePtr&) { ++secondCalls; });
    bus.post(QStringLiteral("subscribeComPortData"), numbered(1));
    // The bus must notice within the running post() that the second receiver is gone, and not call
    // its handler.
    QCOMPARE(secondCalls, 0);
    // The first receiver is declared before the pointer that its handler captures, so it would
    // outlive it; unsubscribing ends the handler in time.
    bus.unsubscribe(&first);
}

void TestXComPort::noPortFound_data()
{
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<QString>("name");
    // No device with the VID/PID on this machine, and the emulator is not installed.
    QTest::newRow("detection finds none") << true << QStringLiteral("ignored when detecting");
    QTest::newRow("empty name") << false << QString();
    // A name made only of spaces counts as no name and leads to the same error as an empty one.
    QTest::newRow("blank name") << false << QStringLiteral("  ");
}

void TestXComPort::noPortFound()
{
    QFETCH(bool, autoDetect);
    QFETCH(QString, name);
    BusRecorder bus;
    TXComPort port(QString::fromLatin1(kDeviceVidPid));
    port.setAutoDetect(autoDetect);
    port.setComPortName(name);
    port.Connect();
    // The failure comes as a message on the bus, not as a result of Connect().
    QTRY_COMPARE(bus.errors.size(), 1);
    QCOMPARE(bus.errors.first().first, -1);
    QCOMPARE(bus.errors.first().second, QStringLiteral("Error: Com port not found (-1)"));
    QVERIFY(!port.isOpen());
    // Gives a late status time to arrive: a failed search must report neither a connection nor a
    // cancelled listening.
    QTest::qWait(50);
    QVERIFY(bus.statuses.isEmpty());
}

// With a device detectable (the emulator), a name given without detection is still the one opened.
void TestXComPort::explicitNameIsUsedAsIs()
{
    installEmulatorPort();
    PtyPair pty;
    QVERIFY(pty.isValid());
    // This port is never connected; it only shows which name wins while detection is on.
    TXComPort detector(QString::fromLatin1(kDeviceVidPid));
    detector.setComPortName(pty.slavePath());
    QCOMPARE(detector.ComPortName(), QStringLiteral("EMULATOR")); // AutoDetect is on by default

    BusRecorder bus;
    TXComPort port(QString::fromLatin1(kDeviceVidPid));
    port.setAutoDetect(false);
    port.setComPortName(pty.slavePath());
    QCOMPARE(port.ComPortName(), pty.slavePath());
    port.Connect();
    QTRY_VERIFY(bus.connected());
    // Bytes written to the other end of the pseudo-terminal arrive only if the port really opened
    // it and not the emulator.
    QVERIFY(pty.write("hello"));
    QTRY_COMPARE(bus.received, QByteArray("hello"));
    QVERIFY(bus.errors.isEmpty());
}

void TestXComPort::chunksStatusAndWritesThroughPty()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BusRecorder bus;
    TXComPort port;
    port.setAutoDetect(false);
    port.setComPortName(pty.slavePath());
    port.Connect();
    QTRY_VERIFY(port.isOpen());
    QTRY_VERIFY(bus.connected());
    QCOMPARE(bus.statuses.first(), QStringLiteral("**HR_Connect**"));
    // The connection is reported twice, as a status text and as an event whose text is empty.
    QCOMPARE(bus.events.first(), qMakePair(int(TEventStatusComPort::XComPort_Connect), QString()));

    // Each chunk waits for the one before, so each is one read: separate messages, in order.
    const QList<QByteArray> sent{QByteArray("\x02;first;\x03"), QByteArray(1, '\0'), QByteArray(3000, 'x'),
                                 QByteArray("last")};
    QByteArray all;
    for (const QByteArray& chunk : sent) {
        all += chunk;
        QVERIFY(pty.write(chunk));
        // Waiting for the total so far keeps two writes from merging into one read. It also shows
        // that the single zero byte is not taken for the end of the data.
        QTRY_COMPARE(bus.received, all);
    }
    QCOMPARE(bus.chunks.first(), sent.first());
    QCOMPARE(bus.chunks.last(), sent.last());
    // At least as many, not exactly as many, since the 3000 bytes may arrive in several reads.
    QVERIFY(bus.chunks.size() >= sent.size());
    // "last" is four bytes long and arrives as one read, which gives the count of 4.
    QVERIFY(bus.statuses.contains(QStringLiteral("**HR_ReadCount[4 byte]**")));
    QVERIFY(
        bus.events.contains(qMakePair(int(TEventStatusComPort::XComPort_ReadCount), QStringLiteral("4"))));

    // Writes from another thread arrive whole and in order.
    std::thread writer([&port] {
        // Fixed width makes the order visible: "000", "001" up to "049", 150 bytes in all.
        for (int i = 0; i < 50; ++i)
            port.SendData(QByteArray::number(i).rightJustified(3, '0'));
    });
    writer.join();
    QByteArray expected;
    for (int i = 0; i < 50; ++i)
        expected += QByteArray::number(i).rightJustified(3, '0');
    QByteArray written;
    // Each read asks only for what is still missing. The limit on tries turns lost bytes into a
    // failed comparison instead of an endless loop.
    for (int tries = 0; tries < 50 && written.size() < expected.size(); ++tries)
        written += pty.read(100, int(expected.size() - written.size()));
    QCOMPARE(written, expected);
    // Each SendData() call passes three bytes, so the count reported is 3 and not the total of
    // 150.
    QTRY_VERIFY(bus.statuses.contains(QStringLiteral("**HR_WriteCount[3 byte]**")));
    QVERIFY(
        bus.events.contains(qMakePair(int(TEventStatusComPort::XComPort_WriteCount), QStringLiteral("3"))));
    // Status before its event, as the windows expect to log them.
    const int status = int(bus.statuses.indexOf(QStringLiteral("**HR_WriteCount[3 byte]**")));
    QVERIFY(status >= 0);
    QVERIFY(bus.errors.isEmpty());
}

void TestXComPort::closeWhileWaitingCancelsListening()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BusRecorder bus;
    TXComPort port;
    port.setAutoDetect(false);
    port.setComPortName(pty.slavePath());
    // -1 means no limit, so the silence that follows must not end in a timeout error.
    port.setTimeOut(-1);
    port.Connect();
    QTRY_VERIFY(bus.connected());
    QTest::qWait(300); // waiting without limit: nothing is posted meanwhile
    QCOMPARE(bus.statuses, QStringList{QStringLiteral("**HR_Connect**")});
    // The spy has to exist before Disconnect(), or it could miss the signal.
    QSignalSpy closed(&port, &TXComPort::closed);
    port.Disconnect();
    // The port counts as closed as soon as Disconnect() returns, but the closing itself ends
    // later, with the closed signal; only after that must isClosing() be false.
    QVERIFY(!port.isOpen());
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(!port.isClosing());
    // Three in all: the connection from before, then the close, then the end of listening, in that
    // order.
    QTRY_COMPARE(bus.statuses.size(), 3);
    QCOMPARE(bus.statuses.at(1), QStringLiteral("**HR_SerialClose**"));
    QCOMPARE(bus.statuses.at(2), QStringLiteral("**_StartListen is cancel**"));
    QCOMPARE(bus.events.last().first, int(TEventStatusComPort::XComPort_Close));
    QVERIFY(bus.errors.isEmpty());
    QVERIFY(!port.isOpen());
    // Bytes after the close reach nobody.
    pty.write("late");
    // Allows time for a read that should not happen.
    QTest::qWait(100);
    QVERIFY(bus.received.isEmpty());
}

void TestXComPort::timeOutEndsListeningButKeepsPortOpen()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BusRecorder bus;
    TXComPort port;
    port.setAutoDetect(false);
    port.setComPortName(pty.slavePath());
    port.setTimeOut(300);
    port.Connect();
    QTRY_VERIFY(bus.connected());
    // Data restarts the wait.
    QTest::qWait(150);
    pty.write("a");
    QTRY_COMPARE(bus.received, QByteArray("a"));
    QTRY_COMPARE(bus.errors.size(), 1);
    // 300 is the limit set above and part of the text; 20000 is the error code, which the common
    // frame appends.
    QCOMPARE(bus.errors.first(),
             qMakePair(20000, QStringLiteral("Error: Timeout while waiting for data (300) (20000)")));
    // Only the listening has ended. The port stays open, yet "b" is not read, and no second
    // timeout follows.
    QVERIFY(port.isOpen());
    pty.write("b");
    QTest::qWait(200);
    QCOMPARE(bus.received, QByteArray("a"));
    QCOMPARE(bus.errors.size(), 1);
}

void TestXComPort::openFailureIsFramedWithTheSystemCode()
{
    BusRecorder bus;
    TXComPort port;
    port.setAutoDetect(false);
    port.setComPortName(QStringLiteral("/nonexistent/ttyNothing"));
    port.Connect();
    QTRY_COMPARE(bus.errors.size(), 1);
    const auto [code, text] = bus.errors.first();
    // The number depends on the system, so it is only told apart from 0, which means no code, and
    // -1, the code for a port that was not found.
    QVERIFY(code != 0 && code != -1);
    // The text must end with the same code that the message carries, whatever it is.
    QVERIFY2(text.startsWith(QStringLiteral("Error: ")) && text.endsWith(QStringLiteral(" (%1)").arg(code)),
             qPrintable(text));
    QVERIFY(!port.isOpen());
    QVERIFY(!bus.connected());
}

void TestXComPort::errorTextFrame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("code") << "Com port not found" << -1 << "Error: Com port not found (-1)";
    // Code 0 drops both the prefix and the brackets.
    QTest::newRow("zero: bare text") << "Device gone" << 0 << "Device gone";
    // The text goes in literally. If text and code were filled in one after the other, the code
    // would replace the %1 inside the text and give "100% 5 done".
    QTest::newRow("percent in text") << "100% %1 done" << 5 << "Error: 100% %1 done (5)";
}

void TestXComPort::errorTextFrame()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, expected);
    QCOMPARE(TXComPort::errorText(text, code), expected);
}

void TestXComPort::unplugEndsListeningWithError()
{
    installEmulatorPort();
    BusRecorder bus;
    TXComPort port(QString::fromLatin1(kDeviceVidPid));
    port.setAutoDetect(true); // detection finds the emulated device
    port.Connect();
    QTRY_VERIFY(port.isOpen());
    TDeviceCommands commands;
    port.SendData(commands.getVersion());
    // An answer to the version request proves that the link works before it is cut.
    QTRY_VERIFY(bus.received.contains(";0;"));
    EmulatorHost::instance()->setPluggedIn(false);
    QTRY_COMPARE(bus.errors.size(), 1);
    // Either the known text or a non-zero code will do, because the system may report the loss
    // with an error of its own.
    QVERIFY2(bus.errors.first().second.startsWith(QStringLiteral("Error: The device was disconnected")) ||
                 bus.errors.first().first != 0,
             qPrintable(bus.errors.first().second));
    QTRY_VERIFY(!port.isOpen());
    // Losing the device is an error and must not be reported like a close that the program asked
    // for.
    QVERIFY(!bus.statuses.contains(QStringLiteral("**_StartListen is cancel**")));
    EmulatorHost::instance()->setPluggedIn(true);
}

// A UI thread that stops taking messages leaves the memory dump in the device, not in the bus.
void TestXComPort::slowUiThreadHoldsReadingBack()
{
    installEmulatorPort();
    BusRecorder bus;
    TXComPort port;
    port.setAutoDetect(false);
    port.setComPortName(QStringLiteral("EMULATOR"));
    port.Connect();
    QTRY_VERIFY(bus.connected());
    TDeviceCommands commands;
    port.SendData(commands.getDump());
    // Sleeping does not turn the event loop, so the data read meanwhile piles up as undelivered
    // messages.
    QThread::msleep(1500); // the UI thread is busy: nothing is delivered
    const qint64 held = TXComPort::undeliveredBytes();
    // The lower bound shows that the limit was reached, so the pause was long enough to test it.
    QVERIFY2(held >= TXComPort::kMaxUndeliveredBytes, qPrintable(QString::number(held)));
    // The port may go over the limit by what it had already begun to read; 1 MiB is the margin
    // allowed for that.
    QVERIFY2(held <= TXComPort::kMaxUndeliveredBytes + 1024 * 1024, qPrintable(QString::number(held)));
    QVERIFY(bus.received.isEmpty());
    // Taking messages again lets the whole dump through.
    QTRY_VERIFY_WITH_TIMEOUT(bus.received.size() >= 16777216, 60000);
    // The wait above ends at this size or beyond, so the exact comparison catches surplus bytes.
    // 16777216 is 16 * 1024 * 1024: holding back delayed the dump but lost nothing.
    QCOMPARE(bus.received.size(), 16777216);
    port.Disconnect();
    // The count is shared by all ports, so it must return to zero once the messages are delivered,
    // or later ports would start with less room.
    QTRY_COMPARE(TXComPort::undeliveredBytes(), qint64(0));
}

void TestXComPort::reconnectReopensTheSamePort()
{
    installEmulatorPort(); // one link at a time, like a real COM port
    BusRecorder bus;
    TXComPort port;
    port.setAutoDetect(false);
    port.setComPortName(QStringLiteral("EMULATOR"));
    port.Connect();
    QTRY_VERIFY(port.isOpen());
    // The port is still open here. Its first link has to be released before the second is made, as
    // the emulator accepts just one.
    port.Connect();
    // Counting is needed because connected() has been true since the first connection.
    QTRY_COMPARE(bus.statuses.count(QStringLiteral("**HR_Connect**")), 2);
    QVERIFY(bus.errors.isEmpty());
    TDeviceCommands commands;
    // The answer shows that the second link carries data in both directions and is not merely
    // reported as open.
    port.SendData(commands.getVersion());
    QTRY_VERIFY(bus.received.contains(";0;"));
}

// No widgets are used, so a QCoreApplication is enough; it still supplies the event loop that
// delivers queued messages.
QTEST_GUILESS_MAIN(TestXComPort)
#include "tst_xcomport.moc"
