/*
 * Exercises TDeviceUSB from the outside: bytes are fed in as if the device had sent them, and the
 * tests check the requests written, the notifications raised and the device state that results.
 * PortTrap stands between the tests and the port, keeping what was written and letting a test feed
 * answers, refuse an open or raise a port error. init() builds a fresh link object and an empty
 * record before a test and cleanup() tears them down. Tests that need a running link go through
 * connectLink(), which waits for the connect requests, so that later writes can be told from them.
 */
#include "DeviceLinkCodes.h"
#include "MemoryDevicePort.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceUSB.h"
#include "support/EventWait.h"
#include "support/PortTrap.h"

#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

namespace {

// An answer as the device frames it: STX ;code;fields...;CRC; ETX
QByteArray answer(const QByteArray& code, const QList<QByteArray>& fields = {})
{
    // The CRC call is given the length without the last separator, yet that separator stays in the
    // frame. The result is padded to two upper-case hex digits, so a CRC of 5 is sent as "05".
    // With code "1" and field "3" the frame is STX, ";1;3;", two digits, ";" and ETX.
    QByteArray a("\x02;");
    a += code + ';';
    for (const QByteArray& f : fields)
        a += f + ';';
    const quint8 crc = TDeviceCommands::CalcCRC7(a, int(a.size()) - 1);
    a += QByteArray::number(crc, 16).toUpper().rightJustified(2, '0') + ";\x03";
    return a;
}

// The well-formed answer that many tests share. It is 30 bytes long, with "3.95" checked later as
// the voltage and "87" as the percentage. The framing and damage tests cut or alter copies of it,
// so changing a field here shifts their offsets and expected values.
const QByteArray kPower = answer("9", {"A", "D", "E", "3.95", "87", "4.98", "25"});

using NotificationList = QList<QPair<quint16, QString>>;

// Keeps notifications in order of arrival, log lines included. Tests rely on that order, and on
// positions in the list, to tell what came before a step from what came after it.
struct Recorder
{
    QList<QPair<quint16, QString>> all;
    QList<quint16> ids() const
    {
        QList<quint16> r;
        for (const auto& n : all)
            r << n.first;
        return r;
    }
    int count(quint16 id) const { return int(ids().count(id)); }
};

} // namespace

// Qt Test calls init() and cleanup() around each test, and around each row of a data-driven one,
// so no link or record carries over. The trap member does live through the whole run, which is why
// init() has to set it up again.
class TestDeviceUSB : public QObject
{
    Q_OBJECT

    PortTrap trap;
    std::unique_ptr<TDeviceUSB> usb;
    Recorder rec;
    TDeviceCommands cmd;

    // Starts the link and pumps the event loop until the five connect requests are written or 5 s
    // have passed. A port may be returned even when the time ran out, and null means none was
    // opened, so callers check the pointer first. The intervals are, in order, the ordinary
    // silence limit, the longer limit during an IPP measurement and the poll period, in
    // milliseconds; they are set before Start.
    MemoryDevicePort* connectLink(TDeviceLinkIntervals intervals = {})
    {
        usb->setIntervals(intervals);
        usb->Start(QStringLiteral("ttyTEST"));
        QDeadlineTimer deadline(5000);
        while (trap.writes().size() < 5 && !deadline.hasExpired())
            QTest::qWait(5);
        return trap.get();
    }

    // Passes as soon as the count is reached, so it can't notice extra notifications. Tests that
    // need an exact number wait a little longer afterwards and then compare the count.
    void waitFor(quint16 id, int count = 1) { WAIT_VERIFY(rec.count(id) >= count, 5000); }

private Q_SLOTS:
    void init()
    {
        // The trap outlives a test, so a refusal set by the failed-open test would otherwise stop
        // later tests from connecting.
        trap.refuse = false;
        trap.install();
        rec = {};
        usb = std::make_unique<TDeviceUSB>();
        // With this as the context object, a notification emitted in another thread is queued to
        // the test's thread. The record therefore needs no lock, but such notifications arrive
        // only while the event loop runs, hence the waits in the tests.
        connect(usb.get(), &TDeviceUSB::notification, this, [this](quint16 id, const QString& text) {
            rec.all.append({id, text});
        });
    }

    void cleanup()
    {
        // The link object goes before the override is cleared, so whatever it does while being
        // destroyed still happens with the test's port factory in place.
        usb.reset();
        DevicePortFactory::setOverride({});
    }

    void connectWritesIdentityPowerMemoryModeThenStream()
    {
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        QCOMPARE(trap.writes(), (QList<QByteArray>{cmd.getVersion(), cmd.getAKBState(), cmd.getMemoryState(),
                                                   cmd.getModeWork(), cmd.getMeasuring(RES_USB_TRANS)}));
        QVERIFY(usb->ComsState());
        waitFor(kNotifyLog);
        // The order to open comes first; the identity is cleared before the port reports its connect.
        WAIT_VERIFY(rec.ids().contains(kNotifyDeviceInfo), 5000);
        QCOMPARE(rec.all.first().first, kNotifyOpenPort);
        // cleared takes the first device-info notification and connected the last connect text.
        // Both start at -1, so a missing one fails the check below: with cleared at 2 and
        // connected still -1, connected > cleared is false.
        int cleared = -1;
        int connected = -1;
        for (int i = 0; i < rec.all.size(); ++i) {
            if (rec.all[i].first == kNotifyDeviceInfo && cleared < 0)
                cleared = i;
            if (rec.all[i].second == QLatin1String("**HR_Connect"))
                connected = i;
        }
        QVERIFY(cleared >= 0 && connected > cleared);
        auto ir = usb->DeviceIR()->snapshot();
        QCOMPARE(ir.FNumberDevice, 0);
        QCOMPARE(ir.FFirmwareDevice, QString());
    }

    // Each row gives the pieces as separate reads and the number of power answers that must come
    // out. Noise and a broken start must cost nothing: the good answer that follows is still
    // parsed, and no checksum error is raised for the discarded bytes.
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("parsed");

        QTest::newRow("whole") << QList<QByteArray>{kPower} << 1;
        QTest::newRow("noise before STX") << QList<QByteArray>{"\x55\xAA junk" + kPower} << 1;
        QTest::newRow("ETX without STX is ignored") << QList<QByteArray>{"\x03\x03" + kPower} << 1;
        QTest::newRow("second STX restarts the answer") << QList<QByteArray>{"\x02;9;broken" + kPower} << 1;
        QTest::newRow("split over reads")
            << QList<QByteArray>{kPower.left(3), kPower.mid(3, 7), kPower.mid(10)} << 1;
        // Feeds the 30 bytes of the answer as 30 reads, so STX, separators, CRC digits and ETX
        // each arrive alone and the parser has to keep its place between reads.
        QTest::newRow("byte by byte") << [] {
            QList<QByteArray> l;
            for (char c : kPower)
                l << QByteArray(1, c);
            return l;
        }() << 1;
        QTest::newRow("two answers in one read") << QList<QByteArray>{kPower + kPower} << 2;
    }

    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, parsed);
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        for (const QByteArray& c : chunks) {
            QVERIFY2(trap.feed(c), "the link has ended");
            QTest::qWait(1);
        }
        waitFor(kNotifyAKBState, parsed);
        // The wait above ends at the expected count; this pause gives a surplus answer or a late
        // checksum error time to show up before the exact comparisons.
        QTest::qWait(50);
        QCOMPARE(rec.count(kNotifyAKBState), parsed);
        QCOMPARE(rec.count(kNotifyCrcError), 0);
        const auto ir = usb->DeviceIR()->snapshot();
        QCOMPARE(ir.FPercentAKB, QStringLiteral("87"));
        QCOMPARE(ir.FVoltAKB, QStringLiteral("3.95"));
    }

    void damagedAnswersRaiseOneChecksumErrorAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray wrongCrc = kPower;
        // The frame ends with two CRC digits, a separator and ETX, so size - 4 is the first CRC
        // digit. Swapping '0' for '1', or anything else for '0', makes sure the digit really
        // changes whatever the correct CRC is.
        wrongCrc[wrongCrc.size() - 4] = wrongCrc[wrongCrc.size() - 4] == '0' ? '1' : '0';
        QByteArray changedPayload = kPower;
        // Here the payload changes and the CRC is left as computed for the old one, so the
        // mismatch comes from the other side.
        changedPayload.replace("87", "88");
        QTest::newRow("wrong crc") << wrongCrc;
        QTest::newRow("changed payload") << changedPayload;
        QTest::newRow("crc not hex") << QByteArray("\x02;9;A;D;E;3.95;87;4.98;25;ZZ;\x03");
        // This row and the next are complete frames, with STX and ETX, but too short to hold a
        // code and a CRC. They must end in the same single checksum error as a wrong CRC, not be
        // dropped silently.
        QTest::newRow("one separator") << QByteArray("\x02;\x03");
        QTest::newRow("no separator") << QByteArray("\x02\x03");
    }

    void damagedAnswersRaiseOneChecksumErrorAndChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        QVERIFY2(trap.feed(bytes), "the link has ended");
        waitFor(kNotifyCrcError);
        QTest::qWait(50);
        QCOMPARE(rec.count(kNotifyCrcError), 1);
        QCOMPARE(rec.count(kNotifyAKBState), 0);
        const auto it = std::find_if(rec.all.begin(), rec.all.end(),
                                     [](const auto& n) { return n.first == kNotifyCrcError; });
        QVERIFY(it != rec.all.end());
        QCOMPARE(it->second, QStringLiteral("Ошибка контрольной суммы!"));
        // The link object is new in each row, so a state equal to a default-constructed one shows
        // that the damaged answer left the percentage alone.
        QCOMPARE(usb->DeviceIR()->snapshot().FPercentAKB, TDeviceIRState().FPercentAKB);
        // The link stays up.
        QVERIFY(usb->ComsState());
        QVERIFY2(trap.feed(kPower), "the link has ended");
        waitFor(kNotifyAKBState);
    }

    void unknownCodeIsOnlyLogged()
    {
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        // Lets notifications from the connect arrive first. Otherwise one of them could land after
        // the index is taken and be blamed on the unknown answer.
        QTest::qWait(20);
        const int before = int(rec.all.size());
        // The CRC is valid, so the frame passes the checksum and only its code is unknown.
        QVERIFY2(trap.feed(answer("Z", {"1", "2"})), "the link has ended");
        WAIT_VERIFY(rec.all.size() > before, 5000);
        QTest::qWait(50);
        const auto added = rec.all.mid(before);
        for (const auto& n : added)
            QCOMPARE(n.first, kNotifyLog);
        QVERIFY(std::any_of(added.begin(), added.end(), [](const auto& n) {
            return n.second.startsWith(QLatin1String("Parse Answer: "));
        }));
    }

    // Every answer code: its notifications in order, and a field of the state it carries.
    void answersRaiseTheirNotifications_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<NotificationList>("expected");
        QTest::addColumn<QByteArray>("field"); // a property of TDeviceIRState; empty: none checked
        QTest::addColumn<QVariant>("value");
        using N = NotificationList;
        const QList<QByteArray> ippTime{"2026", "12", "14", "15", "14", "09"};
        // Wraps the data of an IPP result in a leading "15" and the six time fields. The "P" row
        // thus becomes 15;-1.523;2026;12;14;15;14;09, and its state check on "sec" reads the last
        // of these, "09".
        auto ipp = [&ippTime](const QByteArray& code, const QList<QByteArray>& data) {
            return answer(code, QList<QByteArray>{"15"} + data + ippTime);
        };
        QTest::newRow("identity") << answer("0", {"123", "5", "24", "01.02"}) << N{{kNotifyDeviceInfo, {}}}
                                  << QByteArray("NumberDevice") << QVariant(123);
        QTest::newRow("measurement") << answer("7", {"0.01234(0.1)", "-1.500(10)", "0.0375(0.1)", "0.075",
                                                     "2024", "03", "05", "14", "07", "09", "log_on"})
                                     << N{{kNotifyMeasuring, {}}, {kNotifyMeasuringUI, {}}}
                                     << QByteArray("LogState") << QVariant(QStringLiteral("log_on"));
        QTest::newRow("power") << kPower << N{{kNotifyAKBState, {}}} << QByteArray("PercentAKB")
                               << QVariant(QStringLiteral("87"));
        QTest::newRow("clock") << answer("<", {"2026", "12", "14", "15", "14", "09"})
                               << N{{kNotifyCurrentTime, {}}} << QByteArray("sec")
                               << QVariant(QStringLiteral("09"));
        QTest::newRow("time-out") << answer("=", {"900"}) << N{{kNotifyTimeOutOFF, {}}}
                                  << QByteArray("TimeOutOFF") << QVariant(900);
        QTest::newRow("period") << answer(">", {"500"}) << N{{kNotifyTimeRangeReg, {}}}
                                << QByteArray("TimeRangeReg") << QVariant(500);
        QTest::newRow("clock source") << answer("C", {"3", "-12", "I"}) << N{{kNotifyTimeSource, {}}}
                                      << QByteArray("RTC_HZ") << QVariant(QStringLiteral("I"));
        QTest::newRow("memory") << answer("D", {"16777216", "8388608"}) << N{{kNotifyMemoryState, {}}}
                                << QByteArray("MemoryFree") << QVariant(QStringLiteral("8388608"));
        // The expected value is converted to local time here too, so the row holds in any time
        // zone. 1765724400 is 15:00:00 UTC on 14 December 2025.
        QTest::newRow("recording")
            << answer("E", {"1765724400", "1000", "1765728000", "0", "0", "a", "b", "c", "d", "2"})
            << N{{kNotifyRecordParams, {}}} << QByteArray("TimeDurationRecord")
            << QVariant(QDateTime::fromSecsSinceEpoch(1765724400, Qt::UTC).toLocalTime());
        // The notification text is not the device's own number: answer 4 is reported as "2", while
        // answer 1 in the next row is reported as "1".
        QTest::newRow("mode IPP") << answer("K", {"4"}) << N{{kNotifyModeWork, QStringLiteral("2")}}
                                  << QByteArray() << QVariant();
        QTest::newRow("mode recorder")
            << answer("K", {"1"}) << N{{kNotifyModeWork, QStringLiteral("1")}} << QByteArray() << QVariant();
        QTest::newRow("resistance") << answer("L", {"9"}) << N{{kNotifyResistanceIPP, {}}}
                                    << QByteArray("ResistanceIPP") << QVariant(9);
        // QVariant has no constructor for a list of int, so fromValue is needed to keep the type
        // that the property returns.
        QTest::newRow("time points") << answer("M", {"1", "2", "3", "4", "5", "6"})
                                     << N{{kNotifyTempDots, QStringLiteral("0")}} << QByteArray("TempDots")
                                     << QVariant::fromValue(QList<int>{1, 2, 3, 4, 5, 6});
        QTest::newRow("IPP P") << ipp("P", {"-1.523"}) << N{{kNotifyIPP_P, {}}} << QByteArray("sec")
                               << QVariant(QStringLiteral("09"));
        QTest::newRow("IPP Q") << ipp("Q", {"-1.498"}) << N{{kNotifyIPP_Q, {}}} << QByteArray() << QVariant();
        QTest::newRow("IPP R") << ipp("R", {"12.5"}) << N{{kNotifyIPP_R, {}}} << QByteArray() << QVariant();
        QTest::newRow("IPP T") << ipp("T", {"-0.850"}) << N{{kNotifyIPP_T, {}}} << QByteArray() << QVariant();
        QTest::newRow("IPP S") << ipp("S", {"[300]", "-1.1", "-1.0"}) << N{{kNotifyIPP_S, {}}} << QByteArray()
                               << QVariant();
        QTest::newRow("IPP U") << ipp("U", {"-0.9"}) << N{{kNotifyIPP_U, {}}} << QByteArray() << QVariant();
        QTest::newRow("approximation") << answer("W", {"15", "6", "-0.1625", "77.6"})
                                       << N{{kNotifyApproximation, {}}} << QByteArray() << QVariant();
        QTest::newRow("limit by button") << answer("p", {"1"}) << N{{kNotifyButtonRecState, {}}}
                                         << QByteArray("ButtonRecDurationState") << QVariant(true);
        QTest::newRow("duration by button") << answer("q", {"3600"}) << N{{kNotifyButtonRecSec, {}}}
                                            << QByteArray("ButtonRecDurationSec") << QVariant(qint64(3600));
        // The text carries the two characters as decimal codes and then the outcome: '4' is 52,
        // 'B' is 66, and byte 0x04 gives 1, hence "52#66#1". In the next row byte 0x06 gives 0.
        QTest::newRow("accepted") << answer("\x7F", {"4", "B", "\x04"})
                                  << N{{kNotifyAnswerCommand, QStringLiteral("52#66#1")}} << QByteArray()
                                  << QVariant();
        QTest::newRow("refused") << answer("\x7F", {"4", "B", "\x06"})
                                 << N{{kNotifyAnswerCommand, QStringLiteral("52#66#0")}} << QByteArray()
                                 << QVariant();
    }

    void answersRaiseTheirNotifications()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(NotificationList, expected);
        QFETCH(QByteArray, field);
        QFETCH(QVariant, value);
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        QTest::qWait(20);
        std::shared_ptr<const TDeviceIRState> state;
        // Keeps the state that came with an answer, skipping notifications whose answer code is 0.
        // The shared pointer holds that very state for the checks below, whatever the link does
        // later.
        connect(usb.get(), &TDeviceUSB::notified, this, [&state](const DeviceNotification& n) {
            if (n.state && n.answerCode != 0)
                state = n.state;
        });
        const int before = int(rec.all.size());
        QVERIFY2(trap.feed(bytes), "the link has ended");
        // Log lines are left out, since they accompany answers without being part of the expected
        // list.
        auto newOnes = [&] {
            NotificationList got;
            for (const auto& n : rec.all.mid(before))
                if (n.first != kNotifyLog)
                    got << n;
            return got;
        };
        QTRY_VERIFY2(newOnes().size() >= expected.size(),
                     rec.all.isEmpty() ? "" : qPrintable(rec.all.last().second));
        QTest::qWait(20);
        QCOMPARE(newOnes(), expected);
        QVERIFY(state);
        if (!field.isEmpty()) {
            const QMetaObject& mo = TDeviceIRState::staticMetaObject;
            const int index = mo.indexOfProperty(field.constData());
            // A misspelt property name in a row gives index -1 and fails here, so it can't pass as
            // an unchecked field.
            QVERIFY(index >= 0);
            QCOMPARE(mo.property(index).readOnGadget(state.get()), value);
        }
    }

    void pollAsksBatteryAndMemoryAgain()
    {
        // Nothing is fed in this test, so both silence limits are set far above its duration and
        // only the 100 ms poll acts. Four writes are two full rounds, which shows that the poll
        // repeats and keeps battery before memory.
        MemoryDevicePort* port = connectLink({60000, 60000, 100});
        QVERIFY2(port, "the link did not open");
        port->clearWrites();
        WAIT_VERIFY(trap.writes().size() >= 4, 5000);
        const QList<QByteArray> w = trap.writes();
        QCOMPARE(w.mid(0, 4), (QList<QByteArray>{cmd.getAKBState(), cmd.getMemoryState(), cmd.getAKBState(),
                                                 cmd.getMemoryState()}));
        QVERIFY(std::any_of(rec.all.begin(), rec.all.end(), [](const auto& n) {
            return n.second == QLatin1String("Send request AKBState and MemoryState");
        }));
    }

    void silenceEndsTheLinkWithTheTimeoutText()
    {
        QSignalSpy finished(usb.get(), &TDeviceUSB::workerFinished);
        MemoryDevicePort* port = connectLink({150, 150, 60000});
        QVERIFY2(port, "the link did not open");
        QPointer<MemoryDevicePort> watched = port;
        // Answers keep the link alive...
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(trap.feed(kPower), "the link has ended");
            QTest::qWait(60);
        }
        QCOMPARE(finished.count(), 0);
        // ...silence ends it.
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("Timeout during operation"));
        QCOMPARE(usb->LastError(), QStringLiteral("Timeout during operation"));
        QVERIFY(!usb->ComsState());
        usb->Stop(100);
        QVERIFY(!usb->ComTask());
    }

    // From the first IPP result until the cycle is done the device may stay silent for longer.
    void ippMeasurementGetsTheLongerSilence()
    {
        QSignalSpy finished(usb.get(), &TDeviceUSB::workerFinished);
        // The 900 ms pause below lies between the two limits: it would end the link under 400 ms
        // but not under 1600 ms. The final wait then shows that the longer limit still ends a
        // silent link.
        MemoryDevicePort* port = connectLink({400, 1600, 60000});
        QVERIFY2(port, "the link did not open");
        QVERIFY2(trap.feed(answer("K", {"4"})), "the link has ended");
        QVERIFY2(trap.feed(answer("P", {"15", "-1.523", "2026", "12", "14", "15", "14", "00"})),
                 "the link has ended");
        waitFor(kNotifyIPP_P);
        QTest::qWait(900); // well past the ordinary limit
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(8000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("Timeout during operation"));
    }

    void portThatCannotOpenEndsTheLinkWithItsError()
    {
        trap.refuse = true;
        QSignalSpy finished(usb.get(), &TDeviceUSB::workerFinished);
        // Started directly, because connectLink() would spend its full 5 s waiting for requests
        // that a refused port never gets.
        usb->Start(QStringLiteral("ttyNONE"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("No such file or directory"));
        QVERIFY(trap.writes().isEmpty());
        QCOMPARE(rec.all.first().first, kNotifyOpenPort);
    }

    void portFailureEndsTheLink()
    {
        QSignalSpy finished(usb.get(), &TDeviceUSB::workerFinished);
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        QVERIFY2(trap.fail(5, QStringLiteral("Input/output error")), "the link has ended");
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("Input/output error"));
    }

    // However the link ends, the device is told to stop streaming while its port can still carry it:
    // on the user's Stop and when the device fell silent, the last write before the close is the stop
    // request. A port error has already closed the port (the port layer closes at once: the device is
    // gone or the line unusable), so nothing more is written, and nothing is left half-written.
    void linkEndTellsTheDeviceToStopStreaming_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stopSent");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("Stop (the user's disconnect)") << QStringLiteral("stop") << true << QString();
        QTest::newRow("port error (the port lost)")
            << QStringLiteral("error") << false << QStringLiteral("Input/output error");
        QTest::newRow("silence (the watchdog)")
            << QStringLiteral("silence") << true << QStringLiteral("Timeout during operation");
    }

    void linkEndTellsTheDeviceToStopStreaming()
    {
        QFETCH(QString, how);
        QFETCH(bool, stopSent);
        QFETCH(QString, lastError);
        // getMeasuring with RES_NO_USB_TRANS, framed as the request table gives it: command '1', sub-command
        // '3'.
        const QByteArray stop = answer("1", {"3"});
        QSignalSpy finished(usb.get(), &TDeviceUSB::workerFinished);
        // Only the silence row gets a short limit. In the others the watchdog is kept far off, so
        // that it can't end the link before the Stop or the port error does.
        MemoryDevicePort* port = connectLink({how == QLatin1String("silence") ? 300 : 60000, 60000, 60000});
        QVERIFY2(port, "the link did not open");
        const QList<QByteArray> before = trap.writes();
        QCOMPARE(before.size(), 5);

        if (how == QLatin1String("stop"))
            usb->Stop(0);
        else if (how == QLatin1String("error"))
            QVERIFY2(trap.fail(5, QStringLiteral("Input/output error")), "the link has ended");
        // silence: nothing comes, the watchdog ends the link.
        WAIT_COMPARE(finished.size(), 1, 5000);
        QCOMPARE(usb->LastError(), lastError);
        // Called in every row, so in the stop row it is a second Stop. It must add no write, as
        // the comparison below allows one stop request at most.
        usb->Stop(0);
        QVERIFY(!usb->ComsState());

        // ended and writesAtEnd are read straight from the trap, so its mutex is held for the
        // reads. The list must be the five connect requests plus the stop request, or just the
        // five after a port error.
        QMutexLocker lock(&trap.mutex);
        QVERIFY2(trap.ended, "the port neither closed nor failed");
        QList<QByteArray> expected = before;
        if (stopSent)
            expected << stop;
        QCOMPARE(trap.writesAtEnd, expected);
    }

    void stopFinalizesAndReturnsAtOnce()
    {
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        QPointer<MemoryDevicePort> watched = port;
        port->clearWrites();
        QElapsedTimer t;
        t.start();
        usb->Stop(100);
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(!usb->ComTask());
        QVERIFY(!usb->ComsState());
        // QPointer turns null when its object is destroyed, so this proves the port was deleted by
        // the time Stop returned.
        QVERIFY(watched.isNull()); // the port object is gone with its thread
        // Stop without a link does nothing.
        usb->Stop(100);
    }

    void requestsWithoutAPortWriteNothing()
    {
        usb->ComsGetVersion(); // no link at all: must not crash or queue anything
        QVERIFY(!usb->ComsState());
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        port->clearWrites();
        usb->ComsGetVersion();
        WAIT_COMPARE(trap.writes(), QList<QByteArray>{cmd.getVersion()}, 5000);
    }

    void currentModeWritesModeTwiceThenTheTriple()
    {
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        port->clearWrites();
        usb->ComsSetModeWork_U_I(1);
        WAIT_COMPARE(trap.writes().size(), 2, 5000);
        QCOMPARE(trap.writes().at(0), cmd.setModeWork(4));
        // The second write is one block of three requests joined together: the mode again, the
        // ampere setting and the measuring request. Splitting it into separate writes would break
        // the size check above.
        QCOMPARE(trap.writes().at(1),
                 cmd.setModeWork(4) + cmd.setAmpereAfterIPPModeSet() + cmd.getMeasuringVolt());
        port->clearWrites();
        // Two calls, but a single write is expected from them, so one of the two values must send
        // nothing.
        usb->ComsSetModeWork_U_I(0);
        usb->ComsSetModeWork_U_I(7);
        WAIT_COMPARE(trap.writes(), QList<QByteArray>{cmd.setModeWork(1)}, 5000);
    }

    void runawayLineIsBoundedAndRecovers()
    {
        MemoryDevicePort* port = connectLink();
        QVERIFY2(port, "the link did not open");
        // The block is fed six times, 1.5 MiB in all, with an STX at the head of each 256 KiB and
        // no ETX anywhere. The good answer after it must still be parsed, as its own STX starts a
        // new one.
        QByteArray junk(256 * 1024, 'x');
        junk[0] = 0x02; // an answer that never ends
        for (int i = 0; i < 6; ++i)
            QVERIFY2(trap.feed(junk), "the link has ended");
        QVERIFY2(trap.feed(kPower), "the link has ended");
        waitFor(kNotifyAKBState);
        QVERIFY(usb->ComsState());
    }

    void restartReopensOnTheSameLinkThread()
    {
        MemoryDevicePort* first = connectLink();
        QVERIFY2(first, "the link did not open");
        QPointer<MemoryDevicePort> watched = first;
        // Start is called while the first link is still up, with no Stop in between. The old port
        // must be destroyed, the new name opened with its connect requests written, and one open
        // notification raised per Start, two in total.
        usb->Start(QStringLiteral("ttyOTHER"));
        WAIT_VERIFY(watched.isNull(), 5000);
        WAIT_VERIFY(trap.name() == QLatin1String("ttyOTHER") && trap.writes().size() >= 5, 5000);
        WAIT_COMPARE(rec.count(kNotifyOpenPort), 2, 5000);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display. The moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDeviceUSB)
#include "tst_deviceusb.moc"
