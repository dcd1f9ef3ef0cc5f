// End to end through a real pseudo-terminal: the built zorivurid-emulator serves the device, a plain
// QSerialPort opens the terminal through the symbolic link the emulator keeps, asks for the version
// and reads a valid answer.
#include "DeviceCodec.h"
#include "EmulatorClient.h"
#include "Model_DeviceCommands.h"
#include "PtyServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <QDir>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace EmulatorTest;

class TestEmulatorPty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionThroughPseudoTerminal();
    void fullSessionThroughPseudoTerminal();
    void scriptedFaultsThroughPseudoTerminal();
    void clientClosingMidDumpEndsTheDump();
    void clientOpeningWhileTheLastOnesRequestsAreReadIsAnswered();
    void clockOffsetOption_data();
    void clockOffsetOption();
};

namespace {

// A plain serial client on the terminal: writes requests, cuts text answers, reads raw bytes.
class PtyClient
{
public:
    explicit PtyClient(const QString& path)
    {
        m_port.setPortName(path);
        m_open = m_port.open(QIODevice::ReadWrite);
    }
    bool isOpen() const { return m_open; }
    void send(const QByteArray& request)
    {
        m_port.write(request);
        m_port.waitForBytesWritten(1000);
    }
    bool fill(int timeoutMs)
    {
        if (!m_port.waitForReadyRead(timeoutMs))
            return false;
        m_buffer += m_port.readAll();
        return true;
    }
    // The next frame, whatever it holds, within timeoutMs.
    std::optional<QByteArray> next(int timeoutMs = 5000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (auto frame = takeFrame(m_buffer))
                return frame;
            if (deadline.hasExpired() || !fill(int(std::max<qint64>(1, deadline.remainingTime()))))
                return std::nullopt;
        }
    }
    // The next text answer whose code is `code` (others are skipped), within timeoutMs.
    std::optional<QByteArray> answer(char code, int timeoutMs = 5000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (auto a = next(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (codeOf(*a) == code && crcOk(*a))
                return a;
        }
        return std::nullopt;
    }
    // Exactly n raw bytes (after what is buffered), within timeoutMs.
    QByteArray raw(qint64 n, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_buffer.size() < n && !deadline.hasExpired())
            fill(int(std::max<qint64>(1, deadline.remainingTime())));
        QByteArray out = m_buffer.left(n);
        m_buffer.remove(0, out.size());
        return out;
    }
    void drain(int quietMs)
    {
        while (fill(quietMs))
            m_buffer.clear();
        m_buffer.clear();
    }

private:
    QSerialPort m_port;
    bool m_open = false;
    QByteArray m_buffer;
};

} // namespace

void TestEmulatorPty::versionThroughPseudoTerminal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("dado"));

    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::SeparateChannels);
    emulator.start(QStringLiteral(ZORIVURID_EMULATOR_EXE),
                   {QStringLiteral("--link"), link, QStringLiteral("--log")});
    QVERIFY2(emulator.waitForStarted(10000), qPrintable(emulator.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return emulator.canReadLine(); }, 10000));
    const QString ptyPath = QString::fromLocal8Bit(emulator.readLine()).trimmed();
    QVERIFY2(ptyPath.startsWith(QLatin1String("/dev/")), qPrintable(ptyPath));
    QCOMPARE(QFileInfo(link).symLinkTarget(), ptyPath);

    QSerialPort port;
    port.setPortName(link);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    TDeviceCommands c;
    QCOMPARE(port.write(c.getVersion()), qint64(10));
    QByteArray answer;
    const QDeadlineTimer deadline(10000);
    while (!answer.contains(ETX) && !deadline.hasExpired()) {
        if (port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            answer += port.readAll();
    }
    port.close();

    QVERIFY2(crcOk(answer), answer.toHex(' '));
    QCOMPARE(codeOf(answer), '0');
    QCOMPARE(fieldsOf(answer).size(), 4);
    QCOMPARE(fieldsOf(answer).at(3), QByteArray("02.10"));

    emulator.terminate();
    QVERIFY(emulator.waitForFinished(10000));
    QCOMPARE(emulator.exitStatus(), QProcess::NormalExit);
    QVERIFY(emulator.readAllStandardError().contains("02 3B 33 3B 30 3B 36 35 3B 03")); // --log
    QVERIFY(!QFileInfo(link).isSymLink()); // removed on the way out
}

// A whole session over the terminal: identity, streaming values, a setting, the IPP cycle, a file
// download and the memory dump, each checked against what the device model serves.
void TestEmulatorPty::fullSessionThroughPseudoTerminal()
{
    QProcess emulator;
    emulator.start(QStringLiteral(ZORIVURID_EMULATOR_EXE),
                   {QStringLiteral("--ipp-step"), QStringLiteral("100")});
    QVERIFY2(emulator.waitForStarted(10000), qPrintable(emulator.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return emulator.canReadLine(); }, 10000));
    PtyClient client(QString::fromLocal8Bit(emulator.readLine()).trimmed());
    QVERIFY(client.isOpen());
    TDeviceCommands c;

    client.send(c.getVersion());
    const auto version = client.answer('0');
    QVERIFY(version);
    QCOMPARE(fieldsOf(*version).at(3), QByteArray("02.10"));

    client.send(c.getMeasuring(RES_USB_TRANS));
    for (int i = 0; i < 3; ++i) {
        const auto m = client.answer('7');
        QVERIFY(m);
        QCOMPARE(fieldsOf(*m).size(), 11);
    }
    client.send(c.getMeasuring(RES_NO_USB_TRANS));
    client.drain(300);

    client.send(c.setTimeOutOFF(900));
    const auto ack = client.answer(char(0x7F));
    QVERIFY(ack);
    QCOMPARE(fieldsOf(*ack).at(2), QByteArray(1, char(0x04)));
    client.send(c.getTimeOutOFF());
    const auto timeout = client.answer('=');
    QVERIFY(timeout);
    QCOMPARE(fieldsOf(*timeout).at(0), QByteArray("900"));

    client.send(c.setModeWork(4));
    const auto mode = client.answer('K');
    QVERIFY(mode);
    QCOMPARE(fieldsOf(*mode).at(0), QByteArray("4"));
    client.send(c.getMeasuringIPP());
    for (char code : {'P', 'Q', 'R', 'T', 'S', 'U'})
        QVERIFY2(client.answer(code, 20000), &code);
    client.drain(300);
    client.send(c.getApproximationData());
    QVERIFY(client.answer('W'));
    client.send(c.setModeWork(1));
    QVERIFY(client.answer('K'));

    const QList<EmulatedFile> files = DadoEmulator().files();
    client.send(c.getListFiles());
    const auto list = client.answer('?');
    QVERIFY(list);
    QCOMPARE(fieldsOf(*list).size(), files.size());
    const EmulatedFile& file = files.at(1); // a few kilobytes: several packets
    client.send(c.getFile(QString::fromLatin1(file.name)));
    const auto ready = client.answer(char(0x7F));
    QVERIFY(ready);
    QCOMPARE(fieldsOf(*ready).at(2), QByteArray(1, char(0x07)));
    QByteArray data;
    while (data.size() < file.size) {
        client.send(c.getPacketNext());
        const QByteArray head = client.raw(8, 5000);
        QCOMPARE(head.size(), 8);
        QCOMPARE(head.at(1), char(0x60));
        const int n = quint8(head.at(6)) * 256 + quint8(head.at(7));
        const QByteArray packet = head + client.raw(n + 2, 5000);
        QCOMPARE(packet.size(), n + 10);
        QCOMPARE(TDeviceCommands::CalcCRC7(packet, n + 7), quint8(packet.at(n + 8)));
        data += packet.mid(8, std::min<qint64>(n, file.size - data.size()));
    }
    QCOMPARE(data, EmulatedFiles::readAll(file));
    client.send(c.getPacketCancel());
    QVERIFY(client.answer(char(0x7F)));
    client.drain(200);

    client.send(c.getDump());
    const QByteArray dump = client.raw(16777216, 120000);
    QCOMPARE(dump.size(), 16777216);
    QVERIFY(dump == EmulatedFiles::memoryImage(files, 0, 16777216));

    emulator.terminate();
    QVERIFY(emulator.waitForFinished(10000));
}

// Faults scripted on the command line, seen by a plain serial client: an ignored request, a write
// acknowledged but not stored, a damaged answer; a malformed --fault is refused at start.
void TestEmulatorPty::scriptedFaultsThroughPseudoTerminal()
{
    QProcess bad;
    bad.start(QStringLiteral(ZORIVURID_EMULATOR_EXE),
              {QStringLiteral("--fault"), QStringLiteral("39:explode")});
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("--fault"));

    QProcess emulator;
    emulator.start(QStringLiteral(ZORIVURID_EMULATOR_EXE),
                   {QStringLiteral("--fault"), QStringLiteral("39:ignore:1"), QStringLiteral("--fault"),
                    QStringLiteral("4B:ignore-value"), QStringLiteral("--fault"),
                    QStringLiteral("3=:bad-crc:1")});
    QVERIFY2(emulator.waitForStarted(10000), qPrintable(emulator.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return emulator.canReadLine(); }, 10000));
    PtyClient client(QString::fromLocal8Bit(emulator.readLine()).trimmed());
    QVERIFY(client.isOpen());
    TDeviceCommands c;

    // The battery query is ignored once: the version answer is the first to arrive.
    client.send(c.getAKBState());
    client.send(c.getVersion());
    auto a = client.next();
    QVERIFY(a);
    QCOMPARE(codeOf(*a), '0');
    client.send(c.getAKBState());
    a = client.next();
    QVERIFY(a && checkAnswer(*a).crcOk);
    QCOMPARE(codeOf(*a), '9');

    client.send(c.setTimeOutOFF(1200));
    a = client.next();
    QVERIFY(a && checkAnswer(*a).crcOk);
    QCOMPARE(fieldsOf(*a), (QList<QByteArray>{"4", "B", QByteArray(1, char(0x04))}));
    client.send(c.getTimeOutOFF());
    a = client.next();
    QVERIFY(a);
    QVERIFY(!checkAnswer(*a).crcOk);
    QCOMPARE(fieldsOf(*a), QList<QByteArray>{"600"});
    client.send(c.getTimeOutOFF());
    a = client.next();
    QVERIFY(a && checkAnswer(*a).crcOk);
    QCOMPARE(fieldsOf(*a), QList<QByteArray>{"600"});

    emulator.terminate();
    QVERIFY(emulator.waitForFinished(10000));
}

// A client that closes the terminal while the 16 MiB memory dump streams: the dump ends there. The
// next client is answered at once, with nothing of the old dump before the answer, and its own dump
// starts from the first byte.
void TestEmulatorPty::clientClosingMidDumpEndsTheDump()
{
    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::SeparateChannels);
    emulator.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), {QStringLiteral("--log")});
    QVERIFY2(emulator.waitForStarted(10000), qPrintable(emulator.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return emulator.canReadLine(); }, 10000));
    const QString path = QString::fromLocal8Bit(emulator.readLine()).trimmed();
    QByteArray log;
    const auto closings = [&] {
        log += emulator.readAllStandardError();
        return log.count("the client closed the terminal");
    };
    const QByteArray start = EmulatedFiles::memoryImage(DadoEmulator().files(), 0, 256 * 1024);
    TDeviceCommands c;
    {
        PtyClient first(path);
        QVERIFY(first.isOpen());
        first.send(c.getDump());
        QCOMPARE(first.raw(start.size(), 30000), start);
    } // closed with most of the dump still to come
    QTRY_COMPARE_WITH_TIMEOUT(closings(), 1, 30000);

    PtyClient second(path);
    QVERIFY(second.isOpen());
    second.send(c.getVersion());
    const auto version = second.next(10000);
    QVERIFY(version);
    // Old dump bytes before the answer would be cut out with it and break its CRC.
    QVERIFY2(crcOk(*version), version->left(64).toHex(' ').constData());
    QCOMPARE(codeOf(*version), '0');
    second.send(c.getDump());
    QCOMPARE(second.raw(start.size(), 30000), start);
}

namespace {

// The master of the terminal behind slavePath among this process's descriptors, or -1.
int masterOf(const QString& slavePath)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        unsigned int number = 0;
        if (::ioctl(fd, TIOCGPTN, &number) == 0 && slavePath == QStringLiteral("/dev/pts/%1").arg(number))
            return fd;
    }
    return -1;
}

} // namespace

// A client that closes with a request still unread, and a new one that opens and writes while the
// server reads that request: the server serving in process, the new client opened from within the
// device's handling of the old request, once its bytes wait in the terminal. The new client is
// answered; its request is not reset away with the old client's.
void TestEmulatorPty::clientOpeningWhileTheLastOnesRequestsAreReadIsAnswered()
{
    DadoEmulator emulator;
    PtyServer server(&emulator);
    QString error;
    QVERIFY2(server.open(&error), qPrintable(error));
    const QByteArray path = QFile::encodeName(server.slavePath());
    const int master = masterOf(server.slavePath());
    QVERIFY(master >= 0);
    int opened = 0;
    int closed = 0;
    connect(&server, &PtyServer::clientOpened, this, [&opened] { ++opened; });
    connect(&server, &PtyServer::clientClosed, this, [&closed] { ++closed; });
    TDeviceCommands c;

    const int first = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(first >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 10000);
    const QByteArray lastRequest = c.getMeasuring(RES_NO_USB_TRANS);
    QCOMPARE(::write(first, lastRequest.constData(), size_t(lastRequest.size())),
             ssize_t(lastRequest.size()));
    ::close(first);

    int second = -1;
    bool secondWaiting = false;
    const QByteArray version = c.getVersion();
    connect(&emulator, &DadoEmulator::requestReceived, this, [&](const QByteArray& request, bool) {
        if (second >= 0 || request != lastRequest)
            return;
        second = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (second < 0 || ::write(second, version.constData(), size_t(version.size())) != version.size())
            return;
        pollfd waiting{master, POLLIN, 0};
        secondWaiting = ::poll(&waiting, 1, 10000) == 1;
    });
    QTRY_VERIFY_WITH_TIMEOUT(second >= 0, 10000);
    QVERIFY2(secondWaiting, "the second client's request did not reach the terminal");

    QByteArray bytes;
    std::optional<QByteArray> answer;
    const auto answered = [&] {
        if (answer)
            return true;
        char buffer[256];
        for (ssize_t n; (n = ::read(second, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        answer = takeFrame(bytes);
        return answer.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 10000);
    QVERIFY2(crcOk(*answer), answer->toHex(' ').constData());
    QCOMPARE(codeOf(*answer), '0');
    QCOMPARE(closed, 1);
    QCOMPARE(opened, 2);
    ::close(second);
    QTRY_COMPARE_WITH_TIMEOUT(closed, 2, 10000);
}

// --clock-offset puts the device clock off the PC clock by that many seconds; setCurrentTime brings
// it back. A value that is no whole number of seconds, or beyond ten years, is a usage error.
void TestEmulatorPty::clockOffsetOption_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<qint64>("offset"); // expected offset in seconds; -1 with exitCode 2
    QTest::addColumn<int>("exitCode");  // 0: the emulator runs
    QTest::newRow("ahead an hour") << QStringLiteral("--clock-offset=3600") << qint64(3600) << 0;
    QTest::newRow("behind 90 s") << QStringLiteral("--clock-offset=-90") << qint64(-90) << 0;
    QTest::newRow("not a number") << QStringLiteral("--clock-offset=soon") << qint64(-1) << 2;
    QTest::newRow("fractional") << QStringLiteral("--clock-offset=1.5") << qint64(-1) << 2;
    QTest::newRow("past ten years") << QStringLiteral("--clock-offset=400000000") << qint64(-1) << 2;
}

void TestEmulatorPty::clockOffsetOption()
{
    QFETCH(QString, argument);
    QFETCH(qint64, offset);
    QFETCH(int, exitCode);
    QProcess emulator;
    emulator.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), {argument});
    QVERIFY2(emulator.waitForStarted(10000), qPrintable(emulator.errorString()));
    if (exitCode != 0) {
        QVERIFY(emulator.waitForFinished(10000));
        QCOMPARE(emulator.exitCode(), exitCode);
        QVERIFY(emulator.readAllStandardError().contains("--clock-offset"));
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return emulator.canReadLine(); }, 10000));
    PtyClient client(QString::fromLocal8Bit(emulator.readLine()).trimmed());
    QVERIFY(client.isOpen());
    TDeviceCommands c;

    const auto deviceOffset = [&client, &c]() -> std::optional<qint64> {
        client.send(c.getCurrentTime());
        const auto answer = client.answer('<');
        if (!answer)
            return std::nullopt;
        const QList<QByteArray> f = fieldsOf(*answer);
        const QDateTime device(QDate(f.at(0).toInt(), f.at(1).toInt(), f.at(2).toInt()),
                               QTime(f.at(3).toInt(), f.at(4).toInt(), f.at(5).toInt()));
        return QDateTime::currentDateTime().secsTo(device);
    };
    const auto before = deviceOffset();
    QVERIFY(before);
    // The answer holds whole seconds and takes a moment to arrive.
    QVERIFY2(*before >= offset - 3 && *before <= offset + 1, qPrintable(QString::number(*before)));

    client.send(c.setCurrentTime());
    QVERIFY(client.answer(char(0x7F)));
    const auto after = deviceOffset();
    QVERIFY(after);
    QVERIFY2(*after >= -3 && *after <= 1, qPrintable(QString::number(*after)));
    emulator.terminate();
    QVERIFY(emulator.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestEmulatorPty)
#include "tst_emulator_pty.moc"
