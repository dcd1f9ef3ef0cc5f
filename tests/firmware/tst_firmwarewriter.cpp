// The firmware writer against the emulated bootloader: the out-of-process emulator on a real
// pseudo-terminal, so the device's port really goes and comes back when it restarts into its bootloader.
#include "EmulatedBootloader.h"
#include "FirmwarePackage.h"
#include "FirmwarePages.h"
#include "FirmwareWriter.h"
#include "Model_DeviceCommands.h"
#include "support/EmulatorProcess.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using testing_emulator::EmulatorProcess;

namespace {

// A command-line flash of a few pages, the restart included, takes a few seconds.
constexpr int kCliTimeoutMs = 30000;
// A write refused before, or at, the port's opening ends at once.
constexpr int kBeforeThePortMs = 10000;

// The emulator behind a symbolic link in a private folder; the job's port detection sees the link
// only while the terminal behind it exists.
struct Rig
{
    QTemporaryDir dir;
    EmulatorProcess emulator;
    QString link = dir.filePath(QStringLiteral("dado"));
    QString written = dir.filePath(QStringLiteral("written.bin"));
    std::shared_ptr<std::atomic<int>> detections = std::make_shared<std::atomic<int>>(0);

    bool start(const QStringList& extra)
    {
        return emulator.start(QStringList{QStringLiteral("--link"), link, QStringLiteral("--boot-image"),
                                          written, QStringLiteral("--boot-restart-ms"), QStringLiteral("300"),
                                          QStringLiteral("--log")} +
                              extra);
    }

    FirmwareWriter::Job job(const QByteArray& image) const
    {
        FirmwareWriter::Job j;
        j.image = image;
        j.pageCount = int(FirmwarePages::pagesFor(image.size()));
        j.allowedVersions = {QStringLiteral("02.05"), QStringLiteral("02.10")};
        j.restartWaitMs = 5000;
        j.answerTimeoutMs = 2000;
        j.silenceMs = 2000;
        const QString path = link;
        const auto count = detections;
        j.detectPort = [path, count] {
            ++*count;
            return QFileInfo::exists(path) ? path : QString();
        };
        return j;
    }

    QByteArray writtenImage() const
    {
        QFile file(written);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The bootloader's page log: "page/count taken|repeat gap ms".
    struct Page
    {
        int page;
        bool taken;
        qint64 gapMs;
    };
    QList<Page> pages()
    {
        static const QRegularExpression re(
            QStringLiteral("boot page (\\d+)/(\\d+) (taken|repeat) gap (-?\\d+) ms"));
        QList<Page> list;
        auto it = re.globalMatch(QString::fromLatin1(emulator.log()));
        while (it.hasNext()) {
            const auto m = it.next();
            list.append(
                {m.captured(1).toInt(), m.captured(3) == QLatin1String("taken"), m.captured(4).toLongLong()});
        }
        return list;
    }
};

// One write; the finished() arguments.
struct Outcome
{
    bool finished = false; // false: the writer never reported its end (see statuses for where it stood)
    bool ok = false;
    QString message;
    bool unknownVersion = false;
    bool alert = false;
    QStringList statuses;
    QStringList bootVersions;
    QList<QList<int>> progress;
};

// How long a write may take: each of the writer's own limits once, a little per page, and room for a
// loaded machine. A writer that ends nothing within it is stuck.
int writeLimitMs(const FirmwareWriter::Job& job)
{
    return job.restartWaitMs + job.answerTimeoutMs + job.silenceMs + 100 * job.pageCount + 10000;
}

// limitMs: shorter than writeLimitMs() for a write that ends before it reaches a port.
Outcome write(const FirmwareWriter::Job& job, int limitMs = 0)
{
    FirmwareWriter writer;
    Outcome out;
    QObject::connect(&writer, &FirmwareWriter::status, [&out](const QString& t) { out.statuses << t; });
    QObject::connect(&writer, &FirmwareWriter::bootVersion,
                     [&out](const QString& t) { out.bootVersions << t; });
    QObject::connect(&writer, &FirmwareWriter::progress, [&out](int page, int all, int repeats) {
        out.progress.append({page, all, repeats});
    });
    QSignalSpy finished(&writer, &FirmwareWriter::finished);
    writer.start(job);
    if (!finished.wait(limitMs > 0 ? limitMs : writeLimitMs(job)) && finished.isEmpty())
        return out;
    out.finished = true;
    out.ok = finished.at(0).at(0).toBool();
    out.message = finished.at(0).at(1).toString();
    out.unknownVersion = finished.at(0).at(2).toBool();
    out.alert = finished.at(0).at(3).toBool();
    return out;
}

// The failure text of a write that never ended: where it stood.
QByteArray stuck(const Outcome& out)
{
    return "the writer reported no end; its statuses: " + out.statuses.join(QStringLiteral(" | ")).toUtf8();
}

// The image as the flash holds it after a write: whole pages, 0xFF past the image's end.
QByteArray flashed(const QByteArray& image)
{
    QByteArray pages;
    for (int p = 0; p < FirmwarePages::pagesFor(image.size()); ++p)
        pages += FirmwarePages::pageData(image, p);
    return pages;
}

// The version the device reports on its normal firmware, asked for on the terminal.
QByteArray versionOnDevice(const QString& path)
{
    QSerialPort port;
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite))
        return {};
    TDeviceCommands commands;
    port.write(commands.getVersion());
    port.waitForBytesWritten(1000);
    QByteArray answer;
    while (!answer.contains(TDeviceCommands::ETX) && port.waitForReadyRead(3000))
        answer += port.readAll();
    return answer;
}

const QString kVanishedPrefix = QString::fromUtf8("Потеряна связь с прибором во время прошивки!");

} // namespace

class TestFirmwareWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageGeometry();
    void flashWithRepeatsAndNewVersion();
    void failures_data();
    void failures();
    void vanishedBootloaderThenRetryStraightToBootloader();
    void greetingWaitingAtTheOpenIsTaken();
    void lowBatteryRefusedBeforeThePort_data();
    void lowBatteryRefusedBeforeThePort();
    void portThatCannotBeOpenedIsAnAlert();
    void imageMarker();
    void cliFlash_data();
    void cliFlash();
};

void TestFirmwareWriter::pageGeometry()
{
    QByteArray image(129, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 3 + 1);
    QCOMPARE(FirmwarePages::pagesFor(image.size()), 2);
    QCOMPARE(FirmwarePages::pagesFor(128), 1);
    QCOMPARE(FirmwarePages::pagesFor(131072), 1024);
    QCOMPARE(FirmwarePages::pagesFor(131073), 1025);
    const QByteArray second = FirmwarePages::pageData(image, 1);
    QCOMPARE(second.size(), 128);
    QCOMPARE(second.at(0), image.at(128));
    QCOMPARE(second.mid(1), QByteArray(127, char(0xFF)));
    // 127 bytes 0xFF XOR to 0xFF: the check byte covers the fill as well.
    QCOMPARE(FirmwarePages::checkByte(second), quint8(quint8(image.at(128)) ^ 0xFF));
    quint8 first = 0;
    for (int i = 0; i < 128; ++i)
        first ^= quint8(image.at(i));
    QCOMPARE(FirmwarePages::checkByte(FirmwarePages::pageData(image, 0)), first);
    QCOMPARE(FirmwarePages::pageHeader(513, 1024, 0x5A), QByteArray::fromHex("EF01020004"
                                                                             "5A"
                                                                             "ED"));
}

void TestFirmwareWriter::flashWithRepeatsAndNewVersion()
{
    Rig rig;
    QVERIFY(rig.start({QStringLiteral("--boot-repeat-every"), QStringLiteral("3")}));
    // The image travels as a package: written, read back and checked as `firmware flash` does.
    const QByteArray image = EmulatedBootloader::makeImage("02.20", 5 * 128 + 37);
    const QString packagePath = rig.dir.filePath(QStringLiteral("fw.dizuda"));
    QString error;
    QVERIFY2(writeFirmwarePackage(packagePath, image, QStringLiteral("fw.bin"), QStringLiteral("02.20"),
                                  QString(), {QStringLiteral("02.10")}, &error),
             qPrintable(error));
    const FirmwarePackage package = readFirmwarePackage(packagePath, rig.dir.filePath(QStringLiteral("x")));
    QVERIFY(package.crcOk);
    FirmwareWriter::Job job = rig.job(package.image);
    job.pageCount = int(package.pages);
    job.allowedVersions = package.allowedVersions;
    QCOMPARE(job.pageCount, 6);

    const Outcome out = write(job);
    QVERIFY2(out.finished, stuck(out).constData());
    QVERIFY2(out.ok, qPrintable(out.message + QLatin1Char('\n') + out.statuses.join(QLatin1Char('\n'))));
    QCOMPARE(out.message, QString::fromUtf8("Прошивка завершена успешно! Прошито: 6 стр."));
    QVERIFY(!out.unknownVersion);
    QCOMPARE(out.bootVersions, QStringList{QString::fromUtf8("Версия загрузчика: 1.05")});
    for (const char* step : {"Отключение передачи данных...", "Текущая версия прошивки 02.10",
                             "Переход в режим перепрошивки...", "Выполняется переподключение..."})
        QVERIFY2(out.statuses.contains(QString::fromUtf8(step)), step);
    QCOMPARE(out.statuses.count(QString::fromUtf8("Текущий Com-порт: %1").arg(rig.link)), 2);

    // Flash equals the image with its 0xFF fill.
    QTRY_COMPARE_WITH_TIMEOUT(rig.writtenImage(), flashed(image), 5000);
    QCOMPARE(rig.writtenImage().right(128 - 37), QByteArray(128 - 37, char(0xFF)));

    // Every third page received was asked for again: it came again with the same number, and only
    // the repeat count grew.
    const QList<Rig::Page> pages = rig.pages();
    QList<int> order;
    QList<bool> taken;
    for (const Rig::Page& p : pages) {
        order << p.page;
        taken << p.taken;
    }
    QCOMPARE(order, (QList<int>{0, 1, 2, 2, 3, 4, 4, 5}));
    QCOMPARE(taken, (QList<bool>{true, true, false, true, true, false, true, true}));
    QCOMPARE(out.progress.last(), (QList<int>{6, 6, 2}));
    QVERIFY(out.progress.contains(QList<int>{2, 6, 1})); // the repeat of page 2
    // The bootloader's pacing: a page is sent no sooner than the pause after the one before.
    for (qsizetype i = 1; i < pages.size(); ++i)
        QVERIFY2(pages.at(i).gapMs >= 30, qPrintable(QString::number(pages.at(i).gapMs)));

    // The stream was stopped over USB, the version asked for, then the firmware mode.
    const QList<QByteArray> requests = rig.emulator.requests();
    QVERIFY(requests.size() >= 3);
    QCOMPARE(requests.at(0).mid(0, 5), TDeviceCommands().getMeasuring(RES_NO_USB_TRANS).mid(0, 5));
    QCOMPARE(requests.at(1), TDeviceCommands().getVersion());
    QCOMPARE(requests.at(2), TDeviceCommands().setFirmwareMode());

    // The device runs the new firmware.
    QTRY_VERIFY_WITH_TIMEOUT(versionOnDevice(rig.link).contains(";02.20;"), 10000);
}

void TestFirmwareWriter::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("unknownVersion");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QString>("message");
    const QStringList known{QStringLiteral("02.10")};
    QTest::newRow("version answer with a bad CRC")
        << QStringList{QStringLiteral("--fault"), QStringLiteral("30:bad-crc")} << false << known
        << QString::fromUtf8("Ошибка контрольной суммы!");
    QTest::newRow("version not in the package's list")
        << QStringList{} << false << QStringList{QStringLiteral("02.05"), QStringLiteral("03.00")}
        << QString::fromUtf8("Прошивка не предназначена для данной модели прибора!");
    QTest::newRow("no version answer")
        << QStringList{QStringLiteral("--fault"), QStringLiteral("30:ignore")} << false << known
        << QString::fromUtf8("Превышен таймаут ожидания данных!");
    QTest::newRow("silent bootloader")
        << QStringList{QStringLiteral("--boot-start"), QStringLiteral("--boot-silent")} << true << known
        << QString::fromUtf8("Превышен тайм-аут ожидания!");
    QTest::newRow("silent after setFirmwareMode")
        << QStringList{QStringLiteral("--boot-silent")} << false << known
        << QString::fromUtf8("Превышен тайм-аут ожидания!");
}

void TestFirmwareWriter::failures()
{
    QFETCH(QStringList, args);
    QFETCH(bool, unknownVersion);
    QFETCH(QStringList, allowed);
    QFETCH(QString, message);
    Rig rig;
    QVERIFY(rig.start(args));
    FirmwareWriter::Job job = rig.job(EmulatedBootloader::makeImage("02.20", 300));
    job.unknownVersion = unknownVersion;
    job.allowedVersions = allowed;
    const Outcome out = write(job);
    QVERIFY2(out.finished, stuck(out).constData());
    QVERIFY(!out.ok);
    QCOMPARE(out.message, message);
    QCOMPARE(out.statuses.last(), message);
    // Every failure past the port's opening leaves the version unknown: a retry goes to the bootloader.
    QVERIFY(out.unknownVersion);
    // A failed step is a status, not an error message.
    QVERIFY(!out.alert);
    QVERIFY(rig.pages().isEmpty());
}

void TestFirmwareWriter::vanishedBootloaderThenRetryStraightToBootloader()
{
    Rig rig;
    // A bootloader version that does not read as a number is shown as a hyphen.
    QVERIFY(rig.start({QStringLiteral("--boot-vanish-after"), QStringLiteral("2"),
                       QStringLiteral("--boot-version"), QStringLiteral("v1x")}));
    const QByteArray image = EmulatedBootloader::makeImage("03.01", 4 * 128);
    FirmwareWriter::Job job = rig.job(image);
    const Outcome cut = write(job);
    QVERIFY2(cut.finished, stuck(cut).constData());
    QVERIFY(!cut.ok);
    QCOMPARE(cut.message, kVanishedPrefix + QString::fromUtf8(" Прошито: 2 из 4 стр."));
    QVERIFY(cut.unknownVersion);
    QCOMPARE(cut.bootVersions, QStringList{QString::fromUtf8("Версия загрузчика: -")});
    const int requestsBefore = int(rig.emulator.requests().size());

    // The device came back in its bootloader; the retry talks to it at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rig.link), 5000);
    job.unknownVersion = cut.unknownVersion;
    const Outcome retry = write(job);
    QVERIFY2(retry.finished, stuck(retry).constData());
    QVERIFY2(retry.ok, qPrintable(retry.message));
    QCOMPARE(retry.message, FirmwareWriter::successText(4));
    QVERIFY(!retry.statuses.contains(QString::fromUtf8("Отключение передачи данных...")));
    QCOMPARE(int(rig.emulator.requests().size()), requestsBefore);
    QTRY_COMPARE_WITH_TIMEOUT(rig.writtenImage(), flashed(image), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(versionOnDevice(rig.link).contains(";03.01;"), 10000);
}

// The bootloader greets the moment its port is opened, so its greeting may be in the driver before the
// writer has finished opening: the writer keeps it and answers with the first page.
void TestFirmwareWriter::greetingWaitingAtTheOpenIsTaken()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.write(QByteArray("\xFE"
                                 "1.05",
                                 5)));
    const QByteArray image = EmulatedBootloader::makeImage("02.20", 200);
    FirmwareWriter writer;
    QStringList boot;
    QObject::connect(&writer, &FirmwareWriter::bootVersion, [&boot](const QString& t) { boot << t; });
    FirmwareWriter::Job job;
    job.image = image;
    job.pageCount = int(FirmwarePages::pagesFor(image.size()));
    job.unknownVersion = true;
    job.silenceMs = 60000;
    const QString path = pty.slavePath();
    job.detectPort = [path] {
        return path;
    };
    writer.start(job);
    const QByteArray header = FirmwarePages::pageHeader(
        0, job.pageCount, FirmwarePages::checkByte(FirmwarePages::pageData(image, 0)));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += pty.read(50)).size() >= header.size() + 128, 10000);
    QCOMPARE(got.left(header.size()), header);
    QCOMPARE(got.mid(header.size(), 128), FirmwarePages::pageData(image, 0));
    QCOMPARE(boot, QStringList{QString::fromUtf8("Версия загрузчика: 1.05")});
}

void TestFirmwareWriter::lowBatteryRefusedBeforeThePort_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("external");
    QTest::addColumn<bool>("refused");
    QTest::newRow("battery 29 %") << 29 << false << true;
    QTest::newRow("battery 0 %") << 0 << false << true;
    QTest::newRow("battery 30 %") << 30 << false << false;
    QTest::newRow("29 % on external power") << 29 << true << false;
    QTest::newRow("charge unknown") << -1 << false << false;
}

void TestFirmwareWriter::lowBatteryRefusedBeforeThePort()
{
    QFETCH(int, percent);
    QFETCH(bool, external);
    QFETCH(bool, refused);
    auto detections = std::make_shared<std::atomic<int>>(0);
    FirmwareWriter::Job job;
    job.image = QByteArray(200, '\x11');
    job.pageCount = 2;
    job.batteryPercent = percent;
    job.externalPower = external;
    job.detectPort = [detections] {
        ++*detections;
        return QString(); // no device: an allowed write ends at the port
    };
    const Outcome out = write(job, kBeforeThePortMs);
    QVERIFY2(out.finished, stuck(out).constData());
    QVERIFY(!out.ok);
    QVERIFY(!out.unknownVersion);
    QVERIFY(!out.alert);
    if (refused) {
        QCOMPARE(out.message, FirmwareWriter::lowBatteryText(percent));
        QVERIFY(out.message.contains(QString::number(FirmwareWriter::kMinBatteryPercent)));
        QCOMPARE(detections->load(), 0);
    } else {
        QCOMPARE(out.message, QString::fromUtf8("Не удалось определить Com-порт!"));
        QCOMPARE(detections->load(), 1);
    }
}

// A port that is there but cannot be opened (here a folder) ends the write with the error message, flagged
// as an alert, whatever its text.
void TestFirmwareWriter::portThatCannotBeOpenedIsAnAlert()
{
    QTemporaryDir dir;
    const QString notAPort = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(notAPort));
    FirmwareWriter::Job job;
    job.image = QByteArray(200, '\x11');
    job.pageCount = 2;
    job.unknownVersion = false;
    job.detectPort = [notAPort] {
        return notAPort;
    };
    const Outcome out = write(job, kBeforeThePortMs);
    QVERIFY2(out.finished, stuck(out).constData());
    QVERIFY(!out.ok);
    QVERIFY(out.alert);
    QVERIFY(out.unknownVersion);
    // The error's head and the port's reason after it.
    const QString head = QString::fromUtf8("Произошла ошибка!\r\n");
    QVERIFY2(out.message.startsWith(head), qPrintable(out.message));
    QVERIFY(!out.message.mid(head.size()).trimmed().isEmpty());
}

void TestFirmwareWriter::imageMarker()
{
    const QByteArray image = EmulatedBootloader::makeImage("02.20", 1000);
    QCOMPARE(image.size(), 1000);
    QCOMPARE(EmulatedBootloader::versionInImage(image), QByteArray("02.20"));
    QCOMPARE(EmulatedBootloader::versionInImage(QByteArray(500, '\xFF')), QByteArray());
    // A marker without its NUL, or with a separator in the text, names no version.
    QCOMPARE(EmulatedBootloader::versionInImage(QByteArray("DADO-FW 02.20")), QByteArray());
    QCOMPARE(EmulatedBootloader::versionInImage(QByteArray("DADO-FW 0;2\0", 12)), QByteArray());
}

void TestFirmwareWriter::cliFlash_data()
{
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("emulated"); // the in-process emulator (--emulator) instead of the terminal
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("device"); // the emulator's own options
    QTest::newRow("written") << QStringList{QStringLiteral("02.10")} << false << 0
                             << FirmwareWriter::successText(3) << QStringList();
    QTest::newRow("version not allowed")
        << QStringList{QStringLiteral("01.00")} << false << 1
        << QString::fromUtf8("Прошивка не предназначена для данной модели прибора!") << QStringList();
    QTest::newRow("in-process emulator") << QStringList{QStringLiteral("02.10")} << true << 0
                                         << FirmwareWriter::successText(3) << QStringList();
    QTest::newRow("low battery, on battery")
        << QStringList{QStringLiteral("02.10")} << false << 1 << FirmwareWriter::lowBatteryText(20)
        << QStringList{QStringLiteral("--battery"), QStringLiteral("20"), QStringLiteral("--power"),
                       QStringLiteral("A")};
    QTest::newRow("low battery, on USB")
        << QStringList{QStringLiteral("02.10")} << false << 0 << FirmwareWriter::successText(3)
        << QStringList{QStringLiteral("--battery"), QStringLiteral("20")};
}

// `zorivurid-cli firmware flash`: the package read and written, the outcome's text and exit code.
void TestFirmwareWriter::cliFlash()
{
#ifdef ZORIVURID_CLI_EXE
    QFETCH(QStringList, allowed);
    QFETCH(bool, emulated);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(QStringList, device);
    Rig rig;
    QVERIFY(rig.start(device));
    const QByteArray image = EmulatedBootloader::makeImage("02.40", 300);
    const QString packagePath = rig.dir.filePath(QStringLiteral("fw.dizuda"));
    QString error;
    QVERIFY2(writeFirmwarePackage(packagePath, image, QStringLiteral("fw.bin"), QStringLiteral("02.40"),
                                  QString(), allowed, &error),
             qPrintable(error));
    QProcess cli;
    const QStringList args = emulated
                                 ? QStringList{QStringLiteral("--emulator"),     QStringLiteral("firmware"),
                                               QStringLiteral("flash"),          packagePath,
                                               QStringLiteral("--restart-wait"), QStringLiteral("2")}
                                 : QStringList{QStringLiteral("firmware"), QStringLiteral("flash"),
                                               packagePath, QStringLiteral("--port"), rig.link};
    cli.start(QStringLiteral(ZORIVURID_CLI_EXE), args);
    if (!cli.waitForFinished(kCliTimeoutMs))
        QFAIL(qPrintable(QStringLiteral("the command did not end: ") +
                         QString::fromUtf8(cli.readAllStandardError())));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(err));
    // A terminal gets the window's line breaks as its own.
    QVERIFY2(err.trimmed().endsWith(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))),
             qPrintable(err));
    // A refused write leaves the device in its firmware: nothing was written.
    if (exitCode != 0)
        QVERIFY(rig.writtenImage().isEmpty());
    if (exitCode == 0 && !emulated) {
        QVERIFY(err.contains(QString::fromUtf8("Версия загрузчика: 1.05")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.writtenImage(), flashed(image), 5000);
    }
#else
    QSKIP("zorivurid-cli is not built");
#endif
}

QTEST_GUILESS_MAIN(TestFirmwareWriter)
#include "tst_firmwarewriter.moc"
