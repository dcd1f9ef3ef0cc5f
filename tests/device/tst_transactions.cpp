// Requests with answers (transactions), the state each notification carries and the bounded
// hand-over to a slow owner, played against an in-memory port.
#include "DeviceLinkCodes.h"
#include "MemoryDevicePort.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceUSB.h"
#include "support/DeviceAnswers.h"
#include "support/EventWait.h"
#include "support/PortTrap.h"

#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

using namespace testing_answers;

namespace {

const QByteArray kPower = answer("9", {"A", "D", "E", "3.95", "87", "4.98", "25"});

int countOf(const QList<QByteArray>& writes, const QByteArray& packet)
{
    return int(std::count(writes.cbegin(), writes.cend(), packet));
}

} // namespace

class TestTransactions : public QObject
{
    Q_OBJECT

    PortTrap trap;
    TDeviceCommands cmd;
    std::unique_ptr<TDeviceUSB> usb;
    // What reached the owner, in order: notification IDs, and "tx" for a finished transaction.
    QStringList events;
    QList<TransactionResult> results;

    MemoryDevicePort* port() { return trap.get(); }
    QList<QByteArray> writes() { return trap.writes(); }
    [[nodiscard]] bool feed(const QByteArray& bytes) { return trap.feed(bytes); }

    // Opens the link and waits for its connect-time requests; false when the port or the link never came.
    [[nodiscard]] bool startLink(int answerTimeoutMs = 150, int readRetries = 2)
    {
        usb = std::make_unique<TDeviceUSB>();
        TDeviceLinkIntervals in;
        in.answerTimeoutMs = answerTimeoutMs;
        in.readRetries = readRetries;
        usb->setIntervals(in);
        connect(usb.get(), &TDeviceUSB::notified, this,
                [this](const DeviceNotification& n) { events << QString::number(n.id); });
        usb->Start(QStringLiteral("ttyTEST"));
        if (!waitFor([this] { return writes().size() >= 5 && usb->ComsState(); }, 5000))
            return false;
        if (MemoryDevicePort* p = port())
            p->clearWrites();
        events.clear();
        results.clear();
        return true;
    }

    TransactionCallback collect()
    {
        return [this](const TransactionResult& r) {
            events << QStringLiteral("tx");
            results << r;
        };
    }

private Q_SLOTS:
    void init()
    {
        trap.install();
        events.clear();
        results.clear();
    }
    void cleanup()
    {
        usb.reset();
        DevicePortFactory::setOverride({});
    }

    // The answer finishes the read, after its own notification, with the state it produced.
    void readAnsweredInTime()
    {
        QVERIFY2(startLink(), "the link did not open");
        usb->transact(TransactionRequest::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'), this,
                      collect());
        WAIT_COMPARE(writes(), QList<QByteArray>{cmd.getAKBState()}, 5000);
        QVERIFY(feed(kPower));
        WAIT_COMPARE(results.size(), 1, 5000);
        const TransactionResult r = results.first();
        QVERIFY(r.ok());
        QCOMPARE(r.attempts, 1);
        QVERIFY(r.answer.state);
        QCOMPARE(r.answer.state->FPercentAKB, QStringLiteral("87"));
        QCOMPARE(r.answer.id, kNotifyAKBState);
        const qsizetype power = events.indexOf(QString::number(kNotifyAKBState));
        QVERIFY(power >= 0);
        QVERIFY(power < events.indexOf(QStringLiteral("tx")));
    }

    // An answer that was on the line before the request was written does not finish it.
    void earlierAnswerDoesNotCount()
    {
        QVERIFY2(startLink(300), "the link did not open");
        QVERIFY(feed(kPower));
        WAIT_VERIFY(events.contains(QString::number(kNotifyAKBState)), 5000);
        usb->transact(TransactionRequest::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'), this,
                      collect());
        WAIT_COMPARE(writes().size(), 1, 5000);
        QTest::qWait(50);
        QVERIFY(results.isEmpty());
        QVERIFY(feed(kPower));
        WAIT_COMPARE(results.size(), 1, 5000);
        QVERIFY(results.first().ok());
    }

    // Unanswered reads are asked again a bounded number of times: a late answer still counts, none
    // at all ends in a time-out after every attempt.
    void retriesAndTimeOut_data()
    {
        QTest::addColumn<int>("answerOnAttempt"); // 0: never
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("error");
        QTest::newRow("second attempt answered") << 2 << 2 << int(TransactionError::None);
        QTest::newRow("third attempt answered") << 3 << 3 << int(TransactionError::None);
        QTest::newRow("never answered") << 0 << 3 << int(TransactionError::Timeout);
    }
    void retriesAndTimeOut()
    {
        QFETCH(int, answerOnAttempt);
        QFETCH(int, attempts);
        QFETCH(int, error);
        QVERIFY2(startLink(150, 2), "the link did not open");
        usb->transact(TransactionRequest::read(QStringLiteral("getTimeOutOFF"), cmd.getTimeOutOFF(), '='),
                      this, collect());
        if (answerOnAttempt > 0) {
            WAIT_COMPARE(countOf(writes(), cmd.getTimeOutOFF()), answerOnAttempt, 5000);
            QVERIFY(feed(answer("=", {"900"})));
        }
        WAIT_COMPARE(results.size(), 1, 3000);
        QCOMPARE(int(results.first().error), error);
        QCOMPARE(results.first().attempts, attempts);
        QTest::qWait(400);
        QCOMPARE(countOf(writes(), cmd.getTimeOutOFF()), attempts);
        if (error == int(TransactionError::Timeout))
            QVERIFY(results.first().errorText().contains(QStringLiteral("getTimeOutOFF")));
    }

    // Acknowledgements: accepted, refused, and the device's report of a damaged request.
    void acknowledgements_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("error");
        QTest::newRow("accepted") << ack('4', 'B', 0x04) << int(TransactionError::None);
        QTest::newRow("refused") << ack('4', 'B', 0x06) << int(TransactionError::Refused);
        QTest::newRow("request arrived damaged") << ack('4', 'B', 0x05) << int(TransactionError::Checksum);
        QTest::newRow("ack of another command") << ack('4', 'C', 0x04) << int(TransactionError::Timeout);
    }
    void acknowledgements()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, error);
        QVERIFY2(startLink(), "the link did not open");
        usb->transact(TransactionRequest::write(QStringLiteral("setTimeOutOFF"), cmd.setTimeOutOFF(900)),
                      this, collect());
        WAIT_COMPARE(writes().size(), 1, 5000);
        QVERIFY(feed(reply));
        WAIT_COMPARE(results.size(), 1, 3000);
        QCOMPARE(int(results.first().error), error);
        if (error == int(TransactionError::None) || error == int(TransactionError::Refused))
            QCOMPARE(results.first().ack.command, int('4'));
    }

    // A read that the device refuses ends at once; its answer code does not matter.
    void refusedRead()
    {
        QVERIFY2(startLink(1000), "the link did not open");
        usb->transact(TransactionRequest::read(QStringLiteral("getMeasuringIPP"), cmd.getMeasuringIPP(), 'P'),
                      this, collect());
        WAIT_COMPARE(writes().size(), 1, 5000);
        QVERIFY(feed(ack('B', '0', 0x06)));
        WAIT_COMPARE(results.size(), 1, 5000);
        QCOMPARE(results.first().error, TransactionError::Refused);
        QCOMPARE(results.first().attempts, 1);
    }

    // Only damaged answers came: the failure says so, after the retries.
    void checksumErrorsOnly()
    {
        QVERIFY2(startLink(100, 1), "the link did not open");
        usb->transact(TransactionRequest::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'), this,
                      collect());
        WAIT_COMPARE(writes().size(), 1, 5000);
        QVERIFY(feed(answer("9", {"A", "D", "E", "3.95", "87", "4.98", "25"}, true)));
        WAIT_COMPARE(countOf(writes(), cmd.getAKBState()), 2, 5000);
        QVERIFY(feed(answer("9", {"A", "D", "E", "3.95", "87", "4.98", "25"}, true)));
        WAIT_COMPARE(results.size(), 1, 3000);
        QCOMPARE(results.first().error, TransactionError::Checksum);
        QVERIFY(events.contains(QString::number(kNotifyCrcError)));
    }

    // The link ends while a request waits: the wait ends as LinkLost, once.
    void linkLostInTheMiddle_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("port fails") << false;
        QTest::newRow("owner stops the link") << true;
    }
    void linkLostInTheMiddle()
    {
        QFETCH(bool, byStop);
        QVERIFY2(startLink(5000), "the link did not open");
        usb->transact(TransactionRequest::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'), this,
                      collect());
        usb->transact(TransactionRequest::write(QStringLiteral("setTimeOutOFF"), cmd.setTimeOutOFF(600)),
                      this, collect());
        WAIT_COMPARE(writes().size(), 2, 5000);
        if (byStop)
            usb->Stop(0);
        else
            QVERIFY2(trap.fail(5, QStringLiteral("Input/output error")),
                     "the link ended before its port failed");
        WAIT_COMPARE(results.size(), 2, 5000);
        QTest::qWait(50);
        QCOMPARE(results.size(), 2);
        for (const TransactionResult& r : std::as_const(results))
            QCOMPARE(r.error, TransactionError::LinkLost);
        QCOMPARE(usb->pendingTransactions(), 0);
    }

    void withoutALinkNothingIsWritten()
    {
        usb = std::make_unique<TDeviceUSB>();
        usb->transact(TransactionRequest::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'), this,
                      collect());
        QVERIFY(results.isEmpty()); // reported later, never inside the call
        WAIT_COMPARE(results.size(), 1, 5000);
        QCOMPARE(results.first().error, TransactionError::LinkLost);
    }

    // A write is read back; a value the device did not keep is a mismatch.
    void writeReadBack_data()
    {
        QTest::addColumn<QByteArray>("readBack");
        QTest::addColumn<int>("error");
        QTest::newRow("kept") << QByteArray("900") << int(TransactionError::None);
        QTest::newRow("not kept") << QByteArray("600") << int(TransactionError::Mismatch);
    }
    void writeReadBack()
    {
        QFETCH(QByteArray, readBack);
        QFETCH(int, error);
        QVERIFY2(startLink(), "the link did not open");
        usb->transactVerified(
            TransactionRequest::write(QStringLiteral("setTimeOutOFF"), cmd.setTimeOutOFF(900)),
            TransactionRequest::read(QStringLiteral("getTimeOutOFF"), cmd.getTimeOutOFF(), '='),
            [](const TDeviceIRState& s) { return s.FTimeOutOFF == 900; },
            [](const TDeviceIRState& s) { return QString::number(s.FTimeOutOFF); }, this, collect());
        WAIT_COMPARE(writes().size(), 1, 5000);
        QVERIFY(feed(ack('4', 'B', 0x04)));
        WAIT_COMPARE(writes(), (QList<QByteArray>{cmd.setTimeOutOFF(900), cmd.getTimeOutOFF()}), 5000);
        QVERIFY(feed(answer("=", {readBack})));
        WAIT_COMPARE(results.size(), 1, 5000);
        QCOMPARE(int(results.first().error), error);
        if (error == int(TransactionError::Mismatch))
            QVERIFY(results.first().errorText().contains(QStringLiteral("600")));
    }

    // Ten answers in one read: ten notifications, each with its own answer's values, in order.
    void burstKeepsEachAnswersOwnState()
    {
        QVERIFY2(startLink(), "the link did not open");
        QList<QString> values;
        connect(usb.get(), &TDeviceUSB::notified, this, [&values](const DeviceNotification& n) {
            // A notification without its state is counted as an empty value: the comparison shows it.
            if (n.id == kNotifyMeasuring)
                values << (n.state && !n.state->FValueMeasure.isEmpty() ? n.state->FValueMeasure.at(0)
                                                                        : QString());
        });
        QByteArray burst;
        QList<QString> expected;
        for (int i = 0; i < 10; ++i) {
            const QByteArray v = "-1.10" + QByteArray::number(i);
            burst += measurement(v, QByteArray::number(10 + i));
            expected << QString::fromLatin1(v);
        }
        QVERIFY(feed(burst));
        WAIT_COMPARE(values.size(), 10, 5000);
        QCOMPARE(values, expected);
    }

    // A stalled owner: measurement answers coalesce (latest kept, the count logged), nothing else
    // is lost, and what waits stays bounded.
    void slowOwnerLosesOnlyOldMeasurements()
    {
        QVERIFY2(startLink(), "the link did not open");
        int powers = 0;
        QStringList lastValues;
        int skipped = 0;
        connect(usb.get(), &TDeviceUSB::notified, this, [&](const DeviceNotification& n) {
            if (n.id == kNotifyAKBState)
                ++powers;
            if (n.id == kNotifyMeasuring)
                lastValues << (n.state && !n.state->FValueMeasure.isEmpty() ? n.state->FValueMeasure.at(0)
                                                                            : QString());
            // The owner may get a chance to drain between reads, so the drops can come in
            // several lines; together they must account for every answer not delivered.
            if (n.id == kNotifyLog && n.text.startsWith(QStringLiteral("Skipped ")))
                skipped += n.text.section(QLatin1Char(' '), 1, 1).toInt();
        });
        QByteArray flood;
        for (int i = 0; i < 2000; ++i) {
            flood += measurement("-1." + QByteArray::number(1000 + i));
            if (i % 20 == 0)
                flood += kPower;
        }
        QVERIFY(feed(flood));
        // The owner (this thread) does nothing while the link thread reads everything.
        QElapsedTimer t;
        t.start();
        for (MemoryDevicePort* p = port(); p && p->bytesAvailable() > 0 && t.elapsed() < 10000; p = port())
            QThread::msleep(5);
        QThread::msleep(100);
        WAIT_COMPARE(powers, 100, 5000);
        QVERIFY(!lastValues.isEmpty());
        QCOMPARE(lastValues.last(), QStringLiteral("-1.2999"));
        QVERIFY2(lastValues.size() <= 200, qPrintable(QString::number(lastValues.size())));
        QCOMPARE(skipped, 2000 - int(lastValues.size()));
    }

    // More than measurements waiting: the link stops reading until the owner catches up; nothing lost.
    void fullMailboxPausesReading()
    {
        QVERIFY2(startLink(), "the link did not open");
        int powers = 0;
        connect(usb.get(), &TDeviceUSB::notified, this, [&](const DeviceNotification& n) {
            if (n.id == kNotifyAKBState)
                ++powers;
        });
        const int count = NotificationMailbox::kHighWater; // two entries each: twice the high water
        QByteArray flood;
        for (int i = 0; i < count; ++i)
            flood += kPower;
        QVERIFY(feed(flood));
        // The owner (this thread) does nothing (no events are processed here): the link fills the
        // mailbox up to the high water mark, however slow the machine, and then stops there.
        QElapsedTimer t;
        t.start();
        while (usb->waitingNotifications() < NotificationMailbox::kHighWater && t.elapsed() < 30000)
            QThread::msleep(10);
        QThread::msleep(300);
        const qsizetype waiting = usb->waitingNotifications();
        QVERIFY2(waiting >= NotificationMailbox::kHighWater && waiting <= NotificationMailbox::kHighWater + 2,
                 qPrintable(QString::number(waiting)));
        QCOMPARE(powers, 0);
        // Then everything arrives, in order, nothing dropped.
        WAIT_COMPARE(powers, count, 10000);
        QTest::qWait(50);
        QCOMPARE(powers, count);
    }
};

QTEST_GUILESS_MAIN(TestTransactions)
#include "tst_transactions.moc"
