// End to end through a real pseudo-terminal: the built zorivurid-emulator serves the device, a plain
// QSerialPort opens the terminal through the symbolic link the emulator keeps, asks for the version
// and reads a valid answer.
#include "EmulatorClient.h"
#include "Model_DeviceCommands.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

using namespace EmulatorTest;

class TestEmulatorPty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionThroughPseudoTerminal();
};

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

QTEST_GUILESS_MAIN(TestEmulatorPty)
#include "tst_emulator_pty.moc"
