// The device link against the in-process emulated device: transactions meeting the faults the
// device can show for one request, and a whole session (connect, fill the panels, read, lend and
// take back the port) through the faults of the line itself.
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "DeviceSession.h"
#include "EmulatorPort.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceUSB.h"
#include "support/EventWait.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kPortName = QStringLiteral("EMULATOR");
const QString kDisconnected = QStringLiteral("The device was disconnected");

void onEmulator(const std::function<void(DadoEmulator&)>& fn)
{
    const std::shared_ptr<EmulatorHost> host = EmulatorHost::instance();
    QVERIFY(host);
    host->run(fn);
}

// The request frames that reached the emulated device (recorded on its thread), CRC-valid or not.
class RequestLog
{
public:
    void attach()
    {
        onEmulator([this](DadoEmulator& e) {
            m_connection = QObject::connect(
                &e, &DadoEmulator::requestReceived, &e,
                [this](const QByteArray& request, bool) {
                    QMutexLocker lock(&m_mutex);
                    m_requests.append(request);
                },
                Qt::DirectConnection);
        });
    }
    void detach()
    {
        if (EmulatorHost::instance())
            onEmulator([this](DadoEmulator&) { QObject::disconnect(m_connection); });
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }
    int count(const QByteArray& packet) const
    {
        QMutexLocker lock(&m_mutex);
        return int(std::count(m_requests.cbegin(), m_requests.cend(), packet));
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
    QMetaObject::Connection m_connection;
};

TransactionRequest readTimeOut()
{
    TDeviceCommands c;
    return TransactionRequest::read(QStringLiteral("getTimeOutOFF"), c.getTimeOutOFF(), '=');
}

TransactionRequest writeTimeOut(int seconds)
{
    TDeviceCommands c;
    return TransactionRequest::write(QStringLiteral("setTimeOutOFF"), c.setTimeOutOFF(seconds));
}

RequestFault fault(const QByteArray& request, RequestFault::Kind kind, int count = -1, int delayMs = 0)
{
    RequestFault f;
    f.request = request;
    f.kind = kind;
    f.count = count;
    f.delayMs = delayMs;
    return f;
}

int emulatorTimeOut()
{
    int value = -1;
    onEmulator([&value](DadoEmulator& e) { value = e.state().timeOutOff; });
    return value;
}

} // namespace

class TestSessionEmulator : public QObject
{
    Q_OBJECT

    TDeviceCommands cmd;
    RequestLog requests;

    // Transactions on a bare connection.
    std::unique_ptr<TDeviceUSB> usb;
    QList<quint16> ids;
    QList<TransactionResult> results;

    // A session.
    std::unique_ptr<DeviceSession> session;
    QList<DeviceSession::State> states;
    QStringList errors;
    QList<QPair<int, QString>> failures;
    QList<int> replies;
    int crcBalloons = 0;

    void install(const EmulatorOptions& options)
    {
        requests.detach();
        uninstallEmulatorPort();
        installEmulatorPort(options, kPortName);
        requests.attach();
    }

    // A link whose connect-time requests have all been answered, so that the faults scripted next
    // meet only the requests of the test.
    [[nodiscard]] bool startLink(int streamIntervalMs = 100)
    {
        EmulatorOptions options;
        options.timing.streamIntervalMs = streamIntervalMs;
        install(options);
        usb = std::make_unique<TDeviceUSB>();
        TDeviceLinkIntervals in;
        in.answerTimeoutMs = 150;
        in.readRetries = 2;
        usb->setIntervals(in);
        connect(usb.get(), &TDeviceUSB::notified, this, [this](const DeviceNotification& n) { ids << n.id; });
        usb->Start(kPortName);
        const bool started = waitFor(
            [this] { return ids.contains(kNotifyModeWork) && ids.contains(kNotifyMeasuring); }, 10000);
        ids.clear();
        return started;
    }

    TransactionCallback collect()
    {
        return [this](const TransactionResult& r) {
            results << r;
        };
    }

    // A session on the emulator; nothing connects yet.
    void makeSession(const EmulatorOptions& options, const TDeviceLinkIntervals& intervals,
                     bool autoDetect = false)
    {
        install(options);
        session = std::make_unique<DeviceSession>(nullptr);
        DeviceLinkController* c = session->controller();
        c->setAutoDetect(autoDetect);
        c->setDetector([] { return kPortName; });
        c->setComPort(kPortName);
        c->setPauseScale(0.01);
        session->device()->setIntervals(intervals);
        connect(session.get(), &DeviceSession::stateChanged, this,
                [this](DeviceSession::State s) { states << s; });
        connect(c, &DeviceLinkController::errorMessage, this, [this](const QString& t) { errors << t; });
        connect(c, &DeviceLinkController::requestFailed, this, [this](int code, const QString& t) {
            failures.append({code, t});
        });
        connect(c, &DeviceLinkController::reply, this,
                [this](int code, const QVariant&) { replies << code; });
        connect(c, &DeviceLinkController::balloon, this,
                [this](const QString&, const QString&, bool error, int) {
                    if (error)
                        ++crcBalloons;
                });
    }

    static TDeviceLinkIntervals sessionIntervals(int silenceMs = 10000)
    {
        TDeviceLinkIntervals in;
        in.silenceMs = silenceMs;
        in.answerTimeoutMs = 150;
        in.readRetries = 2;
        return in;
    }

    // The panels the connect-time answers fill, as the emulated device reports itself.
    void verifyIdentityPanels()
    {
        DeviceLinkController* c = session->controller();
        WAIT_COMPARE(c->statusPanel(3), QStringLiteral("Серийный номер: 2417"), 5000);
        WAIT_COMPARE(c->statusPanel(4), QStringLiteral("Дата производства: 05.2024"), 5000);
        WAIT_COMPARE(c->statusPanel(5), QStringLiteral("Версия прошивки: 02.10"), 5000);
        WAIT_COMPARE(c->statusPanel(0), QStringLiteral("96%"), 5000);
    }

private Q_SLOTS:
    void init()
    {
        ids.clear();
        results.clear();
        states.clear();
        errors.clear();
        failures.clear();
        replies.clear();
        crcBalloons = 0;
    }

    void cleanup()
    {
        usb.reset();
        session.reset();
        requests.detach();
        uninstallEmulatorPort();
    }

    // ---------------------------------------------------------------------------------------
    // Transactions against one misbehaving request

    // A read (getTimeOutOFF) or a write (setTimeOutOFF) meets a fault scripted for it. Reads are
    // asked again twice at most, writes never; an answer that comes too late for its attempt still
    // finishes the transaction once, and answers after the end finish nothing.
    void scriptedFaults_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QByteArray>("request"); // empty: no fault
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("timeoutMs"); // 0: the connection's 150 ms
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("attempts");

        using K = RequestFault::Kind;
        using E = TransactionError;
        const QByteArray r = "3=";
        const QByteArray w = "4B";
        // clang-format off
        QTest::newRow("read answered in time")           << false << QByteArray() << 0 << 0 << 0 << 0 << int(E::None) << 1;
        QTest::newRow("read: first ignored")             << false << r << int(K::Ignore) << 1 << 0 << 0 << int(E::None) << 2;
        QTest::newRow("read: first two ignored")         << false << r << int(K::Ignore) << 2 << 0 << 0 << int(E::None) << 3;
        QTest::newRow("read: more ignored than retries") << false << r << int(K::Ignore) << 3 << 0 << 0 << int(E::Timeout) << 3;
        QTest::newRow("read refused")                    << false << r << int(K::Refuse) << -1 << 0 << 0 << int(E::Refused) << 1;
        QTest::newRow("read delayed within its wait")    << false << r << int(K::Delay) << -1 << 100 << 600 << int(E::None) << 1;
        QTest::newRow("read: first delayed past its wait") << false << r << int(K::Delay) << 1 << 700 << 400 << int(E::None) << 2;
        QTest::newRow("read: every answer too late")     << false << r << int(K::Delay) << -1 << 700 << 150 << int(E::Timeout) << 3;
        QTest::newRow("read: every answer damaged")      << false << r << int(K::BadCrc) << -1 << 0 << 0 << int(E::Checksum) << 3;
        QTest::newRow("read: first answer damaged")      << false << r << int(K::BadCrc) << 1 << 0 << 0 << int(E::None) << 2;
        QTest::newRow("write accepted")                  << true << QByteArray() << 0 << 0 << 0 << 0 << int(E::None) << 1;
        QTest::newRow("write refused")                   << true << w << int(K::Refuse) << -1 << 0 << 0 << int(E::Refused) << 1;
        QTest::newRow("write unacknowledged")            << true << w << int(K::Ignore) << -1 << 0 << 0 << int(E::Timeout) << 1;
        QTest::newRow("write acknowledgement damaged")   << true << w << int(K::BadCrc) << -1 << 0 << 0 << int(E::Checksum) << 1;
        // clang-format on
    }
    void scriptedFaults()
    {
        QFETCH(bool, write);
        QFETCH(QByteArray, request);
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(int, delayMs);
        QFETCH(int, timeoutMs);
        QFETCH(int, error);
        QFETCH(int, attempts);

        QVERIFY2(startLink(), "the link did not start");
        if (!request.isEmpty()) {
            const RequestFault f = fault(request, RequestFault::Kind(kind), count, delayMs);
            onEmulator([&f](DadoEmulator& e) { e.scriptFault(f); });
        }
        TransactionRequest req = write ? writeTimeOut(900) : readTimeOut();
        req.timeoutMs = timeoutMs;
        usb->transact(req, this, collect());
        WAIT_COMPARE(results.size(), 1, 10000);
        const TransactionResult r = results.first();
        QCOMPARE(int(r.error), error);
        QCOMPARE(r.attempts, attempts);
        QCOMPARE(r.name, req.name);
        QCOMPARE(requests.count(req.packet), attempts);
        QCOMPARE(usb->pendingTransactions(), 0);

        if (r.ok() && !write) {
            QCOMPARE(r.answer.id, kNotifyTimeOutOFF);
            QVERIFY(r.answer.state);
            QCOMPARE(r.answer.state->FTimeOutOFF, 600);
        }
        if (write && (r.error == TransactionError::None || r.error == TransactionError::Refused)) {
            QCOMPARE(r.ack.command, int('4'));
            QCOMPARE(r.ack.subCommand, int('B'));
            QCOMPARE(r.ack.status, r.ok() ? 0x04 : 0x06);
            QCOMPARE(emulatorTimeOut(), r.ok() ? 900 : 600);
        }
        if (!r.ok())
            QVERIFY2(r.errorText().contains(req.name), qPrintable(r.errorText()));

        // Late answers and further time-outs change nothing: one result, no more requests.
        // A late answer comes within its delay, a further attempt within one wait.
        QTest::qWait(delayMs + (timeoutMs > 0 ? timeoutMs : 150) + 100);
        QCOMPARE(results.size(), 1);
        QCOMPARE(requests.count(req.packet), attempts);
        QVERIFY(usb->ComsState());
    }

    // A write confirmed by its acknowledgement and then read back: a device that acknowledges and
    // keeps the old value is caught by the read-back, and says which value it kept.
    void verifiedWrite_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("readBacks");
        QTest::addColumn<int>("stored");

        using K = RequestFault::Kind;
        using E = TransactionError;
        QTest::newRow("value stored") << QByteArray() << 0 << int(E::None) << 1 << 900;
        QTest::newRow("value acknowledged, not stored")
            << QByteArray("4B") << int(K::IgnoreValue) << int(E::Mismatch) << 1 << 600;
        QTest::newRow("write refused: no read-back")
            << QByteArray("4B") << int(K::Refuse) << int(E::Refused) << 0 << 600;
        QTest::newRow("read-back unanswered")
            << QByteArray("3=") << int(K::Ignore) << int(E::Timeout) << 3 << 900;
    }
    void verifiedWrite()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, kind);
        QFETCH(int, error);
        QFETCH(int, readBacks);
        QFETCH(int, stored);

        QVERIFY2(startLink(), "the link did not start");
        if (!request.isEmpty()) {
            const RequestFault f = fault(request, RequestFault::Kind(kind));
            onEmulator([&f](DadoEmulator& e) { e.scriptFault(f); });
        }
        usb->transactVerified(
            writeTimeOut(900), readTimeOut(), [](const TDeviceIRState& s) { return s.FTimeOutOFF == 900; },
            [](const TDeviceIRState& s) { return QString::number(s.FTimeOutOFF); }, this, collect());
        WAIT_COMPARE(results.size(), 1, 10000);
        const TransactionResult r = results.first();
        QCOMPARE(int(r.error), error);
        QCOMPARE(requests.count(writeTimeOut(900).packet), 1);
        QCOMPARE(requests.count(readTimeOut().packet), readBacks);
        QCOMPARE(emulatorTimeOut(), stored);
        if (r.error == TransactionError::Mismatch) {
            QCOMPARE(r.name, QStringLiteral("setTimeOutOFF"));
            QCOMPARE(r.detail, QStringLiteral("600"));
            QVERIFY2(r.errorText().contains(QStringLiteral("600")), qPrintable(r.errorText()));
        }
        if (r.ok()) {
            QVERIFY(r.answer.state);
            QCOMPARE(r.answer.state->FTimeOutOFF, 900);
        }
        QTest::qWait(300);
        QCOMPARE(results.size(), 1);
    }

    // The device drops the link instead of answering: every waiting transaction ends as LinkLost,
    // once, and the link reports its own end once, with the port's error.
    void disconnectDuringATransaction()
    {
        QVERIFY2(startLink(), "the link did not start");
        const RequestFault f = fault("3=", RequestFault::Kind::Disconnect, 1);
        onEmulator([&f](DadoEmulator& e) { e.scriptFault(f); });
        QSignalSpy finished(usb.get(), &TDeviceUSB::workerFinished);
        usb->transact(readTimeOut(), this, collect());
        usb->transact(writeTimeOut(900), this, collect());
        WAIT_COMPARE(results.size(), 2, 5000);
        for (const TransactionResult& r : std::as_const(results))
            QCOMPARE(r.error, TransactionError::LinkLost);
        // The write may fail first: it can find the port already closed while the read's failure
        // is still on its way.
        QStringList names{results.at(0).name, results.at(1).name};
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("getTimeOutOFF"), QStringLiteral("setTimeOutOFF")}));
        WAIT_COMPARE(finished.count(), 1, 5000);
        QCOMPARE(finished.first().first().toString(), kDisconnected);
        QCOMPARE(usb->LastError(), kDisconnected);
        QTest::qWait(300);
        QCOMPARE(results.size(), 2);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(usb->pendingTransactions(), 0);
        QVERIFY(!usb->ComsState());
    }

    // ---------------------------------------------------------------------------------------
    // A session through the faults of the line

    // Damaged, split, merged and noisy answers: the session connects, the panels and the channel
    // labels fill, and the read flows reply (a damaged answer is asked for again). The stream is
    // slowed down so that the damaged answers are known: with every third answer damaged those are
    // the connect-time memory answer and the first battery answer after connecting.
    void sessionThroughLineFaults_data()
    {
        QTest::addColumn<int>("badCrcEvery");
        QTest::addColumn<int>("splitInto");
        QTest::addColumn<int>("merge");
        QTest::addColumn<int>("noise");
        QTest::addColumn<int>("batteryRequests"); // getAKBState written for the battery flow

        QTest::newRow("clean line") << 0 << 1 << 1 << 0 << 1;
        QTest::newRow("every third answer damaged") << 3 << 1 << 1 << 0 << 2;
        QTest::newRow("answers split in five") << 0 << 5 << 1 << 0 << 1;
        QTest::newRow("answers merged by three") << 0 << 1 << 3 << 0 << 1;
        QTest::newRow("noise before answers") << 0 << 1 << 1 << 9 << 1;
        QTest::newRow("split, merged and noisy") << 0 << 3 << 2 << 4 << 1;
    }
    void sessionThroughLineFaults()
    {
        QFETCH(int, badCrcEvery);
        QFETCH(int, splitInto);
        QFETCH(int, merge);
        QFETCH(int, noise);
        QFETCH(int, batteryRequests);

        EmulatorOptions options;
        options.timing.streamIntervalMs = 60000;
        options.faults.badCrcEvery = badCrcEvery;
        options.faults.splitInto = splitInto;
        options.faults.mergeAnswers = merge;
        options.faults.noiseBytes = noise;
        makeSession(options, sessionIntervals());
        DeviceLinkController* c = session->controller();

        session->connectDevice();
        QCOMPARE(session->state(), DeviceSession::State::Connecting);
        WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
        verifyIdentityPanels();
        if (QTest::currentTestFailed())
            return;
        WAIT_VERIFY(c->modeWorkKnown(), 5000);
        QCOMPARE(c->modeWork(), TModeWork::REGISTRATOR);
        WAIT_VERIFY(c->statusPanel(2).startsWith(QStringLiteral("Время на приборе: ")), 5000);
        QCOMPARE(c->activeChannels(), 3);
        for (int ch = 0; ch < 3; ++ch) {
            QVERIFY2(!c->rangeLabel(ch).isEmpty(), qPrintable(QString::number(ch)));
            QVERIFY2(!c->valueLabel(ch).isEmpty(), qPrintable(QString::number(ch)));
        }
        const int connectBattery = requests.count(cmd.getAKBState());
        QCOMPARE(connectBattery, 1);

        c->request(kLinkAKBState);
        WAIT_VERIFY(replies.contains(kLinkAKBState), 5000);
        QCOMPARE(requests.count(cmd.getAKBState()) - connectBattery, batteryRequests);

        c->request(kLinkMemoryState);
        WAIT_VERIFY(replies.contains(kLinkMemoryState), 5000);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+([.,]\\d+)?%$")).match(c->statusPanel(1)).hasMatch(),
                 qPrintable(c->statusPanel(1)));

        WAIT_VERIFY(!c->isBusy(), 5000);
        QCOMPARE(states, (QList<DeviceSession::State>{DeviceSession::State::Connecting,
                                                      DeviceSession::State::Connected}));
        QCOMPARE(failures.size(), 0);
        QCOMPARE(errors, QStringList());
        // The damaged answers were seen as such (the fault was live); nothing else was taken for one.
        if (badCrcEvery > 0)
            QVERIFY(crcBalloons >= 2);
        else
            QCOMPARE(crcBalloons, 0);
    }

    // Lending stops the link so that the borrower can open the port itself, keeps the session
    // from connecting meanwhile, and giving the port back connects again. The file list window's
    // own release request lends the port the same way.
    void lendAndGiveBack_data()
    {
        QTest::addColumn<bool>("byWindowRequest");
        QTest::addColumn<bool>("autoDetect");
        QTest::addColumn<QString>("handedOver");
        QTest::newRow("lend, port chosen by hand") << false << false << kPortName;
        QTest::newRow("lend, port found by detection") << false << true << QString();
        QTest::newRow("file list window's release") << true << false << kPortName;
    }
    void lendAndGiveBack()
    {
        QFETCH(bool, byWindowRequest);
        QFETCH(bool, autoDetect);
        QFETCH(QString, handedOver);

        EmulatorOptions options;
        options.timing.streamIntervalMs = 100;
        makeSession(options, sessionIntervals(), autoDetect);
        DeviceLinkController* c = session->controller();
        const QString owner = QStringLiteral("Список файлов");

        bool readyRan = false;
        const auto notReady = [&readyRan](const QString&) {
            readyRan = true;
        };
        QVERIFY(!session->lend(owner, notReady));
        QTest::qWait(50);
        QVERIFY(!readyRan);
        QCOMPARE(session->state(), DeviceSession::State::Disconnected);

        session->connectDevice();
        WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
        states.clear();

        // The borrower opens the port when it is handed over, as the file list window does.
        std::unique_ptr<EmulatorPort> borrowed;
        QString givenPort = QStringLiteral("<not run>");
        bool opened = false;
        const auto borrow = [&](const QString& port) {
            givenPort = port;
            borrowed = std::make_unique<EmulatorPort>(port.isEmpty() ? kPortName : port);
            opened = borrowed->open();
        };
        if (byWindowRequest) {
            connect(c, &DeviceLinkController::reply, this, [&](int code, const QVariant& port) {
                if (code == kLinkFileListRelease)
                    borrow(port.toString());
            });
            c->request(kLinkFileListRelease);
        } else {
            QVERIFY(session->lend(owner, borrow, true));
        }
        QCOMPARE(session->state(), DeviceSession::State::Lent);
        QCOMPARE(session->lentTo(), owner);
        WAIT_VERIFY(borrowed, 5000);
        QCOMPARE(givenPort, handedOver);
        QVERIFY2(opened, qPrintable(borrowed->lastErrorText()));
        QVERIFY(!session->device()->ComTask());

        // While lent nothing takes the port back.
        session->connectDevice();
        session->giveBack(QStringLiteral("Калибровка"));
        QTest::qWait(200);
        QCOMPARE(session->state(), DeviceSession::State::Lent);
        QVERIFY(!session->device()->ComTask());
        QVERIFY(borrowed->isOpen());
        QByteArray got;
        connect(borrowed.get(), &DevicePort::readyRead, this, [&] { got += borrowed->readAll(); });
        borrowed->write(cmd.getVersion());
        WAIT_VERIFY(got.contains(";0;2417;"), 5000);
        QCOMPARE(errors, QStringList());
        // Lending goes straight from Connected to Lent: observers of the session must never see a
        // Disconnected (nobody holds the port, anyone may connect) while the port is being handed over.
        QCOMPARE(states, QList<DeviceSession::State>{DeviceSession::State::Lent});

        borrowed->close();
        borrowed.reset();
        states.clear();
        session->giveBack(owner);
        WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
        QCOMPARE(session->lentTo(), QString());
        verifyIdentityPanels();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(states, (QList<DeviceSession::State>{DeviceSession::State::Disconnected,
                                                      DeviceSession::State::Connecting,
                                                      DeviceSession::State::Connected}));
        session->controller()->request(kLinkAKBState);
        WAIT_VERIFY(replies.contains(kLinkAKBState), 5000);
        QCOMPARE(errors, QStringList());
        QCOMPARE(failures.size(), 0);
    }

    // A device that says nothing ends the link with the time-out error, connected or not; a read
    // waiting when it falls silent fails first, as a time-out of that read. Once the device
    // answers again the session connects from the error.
    void silentDevice_data()
    {
        QTest::addColumn<bool>("fromTheStart");
        QTest::newRow("silent from the start") << true;
        QTest::newRow("falls silent after connecting") << false;
    }
    void silentDevice()
    {
        QFETCH(bool, fromTheStart);

        EmulatorOptions options;
        options.timing.streamIntervalMs = 50;
        if (fromTheStart)
            options.faults.silent = true;
        else
            options.faults.silentAfter = 5; // the connect-time requests
        // Once connected the limit must leave room for the read's three attempts (3 x 150 ms), counted
        // from the device's last byte: the connect-time reads the silent device leaves unanswered and the
        // connected state reaching the test come first, and on a loaded machine they take seconds.
        makeSession(options, sessionIntervals(fromTheStart ? 500 : 6000));
        DeviceLinkController* c = session->controller();

        session->connectDevice();
        QCOMPARE(session->state(), DeviceSession::State::Connecting);
        if (!fromTheStart) {
            WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
            c->request(kLinkAKBState);
            waitFor([this] { return !failures.isEmpty(); }, 5000);
            QVERIFY2(
                failures.size() == 1,
                qPrintable(QStringLiteral("%1 failures; state %2 (%3); getAKBState sent %4 times; replies %5")
                               .arg(failures.size())
                               .arg(int(session->state()))
                               .arg(session->errorText())
                               .arg(requests.count(cmd.getAKBState()))
                               .arg(replies.size())));
            QCOMPARE(failures.first().first, kLinkAKBState);
            QVERIFY2(failures.first().second.contains(QStringLiteral("getAKBState")),
                     qPrintable(failures.first().second));
            QCOMPARE(session->state(), DeviceSession::State::Connected);
            QCOMPARE(requests.count(cmd.getAKBState()), 1 + 3);
            QVERIFY(!replies.contains(kLinkAKBState));
        }
        WAIT_COMPARE(session->state(), DeviceSession::State::Error, 10000);
        QVERIFY2(session->errorText().contains(QStringLiteral("Timeout during operation")),
                 qPrintable(session->errorText()));
        QTest::qWait(300);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(failures.size(), fromTheStart ? 0 : 1);
        QCOMPARE(states.last(), DeviceSession::State::Error);
        QCOMPARE(states.contains(DeviceSession::State::Connected), !fromTheStart);
        QVERIFY(!c->isBusy());

        // A device that streams keeps the link up past the silence limit.
        EmulatorOptions streaming;
        streaming.timing.streamIntervalMs = 50;
        install(streaming);
        session->device()->setIntervals(sessionIntervals(500));
        states.clear();
        session->connectDevice();
        WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
        QCOMPARE(session->errorText(), QString());
        verifyIdentityPanels();
        QTest::qWait(1200);
        QCOMPARE(session->state(), DeviceSession::State::Connected);
        QCOMPARE(errors.size(), 1);
        if (QTest::currentTestFailed())
            return;
    }

    // The device drops the link in the middle of a read flow: the session ends in the error, said
    // once by the link's end and not again as a failed request, the flow is over, and the session
    // connects again afterwards.
    void disconnectInTheMiddleOfAFlow()
    {
        EmulatorOptions options;
        options.timing.streamIntervalMs = 100;
        options.faults.disconnectAfter = 5; // the connect-time requests
        makeSession(options, sessionIntervals());
        DeviceLinkController* c = session->controller();

        session->connectDevice();
        WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
        c->request(kLinkTimeOutWrite, 900);
        WAIT_COMPARE(session->state(), DeviceSession::State::Error, 5000);
        QVERIFY2(session->errorText().contains(kDisconnected), qPrintable(session->errorText()));
        WAIT_VERIFY(!c->isBusy(), 5000);
        QTest::qWait(300);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(failures.size(), 0);
        QVERIFY(!replies.contains(kReplyTimeOutRead));
        QCOMPARE(emulatorTimeOut(), 600);

        session->connectDevice();
        WAIT_COMPARE(session->state(), DeviceSession::State::Connected, 5000);
        c->request(kLinkTimeOutWrite, 900);
        WAIT_VERIFY(replies.contains(kReplyTimeOutRead), 5000);
        QCOMPARE(emulatorTimeOut(), 900);
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionEmulator)
#include "tst_session_emulator.moc"
