// Faults scripted for single requests: each kind against requests built by the PC's own request
// builder, checked on the bytes that reach the PC and on the device state read back afterwards.
// Where a request is handled normally, its answer is compared with an emulator without faults.
#include "DadoEmulator.h"
#include "DeviceCodec.h"
#include "EmulatorClient.h"
#include "EmulatorOptions.h"
#include "EmulatorPort.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"
#include "Model_ObjectOptions.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace EmulatorTest;
using Kind = RequestFault::Kind;

Q_DECLARE_METATYPE(RequestFault)

namespace {

const QDateTime kPcNow(QDate(2024, 3, 5), QTime(14, 7, 9));

RequestFault fault(const QByteArray& request, Kind kind, int count = -1, int delayMs = 0)
{
    RequestFault f;
    f.request = request;
    f.kind = kind;
    f.count = count;
    f.delayMs = delayMs;
    return f;
}

// What an emulator without faults sends for these requests, from the same start.
QByteArray reference(const QList<QByteArray>& requests)
{
    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    Client client(emulator);
    for (const QByteArray& r : requests)
        client.send(r);
    return client.takeAll();
}

// The acknowledgement fields of a text answer: command, sub-command, status.
struct Ack
{
    char command = 0;
    char sub = 0;
    int status = -1;
};

std::optional<Ack> ackOf(const QByteArray& answer)
{
    const CheckedAnswer checked = checkAnswer(answer);
    const QList<QByteArray> f = fieldsOf(answer);
    if (!checked.crcOk || checked.code != char(0x7F) || f.size() != 3 || f.at(0).size() != 1 ||
        f.at(1).size() != 1 || f.at(2).size() != 1)
        return std::nullopt;
    return Ack{f.at(0).at(0), f.at(1).at(0), quint8(f.at(2).at(0))};
}

} // namespace

class TestEmulatorFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ignoredThenAnswered_data();
    void ignoredThenAnswered();
    void refused_data();
    void refused();
    void delayed();
    void delayedOutputDroppedWithTheLink();
    void delayedDump();
    void badCrc_data();
    void badCrc();
    void disconnect();
    void ignoreValue_data();
    void ignoreValue();
    void firstActiveFaultApplies();
    void streamUnaffected();
    void commandLine_data();
    void commandLine();
};

void TestEmulatorFaults::ignoredThenAnswered_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("check"); // a query whose answer must be as if nothing happened

    TDeviceCommands c;
    QTest::newRow("getAKBState twice") << QByteArray("39") << c.getAKBState() << 2 << c.getAKBState();
    QTest::newRow("setTimeOutOFF") << QByteArray("4B") << c.setTimeOutOFF(1200) << 1 << c.getTimeOutOFF();
    QTest::newRow("memory clear three times")
        << QByteArray("5") << c.getMemoryClear() << 3 << c.getListFiles();
    QTest::newRow("setModeWork") << QByteArray("4K") << c.setModeWork(4) << 1 << c.getModeWork();
    QTest::newRow("getFile") << QByteArray("3@") << c.getFile(QStringLiteral("REC0002.DADO")) << 1
                             << c.getPacketNext();
}

// Ignore: the first `count` requests get nothing and change nothing; the next one is answered as
// by a device without the fault.
void TestEmulatorFaults::ignoredThenAnswered()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, request);
    QFETCH(int, count);
    QFETCH(QByteArray, check);

    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    emulator.scriptFault(fault(key, Kind::Ignore, count));
    Client client(emulator);
    for (int i = 0; i < count; ++i) {
        client.send(request);
        QCOMPARE(client.takeAll(), QByteArray()); // instant pacing: an answer would be here already
    }
    QCOMPARE(emulator.scriptedHits(key), count);
    if (check != request) {
        client.send(check);
        QCOMPARE(client.takeAll(), reference({check}));
    }
    client.send(request);
    QCOMPARE(client.takeAll(), reference({request}));
    QCOMPARE(emulator.scriptedHits(key), count); // used up
}

void TestEmulatorFaults::refused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<char>("command");
    QTest::addColumn<char>("sub");
    QTest::addColumn<QByteArray>("check");

    TDeviceCommands c;
    QTest::newRow("getAKBState") << QByteArray("39") << c.getAKBState() << '3' << '9' << c.getAKBState();
    QTest::newRow("setTimeOutOFF") << QByteArray("4B") << c.setTimeOutOFF(1200) << '4' << 'B'
                                   << c.getTimeOutOFF();
    QTest::newRow("memory clear") << QByteArray("5") << c.getMemoryClear() << '5' << '0'
                                  << c.getMemoryState();
    QTest::newRow("setModeWork") << QByteArray("4K") << c.setModeWork(4) << '4' << 'K' << c.getModeWork();
    QTest::newRow("setResistanceIPP")
        << QByteArray("4L") << c.setResistanceIPP(12) << '4' << 'L' << c.getResistanceIPP();
    QTest::newRow("setChangeChannelParam")
        << QByteArray("0")
        << c.setChangeChannelParam({TChannelOption(2, 0), TChannelOption(2, 0), TChannelOption(1, 0.5)})
        << '0' << '3' << c.getMeasuringVolt();
    QTest::newRow("StartStopRecording") << QByteArray("8") << c.StartStopRecording(true, TObjectOptions())
                                        << '8' << '0' << c.getRecordingInfo();
}

// Refuse: the acknowledgement of that command and sub-command with status 0x06, nothing else, and
// the state as before.
void TestEmulatorFaults::refused()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, request);
    QFETCH(char, command);
    QFETCH(char, sub);
    QFETCH(QByteArray, check);

    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    emulator.scriptFault(fault(key, Kind::Refuse, 1));
    Client client(emulator);
    client.send(request);
    const QList<QByteArray> answers = client.answers();
    QCOMPARE(answers.size(), 1);
    QCOMPARE(client.takeAll(), QByteArray());
    const auto ack = ackOf(answers.first());
    QVERIFY2(ack, answers.first().toHex(' '));
    QCOMPARE(ack->command, command);
    QCOMPARE(ack->sub, sub);
    QCOMPARE(ack->status, 0x06);
    // The program's own reading of it: not accepted, for that command.
    int readCommand = 0, readSub = 0;
    QVERIFY(!TDeviceIR::ParseAnswerCommand(answers.first(), readCommand, readSub));
    QCOMPARE(readCommand, int(quint8(command)));

    // Nothing changed, nothing consumed: the same answer as from a fresh device (for the
    // measurement: the same ranges and the same first live values).
    client.send(check);
    QCOMPARE(client.takeAll(), reference({check}));
}

// Delay: the request takes effect at once; what it sends leaves delayMs later.
void TestEmulatorFaults::delayed()
{
    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    emulator.scriptFault(fault("4B", Kind::Delay, 1, 150));
    Client client(emulator);
    TDeviceCommands c;

    QElapsedTimer elapsed;
    elapsed.start();
    client.send(c.setTimeOutOFF(1200));
    QCOMPARE(client.takeAll(), QByteArray());
    // Stored already: a query sent meanwhile reads the new value, ahead of the held acknowledgement.
    const auto timeout = client.ask(c.getTimeOutOFF());
    QVERIFY(timeout);
    QCOMPARE(fieldsOf(*timeout), QList<QByteArray>{"1200"});
    const auto ack = client.nextAnswer(10000);
    QVERIFY(ack);
    QVERIFY2(elapsed.elapsed() >= 120, qPrintable(QString::number(elapsed.elapsed()))); // coarse timers
    QCOMPARE(*ack, reference({c.setTimeOutOFF(1200)}));
    QCOMPARE(client.takeAll(), QByteArray());

    // Used up: the next write is acknowledged at once.
    client.send(c.setTimeOutOFF(900));
    QCOMPARE(client.answers().size(), 1);
}

// A held answer belongs to the link it was asked on.
void TestEmulatorFaults::delayedOutputDroppedWithTheLink()
{
    DadoEmulator emulator;
    emulator.scriptFault(fault("39", Kind::Delay, 1, 30));
    Client client(emulator);
    TDeviceCommands c;
    client.send(c.getAKBState());
    emulator.linkClosed();
    emulator.linkOpened();
    QTest::qWait(120);
    QCOMPARE(client.received(), QByteArray());
    QVERIFY(client.ask(c.getAKBState()));
}

// A delayed memory dump starts late, and the device is busy from the request on.
void TestEmulatorFaults::delayedDump()
{
    EmulatorOptions options;
    options.timing.dumpSize = 100000;
    DadoEmulator emulator(options);
    RequestFault dump = fault("3\x99", Kind::Delay, 1, 100);
    emulator.scriptFault(dump);
    Client client(emulator);
    TDeviceCommands c;

    QElapsedTimer elapsed;
    elapsed.start();
    client.send(c.getDump());
    QVERIFY(emulator.isDumping());
    QCOMPARE(client.takeAll(), QByteArray());
    client.send(c.getVersion()); // ignored: busy
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.takeAll(), received.size() >= 100000), 10000);
    QVERIFY2(elapsed.elapsed() >= 80, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(!emulator.isDumping());
    QCOMPARE(received.size(), 100000);
    QVERIFY(received == EmulatedFiles::memoryImage(emulator.files(), 0, 100000));
}

void TestEmulatorFaults::badCrc_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QList<QByteArray>>("before"); // requests answered normally first
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("answers");
    QTest::addColumn<bool>("packet"); // the answer is a binary file packet

    TDeviceCommands c;
    const QList<QByteArray> none;
    QTest::newRow("getAKBState") << QByteArray("39") << none << c.getAKBState() << 1 << false;
    QTest::newRow("setModeWork: acknowledgement and mode")
        << QByteArray("4K") << none << c.setModeWork(4) << 2 << false;
    QTest::newRow("getListFiles") << QByteArray("3?") << none << c.getListFiles() << 1 << false;
    QTest::newRow("getMeasuring once: acknowledgement and values")
        << QByteArray("1") << none << c.getMeasuring(RES_NO_TRANS) << 2 << false;
    QTest::newRow("file packet") << QByteArray("3`")
                                 << QList<QByteArray>{c.getFile(QStringLiteral("REC0002.DADO"))}
                                 << c.getPacketNext() << 1 << true;
}

// BadCrc: the request is carried out; every answer it brings differs from the proper one in its CRC
// alone, and the program's check rejects it.
void TestEmulatorFaults::badCrc()
{
    QFETCH(QByteArray, key);
    QFETCH(QList<QByteArray>, before);
    QFETCH(QByteArray, request);
    QFETCH(int, answers);
    QFETCH(bool, packet);

    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    emulator.scriptFault(fault(key, Kind::BadCrc, 1));
    Client client(emulator);
    for (const QByteArray& r : before)
        client.send(r);
    client.takeAll();
    client.send(request);
    const QByteArray got = client.takeAll();
    const QByteArray want = reference(before + QList<QByteArray>{request}).mid(reference(before).size());
    QCOMPARE(got.size(), want.size());

    if (packet) {
        const int n = quint8(got.at(6)) * 256 + quint8(got.at(7));
        QCOMPARE(got.size(), n + 10);
        QCOMPARE(got.chopped(2), want.chopped(2));
        QCOMPARE(quint8(want.at(n + 8)), TDeviceCommands::CalcCRC7(want, n + 7));
        QVERIFY(quint8(got.at(n + 8)) != TDeviceCommands::CalcCRC7(got, n + 7));
    } else {
        const QList<QByteArray> bad = AnswerFramer().feed(got);
        const QList<QByteArray> good = AnswerFramer().feed(want);
        QCOMPARE(bad.size(), answers);
        QCOMPARE(good.size(), answers);
        for (int i = 0; i < answers; ++i) {
            QVERIFY2(!checkAnswer(bad.at(i)).crcOk, bad.at(i).toHex(' '));
            QVERIFY(checkAnswer(good.at(i)).crcOk);
            QCOMPARE(bad.at(i).chopped(4), good.at(i).chopped(4)); // all but "XX;" ETX
        }
    }
    QCOMPARE(emulator.scriptedHits(key), 1);

    // Used up: the same request is answered properly.
    client.send(request);
    for (const QByteArray& a : AnswerFramer().feed(client.takeAll())) {
        if (!packet)
            QVERIFY(checkAnswer(a).crcOk);
    }
}

// Disconnect: the link drops in place of an answer, and the request changes nothing. Through the
// in-process port, the port fails as on an unplugged device; the next connection is answered.
void TestEmulatorFaults::disconnect()
{
    TDeviceCommands c;
    {
        DadoEmulator emulator;
        emulator.setClock([] { return kPcNow; });
        emulator.scriptFault(fault("5", Kind::Disconnect, 1));
        QSignalSpy dropped(&emulator, &DadoEmulator::disconnectRequested);
        Client client(emulator);
        client.send(c.getMemoryClear());
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(client.takeAll(), QByteArray());
        client.send(c.getListFiles());
        QCOMPARE(client.takeAll(), reference({c.getListFiles()}));
        client.send(c.getMemoryClear());
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(client.answers().size(), 1);
    }

    installEmulatorPort();
    EmulatorHost::instance()->run([](DadoEmulator& e) { e.scriptFault(fault("39", Kind::Disconnect, 1)); });
    EmulatorPort port;
    QSignalSpy errors(&port, &DevicePort::errorOccurred);
    QVERIFY(port.open());
    QVERIFY(port.write(c.getAKBState()));
    QTRY_COMPARE(errors.count(), 1);
    QVERIFY(!port.isOpen());
    port.close();
    QVERIFY(port.open());
    QVERIFY(port.write(c.getAKBState()));
    QByteArray answer;
    while (!answer.contains(ETX) && port.waitForReadyRead(5000))
        answer += port.readAll();
    QVERIFY2(checkAnswer(answer).crcOk, answer.toHex(' '));
    QCOMPARE(checkAnswer(answer).code, '9');
    port.close();
    uninstallEmulatorPort();
}

void TestEmulatorFaults::ignoreValue_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<char>("sub");
    QTest::addColumn<QByteArray>("query");

    TDeviceCommands c;
    QTest::newRow("setTimeOutOFF") << QByteArray("4B") << c.setTimeOutOFF(1200) << 'B' << c.getTimeOutOFF();
    QTest::newRow("setTimeOutOFF out of range")
        << QByteArray("4B") << c.setTimeOutOFF(-5) << 'B' << c.getTimeOutOFF();
    QTest::newRow("setSN") << QByteArray("40") << c.setSN(123, 5, 19) << '0' << c.getVersion();
    QTest::newRow("setCurrentTime") << QByteArray("4A")
                                    << c.setCurrentTime(QDateTime(QDate(2030, 6, 7), QTime(8, 9, 10))) << 'A'
                                    << c.getCurrentTime();
    QTest::newRow("setResistanceIPP")
        << QByteArray("4L") << c.setResistanceIPP(12) << 'L' << c.getResistanceIPP();
    QTest::newRow("setIPPTempDots") << QByteArray("4M") << c.setIPPTempDots({100, 200, 400}) << 'M'
                                    << c.getTempDots();
    QTest::newRow("setNewADC") << QByteArray("45") << c.setNewADC('5', 32700, 10050, 9950) << '5'
                               << c.getStoredADC('5');
    QTest::newRow("setModeWork") << QByteArray("4K") << c.setModeWork(4) << 'K' << c.getModeWork();
}

// IgnoreValue: the write is acknowledged as accepted, but reading the value back shows the old one.
void TestEmulatorFaults::ignoreValue()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, write);
    QFETCH(char, sub);
    QFETCH(QByteArray, query);

    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    emulator.scriptFault(fault(key, Kind::IgnoreValue));
    Client client(emulator);
    const auto ack = client.ask(write);
    QVERIFY(ack);
    const auto fields = ackOf(*ack);
    QVERIFY(fields);
    QCOMPARE(fields->command, '4');
    QCOMPARE(fields->sub, sub);
    QCOMPARE(fields->status, 0x04);
    int command = 0, readSub = 0;
    QVERIFY(TDeviceIR::ParseAnswerCommand(*ack, command, readSub));
    if (sub == 'K') {
        // The device reports its mode after the write: still the old one.
        const auto mode = client.nextAnswer();
        QVERIFY(mode);
        QCOMPARE(checkAnswer(*mode).code, 'K');
        QCOMPARE(fieldsOf(*mode), QList<QByteArray>{"1"});
    }
    QCOMPARE(client.takeAll(), QByteArray());
    client.send(query);
    QCOMPARE(client.takeAll(), reference({query}));
    QCOMPARE(emulator.scriptedHits(key), 1);
}

// Several faults: the first active one that matches applies; one used up gives way to the next.
// A fault for a command alone matches every sub-command of it.
void TestEmulatorFaults::firstActiveFaultApplies()
{
    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    emulator.scriptFault(fault("39", Kind::Ignore, 1));
    emulator.scriptFault(fault("39", Kind::Refuse, 1));
    emulator.scriptFault(fault("3", Kind::BadCrc, 1));
    Client client(emulator);
    TDeviceCommands c;

    client.send(c.getTimeOutOFF()); // "3=": only the fault for "3" matches
    QList<QByteArray> a = client.answers();
    QCOMPARE(a.size(), 1);
    QVERIFY(!checkAnswer(a.first()).crcOk);

    client.send(c.getAKBState());
    QCOMPARE(client.takeAll(), QByteArray());
    client.send(c.getAKBState());
    a = client.answers();
    QCOMPARE(a.size(), 1);
    QCOMPARE(ackOf(a.first()).value_or(Ack{}).status, 0x06);
    client.send(c.getAKBState());
    QCOMPARE(client.takeAll(), reference({c.getAKBState()}));

    QCOMPARE(emulator.scriptedHits("39"), 2);
    QCOMPARE(emulator.scriptedHits("3"), 1);
    QCOMPARE(emulator.scriptedHits("4B"), 0);

    emulator.scriptFault(fault("39", Kind::Ignore));
    emulator.clearScriptedFaults();
    QCOMPARE(emulator.scriptedHits("39"), 0);
    client.send(c.getAKBState());
    QCOMPARE(client.answers().size(), 1);
}

// The measurement stream goes on, intact and on time, whatever is scripted for other requests.
void TestEmulatorFaults::streamUnaffected()
{
    EmulatorOptions options;
    options.timing.streamIntervalMs = 5;
    DadoEmulator emulator(options);
    emulator.scriptFault(fault("39", Kind::BadCrc));
    emulator.scriptFault(fault("37", Kind::Ignore));
    emulator.scriptFault(fault("3<", Kind::Delay, -1, 100));
    Client client(emulator);
    TDeviceCommands c;

    client.send(c.getMeasuring(RES_USB_TRANS));
    client.send(c.getAKBState());
    client.send(c.getMeasuringVolt());
    client.send(c.getCurrentTime());
    // Synchronously (instant pacing): the stream's first value and the damaged battery state; the
    // ignored measurement query adds nothing, the clock answer is held.
    QList<QByteArray> answers = client.answers();
    QCOMPARE(answers.size(), 2);
    QCOMPARE(codeOf(answers.at(0)), '7');
    QCOMPARE(codeOf(answers.at(1)), '9');
    const auto clockArrived = [&answers] {
        return std::any_of(answers.cbegin(), answers.cend(),
                           [](const QByteArray& a) { return codeOf(a) == '<'; });
    };
    QTRY_VERIFY_WITH_TIMEOUT((answers += client.answers(), clockArrived()), 10000);
    QByteArray codes;
    for (const QByteArray& a : answers) {
        const CheckedAnswer checked = checkAnswer(a);
        codes.append(codeOf(a));
        if (codeOf(a) == '9')
            QVERIFY(!checked.crcOk);
        else
            QVERIFY2(checked.crcOk, a.toHex(' '));
    }
    // The stream went on while the clock answer was held.
    QVERIFY2(codes.left(codes.indexOf('<')).count('7') >= 3, codes.constData());
    QVERIFY(emulator.isStreaming());
    QCOMPARE(emulator.scriptedHits("37"), 1);
}

void TestEmulatorFaults::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<RequestFault>>("faults"); // empty: the options are refused

    const auto f = [](const char* args) {
        return QString::fromLatin1(args).split(QLatin1Char(' '));
    };
    const QList<RequestFault> refused;
    QTest::newRow("ignore twice") << f("--fault 39:ignore:2")
                                  << QList<RequestFault>{fault("39", Kind::Ignore, 2)};
    QTest::newRow("two faults") << f("--fault 4B:ignore-value --fault 5:refuse:1")
                                << QList<RequestFault>{fault("4B", Kind::IgnoreValue),
                                                       fault("5", Kind::Refuse, 1)};
    QTest::newRow("delay every one") << f("--fault 3<:delay:all:500")
                                     << QList<RequestFault>{fault("3<", Kind::Delay, -1, 500)};
    QTest::newRow("byte written in hex, kind in capitals")
        << f("--fault 3\\x99:BAD-CRC") << QList<RequestFault>{fault("3\x99", Kind::BadCrc)};
    QTest::newRow("disconnect") << f("--fault C:disconnect:3")
                                << QList<RequestFault>{fault("C", Kind::Disconnect, 3)};
    for (const char* bad : {"39", "39:explode", "39:ignore:0", "39:ignore:two", "39:delay", "39:delay:2:-1",
                            "39:refuse:2:100", "123:ignore", ":ignore", "3\\xZZ:ignore", "39:ignore:1:2:3"})
        QTest::newRow(bad) << QStringList{QStringLiteral("--fault"), QString::fromLatin1(bad)} << refused;
}

void TestEmulatorFaults::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QList<RequestFault>, faults);

    QCommandLineParser parser;
    addEmulatorOptions(parser);
    QVERIFY(parser.parse(QStringList{QStringLiteral("zorivurid-emulator")} + args));
    EmulatorOptions options;
    QString error;
    const bool ok = readEmulatorOptions(parser, options, &error);
    QCOMPARE(ok, !faults.isEmpty());
    if (!ok) {
        QVERIFY(error.startsWith(QLatin1String("--fault")));
        return;
    }
    const QList<RequestFault>& got = options.faults.requestFaults;
    QCOMPARE(got.size(), faults.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).request, faults.at(i).request);
        QCOMPARE(got.at(i).kind, faults.at(i).kind);
        QCOMPARE(got.at(i).count, faults.at(i).count);
        QCOMPARE(got.at(i).delayMs, faults.at(i).delayMs);
    }
}

QTEST_GUILESS_MAIN(TestEmulatorFaults)
#include "tst_emulator_faults.moc"
