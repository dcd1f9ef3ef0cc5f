/*
 * Drives the command line from outside, judging it by exit code, standard output and standard
 * error. Most slots pass an argument list to cli(), which runs it in this process; the signal test
 * starts the built executable instead, and the port-name test calls SerialDevicePort directly. The
 * device behind a run is the built-in emulator, a replayed log, an emulator process on a
 * pseudo-terminal, or a thread here that writes prepared answers. Code 0 means success, 1 a
 * failure while working, 2 a usage error and 130 an end by signal. Slots ending in _data supply
 * the rows for the slot of the same name.
 */
#include "CliCommands.h"
#include "CliTestSupport.h"
#include "DevicePort.h"
#include "Model_DeviceCommands.h"
#include "SerialDevicePort.h"
#include "support/DeviceAnswers.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

using namespace cli_testing;

namespace {

// The current folder for one test, put back afterwards.
class CurrentFolder
{
public:
    // The old folder is taken in the initializer list, before the body changes it, so the
    // destructor has the right place to go back to.
    explicit CurrentFolder(const QString& path) : m_previous(QDir::currentPath())
    {
        m_ok = QDir::setCurrent(path);
    }
    // Runs on an early return too: a failed QVERIFY leaves the slot, and the folder is
    // process-wide, so later tests would otherwise inherit it.
    ~CurrentFolder() { QDir::setCurrent(m_previous); }
    bool ok() const { return m_ok; }

private:
    QString m_previous;
    bool m_ok = false;
};

} // namespace

// Slots share no members, so each can be run alone. The check macros return from the slot on
// failure, which is why cleanup is left to destructors or done before the checks.
class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void infoPrintsTheStatusPanelsAndTheMode()
    {
        const CliRun r = cli({QStringLiteral("--emulator"), QStringLiteral("info")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two percentages, the device's clock, three identity lines and the mode make seven.
        // Skipping empty parts drops the piece after the final newline.
        QCOMPARE(lines.size(), 7);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+%$")).match(lines.at(0)).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+%$")).match(lines.at(1)).hasMatch());
        // The clock moves on between runs, so only its shape is matched, not a value.
        QVERIFY(QRegularExpression(
                    QStringLiteral("^Время на приборе: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines.at(2))
                    .hasMatch());
        QVERIFY(lines.at(3).startsWith(QStringLiteral("Серийный номер: ")));
        QVERIFY(lines.at(4).startsWith(QStringLiteral("Дата производства: ")));
        QVERIFY(lines.at(5).startsWith(QStringLiteral("Версия прошивки: ")));
        QCOMPARE(lines.at(6), QStringLiteral("Режим работы: Регистратор"));
    }

    void watchPrintsOneLinePerMeasurement()
    {
        // The count is what ends this run; without one, watch goes on until a signal or a link
        // failure.
        const CliRun r = cli({QStringLiteral("--emulator"), QStringLiteral("watch"),
                              QStringLiteral("--count"), QStringLiteral("5")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        for (const QString& line : lines) {
            const QStringList parts = line.split(QStringLiteral(" | "));
            QCOMPARE(parts.size(), 5);
            QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                        .match(parts.at(0))
                        .hasMatch());
            // The second field may legitimately take either form, so both beginnings are accepted;
            // the whole field is shown on failure.
            QVERIFY2(parts.at(1).startsWith(QStringLiteral("Диапазон ")) ||
                         parts.at(1).startsWith(QStringLiteral("Отключен")),
                     qPrintable(parts.at(1)));
        }
    }

    // The expected code tells where a run stops: 2 when the arguments are refused, 1 when they are
    // accepted and the work then fails, 0 for help.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2;
        // The emulator is a device that works, so the count is the only thing left that can make
        // this row fail.
        QTest::newRow("bad count") << QStringList{QStringLiteral("--emulator"), QStringLiteral("watch"),
                                                  QStringLiteral("--count"), QStringLiteral("many")}
                                   << 2;
        // The option is in seconds: 3000000 is over 34 days against the 86400 seconds of one day.
        // In milliseconds it would be 3000000000, which no longer fits a 32-bit int.
        QTest::newRow("time-out past a day")
            << QStringList{QStringLiteral("--emulator"), QStringLiteral("--timeout"),
                           QStringLiteral("3000000"), QStringLiteral("info")}
            << 2;
        QTest::newRow("time-out of zero")
            << QStringList{QStringLiteral("--emulator"), QStringLiteral("--timeout"), QStringLiteral("0"),
                           QStringLiteral("info")}
            << 2;
        QTest::newRow("time-out not a number")
            << QStringList{QStringLiteral("--emulator"), QStringLiteral("--timeout"), QStringLiteral("soon"),
                           QStringLiteral("info")}
            << 2;
        // The port cannot open: a count that is accepted fails with 1, not with a usage error.
        const auto countRow = [](const char* name, const char* count, int code) {
            QTest::newRow(name) << QStringList{QStringLiteral("--port"),
                                               QStringLiteral("/dev/zorivurid-missing"),
                                               QStringLiteral("watch"), QStringLiteral("--count"),
                                               QString::fromLatin1(count)}
                                << code;
        };
        // This row and the next pin the limit from both sides: 1000000 gets as far as the port and
        // fails there with 1, while 1000001 is refused with 2.
        countRow("count at its bound", "1000000", 1);
        countRow("count past its bound", "1000001", 2);
        // 2147483647 still converts to an int, so the limit has to refuse it. One more, in the
        // next row, does not convert at all and must not wrap into an accepted value.
        countRow("count of the largest int", "2147483647", 2);
        countRow("count past int", "2147483648", 2);
        countRow("negative count", "-1", 2);
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
        QTest::newRow("command help") << QStringList{QStringLiteral("watch"), QStringLiteral("--help")} << 0;
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const CliRun r = cli(args);
        QCOMPARE(r.code, code);
        // Help and error text may go to different streams, so the two are joined: whatever the
        // outcome, the user is told something.
        QVERIFY(!QString(r.out + r.err).isEmpty());
        // A bad number names its option.
        for (const QString& option : {QStringLiteral("--count"), QStringLiteral("--timeout")}) {
            // Limited to code 2, since an accepted count that fails on the port, as with 1000000,
            // gives an error about the port and not about the option.
            if (code == 2 && args.contains(option))
                QVERIFY2(r.err.contains(option), qPrintable(r.err));
        }
    }

    void portThatCannotOpenFailsWithTheErrorBoxText()
    {
        const CliRun r =
            cli({QStringLiteral("--port"), QStringLiteral("/dev/zorivurid-missing"), QStringLiteral("info")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("Произошла ошибка:\n")), qPrintable(r.err));
        // Longer than the heading alone, so a cause must follow it.
        QVERIFY(r.err.trimmed().size() > QStringLiteral("Произошла ошибка:").size());
    }

    void portsListsTheEmulatedDevice()
    {
        const CliRun r = cli({QStringLiteral("--emulator"), QStringLiteral("ports")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("EMULATOR\n")));
        QVERIFY(r.out.contains(QStringLiteral("Текущий Com-порт: EMULATOR")));
    }

    // A recorded session played back gives the same answers, so the same status texts.
    void recordedTrafficPlaysBack()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("traffic.log"));
        const CliRun recorded =
            cli({QStringLiteral("--emulator"), QStringLiteral("--record"), log, QStringLiteral("info")});
        QVERIFY2(recorded.code == 0, qPrintable(recorded.err));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The first line identifies the format; replay refuses a file without it, as the
        // damaged-log test shows.
        QCOMPARE(lines.first(), QByteArray("# zorivurid traffic log 1"));
        QVERIFY(lines.size() > 6);
        // The first write is the identity request, hex-encoded after the time stamp and direction.
        QVERIFY2(lines.at(1).endsWith(" > 023B333B303B36353B03"), lines.at(1).constData());

        // The REPLAY: prefix makes the rest of the port name a log to play back instead of a
        // device to open.
        const CliRun replayed =
            cli({QStringLiteral("--port"), QStringLiteral("REPLAY:") + log, QStringLiteral("info")});
        QVERIFY2(replayed.code == 0, qPrintable(replayed.err));
        // Even the clock line must be equal, since the device's time comes from the recorded
        // answers and not from the moment of replay.
        QCOMPARE(replayed.out, recorded.out);

        // Without --record nothing more is appended.
        const qint64 size = QFileInfo(log).size();
        // A full session against the same kind of device, run after the size was taken, so a
        // recorder left on by the first run would show up as growth.
        QCOMPARE(cli({QStringLiteral("--emulator"), QStringLiteral("info")}).code, 0);
        QCOMPARE(QFileInfo(log).size(), size);
    }

    void replayOfADamagedLogFailsClearly()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("not-a-log.txt"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        // Closing flushes QFile's buffer; the command line opens the same path next and has to
        // find the bytes there.
        file.close();
        const CliRun r =
            cli({QStringLiteral("--port"), QStringLiteral("REPLAY:") + log, QStringLiteral("info")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("not a traffic log")), qPrintable(r.err));
    }

    // End to end: the emulator process on a pseudo-terminal, the command line on its slave side.
    void infoAndWatchThroughAPseudoTerminal()
    {
        EmulatorProcess emulator;
        if (!emulator.start())
            QFAIL("zorivurid-emulator did not start");
        // Two links are made in turn to one emulator process, so the second also needs the first
        // to have let go of the terminal.
        CliRun r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("info")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 7);
        // Uses the short form -n, where the other tests spell out --count.
        r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("watch"), QStringLiteral("-n"),
                 QStringLiteral("3")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3);
    }

    // A device that sends ten answers in one write: every answer printed once, with its own values,
    // in order, and exactly as many lines as asked for.
    void watchPrintsEachAnswerOfABurstOnce()
    {
        PtyPair pty;
        // Checked before the thread exists, as returning from the slot with a joinable std::thread
        // would terminate the program.
        QVERIFY(pty.isValid());
        // Shared by both threads. Each loop of the device thread tests it, so the thread ends even
        // if the command line fails before sending the awaited request.
        std::atomic<bool> stop{false};
        std::thread device([&pty, &stop] {
            // Wait for the connect-time requests, then three bursts of ten answers.
            QByteArray requests;
            // Reads are added up because a request may arrive in pieces, and the search has to see
            // it whole. Answers sent before this request could be taken for replies to the
            // connect-time ones.
            while (!stop && !requests.contains("\x02;1;1;"))
                requests += pty.read(100);
            for (int burst = 0; burst < 3 && !stop; ++burst) {
                QByteArray bytes;
                for (int i = 0; i < 10; ++i) {
                    // Numbers the answers 0 to 29 across the bursts, so a lost, repeated or
                    // swapped one can be recognised.
                    const int n = burst * 10 + i;
                    // The number goes into both the value and the seconds: n = 7 gives -1.107 and
                    // second 07.
                    bytes += testing_answers::measurement("-1." + QByteArray::number(100 + n),
                                                          QByteArray::number(n).rightJustified(2, '0'));
                }
                pty.write(bytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            // Keeps taking what the command line still sends, such as its requests at the end of
            // the link, until the run is over.
            while (!stop)
                pty.read(50);
        });
        // 25 falls inside the third burst, after its fifth answer (n = 24). The other five arrive
        // in the same write and must not be printed.
        const CliRun r = cli({QStringLiteral("--port"), pty.slavePath(), QStringLiteral("watch"),
                              QStringLiteral("--count"), QStringLiteral("25")});
        // Stop and join come before any check: a failing one returns from the slot, and the thread
        // still uses pty and stop by reference.
        stop = true;
        device.join();
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 25);
        for (int n = 0; n < 25; ++n) {
            const QString second = QString::number(n).rightJustified(2, QLatin1Char('0'));
            QVERIFY2(lines.at(n).startsWith(QStringLiteral("14.12.2026 15:14:") + second),
                     qPrintable(lines.at(n)));
            QVERIFY2(lines.at(n).contains(QStringLiteral("-1.%1").arg(100 + n)), qPrintable(lines.at(n)));
        }
    }

    // Ctrl+C or SIGTERM while watching: the link ends as usual (the device is told to stop
    // streaming, then the port closes) and the exit code is 130.
    void watchEndsTheLinkOnASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // Needs a process of its own, because a signal sent to an in-process run would hit the test
    // program itself. Without the executable's path at build time the test is skipped.
    void watchEndsTheLinkOnASignal()
    {
#ifdef ZORIVURID_CLI_EXE
        QFETCH(int, signal);
        EmulatorProcess emulator;
        if (!emulator.start({QStringLiteral("--log")}))
            QFAIL("zorivurid-emulator did not start");
        // This local name hides the helper cli() for the rest of the slot.
        QProcess cli;
        cli.start(QStringLiteral(ZORIVURID_CLI_EXE),
                  {QStringLiteral("--port"), emulator.path(), QStringLiteral("watch")});
        QVERIFY2(cli.waitForStarted(10000), qPrintable(cli.errorString()));
        // The stream runs: a measurement line is printed.
        QTRY_VERIFY_WITH_TIMEOUT(cli.canReadLine(), 30000);
        // Sent only after a line was seen, so the signal meets an open link with the stream
        // running.
        QVERIFY(::kill(pid_t(cli.processId()), signal) == 0);
        QVERIFY(cli.waitForFinished(30000));
        // A normal exit shows that the signal was handled and not left to kill the process. The
        // code is 130 for SIGTERM as well, not a separate one for each signal.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);

        // Only the link's end sends the stop request; the emulator sees the port close.
        const QByteArray stop = ">> " + TDeviceCommands().getMeasuring(RES_NO_USB_TRANS).toHex(' ').toUpper();
        // Both checks poll, since the emulator is another process and its log can arrive after the
        // command line has already exited.
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(emulator.log().contains(stop), emulator.log().constData(), 30000);
#else
        QSKIP("zorivurid-cli is not built");
#endif
    }

    // A port given as a relative path is opened from the current folder, not under /dev.
    void relativePortPath_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("folder/link") << QStringLiteral("sub/dado");
        QTest::newRow("./folder/link") << QStringLiteral("./sub/dado");
        // Leaves the current folder and comes back into it by name, so all three rows reach the
        // same link.
        QTest::newRow("../folder/link") << QStringLiteral("../here/sub/dado");
    }

    void relativePortPath()
    {
        QFETCH(QString, port);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("here/sub")));
        EmulatorProcess emulator;
        // The link is given by its absolute path, as the current folder is not changed until the
        // emulator is up.
        if (!emulator.start({QStringLiteral("--link"), dir.filePath(QStringLiteral("here/sub/dado"))}))
            QFAIL("zorivurid-emulator did not start");
        // Declared after dir and so destroyed before it: the process has left the temporary folder
        // by the time that folder is removed.
        CurrentFolder folder(dir.filePath(QStringLiteral("here")));
        QVERIFY(folder.ok());
        const CliRun r = cli({QStringLiteral("--port"), port, QStringLiteral("info")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 7);
    }

    // Plain names keep their meaning; only paths are resolved.
    void serialPortNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("device name") << QStringLiteral("ttyACM0") << QStringLiteral("ttyACM0");
        QTest::newRow("windows name") << QStringLiteral("COM7") << QStringLiteral("COM7");
        QTest::newRow("absolute path") << QStringLiteral("/dev/pts/3") << QStringLiteral("/dev/pts/3");
#ifndef Q_OS_WIN
        // The expected path uses the folder current when the rows are built. It still holds in the
        // test because CurrentFolder puts back any change.
        QTest::newRow("relative path")
            << QStringLiteral("dir/tty") << QDir::currentPath() + QStringLiteral("/dir/tty");
        QTest::newRow("dot path") << QStringLiteral("./tty") << QDir::currentPath() + QStringLiteral("/tty");
        // There is no slash here; the leading dot alone makes it a path, unlike ttyACM0, which is
        // passed through.
        QTest::newRow("hidden name") << QStringLiteral(".tty")
                                     << QDir::currentPath() + QStringLiteral("/.tty");
#endif
    }

    void serialPortNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(SerialDevicePort::systemPath(name), path);
    }

    // The device unplugged during a link: a clear error, no hang.
    // The command line says what the window says: the cause in words, the system's text after it.
    void failuresAreNamed_data()
    {
        QTest::addColumn<QString>("port"); // a path, or "emulator:<options>" for zorivurid-emulator
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing port") << "/dev/zorivurid-missing"
                                      << "Порт /dev/zorivurid-missing не найден: прибор отключён или указан "
                                         "неверный порт. (No such file or directory)";
        QTest::newRow("a directory") << "/tmp"
                                     << "/tmp не является последовательным портом.";
        // The file's path is known only once the test has made it, so the expected text leaves it
        // out.
        QTest::newRow("a plain file") << "file"
                                      << "не является последовательным портом.";
        // The 2 in this text is the --timeout value the test passes; change one and the other must
        // follow.
        QTest::newRow("silent device") << "emulator:--silent"
                                       << "Прибор не отвечает: нет ответа в течение 2 с. (Timeout during "
                                          "operation)";
        QTest::newRow("every answer damaged") << "emulator:--bad-crc-every=1"
                                              << "Ответы прибора не проходят проверку контрольной суммы";
    }

    void failuresAreNamed()
    {
        QFETCH(QString, port);
        QFETCH(QString, expected);
        EmulatorProcess emulator;
        QTemporaryDir dir;
        if (port == QLatin1String("file")) {
            // port is the slot's own copy of the column, so the placeholder can be replaced by a
            // real path.
            port = dir.filePath(QStringLiteral("plain"));
            QFile f(port);
            // Opening for writing creates the file, which stays empty; it only has to exist and
            // not be a serial port.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (port.startsWith(QLatin1String("emulator:"))) {
            // "emulator:" is nine characters long, so "emulator:--silent" leaves "--silent" as the
            // one argument.
            if (!emulator.start({port.mid(9)}))
                QFAIL("zorivurid-emulator did not start");
            port = emulator.path();
        }
        const CliRun r = cli({QStringLiteral("--port"), port, QStringLiteral("--timeout"),
                              QStringLiteral("2"), QStringLiteral("info")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("Произошла ошибка:\n")), qPrintable(r.err));
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        // One message per failure.
        QCOMPARE(r.err.count(QStringLiteral("Произошла ошибка:")), 1);
    }

    void unpluggedDeviceEndsTheLinkWithAnError()
    {
        EmulatorProcess emulator;
        if (!emulator.start())
            QFAIL("zorivurid-emulator did not start");
        // cli() blocks this slot, so the timer can fire only from an event loop running inside the
        // command. That also keeps emulator alive for the captured reference.
        QTimer::singleShot(1500, [&emulator] { emulator.kill(); });
        const CliRun r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("watch")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("Произошла ошибка:\n")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("прибор отключён")), qPrintable(r.err));
        // At least one measurement came out first, so the link was working when it broke, and what
        // was printed before the error is kept.
        QVERIFY(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() >= 1);
    }
};

// Creates a QCoreApplication, so the tests need no display but still have what timers and event
// loops depend on.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
