// The live values CSV file: a row per measurement answer (values in SI units, ranges, recording state,
// both clocks), separator and decimal mark from the locale or chosen, RFC 4180 quoting; sessions against
// the emulated device read back with a CSV reader of the test's own, a link that drops, a write the disk
// takes only in part. Beside it the other records of a link: the device clock's offset logged when a
// link answers, and the traffic capture started and stopped while a link is open.
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "DeviceSession.h"
#include "EmulatorPort.h"
#include "LiveCsvLog.h"
#include "SerialDevicePort.h"
#include "TrafficLog.h"
#include "support/CsvReader.h"
#include "support/DeviceAnswers.h"
#include "support/EmulatorProcess.h"
#include "support/EventWait.h"
#include "support/PtyPair.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

const QString kPortName = QStringLiteral("EMULATOR");

// The state a measurement answer with these payload fields leaves behind.
TDeviceIRState measured(const QList<QByteArray>& fields)
{
    TDeviceIR ir;
    ir.ParseMeasuring(TDeviceIR::splitAnswer(testing_answers::answer("7", fields)));
    return ir.snapshot();
}

double number(const QString& field, QChar decimalPoint)
{
    bool ok = false;
    const double value = QString(field).replace(decimalPoint, u'.').toDouble(&ok);
    return ok ? value : qQNaN();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a row must say of a state, worked out here from the answer's texts: the clock parts, each value
// in volts (amperes through channel 3's shunt on its 0.1 V range), the ranges, the recording state.
void verifyRow(const QStringList& row, const TDeviceIRState& s, QChar decimalPoint)
{
    QCOMPARE(row.size(), 9);
    const QDateTime device(QDate(s.FYear.toInt(), s.FMonth.toInt(), s.FDay.toInt()),
                           QTime(s.FHour.toInt(), s.FMin.toInt(), s.FSec.toInt()));
    QCOMPARE(row.at(1), device.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const double shunt = s.FShuntValue.toDouble();
    for (int ch = 0; ch < 3; ++ch) {
        const QString range = s.FModeMeasure.at(ch);
        const QString value = row.at(2 + ch);
        if (range == QLatin1String("0")) {
            QCOMPARE(value, QString());
            QCOMPARE(row.at(5 + ch), QStringLiteral("off"));
            continue;
        }
        const double volts = s.FValueMeasure.at(ch).toDouble();
        const bool current = ch == 2 && range == QLatin1String("0.1") && shunt >= 0.001;
        const double expected = current ? shunt * volts / 0.075 : volts;
        QVERIFY2(
            std::fabs(number(value, decimalPoint) - expected) <= 1e-9 * std::max(1.0, std::fabs(expected)),
            qPrintable(QStringLiteral("channel %1: %2, expected %3").arg(ch + 1).arg(value).arg(expected)));
        const QChar otherMark = decimalPoint == u'.' ? u',' : u'.';
        QVERIFY2(!value.contains(otherMark), qPrintable(value));
        QCOMPARE(row.at(5 + ch),
                 current ? QStringLiteral("shunt %1 A").arg(s.FShuntValue) : range + QStringLiteral(" V"));
    }
    const QString state = s.FLogState.toLower();
    QCOMPARE(row.at(8), state == QLatin1String("log_on") || state == QLatin1String("log_aw")
                            ? state
                            : QStringLiteral("off"));
}

// A file read back: every record whole, the file ended; returns the records after the header, none
// when the file is not so (the failure is recorded, and callers see no rows to index).
QList<QStringList> readBack(const QString& path, QChar separator)
{
    const testing_csv::Table table = testing_csv::read(fileBytes(path), separator);
    [&] {
        QVERIFY2(table.ok, qPrintable(table.error));
        QVERIFY(table.endsWithLineEnd);
        QVERIFY(!table.records.isEmpty());
        QCOMPARE(table.records.first(), LiveCsvLog::header());
        for (const QStringList& record : table.records)
            QCOMPARE(record.size(), 9);
    }();
    return QTest::currentTestFailed() ? QList<QStringList>{} : table.records.mid(1);
}

} // namespace

class TestLiveCsvLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<DeviceSession> session;
    QList<TDeviceIRState> answers; // the state of every measurement answer, in order
    QStringList logLines;
    LiveCsvLog* csv = nullptr; // written to on every measurement answer when set

    // A session on port, not yet connected; measurement answers are kept and written to csv.
    void makeSession(const QString& port)
    {
        session = std::make_unique<DeviceSession>(nullptr);
        DeviceLinkController* c = session->controller();
        c->setAutoDetect(false);
        c->setComPort(port);
        TDeviceLinkIntervals in;
        in.answerTimeoutMs = 500;
        session->device()->setIntervals(in);
        connect(c, &DeviceLinkController::log, this, [this](const QString& line) { logLines << line; });
        connect(session->device(), &TDeviceUSB::notified, this, [this](const DeviceNotification& n) {
            if (n.id != kNotifyMeasuring || !n.state)
                return;
            answers << *n.state;
            if (csv && csv->isOpen())
                QVERIFY(csv->append(*n.state));
        });
    }

    QStringList clockLines() const
    {
        return logLines.filter(QRegularExpression(QStringLiteral("^Device clock offset: ")));
    }

    static void onEmulator(const std::function<void(DadoEmulator&)>& fn)
    {
        EmulatorHost::instance()->run(fn);
    }

private Q_SLOTS:
    void initTestCase()
    {
        EmulatorOptions options;
        options.timing.streamIntervalMs = 50;
        installEmulatorPort(options, kPortName);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the file size limit fails instead of ending the test
    }

    void init()
    {
        answers.clear();
        logLines.clear();
        csv = nullptr;
        onEmulator([](DadoEmulator& e) { e.state() = DadoDeviceState(); });
    }

    void cleanup()
    {
        session.reset();
        TrafficLog::stopCapture();
        DevicePortFactory::setCaptureReady(false);
    }

    void cleanupTestCase() { uninstallEmulatorPort(); }

    void formatFollowsTheLocaleOrTheChoice_data()
    {
        QTest::addColumn<LiveCsvLog::Format>("format");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QChar>("decimalPoint");
        const auto locale = [](QLocale::Language language, QLocale::Territory territory) {
            return LiveCsvLog::formatFor(QLocale(language, territory));
        };
        QTest::newRow("ru") << locale(QLocale::Russian, QLocale::Russia) << QChar(u';') << QChar(u',');
        QTest::newRow("de") << locale(QLocale::German, QLocale::Germany) << QChar(u';') << QChar(u',');
        QTest::newRow("en") << locale(QLocale::English, QLocale::UnitedStates) << QChar(u',') << QChar(u'.');
        QTest::newRow("C") << LiveCsvLog::formatFor(QLocale::c()) << QChar(u',') << QChar(u'.');
        QTest::newRow("chosen decimal ','")
            << LiveCsvLog::formatForDecimalPoint(u',') << QChar(u';') << QChar(u',');
        QTest::newRow("chosen decimal '.'")
            << LiveCsvLog::formatForDecimalPoint(u'.') << QChar(u',') << QChar(u'.');
        QTest::newRow("chosen tab") << LiveCsvLog::Format{u'\t', u','} << QChar(u'\t') << QChar(u',');
    }
    void formatFollowsTheLocaleOrTheChoice()
    {
        QFETCH(LiveCsvLog::Format, format);
        QFETCH(QChar, separator);
        QFETCH(QChar, decimalPoint);
        QCOMPARE(format.separator, separator);
        QCOMPARE(format.decimalPoint, decimalPoint);
        QVERIFY(LiveCsvLog::formatProblem(format).isEmpty());

        // Written that way: the state's -1.500 V on channel 2 in its own decimal mark, between separators.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.csv"));
        LiveCsvLog log;
        log.setFormat(format);
        QVERIFY(log.open(path));
        QVERIFY(log.append(measured({"0.01234(0.1)", "-1.500(10)", "0(0)", "0.075", "2024", "03", "05", "14",
                                     "07", "09", "log_on"})));
        log.close();
        const QList<QStringList> rows = readBack(path, separator);
        QCOMPARE(rows.size(), 1);
        const QString value = QStringLiteral("-1") + decimalPoint + QStringLiteral("5");
        QCOMPARE(rows.first().at(3), value);
        QVERIFY(fileBytes(path).contains((separator + value + separator).toUtf8()));
    }

    void formatsThatCannotBeUsed_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QChar>("decimalPoint");
        QTest::newRow("decimal ';'") << QChar(u',') << QChar(u';');
        QTest::newRow("separator is the decimal mark") << QChar(u',') << QChar(u',');
        QTest::newRow("quote") << QChar(u'"') << QChar(u'.');
        QTest::newRow("line break") << QChar(u'\n') << QChar(u'.');
    }
    void formatsThatCannotBeUsed()
    {
        QFETCH(QChar, separator);
        QFETCH(QChar, decimalPoint);
        QVERIFY(!LiveCsvLog::formatProblem({separator, decimalPoint}).isEmpty());
    }

    // One answer's row, worked out by hand.
    void rowOfAnAnswer_data()
    {
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::addColumn<QStringList>("row"); // without pc_time
        QTest::newRow("shunt on channel 3, recording")
            << QList<QByteArray>{"0.01234(0.1)", "-1.500(10)", "0.0375(0.1)", "0.075", "2024",  "03",
                                 "05",           "14",         "07",          "09",    "log_on"}
            << QStringList{"2024-03-05T14:07:09", "0.01234", "-1.5", "0.0375", "0.1 V", "10 V",
                           "shunt 0.075 A",       "log_on"};
        QTest::newRow("5 A shunt at full scale, waiting")
            << QList<QByteArray>{"0.45(1)", "-12.25(100)", "0.075(0.1)", "5",  "2026",  "12",
                                 "15",      "09",          "00",         "00", "LOG_AW"}
            << QStringList{"2026-12-15T09:00:00", "0.45",  "-12.25", "5", "1 V", "100 V",
                           "shunt 5 A",           "log_aw"};
        QTest::newRow("no shunt: volts, channel 2 off")
            << QList<QByteArray>{"1,25(10)", "0.3(0)", "-0.0001(0.1)", "0", "2026", "1", "2", "3",
                                 "4",        "5",      "log_off"}
            << QStringList{"2026-01-02T03:04:05", "1.25", "", "-0.0001", "10 V", "off", "0.1 V", "off"};
        QTest::newRow("channel 3 on its 1 V range keeps volts")
            << QList<QByteArray>{"0(10)", "0(1)", "0.5(1)", "0.075", "2026", "12",
                                 "15",    "09",   "00",     "00",    "x"}
            << QStringList{"2026-12-15T09:00:00", "0", "0", "0.5", "10 V", "1 V", "1 V", "off"};
        QTest::newRow("no number and no date: as sent")
            << QList<QByteArray>{"----(10)", "-0.0(1)", "0.1(0.1)", "0",  "2026",  "13",
                                 "40",       "09",      "00",       "00", "log_on"}
            << QStringList{"2026-13-40T09:00:00", "----", "0", "0.1", "10 V", "1 V", "0.1 V", "log_on"};
    }
    void rowOfAnAnswer()
    {
        QFETCH(QList<QByteArray>, fields);
        QFETCH(QStringList, row);
        LiveCsvLog log;
        log.setFormat({u',', u'.'});
        const QDateTime pc(QDate(2026, 12, 15), QTime(10, 0, 1, 234));
        const QStringList fieldsOut = log.rowFields(measured(fields), pc);
        QVERIFY(!fieldsOut.isEmpty());
        QCOMPARE(fieldsOut.first(), QStringLiteral("2026-12-15T10:00:01.234"));
        QCOMPARE(fieldsOut.mid(1), row);
    }

    // A field holding the separator, a quote or a line break is quoted, its quotes doubled; read back
    // it is what was given.
    void fieldsAreQuotedAsRfc4180()
    {
        LiveCsvLog log;
        log.setFormat({u';', u','});
        const QStringList fields{QStringLiteral("plain"),
                                 QStringLiteral("a;b"),
                                 QStringLiteral("say \"hi\""),
                                 QStringLiteral("two\r\nlines"),
                                 QString(),
                                 QStringLiteral("1,5")};
        const QByteArray line = log.line(fields);
        QCOMPARE(line, QByteArray("plain;\"a;b\";\"say \"\"hi\"\"\";\"two\r\nlines\";;1,5\r\n"));
        const testing_csv::Table table = testing_csv::read(line, u';');
        QVERIFY2(table.ok, qPrintable(table.error));
        QCOMPARE(table.records, QList<QStringList>{fields});
    }

    // A session against the emulated device: a row for every measurement answer, each the answer's
    // own values, in the format chosen.
    void sessionAgainstTheEmulatedDevice_data()
    {
        QTest::addColumn<LiveCsvLog::Format>("format");
        QTest::newRow("';' and ','") << LiveCsvLog::Format{u';', u','};
        QTest::newRow("',' and '.'") << LiveCsvLog::Format{u',', u'.'};
    }
    void sessionAgainstTheEmulatedDevice()
    {
        QFETCH(LiveCsvLog::Format, format);
        onEmulator([](DadoEmulator& e) { e.state().channels[1].range = 0; });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("session/values.csv")); // the folder is made
        LiveCsvLog log;
        log.setFormat(format);
        QVERIFY2(log.open(path), qPrintable(log.errorString()));
        csv = &log;
        const QDateTime before = QDateTime::currentDateTime();
        makeSession(kPortName);
        session->connectDevice();
        WAIT_VERIFY(answers.size() >= 8, 10000);
        session->disconnectDevice();
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(log.rows(), answers.size());
        log.close();

        const QList<QStringList> rows = readBack(path, format.separator);
        QCOMPARE(rows.size(), answers.size());
        for (int i = 0; i < rows.size(); ++i) {
            verifyRow(rows.at(i), answers.at(i), format.decimalPoint);
            if (QTest::currentTestFailed())
                return;
            const QDateTime pc = QDateTime::fromString(rows.at(i).first(), Qt::ISODateWithMs);
            QVERIFY2(pc.isValid() && pc >= before.addMSecs(-1) && pc <= after,
                     qPrintable(rows.at(i).first()));
        }
        // The emulated device's channel 3 is on a 75 mA shunt: amperes; channel 2 is off.
        QCOMPARE(rows.first().at(7), QStringLiteral("shunt 0.075 A"));
        QCOMPARE(rows.first().at(6), QStringLiteral("off"));
    }

    // The device on a real pseudo-terminal goes away mid-file: the file as it stands, before the writer
    // is closed, holds every row written, each whole, and ends with its line end.
    void aLinkThatDropsLeavesACompleteFile()
    {
        testing_emulator::EmulatorProcess emulator;
        if (!emulator.start())
            QFAIL("zorivurid-emulator did not start");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drop.csv"));
        LiveCsvLog log;
        log.setFormat({u';', u','});
        QVERIFY(log.open(path));
        csv = &log;
        makeSession(emulator.path());
        session->connectDevice();
        WAIT_VERIFY(answers.size() >= 5, 15000);
        emulator.kill();
        WAIT_VERIFY(session->state() == DeviceSession::State::Error ||
                        session->state() == DeviceSession::State::Disconnected,
                    15000);
        QVERIFY(log.isOpen());
        const QList<QStringList> rows = readBack(path, u';');
        QCOMPARE(rows.size(), answers.size());
        QCOMPARE(rows.size(), log.rows());
        for (int i = 0; i < rows.size(); ++i) {
            verifyRow(rows.at(i), answers.at(i), u',');
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The disk takes only part of a row (the file size limit stands in for a full disk): the part is
    // taken back, the file ends with the last whole row and the writer stops with the reason.
    void aWriteTakenInPartLeavesTheLastWholeRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("limit.csv"));
        LiveCsvLog log;
        log.setFormat({u',', u'.'});
        const TDeviceIRState state = measured({"0.01234(0.1)", "-1.500(10)", "0.0375(0.1)", "0.075", "2024",
                                               "03", "05", "14", "07", "09", "log_on"});
        const QDateTime pc = QDateTime::currentDateTime();
        QVERIFY(log.open(path));
        QVERIFY(log.append(state, pc));
        const qint64 oneRow = log.line(log.rowFields(state, pc)).size();
        const qint64 size = QFileInfo(path).size();

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(size + oneRow + oneRow / 2);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool second = log.append(state, pc);
        const bool third = log.append(state, pc);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

        QVERIFY(second);
        QVERIFY(!third);
        QVERIFY(!log.isOpen());
        QVERIFY(!log.errorString().isEmpty());
        QVERIFY(!log.append(state, pc)); // stopped
        QCOMPARE(QFileInfo(path).size(), size + oneRow);
        QCOMPARE(readBack(path, u',').size(), 2);
    }

    void openFailsWithTheReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("folder is a file") << QStringLiteral("%1/file/values.csv");
        QTest::newRow("full device") << QStringLiteral("/dev/full");
    }
    void openFailsWithTheReason()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LiveCsvLog log;
        QVERIFY(!log.open(path.arg(dir.path())));
        QVERIFY(!log.isOpen());
        QVERIFY(!log.errorString().isEmpty());
    }

    void sessionFilesAreNamedByTheirStart()
    {
        QTemporaryDir dir;
        const QDateTime at(QDate(2026, 12, 15), QTime(9, 5, 7));
        const QString first = LiveCsvLog::sessionFilePath(dir.path(), at);
        QCOMPARE(first, dir.filePath(QStringLiteral("zorivurid-20261215-090507.csv")));
        LiveCsvLog log;
        QVERIFY(log.open(first));
        // A second session within the same second gets a file of its own.
        QCOMPARE(LiveCsvLog::sessionFilePath(dir.path(), at),
                 dir.filePath(QStringLiteral("zorivurid-20261215-090507-2.csv")));
    }

    // When a link first answers, the device clock minus the PC clock is logged with both clocks.
    void clockOffsetIsLoggedWhenALinkAnswers_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::newRow("an hour ahead") << qint64(3600000);
        QTest::newRow("ninety seconds behind") << qint64(-90000);
    }
    void clockOffsetIsLoggedWhenALinkAnswers()
    {
        QFETCH(qint64, offsetMs);
        onEmulator([offsetMs](DadoEmulator& e) { e.state().clockOffsetMs = offsetMs; });
        makeSession(kPortName);
        session->controller()->setLogClockOffset(true);
        session->connectDevice();
        WAIT_COMPARE(clockLines().size(), 1, 10000);
        static const QRegularExpression pattern(
            QStringLiteral("^Device clock offset: ([+-]\\d+\\.\\d{3}) s \\(device (\\d{4}-\\d\\d-\\d\\d "
                           "\\d\\d:\\d\\d:\\d\\d), "
                           "PC (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\)$"));
        const QRegularExpressionMatch m = pattern.match(clockLines().first());
        QVERIFY2(m.hasMatch(), qPrintable(clockLines().first()));
        const qint64 logged = qRound64(m.captured(1).toDouble() * 1000);
        // The device clock counts whole seconds.
        QVERIFY2(logged > offsetMs - 2000 && logged <= offsetMs + 500, qPrintable(clockLines().first()));
        const QDateTime device = QDateTime::fromString(m.captured(2), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QDateTime pc = QDateTime::fromString(m.captured(3), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(pc.msecsTo(device), logged);
        QVERIFY(std::llabs(pc.msecsTo(QDateTime::currentDateTime())) < 60000);
        // Once per link: later answers log nothing more; a new link logs again.
        const qsizetype seen = answers.size();
        WAIT_VERIFY(answers.size() >= seen + 5, 10000);
        QCOMPARE(clockLines().size(), 1);
        session->disconnectDevice();
        session->connectDevice();
        WAIT_COMPARE(clockLines().size(), 2, 10000);
    }

    void clockOffsetIsNotReadUnlessAsked()
    {
        makeSession(kPortName);
        session->connectDevice();
        WAIT_VERIFY(answers.size() >= 10, 10000);
        QVERIFY(clockLines().isEmpty());
    }

    // A capture started while a link is open records that link from then on, until it stops; a replay
    // port plays it back as the device's answers.
    void captureStartsAndStopsOnAnOpenLink()
    {
        DevicePortFactory::setCaptureReady(true);
        makeSession(kPortName);
        session->connectDevice();
        WAIT_VERIFY(answers.size() >= 3, 10000);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("capture.log"));
        QString error;
        QVERIFY2(TrafficLog::startCapture(path, &error), qPrintable(error));
        QCOMPARE(TrafficLog::capturePath(), path);
        const qsizetype from = answers.size();
        WAIT_VERIFY(answers.size() >= from + 6, 10000);
        TrafficLog::stopCapture();
        QVERIFY(TrafficLog::capturePath().isEmpty());
        const qint64 size = QFileInfo(path).size();
        const qsizetype stoppedAt = answers.size();
        WAIT_VERIFY(answers.size() >= stoppedAt + 3, 10000);
        QCOMPARE(QFileInfo(path).size(), size);
        // Every answer that may have passed while capturing (one read before the stop may be handled after).
        QStringList captured;
        for (qsizetype i = from; i < answers.size(); ++i)
            captured << answers.at(i).FValueMeasure.join(u'|');

        QList<TrafficLog::Entry> entries;
        int skipped = 0;
        QVERIFY2(TrafficLog::read(path, &entries, &skipped, &error), qPrintable(error));
        QCOMPARE(skipped, 0);
        QByteArray fromDevice;
        for (const TrafficLog::Entry& e : entries) {
            if (e.fromDevice)
                fromDevice += e.bytes;
        }
        QVERIFY(fromDevice.count("\x02;7;") >= 5);

        session.reset();
        answers.clear();
        makeSession(QString::fromLatin1(TrafficLog::kReplayPrefix) + path);
        session->connectDevice();
        WAIT_VERIFY(answers.size() >= 3, 10000);
        QCOMPARE(session->state(), DeviceSession::State::Connected);
        for (const TDeviceIRState& s : answers)
            QVERIFY2(captured.contains(s.FValueMeasure.join(u'|')), qPrintable(s.FValueMeasure.join(u'|')));
    }

    // A recording port opens its port the way it was asked to: a bootloader's greeting waiting at the
    // open is kept when purging is off.
    void recordingPortPassesTheOpenPurgeOn_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::newRow("dropped") << true;
        QTest::newRow("kept") << false;
    }
    void recordingPortPassesTheOpenPurgeOn()
    {
        QFETCH(bool, purge);
        PtyPair pty;
        QVERIFY(pty.isValid());
        const QByteArray early("\xFE"
                               "1.05",
                               5);
        QVERIFY(pty.write(early));
        RecordingDevicePort port(std::make_unique<SerialDevicePort>(pty.slavePath()), TrafficLog::capture());
        port.setPurgeOnOpen(purge);
        QVERIFY2(port.open(), qPrintable(port.lastErrorText()));
        QVERIFY(pty.write("x"));
        QByteArray got;
        WAIT_VERIFY((got += port.readAll()).endsWith('x'), 5000);
        QCOMPARE(got, purge ? QByteArray("x") : early + 'x');
    }
};

QTEST_GUILESS_MAIN(TestLiveCsvLog)
#include "tst_livecsvlog.moc"
