/*
 * Drives the link controller through request() and checks three results: the frames written to the
 * port and their order, the reply codes posted, and the state left behind. Most tests install a
 * trap that supplies a port in memory, let link() connect and discard the start-up writes, and
 * then attach a responder that plays the device. Tests of silence or late answers leave the
 * responder out or feed the port by hand. Writes and answers arrive through the event loop, so
 * they are waited for, while effects expected before request() returns are compared directly. The
 * last two tests run against the emulated device instead.
 */
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "MemoryDevicePort.h"
#include "Model_DeviceCommands.h"
#include "support/DeviceAnswers.h"
#include "support/EventWait.h"
#include "support/PortTrap.h"

#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Takes the first argument of each recorded signal in the order of emission, so comparing the list
// checks order and number as well as the codes. A time-out read, for example, gives
// kLinkTimeOutRead followed by kReplyTimeOutRead.
QList<int> replyCodes(const QSignalSpy& spy)
{
    QList<int> codes;
    for (const auto& args : spy)
        codes << args.at(0).toInt();
    return codes;
}

} // namespace

// Qt Test runs the slots on one instance, so the trap is shared between tests. Each test that uses
// it calls install() before it creates a controller, because cleanup() has removed the port
// override in between.
class TestDeviceLinkController : public QObject
{
    Q_OBJECT

    PortTrap trap;
    // Builds the expected frames, so the comparisons show which command was sent with which values
    // and do not spell out the framing.
    TDeviceCommands cmd;

    // A controller linked to an in-memory port, with the connect-time writes cleared.
    MemoryDevicePort* link(DeviceLinkController& c)
    {
        c.setAutoDetect(false);
        c.setComPort(QStringLiteral("ttyTEST"));
        // Cuts the pauses inside request flows to a hundredth, which keeps the tests short: a
        // pause of 2000 ms lasts about 20 ms. A test that measures time has to set the scale back
        // after link().
        c.setPauseScale(0.01);
        c.ButtonDeviceConnectClick();
        // Check macros in the style of QVERIFY leave with a bare return, which a function
        // returning a pointer cannot contain, hence the void lambda. A time-out ends just the
        // lambda, and link() still goes on to the lines below.
        [&] {
            WAIT_VERIFY(trap.writes().size() >= 5, 5000);
        }();
        // The result is null if no port was created. Callers check it with QVERIFY before they
        // touch the port, since link() itself cannot stop the test.
        MemoryDevicePort* port = trap.get();
        if (port)
            port->clearWrites();
        return port;
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // the port override of one test does not reach the next.
    void cleanup() { DevicePortFactory::setOverride({}); }

    // Without a connection the listed requests are dropped silently: no reply, no port, no change
    // of state. The exception is kLinkReconnect, which toggles the connection and therefore has to
    // work in both states.
    void requestsWhileDisconnectedDoNothingBut1199()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        c.setAutoDetect(false);
        c.setComPort(QStringLiteral("ttyTEST"));
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        for (int code : {kLinkAKBState, kLinkVersion, kLinkMemoryState, kLinkFileListRelease,
                         kLinkProductionRelease, kLinkTimeOutRead, kLinkWriteNumber, kLinkSetModeWork})
            c.request(code, 1);
        // Runs the event loop for a moment, so that a reply or a port opened through a queued call
        // would show up before the checks that nothing happened.
        QTest::qWait(20);
        QCOMPARE(replies.count(), 0);
        QVERIFY(trap.get() == nullptr);
        QVERIFY(!c.isConnected());

        QSignalSpy state(&c, &DeviceLinkController::linkStateChanged);
        c.request(kLinkReconnect);
        // Compared without a wait: the state signal and isConnected() have to be right when
        // request() returns, before the start-up frames have been written.
        QCOMPARE(state.count(), 1);
        QVERIFY(c.isConnected());
        WAIT_VERIFY(trap.writes().size() >= 5, 5000);
        c.request(kLinkReconnect); // connected: the same request disconnects
        QVERIFY(!c.isConnected());
    }

    // The parameter holds seven fields separated by semicolons: three numbers for setSN and four
    // flags. With the flags at 0 there are still four writes, because the USB charging setting is
    // sent as false and the version and battery state are read back.
    void writeNumberWithoutFlags()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        testing_answers::AutoResponder device(port);
        QSignalSpy balloons(&c, &DeviceLinkController::balloon);
        c.request(kLinkWriteNumber, QStringLiteral("123;5;19;0;0;0;0"));
        // The balloon is already there when request() returns, so the user is told before the
        // writing starts.
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons.first().at(1).toString(),
                 QStringLiteral("Выполняется запись номера и даты производства..."));
        WAIT_COMPARE(port->writes().size(), 4, 5000);
        // The wait above ends as soon as the fourth write arrives. This pause gives an unwanted
        // fifth one time to appear, and the comparison of the whole list would then fail.
        QTest::qWait(50);
        QCOMPARE(port->writes(), (QList<QByteArray>{cmd.setSN(123, 5, 19), cmd.getVersion(),
                                                    cmd.setChargeAKBFromUSB(false), cmd.getAKBState()}));
    }

    // Setting the four flags turns four writes into eight: the clock is set after the number,
    // charging is sent as true, and memory clear, memory state and the Bluetooth rename follow at
    // the end.
    void writeNumberWithEveryFlag()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        testing_answers::AutoResponder device(port);
        c.request(kLinkWriteNumber, QStringLiteral("77;x;24;1;1;1;1")); // a non-number counts as 0
        WAIT_COMPARE(port->writes().size(), 8, 5000);
        QTest::qWait(50);
        const QList<QByteArray> w = port->writes();
        QCOMPARE(w.at(0), cmd.setSN(77, 0, 24));
        // The frame carries the current time, which the test cannot predict to the second, so just
        // its first six bytes are compared.
        QCOMPARE(w.at(1).mid(0, 6), QByteArray("\x02;4;A;", 6)); // setCurrentTime
        QCOMPARE(w.mid(2),
                 (QList<QByteArray>{cmd.getVersion(), cmd.setChargeAKBFromUSB(true), cmd.getAKBState(),
                                    cmd.getMemoryClear(), cmd.getMemoryState(), cmd.getBluetoothRename()}));
    }

    // The parameter is a value and a character code. Code 62 is '>' and gives a write followed by
    // a read, while code 1 is not accepted, so the setting stays as it is and is merely read.
    void clockSourceWithUnknownCodeOnlyReads()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        testing_answers::AutoResponder device(port);
        c.request(kLinkTimeSourceWrite, QStringLiteral("-12;1"));
        WAIT_COMPARE(port->writes(), QList<QByteArray>{cmd.getTimeSource()}, 5000);
        // Empties the list so that the next comparison sees the frames of the next request alone.
        device.clearWrites();
        c.request(kLinkTimeSourceWrite, QStringLiteral("-12;62"));
        WAIT_COMPARE(port->writes(), (QList<QByteArray>{cmd.setTimeSource(-12, '>'), cmd.getTimeSource()}),
                     5000);
        device.clearWrites();
        c.request(kLinkTimeSourceWrite, QStringLiteral("abc;def")); // value 0, code 1: read only
        WAIT_COMPARE(port->writes(), QList<QByteArray>{cmd.getTimeSource()}, 5000);
    }

    // Every request code against a device that answers at once: what is written, in order, and the
    // replies posted.
    void everyRequestCode_data()
    {
        const QByteArray clockSet("\x02;4;A;",
                                  6); // setCurrentTime carries the PC clock: compared by its head
        QTest::addColumn<int>("code");
        QTest::addColumn<QVariant>("lParam");
        QTest::addColumn<QList<QByteArray>>("writes");
        // An empty list is an expectation too: the request must run to its end without posting a
        // reply.
        QTest::addColumn<QList<int>>("replies");
        TDeviceCommands c;
        // The return type is spelled out because auto would drop the reference and try to copy a
        // QTestData, which cannot be copied. The values have to be streamed into the row that Qt
        // Test keeps.
        auto row = [](const char* name) -> QTestData& {
            return QTest::newRow(name);
        };
        row("1027 battery") << kLinkAKBState << QVariant(0) << QList<QByteArray>{c.getAKBState()}
                            << QList<int>{kLinkAKBState};
        row("1028 version") << kLinkVersion << QVariant(0) << QList<QByteArray>{c.getVersion()}
                            << QList<int>{kLinkVersion};
        row("1029 memory") << kLinkMemoryState << QVariant(0) << QList<QByteArray>{c.getMemoryState()}
                           << QList<int>{kLinkMemoryState};
        // A request that changes a setting is followed by a read, so what the controller holds
        // afterwards comes from the device and not from the value that was asked for.
        row("1030 charge from USB") << kLinkSetChargeUSB << QVariant(1)
                                    << QList<QByteArray>{c.setChargeAKBFromUSB(true), c.getAKBState()}
                                    << QList<int>{kLinkSetChargeUSB};
        // Two commands but one reply: the code is posted when both the state and the duration have
        // been dealt with.
        row("1053 record by button") << kLinkButtonRecRead << QVariant(0)
                                     << QList<QByteArray>{c.getDurationRecByButtonState(),
                                                          c.getDurationRecByButton()}
                                     << QList<int>{kLinkButtonRecRead};
        row("1163 stop recording") << kLinkStopRecording << QVariant(0)
                                   << QList<QByteArray>{c.StartStopRecording(false), c.getMeasuringVolt()}
                                   << QList<int>{};
        row("1164 clock") << kLinkTimeSync << QVariant(0) << QList<QByteArray>{clockSet, c.getCurrentTime()}
                          << QList<int>{};
        // Sends the same two frames as the plain clock request above, but ends with the result of
        // the clock comparison as a reply.
        row("1165 clock before recording")
            << kLinkTimeSyncBeforeRecord << QVariant(0) << QList<QByteArray>{clockSet, c.getCurrentTime()}
            << QList<int>{kReplyTimeEqual};
        row("1166 recording options")
            << kLinkReadRecordOptions << QVariant(0) << QList<QByteArray>{c.getRecordingInfo()}
            << QList<int>{kReplyRecordOptions};
        row("1168 clear memory") << kLinkMemoryClear << QVariant(0)
                                 << QList<QByteArray>{c.getMemoryClear(), c.getMemoryState()} << QList<int>{};
        // The read posts two codes, the request's own at once and a second when the answer is in.
        // The write in the next row posts the second alone, after its read-back.
        row("1170 time-out") << kLinkTimeOutRead << QVariant(0) << QList<QByteArray>{c.getTimeOutOFF()}
                             << QList<int>{kLinkTimeOutRead, kReplyTimeOutRead};
        row("1171 time-out write") << kLinkTimeOutWrite << QVariant(900)
                                   << QList<QByteArray>{c.setTimeOutOFF(900), c.getTimeOutOFF()}
                                   << QList<int>{kReplyTimeOutRead};
        row("1172 period") << kLinkTimeRangeRead << QVariant(0) << QList<QByteArray>{c.getTimeRangeReg()}
                           << QList<int>{kLinkTimeRangeRead, kReplyTimeRangeRead};
        row("1173 period write") << kLinkTimeRangeWrite << QVariant(500)
                                 << QList<QByteArray>{c.setTimeRangeReg(500), c.getTimeRangeReg()}
                                 << QList<int>{kReplyTimeRangeRead};
        row("1174 clock source") << kLinkTimeSourceRead << QVariant(0) << QList<QByteArray>{c.getTimeSource()}
                                 << QList<int>{kLinkTimeSourceRead, kReplyTimeSourceRead};
        row("1175 clock source write") << kLinkTimeSourceWrite << QVariant(QStringLiteral("-12;62"))
                                       << QList<QByteArray>{c.setTimeSource(-12, '>'), c.getTimeSource()}
                                       << QList<int>{kReplyTimeSourceRead};
        row("1180 recorder") << kLinkSetModeWork << QVariant(1)
                             << QList<QByteArray>{c.setModeWork(1), c.getModeWork()} << QList<int>{};
        // Mode 4 goes one step further than mode 1: after the mode has been read back, a
        // measurement is started with getMeasuringIPP.
        row("1180 IPP") << kLinkSetModeWork << QVariant(4)
                        << QList<QByteArray>{c.setModeWork(4), c.getModeWork(), c.getMeasuringIPP()}
                        << QList<int>{};
        row("1183 resistance") << kLinkResistanceRead << QVariant(0)
                               << QList<QByteArray>{c.getResistanceIPP()}
                               << QList<int>{kLinkResistanceRead, kReplyResistanceRead};
        row("1184 resistance write") << kLinkResistanceWrite << QVariant(9)
                                     << QList<QByteArray>{c.setResistanceIPP(9), c.getResistanceIPP()}
                                     << QList<int>{kReplyResistanceRead};
        row("1192 cancel IPP") << kLinkCancelIPP << QVariant(0) << QList<QByteArray>{c.cancelMeasuringIPP()}
                               << QList<int>{};
        row("1193 start IPP") << kLinkStartIPP << QVariant(0) << QList<QByteArray>{c.getMeasuringIPP()}
                              << QList<int>{};
        row("1195 time points") << kLinkTempDotsRead << QVariant(0) << QList<QByteArray>{c.getTempDots()}
                                << QList<int>{kReplyTempDotsRead};
        row("1200 U") << kLinkModeUI << QVariant(0) << QList<QByteArray>{c.setModeWork(1)} << QList<int>{};
        // Parameter 1 sends mode 4 twice. The second time it is joined with two more commands into
        // one block, so the port records two writes and not four; parameter 0 needs a single write
        // of mode 1.
        row("1200 I") << kLinkModeUI << QVariant(1)
                      << QList<QByteArray>{c.setModeWork(4), c.setModeWork(4) + c.setAmpereAfterIPPModeSet() +
                                                                 c.getMeasuringVolt()}
                      << QList<int>{};
        row("1203 limit on") << kLinkButtonRecStateWrite << QVariant(1)
                             << QList<QByteArray>{c.setDurationRecByButtonState(true),
                                                  c.getDurationRecByButtonState()}
                             << QList<int>{};
        row("1205 duration") << kLinkButtonRecSecWrite << QVariant(3600)
                             << QList<QByteArray>{c.setDurationRecByButton(3600), c.getDurationRecByButton()}
                             << QList<int>{};
    }
    // Runs one row: connect, let the responder answer, send the request, then compare frames,
    // replies and failures. A new request code needs a row in the table, not a new test.
    void everyRequestCode()
    {
        QFETCH(int, code);
        QFETCH(QVariant, lParam);
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QList<int>, replies);
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        testing_answers::AutoResponder device(port);
        QSignalSpy replySpy(&c, &DeviceLinkController::reply);
        QSignalSpy failed(&c, &DeviceLinkController::requestFailed);
        c.request(code, lParam);
        // Three waits, because the last frame can be written while its answer is still due, and
        // the controller can be idle a moment before its reply has been recorded.
        WAIT_COMPARE(port->writes().size(), writes.size(), 5000);
        WAIT_VERIFY(!c.isBusy(), 5000);
        WAIT_COMPARE(replyCodes(replySpy), replies, 5000);
        QTest::qWait(30);
        const QList<QByteArray> w = port->writes();
        // The size is checked again after the pause, both to catch a late extra write and to keep
        // the index in the loop below within both lists.
        QCOMPARE(w.size(), writes.size());
        for (qsizetype i = 0; i < w.size(); ++i) {
            // An expected entry of exactly six bytes with this head stands for the clock frame and
            // is compared by its head. Any other frame has to match in full.
            if (writes.at(i).size() == 6 && writes.at(i).startsWith("\x02;4;A;"))
                QCOMPARE(w.at(i).left(6), writes.at(i));
            else
                QCOMPARE(w.at(i), writes.at(i));
        }
        QCOMPARE(replyCodes(replySpy), replies);
        QCOMPARE(failed.count(), 0);
    }

    // A pause before a reply is an upper bound: answers that come at once end it at once.
    void readFlowRepliesBeforeItsOldPause()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        // Undoes the scale of 0.01 set by link(). With shortened pauses a fixed pause of 2000 ms
        // would last about 20 ms and slip under the limit of 1900 ms below.
        c.setPauseScale(1.0);
        testing_answers::AutoResponder device(port);
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        QElapsedTimer t;
        t.start();
        c.request(kLinkButtonRecRead, 0);
        WAIT_COMPARE(replies.count(), 1, 5000);
        QVERIFY2(t.elapsed() < 1900, qPrintable(QString::number(t.elapsed()))); // a fixed pause took 2000 ms
    }

    // A request that reads values replies once its answers are in, never before.
    void readRepliesOnlyOnceAnswered_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("battery") << kLinkAKBState;
        QTest::newRow("version") << kLinkVersion;
        QTest::newRow("memory") << kLinkMemoryState;
        QTest::newRow("record by button") << kLinkButtonRecRead;
    }
    // The responder is attached late on purpose. Until then the device is silent, so a reply
    // posted on sending or after a pause would be counted by the first check.
    void readRepliesOnlyOnceAnswered()
    {
        QFETCH(int, code);
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        c.request(code, 0);
        WAIT_VERIFY(!port->writes().isEmpty(), 5000);
        QTest::qWait(100);
        QCOMPARE(replies.count(), 0);
        // The device answers from now on, the request already written too (not only its repeat).
        testing_answers::AutoResponder device(port);
        // The responder handles writes made after it was attached, so the frames sent before that
        // are answered here by hand. Otherwise the test would depend on the request being
        // repeated.
        for (const QByteArray& w : port->writes())
            port->feed(device.replyTo(w));
        WAIT_COMPARE(replies.count(), 1, 5000);
        QCOMPARE(replies.first().first().toInt(), code);
    }

    // No answer: the flow ends with one clear message and no reply; a refusal likewise.
    void unansweredReadFailsWithAMessage()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        TDeviceLinkIntervals in;
        // A short answer time-out keeps the test quick, since the failure is reported after
        // several attempts. It is set before link(), so the connection starts with it.
        in.answerTimeoutMs = 100;
        c.DeviceUSB()->setIntervals(in);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        QSignalSpy failed(&c, &DeviceLinkController::requestFailed);
        c.request(kLinkAKBState, 0);
        WAIT_COMPARE(failed.count(), 1, 5000);
        QCOMPARE(failed.first().at(0).toInt(), kLinkAKBState);
        QVERIFY(failed.first().at(1).toString().contains(QStringLiteral("getAKBState")));
        // Three identical frames: the first attempt and two repeats. The repeats stay out of sight
        // for the user, who gets one failure message for the whole request.
        QCOMPARE(port->writes(), QList<QByteArray>(3, cmd.getAKBState()));
        QCOMPARE(replies.count(), 0);

        testing_answers::AutoResponder device(port);
        // Now the device does answer, but with a refusal. The message then has to say that the
        // command was refused, which sets it apart from the silence tested above.
        device.setAnswer('D', testing_answers::ack('3', 'D', 0x06));
        c.request(kLinkMemoryState, 0);
        WAIT_COMPARE(failed.count(), 2, 5000);
        QVERIFY(failed.last().at(1).toString().contains(QStringLiteral("отклонил")));
        QCOMPARE(replies.count(), 0);
    }

    // Before a recording the clock is set, read again, and compared with the PC's clock.
    void clockCheckBeforeRecordingReadsTheClock_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<int>("equal");
        QTest::newRow("in step") << 0 << 1;
        QTest::newRow("an hour off") << 3600 << 0;
        // The offset of -1 is a marker for a silent device, not a clock one second slow. The
        // expected result is 0, because a clock that cannot be read must not count as equal.
        QTest::newRow("no clock answer") << -1 << 0;
    }
    void clockCheckBeforeRecordingReadsTheClock()
    {
        QFETCH(int, offsetSeconds);
        QFETCH(int, equal);
        trap.install();
        DeviceLinkController c(nullptr);
        TDeviceLinkIntervals in;
        in.answerTimeoutMs = 100;
        c.DeviceUSB()->setIntervals(in);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        testing_answers::AutoResponder device(port);
        if (offsetSeconds < 0) {
            device.setAnswer('<', QByteArray());
        } else {
            const QDateTime t = QDateTime::currentDateTime().addSecs(offsetSeconds);
            // The answer lists year, month, day, hour, minute and second as separate fields padded
            // with zeros. Case matters in the formats: MM is the month and mm the minutes.
            device.setAnswer('<',
                             testing_answers::answer("<", {t.toString(QStringLiteral("yyyy")).toLatin1(),
                                                           t.toString(QStringLiteral("MM")).toLatin1(),
                                                           t.toString(QStringLiteral("dd")).toLatin1(),
                                                           t.toString(QStringLiteral("HH")).toLatin1(),
                                                           t.toString(QStringLiteral("mm")).toLatin1(),
                                                           t.toString(QStringLiteral("ss")).toLatin1()}));
        }
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        c.request(kLinkTimeSyncBeforeRecord, 0);
        // A reply is due in all three rows, also when the clock does not answer, so whoever waits
        // for the check before a recording gets a result of 1 or 0.
        WAIT_COMPARE(replies.count(), 1, 3000);
        QCOMPARE(replies.first().at(0).toInt(), kReplyTimeEqual);
        QCOMPARE(replies.first().at(1).toInt(), equal);
        // At least two and not exactly two, because an unanswered read is repeated. The order of
        // the first two is fixed: set the clock, then read it, or the comparison would judge the
        // old time.
        QVERIFY(port->writes().size() >= 2);
        QCOMPARE(port->writes().first().left(6), QByteArray("\x02;4;A;", 6));
        QCOMPARE(port->writes().at(1), cmd.getCurrentTime());
    }

    // Releasing disconnects at once and hands over the port name in the reply, with a different
    // reply code for each of the two release requests. A release without a connection posts
    // nothing.
    void releasingThePort()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        link(c);
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        c.request(kLinkFileListRelease);
        QVERIFY(!c.isConnected());
        QCOMPARE(replyCodes(replies), QList<int>{kLinkFileListRelease});
        QCOMPARE(replies.first().at(1).toString(), QStringLiteral("ttyTEST"));
        // Released already: nothing more happens.
        c.request(kLinkFileListRelease);
        c.request(kLinkProductionRelease);
        QCOMPARE(replies.count(), 1);

        // The detector returns the same name as before, which shows that the empty name in the
        // reply follows from the detection setting and not from the port in use.
        c.setAutoDetect(true);
        c.setDetector([] { return QStringLiteral("ttyTEST"); });
        c.ButtonDeviceConnectClick();
        // The click returns before the port is open, so the release waits until the link reports
        // its port as open.
        WAIT_VERIFY(c.DeviceUSB()->ComsState(), 5000);
        c.request(kLinkFileListRelease);
        QCOMPARE(replies.last().at(1).toString(), QString()); // automatic detection: empty port name
        c.ButtonDeviceConnectClick();
        WAIT_VERIFY(c.DeviceUSB()->ComsState(), 5000);
        c.request(kLinkProductionRelease);
        QCOMPARE(replies.last().at(0).toInt(), kReplyPortReleased);
    }

    void readRequestsReplyAtOnceAndAgainWhenAnswered()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        QSignalSpy replies(&c, &DeviceLinkController::reply);
        c.request(kLinkTimeOutRead);
        // No wait here: the first reply has to be posted before request() returns. The second may
        // come only after the answer fed below.
        QCOMPARE(replyCodes(replies), QList<int>{kLinkTimeOutRead});
        WAIT_COMPARE(port->writes(), QList<QByteArray>{cmd.getTimeOutOFF()}, 5000);
        port->feed(DadoEmulator::buildAnswer('=', {"600"}));
        WAIT_COMPARE(replyCodes(replies), (QList<int>{kLinkTimeOutRead, kReplyTimeOutRead}), 5000);
        // The answer has to land in the shared device data as a number, since the reply is checked
        // here by its code alone.
        QCOMPARE(c.SharedDeviceIR()->snapshot().FTimeOutOFF, 600);
    }

    // No responder is attached, so the link hears nothing and gives up. The message shows whole
    // seconds, which makes the 100 ms limit appear as 0 seconds.
    void workerEndShowsTheErrorAndDisconnects()
    {
        trap.install();
        DeviceLinkController c(nullptr);
        c.DeviceUSB()->setIntervals({100, 100, 60000});
        MemoryDevicePort* port = link(c);
        QVERIFY(port);
        QSignalSpy errors(&c, &DeviceLinkController::errorMessage);
        QSignalSpy logs(&c, &DeviceLinkController::log);
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.first().first().toString(),
                 QStringLiteral("Произошла ошибка:\nПрибор не отвечает: нет ответа в течение 0 с. "
                                "(Timeout during operation)"));
        QVERIFY(!c.isConnected());
        // The worker has to be gone as well; a controller that merely reported itself as
        // disconnected would not be enough.
        QVERIFY(!c.DeviceUSB()->ComTask());
        bool completed = false;
        // Other lines may be logged before or after this one, so the whole list is searched and no
        // position is assumed.
        for (const auto& l : logs)
            completed = completed || l.first().toString() == QLatin1String("Thread completed");
        QVERIFY(completed);
    }

    // The whole path against the emulated device: status panels, channel labels, mode, disconnect.
    void connectsToTheEmulator()
    {
        DadoEmulator::installPort();
        DeviceLinkController c(nullptr);
        c.setAutoDetect(true);
        c.setDetector([] { return QStringLiteral("EMULATOR"); });
        QSignalSpy panels(&c, &DeviceLinkController::statusPanelChanged);
        QSignalSpy labels(&c, &DeviceLinkController::channelLabelsChanged);
        QSignalSpy modes(&c, &DeviceLinkController::modeWorkChanged);
        c.ButtonDeviceConnectClick();
        QVERIFY(c.isConnected());
        // One label signal for each of the three channels checked below, at the least; the labels
        // are filled from the device's data and take a while.
        WAIT_VERIFY(labels.count() >= 3, 10000);
        // Each panel fills with its own answer, in no fixed order.
        WAIT_VERIFY(!c.statusPanel(0).isEmpty() && !c.statusPanel(1).isEmpty() &&
                        !c.statusPanel(2).isEmpty() && !c.statusPanel(3).isEmpty() &&
                        !c.statusPanel(4).isEmpty() && !c.statusPanel(5).isEmpty(),
                    10000);
        QVERIFY(c.statusPanel(0).endsWith(QLatin1Char('%')));
        QVERIFY(c.statusPanel(1).endsWith(QLatin1Char('%')));
        QVERIFY(c.statusPanel(2).startsWith(QStringLiteral("Время на приборе: ")));
        QVERIFY(c.statusPanel(3).startsWith(QStringLiteral("Серийный номер: ")));
        QVERIFY(c.statusPanel(4).startsWith(QStringLiteral("Дата производства: ")));
        QVERIFY(c.statusPanel(5).startsWith(QStringLiteral("Версия прошивки: ")));
        QVERIFY(modes.count() >= 1);
        QCOMPARE(c.modeWork(), TModeWork::REGISTRATOR);
        for (int ch = 0; ch < 3; ++ch) {
            QVERIFY2(!c.rangeLabel(ch).isEmpty(), qPrintable(QString::number(ch)));
            // An empty value is accepted just for a channel whose range label says it is switched
            // off. A channel in use must show a value.
            QVERIFY2(!c.valueLabel(ch).isEmpty() || c.rangeLabel(ch) == QStringLiteral("Отключен"),
                     qPrintable(c.rangeLabel(ch)));
        }
        c.ButtonDeviceConnectClick();
        QVERIFY(!c.isConnected());
        QVERIFY(!c.DeviceUSB()->ComTask());
        // An empty creator removes the name again. Registered names outlive the controller, and
        // cleanup() clears the override, so the name is taken out here.
        DevicePortFactory::registerName(QStringLiteral("EMULATOR"), {});
    }

    void recordingStateFollowsTheEmulator()
    {
        DadoEmulator::installPort();
        DeviceLinkController c(nullptr);
        c.setAutoDetect(false);
        c.setComPort(QStringLiteral("EMULATOR"));
        QSignalSpy record(&c, &DeviceLinkController::recordStateChanged);
        c.ButtonDeviceConnectClick();
        WAIT_VERIFY(record.count() >= 1, 10000);
        // The first state signal after connecting reports an idle device, which gives the later
        // change to recording a known starting point.
        QVERIFY(!c.recording());

        TObjectOptions options;
        options.setRemark0(QStringLiteral("Объект"));
        options.setPeriod(1000);
        // The start lies a minute in the past and the end a day ahead, so the present falls inside
        // the recording window for as long as the test runs.
        options.setTimeStart(QDateTime::currentDateTime().addSecs(-60));
        options.setTimeEnd(QDateTime::currentDateTime().addDays(1));
        // The options travel as a QVariant, like any other request parameter, and the receiver has
        // to unpack the same type.
        c.request(kLinkStartRecording, QVariant::fromValue(options));
        WAIT_VERIFY(c.recording(), 10000);
        WAIT_VERIFY(c.recordStatusLine().startsWith(QStringLiteral("Идёт запись...")), 10000);
        QCOMPARE(c.statusPanel(1), QString()); // memory is not known while recording

        c.request(kLinkStopRecording);
        WAIT_VERIFY(!c.recording(), 10000);
        // The status line has to be empty once recording ends, or the user would still read that a
        // recording is running.
        QCOMPARE(c.recordStatusLine(), QString());
        c.ButtonDeviceConnectClick();
        DevicePortFactory::registerName(QStringLiteral("EMULATOR"), {});
    }
};

QTEST_GUILESS_MAIN(TestDeviceLinkController)
#include "tst_devicelinkcontroller.moc"
