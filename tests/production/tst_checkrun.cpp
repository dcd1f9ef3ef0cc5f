// The check run against the in-process emulated device and the bench's calibrator and switch (the
// driver plug-ins, watched through recording wrappers): the rows judged with their statistics, the
// skipped rows, a channel out of tolerance, the input resistance and mains suppression points, the IPP
// mode, the operator's answers, the stop, the database records (a database faked in the test, SQLite and
// the fixture's PostgreSQL), the board checks' differences, the protocol, the settings and the texts.
#include "BenchLink.h"
#include "BenchRunTestSupport.h"
#include "CheckRun.h"
#include "InstrumentDrivers.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;

namespace {

// --- check tables written for the tests ---

struct Dot
{
    QString value;
    QString dotMin;
    QString dotMax;
    int hz = 0;
};

struct Range
{
    QString caption;
    QList<Dot> dots;
};

struct Table
{
    QString channel;
    QString type; // "", "HZ" or "R"
    QList<Range> ranges;
};

Model_DADO::TORNAClass checkFile(const QList<Table>& tables)
{
    Model_DADO::TORNAClass file;
    file.FHeaders = QStringList{"Канал",     "Диапазон", "Значение",     "Мин. допуск", "Макс. допуск",
                                "Дисперсия", "СКО",      "Мин. / Макс.", "Результат"};
    file.FHeadersWidth = {110, 90, 120, 100, 100, 90, 90, 160, 80};
    int number = 2;
    for (const Table& t : tables) {
        Model_DADO::TTablesClass table;
        table.FChannelName = t.channel;
        table.FTableType = t.type;
        table.FTable = number++;
        for (const Range& r : t.ranges) {
            Model_DADO::TChannelRangesClass range;
            range.FChannelRange = r.caption;
            for (const Dot& d : r.dots) {
                TDotsClass dot;
                dot.FValue = d.value;
                dot.FDotMin = d.dotMin;
                dot.FDotMax = d.dotMax;
                dot.FHZ = d.hz;
                range.FDots.append(dot);
            }
            table.FChannelRanges.append(range);
        }
        file.FTables.append(table);
    }
    return file;
}

// --- the database ---

struct DatabaseRecord
{
    QMutex mutex;
    int opened = 0; // database objects created
    QList<int> headerSerials;
    QList<TTestDetail> details;
    QList<int> poverkaHeaders;
    QString insertError;
};

class FakeDatabase : public TKalibDatabase
{
public:
    explicit FakeDatabase(std::shared_ptr<DatabaseRecord> record) : m_record(std::move(record)) {}
    bool open(QString* error) override
    {
        error->clear();
        return true;
    }
    bool loadKalibConsts(bool, QList<TKalibConstRow>*, QString* error) override
    {
        *error = QStringLiteral("not for checks");
        return false;
    }
    bool addHeader(int, int*, int*, QString* error) override
    {
        *error = QStringLiteral("not for checks");
        return false;
    }
    bool insertDetail(const TKalibDetail&, QString* error) override
    {
        *error = QStringLiteral("not for checks");
        return false;
    }
    bool addTestHeader(int serialNumber, int* id_header, int* kalib_num, QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        m_record->headerSerials.append(serialNumber);
        *id_header = 41;
        *kalib_num = 6;
        error->clear();
        return true;
    }
    bool insertTestDetail(const TTestDetail& detail, QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        *error = m_record->insertError;
        if (!error->isEmpty())
            return false;
        m_record->details.append(detail);
        return true;
    }
    bool validPoverka(int id_header, QString* recommendations, QString* error) override
    {
        QMutexLocker lock(&m_record->mutex);
        m_record->poverkaHeaders.append(id_header);
        *recommendations = QStringLiteral("Прибор годен");
        error->clear();
        return true;
    }

private:
    std::shared_ptr<DatabaseRecord> m_record;
};

// An operator who does not answer until released.
class AbsentOperator : public ScriptedPrompter
{
public:
    int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                      TMessageKinds::TMessageButton buttons,
                      TMessageKinds::TMessageLanguage language) override
    {
        asked.release();
        released.acquire();
        return ScriptedPrompter::messageDialog(text, icon, buttons, language);
    }
    QSemaphore asked;
    QSemaphore released;
};

using RunView = BenchRunView<TCheckRun, TDotsClass, TCheckOutcome>;

TCheckSettings quickSettings()
{
    TCheckSettings s;
    s.Volt_Delay_Manual = 0;
    s.Volt_Delay_Manual_ampere = 0;
    s.dot_count = 3;
    s.dot_count_ampere = 2;
    return s;
}

// The readings stored under a check record, read back with a connection of the test's own, in the
// order stored; and the record's serial number.
QList<TTestDetail> storedDetails(const TSqlServerSettings& s, int header, int* serial)
{
    QList<TTestDetail> details;
    readDatabase(s, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("select channel, pred, check_dot, check_dot_HZ, delta, min_dot, max_dot, dot "
                           "from dado_test_detail where headers_key = :key order by id"));
        q.bindValue(QStringLiteral(":key"), header);
        q.exec();
        while (q.next()) {
            TTestDetail d;
            d.headers_key = header;
            d.channel = q.value(0).toInt();
            d.pred = q.value(1).toDouble();
            d.check_dot = q.value(2).toDouble();
            d.check_dot_HZ = q.value(3).toInt();
            d.delta = q.value(4).toDouble();
            d.min_dot = q.value(5).toDouble();
            d.max_dot = q.value(6).toDouble();
            d.dot = q.value(7).toDouble();
            details.append(d);
        }
        QSqlQuery h(db);
        h.prepare(QStringLiteral("select serial_number from dado_test_headers where id_header = :key"));
        h.bindValue(QStringLiteral(":key"), header);
        *serial = h.exec() && h.next() ? h.value(0).toInt() : -1;
    });
    return details;
}

// A measurement answer: the three channels' values with their ranges, the shunt, the clock, the
// recording state.
QByteArray measurement(const QByteArray& ch1, const QByteArray& ch2 = "0.0000(1)")
{
    return DadoEmulator::buildAnswer(
        '7', {ch1, ch2, "0.03750(0.1)", "0.075", "2025", "01", "02", "03", "04", "05", "log_off"});
}

QString mark(bool pass)
{
    return pass ? QString(QChar(0x2713)) : QStringLiteral("X");
}

} // namespace

class TestCheckRun : public QObject
{
    Q_OBJECT

    std::shared_ptr<DatabaseRecord> db;
    TInstrumentDrivers drivers;
    std::unique_ptr<RecordingCalibrator> calibrator;
    std::unique_ptr<RecordingSwitch> switchBox;
    DeviceWatch device;
    BenchTimeline timeline;
    std::unique_ptr<CaseTraffic> traffic;
    QString benchName;

    void installDevice(const EmulatorOptions& options = {})
    {
        device.detach();
        uninstallEmulatorPort();
        EmulatorOptions o = options;
        o.bench.name = benchName;
        installEmulatorPort(o, kPort);
        device.reset();
        timeline.reset();
        device.attach();
    }

    TCheckRun::Config config(const QList<Table>& tables, TCheckKind kind = TCheckKind::Device)
    {
        TCheckRun::Config c;
        c.kind = kind;
        c.ComPort = kPort;
        c.settings = quickSettings();
        c.table = checkFile(tables);
        c.calibrators = {calibrator.get()};
        c.calibratorIndex = 0;
        c.switchDriver = switchBox.get();
        c.modeSettleMs = 20;
        c.pacing = BenchPacing::none(); // the emulated bench settles at once
        c.openDatabase = [record = db] {
            {
                QMutexLocker lock(&record->mutex);
                ++record->opened;
            }
            return std::unique_ptr<TKalibDatabase>(new FakeDatabase(record));
        };
        return c;
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifndef ZORIVURID_PLUGIN_DIR
        QSKIP("The bench plug-ins are not built");
#else
        // A bench of this test's own; the plug-ins find it by the name at each call.
        benchName = QStringLiteral("zorivurid-checkrun-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        qputenv("ZORIVURID_BENCH", benchName.toUtf8());
        drivers = LoadDrivers(QStringLiteral(ZORIVURID_PLUGIN_DIR));
        QVERIFY(!drivers.ListDll.empty());
        QVERIFY(drivers.DLLSwitchClass);
        device.setTimeline(&timeline);
#endif
    }
    void init()
    {
        db = std::make_shared<DatabaseRecord>();
        traffic = std::make_unique<CaseTraffic>();
        calibrator = std::make_unique<RecordingCalibrator>(drivers.ListDll.front().get(), &timeline);
        switchBox = std::make_unique<RecordingSwitch>(drivers.DLLSwitchClass.get(), &timeline);
        installDevice();
    }
    void cleanup()
    {
        device.detach();
        uninstallEmulatorPort();
        traffic.reset();
    }

    // The texts the window shows at the end: an error of a step after its party, a failure outside the
    // steps before it, no party line for "none"; the statistics of both kinds of check.
    void outcomeTexts_data()
    {
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<int>("party");
        QTest::addColumn<QString>("box");
        QTest::newRow("none") << QString() << QString() << 0 << QString();
        QTest::newRow("step, switch") << "Ошибка ожидания ответа!" << QString() << 1
                                      << "Произошла ошибка:\r\n(Переключатель)\r\nОшибка ожидания ответа!";
        QTest::newRow("step, no party")
            << "no template" << QString() << -1 << "Произошла ошибка:\r\nno template";
        QTest::newRow("exception, calibrator")
            << "ignored"
            << "database gone" << 2 << "Произошла ошибка:\r\ndatabase gone\r\n(Калибратор)";
    }
    void outcomeTexts()
    {
        QFETCH(QString, lastError);
        QFETCH(QString, exception);
        QFETCH(int, party);
        QFETCH(QString, box);
        TCheckOutcome o;
        o.LastErrorDesc = lastError;
        o.exceptionText = exception;
        o.CurrentComPort = party;
        QCOMPARE(o.errorBoxText(), box);
        o.errors = 2;
        o.warnings = 5;
        const QString statistics = QStringLiteral(
            "Калибровка завершена!\r\nСтатистика:\r\nКоличество ошибок: 2\r\nКоличество предупреждений: 5");
        QCOMPARE(o.endBoxText(TCheckKind::Board), statistics);
        QCOMPARE(o.endBoxText(TCheckKind::InputBoard), statistics);
        QCOMPARE(o.endBoxText(TCheckKind::Device),
                 statistics + QStringLiteral("\r\nВы хотите получить рекомендации?"));
        QCOMPARE(TCheckOutcome::partyText(0), QStringLiteral("ROZU"));
        QCOMPARE(TCheckOutcome::partyText(-1), QString());
    }

    // The check settings: the defaults under the program's folder, and the check keys of "Options.ini"
    // over them (the calibration's keys of the same file left alone), counts at least 1, delays not
    // negative, an empty path keeping the known one.
    void settings()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.path() + QLatin1Char('/');
        const TCheckSettings d = TCheckSettings::defaults(program);
        QCOMPARE(d.Volt_Delay_Manual, 5000);
        QCOMPARE(d.dot_count, 20);
        QCOMPARE(d.Volt_Delay_Manual_ampere, 15000);
        QCOMPARE(d.dot_count_ampere, 20);
        QCOMPARE(d.TimeOut_Delay_CA, 1000);
        QCOMPARE(d.TemplatesPath, program + QStringLiteral("Templates/Протокол калибровки ROZU.docx"));
        QVERIFY(d.SavePath.startsWith(program + QStringLiteral("Documents")));
        QVERIFY(d.PathDLL.startsWith(program + QStringLiteral("bin/x")));

        const QString ini = dir.filePath(QStringLiteral("Options.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Option]\r\n"
                   "dot_count=7\r\n"
                   "Volt_Delay_Manual=9\r\n"
                   "dot_count_TE=0\r\n"
                   "Volt_Delay_Manual_TE=-5\r\n"
                   "dot_count_TE_Ampere=4\r\n"
                   "Volt_Delay_Manual_TE_Ampere=250\r\n"
                   "TimeOut_Delay_TE=3000\r\n"
                   "PathDLL=\r\n"
                   "TemplatesSavePath=/srv/protocols\r\n"
                   "MaskNameFile=ROZU\r\n");
        file.close();
        const TCheckSettings s = TCheckSettings::LoadOptions(ini, d);
        QCOMPARE(s.dot_count, 1);
        QCOMPARE(s.Volt_Delay_Manual, 0);
        QCOMPARE(s.dot_count_ampere, 4);
        QCOMPARE(s.Volt_Delay_Manual_ampere, 250);
        QCOMPARE(s.TimeOut_Delay_CA, 3000);
        QCOMPARE(s.PathDLL, d.PathDLL);
        QCOMPARE(s.TemplatesPath, d.TemplatesPath);
        QCOMPARE(s.SavePath, QStringLiteral("/srv/protocols"));
        QCOMPARE(s.MaskSave, QStringLiteral("ROZU"));
        // A missing file keeps everything.
        const TCheckSettings none = TCheckSettings::LoadOptions(dir.filePath(QStringLiteral("none.ini")), d);
        QCOMPARE(none.dot_count, 20);
        QCOMPARE(none.SavePath, d.SavePath);
    }

    // --- the link, through a pseudo-terminal: the test plays the device ---

    // A request reaches the device byte for byte, logged in hexadecimal when asked; the port's status
    // lines are logged from the open on.
    void linkSend()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        QStringList log;
        BenchLink link(std::make_shared<BenchStop>(), [&log](const QString& t) { log.append(t); });
        link.init(pty.slavePath());
        link.open();
        const QByteArray packet = TDeviceCommands().getMeasuringVolt();
        link.send(packet, true);
        QCOMPARE(pty.read(2000, int(packet.size())), packet);
        link.send(packet);
        QCOMPARE(pty.read(2000, int(packet.size())), packet);
        QCOMPARE(log.count(BenchLink::packetText(packet)), 1);
        QVERIFY(BenchLink::packetText(packet).startsWith(QStringLiteral("MessageData=02 3B 33 3B 37 3B")));
        QCOMPARE(log.mid(0, 2),
                 (QStringList{"Initialization Com port...", "Initialization Com port is OK!"}));
        QVERIFY(log.contains(QStringLiteral("**HR_Connect")));
        link.close();
        QVERIFY(!link.isOpen());
        const qsizetype finalize = log.indexOf(QStringLiteral("Finalize Com port..."));
        QVERIFY(finalize > 0);
        QCOMPARE(log.mid(finalize),
                 (QStringList{"Finalize Com port...", "**HR_SerialClose", "Finalize Com port is Ok!"}));
    }

    // Waiting for an answer: the expected code or an acceptance ends the wait; a refusal or another
    // answer fails it with its text; a damaged answer is logged and the wait goes on; nothing complete
    // within the limit fails with the wait's text. Every answer on the way is stored and handed to the
    // hook.
    void linkWaitAnswer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("value"); // channel 1 as stored afterwards
        QTest::addColumn<QString>("hooked");
        const QByteArray answer = measurement("0.5003(1)");
        QByteArray damaged = DadoEmulator::buildAnswer('7', {"9.9999(1)", "0", "0", "0"}, true);
        QTest::newRow("answer") << answer << true << QString() << "0.5003"
                                << "7";
        QTest::newRow("answer in noise and pieces")
            << QByteArray("\x01zz") + answer.left(9) + answer.mid(9) << true << QString() << "0.5003"
            << "7";
        QTest::newRow("damaged, then the answer") << damaged + answer << true << QString() << "0.5003"
                                                  << "7";
        QTest::newRow("damaged only") << damaged << false << "Ошибка ожидания ответа!"
                                      << ""
                                      << "";
        QTest::newRow("accepted") << DadoEmulator::buildAck('3', '7', 0x04) << true << QString() << ""
                                  << "";
        QTest::newRow("refused") << DadoEmulator::buildAck('3', '7', 0x06) + answer << false
                                 << "Произошла неизвестная ошибка!"
                                 << ""
                                 << "";
        QTest::newRow("checksum") << DadoEmulator::buildAck('3', '7', 0x05) << false
                                  << "Ошибка контрольной суммы!"
                                  << ""
                                  << "";
        QTest::newRow("another answer")
            << DadoEmulator::buildAnswer('K', {"4"}) + answer << false << "Ошибка запроса измеренных данных"
            << ""
            << "K";
        QTest::newRow("silence") << QByteArray() << false << "Ошибка ожидания ответа!"
                                 << ""
                                 << "";
    }
    void linkWaitAnswer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QString, value);
        QFETCH(QString, hooked);
        PtyPair pty;
        QVERIFY(pty.isValid());
        QStringList log;
        BenchLink link(std::make_shared<BenchStop>(), [&log](const QString& t) { log.append(t); });
        QString codes;
        link.setAnswerHook([&codes](char code, const QStringList&) { codes.append(QLatin1Char(code)); });
        link.init(pty.slavePath());
        link.open();
        QVERIFY(pty.write(bytes));
        QString text = QStringLiteral("unset");
        QCOMPARE(link.waitAnswer('7', QStringLiteral("Ошибка запроса измеренных данных"), &text, 500), ok);
        if (!ok)
            QCOMPARE(text, error);
        QCOMPARE(link.ir().read([](const TDeviceIRState& s) { return s.FValueMeasure.value(0); }), value);
        QCOMPARE(codes, hooked);
        if (!hooked.isEmpty())
            QCOMPARE(link.modeWork(), hooked == QLatin1String("K") ? TModeWork::IPP : TModeWork::REGISTRATOR);
        QCOMPARE(log.contains(QStringLiteral("Ошибка контрольной суммы!")), bytes.contains("9.9999"));
        QCOMPARE(log.filter(QStringLiteral("Parse Answer: ")).isEmpty(),
                 hooked.isEmpty() && !bytes.contains("9.9999"));
    }

    // The acknowledgement wait takes acknowledgement frames only: an answer before it is passed over, a
    // bare status byte is no acknowledgement.
    void linkWaitAck()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        BenchLink link(std::make_shared<BenchStop>(), nullptr);
        link.init(pty.slavePath());
        link.open();
        QVERIFY(pty.write(measurement("0.1000(1)") + DadoEmulator::buildAck('4', '3', 0x04)));
        link.waitAck(2000);
        QVERIFY(pty.write(QByteArray("\x04\x05\x06")));
        try {
            link.waitAck(300);
            QFAIL("a bare status byte was taken for an acknowledgement");
        } catch (const BenchFailed& failed) {
            QCOMPARE(failed.text, QStringLiteral("Ошибка ожидания ответа!"));
        }
        // An acknowledgement taken out of turn leaves the answers before it for their own wait.
        QVERIFY(pty.write(measurement("0.2000(1)") + DadoEmulator::buildAck('E', '0', 0x04)));
        QVERIFY(link.takeAck(2000));
        QString error;
        QVERIFY(link.waitAnswer('7', QString(), &error, 100));
        QCOMPARE(link.ir().read([](const TDeviceIRState& s) { return s.FValueMeasure.value(0); }),
                 QStringLiteral("0.2000"));
        QVERIFY(!link.takeAck(100));
    }

    // The identity answer is read with the answers before it; without it the reading ends at its limit.
    void linkReadAnswers()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        BenchLink link(std::make_shared<BenchStop>(), nullptr);
        QString codes;
        link.setAnswerHook([&codes](char code, const QStringList&) { codes.append(QLatin1Char(code)); });
        link.init(pty.slavePath());
        link.open();
        QVERIFY(pty.write(DadoEmulator::buildAck('1', '3', 0x04) + measurement("0.3000(1)") +
                          DadoEmulator::buildAnswer('0', {"3141", "7", "25", "00.05"})));
        QVERIFY(link.readAnswersUntil('0', 5000));
        QCOMPARE(codes, QStringLiteral("70"));
        QCOMPARE(link.ir().read([](const TDeviceIRState& s) { return s.FNumberDevice; }), 3141);
        QVERIFY(link.oldFirmware(false));
        QVERIFY(!link.readAnswersUntil('0', 200));
    }

    // A lost port ends a wait with the port's error; a stop ends it as a stop, as it does a pause.
    void linkEnds()
    {
        {
            PtyPair pty;
            QVERIFY(pty.isValid());
            BenchLink link(std::make_shared<BenchStop>(), nullptr);
            link.init(pty.slavePath());
            link.open();
            pty.closeMaster();
            try {
                link.waitAck(20000);
                QFAIL("the wait outlived the port");
            } catch (const BenchFailed& failed) {
                QVERIFY(!failed.text.isEmpty());
                QVERIFY(failed.text != QStringLiteral("Ошибка ожидания ответа!"));
            }
        }
        PtyPair pty;
        QVERIFY(pty.isValid());
        auto stop = std::make_shared<BenchStop>();
        BenchLink link(stop, nullptr);
        link.init(pty.slavePath());
        link.open();
        std::thread stopper([stop] {
            QThread::msleep(200);
            stop->request();
        });
        bool stopped = false;
        try {
            link.waitAck(20000);
        } catch (const BenchStopped&) {
            stopped = true;
        }
        stopper.join();
        QVERIFY(stopped);
        QVERIFY_THROWS_EXCEPTION(BenchStopped, link.pause(60000));
        QVERIFY_THROWS_EXCEPTION(BenchStopped, link.checkStop());
    }

    // A device check of voltage points on two channels (one in millivolts, one negative), a current point
    // in IPP mode and a voltage point after it, with the bench's pauses: every row judged, with the
    // statistics of readings scripted on the first point; one detail record per reading, the check record
    // for the device's serial number, the recommendations; the pauses around the instruments kept.
    void deviceRun()
    {
        const QList<Table> tables{
            {"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}, {"-0,5 В", "-0,5028", "-0,4972"}}}}},
            {"Канал 3",
             "",
             {{"100 мВ", {{"50 мВ", "49,72", "50,28"}}},
              {"30 мА", {{"10 мА", "9,947", "10,053"}}},
              {"1 В", {{"0,9 В", "0,8952", "0,9048"}}}}},
        };
        device.script(1, {0.499, 0.5, 0.502});
        TCheckRun::Config c = config(tables);
        c.pacing = BenchPacing();
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText() + view.outcome.endReason));
        QCOMPARE(view.outcome.errorBoxText(), QString());
        QCOMPARE(view.rows.size(), 5);
        QCOMPARE(view.outcome.rows.size(), 5);

        // The scripted point: min, max, mean, dispersion and deviation from the nominal.
        const TDotsClass& first = view.rows[0];
        QCOMPARE(first.FResultMin, 0.499);
        QCOMPARE(first.FResultMax, 0.502);
        QVERIFY(std::abs(first.FMID - 1.501 / 3) < 1e-12);
        const double mid = 1.501 / 3;
        const double dispersion =
            ((0.499 - mid) * (0.499 - mid) + (0.5 - mid) * (0.5 - mid) + (0.502 - mid) * (0.502 - mid)) / 3;
        QVERIFY(std::abs(first.FDispersion - dispersion) < 1e-15);
        QVERIFY(std::abs(first.FDeviation - std::sqrt((0.001 * 0.001 + 0 + 0.002 * 0.002) / 3)) < 1e-12);
        // The others read exactly what the bench applies (millivolts ×1000, the current in mA).
        const QList<double> exact{0, -0.5, 50, 10, 0.9};
        for (int i = 1; i < 5; ++i) {
            const TDotsClass& R = view.rows[i];
            QVERIFY2(
                std::abs(R.FResultMin - exact[i]) < 1e-9 && std::abs(R.FResultMax - exact[i]) < 1e-9,
                qPrintable(QStringLiteral("row %1: %2 .. %3").arg(i).arg(R.FResultMin).arg(R.FResultMax)));
            QVERIFY(std::abs(R.FMID - exact[i]) < 1e-9);
            QCOMPARE(R.FDispersion, 0.0);
            QVERIFY(R.FDeviation < 1e-9);
        }
        for (TDotsClass R : view.rows) {
            QCOMPARE(R.GetResultCompare(false), mark(true));
            QCOMPARE(R.GetRangeColor(), Model_DADO::kColorPass);
        }
        QCOMPARE(view.outcome.errors, 0);
        QCOMPARE(view.outcome.warnings, 0);

        // The current point in IPP mode, then back to the recorder for the last voltage point.
        TDeviceCommands commands;
        QCOMPARE(device.count(commands.setModeWork(4)), 1);
        QCOMPARE(device.count(commands.setAmpereAfterIPPModeSet()), 1);
        QCOMPARE(device.count(commands.cancelMeasuringIPP()), 1);
        QCOMPARE(device.count(commands.setModeWork(1)), 1);
        QCOMPARE(device.count(commands.getMeasuringVolt()), 3 + 3 + 3 + 2 + 3);
        // The calibrator: prepared at 0 V, each value back to 0 after its readings, standby after the
        // current point, prepared again before the recorder mode.
        const QStringList calls = calibrator->calls();
        QCOMPARE(calls.mid(0, 4), (QStringList{"Connect", "Stby", "Voltage 0 V 0", "Oper"}));
        QVERIFY(calls.join(QLatin1Char('|')).contains(QStringLiteral("Voltage 50 mV 0|Voltage 0 mV 0|")));
        QVERIFY(calls.join(QLatin1Char('|'))
                    .contains(QStringLiteral(
                        "Voltage 10 mA 0|Voltage 0 mA 0|Stby|Stby|Voltage 0 V 0|Oper|Voltage 0.9 V 0")));
        QCOMPARE(calls.last(), QStringLiteral("Stby"));
        // The calibrator is unipolar through the switch: the negative point by the polarity relay.
        const QStringList sw = switchBox->calls();
        QCOMPARE(sw.mid(0, 1), QStringList{"R"});
        QVERIFY(sw.join(QString()).contains(QStringLiteral("Rch1/1+Uabcdef"
                                                           "ARch1/1-Uabcdef"
                                                           "A")));
        QVERIFY(sw.join(QString()).contains(QStringLiteral("Rch3/1-Iabcdef"
                                                           "F")));

        // The pauses as the bench saw them: before the port opens and the calibrator is chosen, after the
        // switch's reset, before each point's reset and between it and the channel, after the relays (a
        // current point's longer), around the standby after the current point, after the device left
        // IPP work.
        const BenchPacing pace;
        QVERIFY(timeline.timeRequests(traffic->file()));
        const QList<BenchTimeline::Event> events = timeline.events();
        QVERIFY(events.size() > 2);
        QCOMPARE(events.first().what, QStringLiteral("sw R"));
        QVERIFY2(events.first().ms >= pace.beforeOpenMs + pace.beforeDetectMs, qPrintable(timeline.text()));
        QVERIFY2(events.at(1).ms - events.first().ms >= pace.afterSwitchResetMs, qPrintable(timeline.text()));
        const auto isValue = [](const QString& e) {
            return e.startsWith(QLatin1String("cal Voltage ")) &&
                   !e.startsWith(QLatin1String("cal Voltage 0 "));
        };
        const auto isCurrent = [isValue](const QString& e) {
            return isValue(e) && e.contains(QLatin1String(" mA "));
        };
        const auto isVoltage = [isValue](const QString& e) {
            return isValue(e) && !e.contains(QLatin1String(" mA "));
        };
        const struct
        {
            QList<qint64> gaps;
            int count;
            int ms;
        } pauses[] = {
            {timeline.gaps(anyEvent(), is("sw R")), 5, pace.beforeSwitchMs},
            {timeline.gaps(is("sw R"), startsWith("sw ch")), 5, pace.switchResetMs},
            {timeline.gaps(startsWith("sw "), isVoltage), 4, pace.afterRelaysMs},
            {timeline.gaps(startsWith("sw "), isCurrent), 1, pace.afterRelaysMs + pace.beforeCurrentMs},
            {timeline.gaps(is("cal Voltage 0 mA 0"), is("cal Stby")), 1, pace.aroundStandbyMs},
            {timeline.gaps(is("cal Stby"), is(BenchTimeline::device(commands.cancelMeasuringIPP()))), 1,
             pace.aroundStandbyMs},
            {timeline.gaps(is(BenchTimeline::device(commands.cancelMeasuringIPP())), anyEvent()), 1,
             pace.ippCancelMs},
        };
        for (const auto& p : pauses) {
            const QString wrong = gapsAtLeast(timeline, p.gaps, p.count, p.ms);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }

        // The database: the check record and every reading.
        QCOMPARE(db->opened, 1);
        QCOMPARE(db->headerSerials, QList<int>{2417});
        QCOMPARE(view.outcome.id_header, 41);
        QCOMPARE(view.outcome.kalib_num, 6);
        QCOMPARE(db->details.size(), 14);
        const TTestDetail& d = db->details[1];
        QCOMPARE(d.headers_key, 41);
        QCOMPARE(d.channel, 1);
        QCOMPARE(d.pred, 1.0);
        QCOMPARE(d.check_dot, 0.5);
        QCOMPARE(d.check_dot_HZ, 0);
        QVERIFY(std::abs(d.delta - 0.0028) < 1e-12);
        QCOMPARE(d.min_dot, 0.4972);
        QCOMPARE(d.max_dot, 0.5028);
        QCOMPARE(d.dot, 0.5);
        const TTestDetail& mv = db->details[6];
        QCOMPARE(mv.channel, 2);
        QCOMPARE(mv.pred, 0.1);
        QCOMPARE(mv.check_dot, 50.0);
        QCOMPARE(mv.dot, 50.0);
        QCOMPARE(db->poverkaHeaders, QList<int>{41});
        QCOMPARE(view.outcome.ChitStr, QStringLiteral("Прибор годен"));

        QCOMPARE(view.statusOf(0), calibrator->ProductName());
        QVERIFY(view.statusOf(3).contains(QStringLiteral("2417")));
        QCOMPARE(view.statusOf(5), QStringLiteral("Номер калибровки: 6"));
        QCOMPARE(view.currentRows, (QList<int>{0, 1, 2, 3, 4}));
        const QStringList expectedOrder{"Initialization Com port...",
                                        "Initialization ADO is ok!",
                                        "Connect to DADO...",
                                        "**HR_Connect",
                                        "Detect calibrator...",
                                        "Reset switch...",
                                        "Reset switch is Done",
                                        "Detect calibrator is ok!",
                                        "Off receive data...",
                                        "Receive data is ok!",
                                        "Get serial number...",
                                        "Get serial number is ok!",
                                        "Fill Table...",
                                        "Fill Table is ok!",
                                        "Add header...",
                                        "Checked mode...",
                                        "Checked mode to REGISTRATOR...",
                                        "Change mode is Done.",
                                        "Ch=1 Range=1 Dot=0.5...",
                                        "Set volt (ampere) 0.5 В...",
                                        "Check switch...",
                                        "Set value 0.5 В is OK",
                                        "Try number 1 get measure values...",
                                        "Insert datas _sqlInsertDado_test_detal...",
                                        "Try number 3 get measure values...",
                                        "Calculate Volt value is ok!",
                                        "Checked mode to IPP...",
                                        "Get recommendations...",
                                        "Finalize Com port...",
                                        "Deinitialization ADO is ok!",
                                        "Thread completed"};
        qsizetype at = 0;
        for (const QString& line : expectedOrder) {
            const qsizetype found = view.log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line));
            at = found + 1;
        }
    }

    // Marks and counts: a reading on a limit is a warning (dark orange, still a pass), a channel out of
    // tolerance an error (red); the rows reach the window judged.
    void marksAndCounts()
    {
        installDevice([] {
            EmulatorOptions o;
            o.bench.detune[2] = 1.02;
            return o;
        }());
        const QList<Table> tables{
            {"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}},
            {"Канал 2", "", {{"10 В", {{"5 В", "4,972", "5,028"}}}}},
            {"Канал 3", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}},
        };
        device.script(1, {0.5, 0.4972, 0.5});
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, config(tables)));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QCOMPARE(view.rows[0].FResultMin, 0.4972);
        QCOMPARE(view.rows[0].GetRangeColor(), Model_DADO::kColorOnLimit);
        QCOMPARE(view.rows[1].FResultMin, 5.1);
        QCOMPARE(view.rows[1].GetRangeColor(), Model_DADO::kColorFail);
        QCOMPARE(view.rows[2].GetRangeColor(), Model_DADO::kColorPass);
        const QList<QString> marks{mark(true), mark(false), mark(true)};
        for (int i = 0; i < 3; ++i) {
            TDotsClass R = view.outcome.rows[i];
            QCOMPARE(R.GetResultCompare(false), marks[i]);
        }
        QCOMPARE(view.outcome.errors, 1);
        QCOMPARE(view.outcome.warnings, 1);
        QCOMPARE(view.outcome.endBoxText(TCheckKind::Device),
                 QStringLiteral("Калибровка завершена!\r\nСтатистика:\r\nКоличество ошибок: 1\r\n"
                                "Количество предупреждений: 1\r\nВы хотите получить рекомендации?"));
    }

    // An unchecked range: neither the device nor the instruments hear of its rows, which keep no result;
    // the other rows are checked.
    void uncheckedRangeSkipped()
    {
        const QList<Table> tables{
            {"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}, {"10 В", {{"7 В", "6,96", "7,04"}}}}},
            {"Канал 2", "", {{"1 В", {{"0,7 В", "0,6962", "0,7038"}}}}},
        };
        TCheckRun::Config c = config(tables);
        c.ListChecked[QStringLiteral("Канал 1 10 В")] = false;
        c.ListChecked[QStringLiteral("Канал 2 1 В")] = true;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY(view.outcome.completed);
        QVERIFY(view.rows[0].hasResult());
        QVERIFY(!view.rows[1].hasResult());
        QCOMPARE(view.rows[1].GetResultMaxMin(), QStringLiteral("- / -"));
        QVERIFY(view.rows[2].hasResult());
        QCOMPARE(device.count(TDeviceCommands().getMeasuringVolt()), 6);
        for (const QString& call : calibrator->calls())
            QVERIFY2(!call.startsWith(QStringLiteral("Voltage 7 ")), qPrintable(call));
        QVERIFY(!view.log.contains(QStringLiteral("Set volt (ampere) 7 В...")));
        QCOMPARE(db->details.size(), 6);
        // The switch is set up twice: for the two rows checked.
        QCOMPARE(switchBox->calls().count(QStringLiteral("ch1/1")), 1);
        QCOMPARE(switchBox->calls().count(QStringLiteral("ch2/1")), 1);
    }

    // An input resistance point: 2n readings through the series relays, its limits b × nominal and the
    // nominal after the first n, judged by the smallest reading only and its deviation taken from the new
    // lower limit; the relays opened at the end. The current point's series relay is its own.
    void inputResistancePoint_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("readings");
        QTest::addColumn<QString>("dotMin");
        QTest::addColumn<QString>("dotMax");
        QTest::addColumn<double>("reading");
        QTest::addColumn<QString>("relays");
        QTest::newRow("voltage") << "Канал 1 (Rвх)"
                                 << "1 В"
                                 << "1 В" << 6 << "+0.9757"
                                 << "+1.0000" << 0.99
                                 << "R"
                                    "Rch1/1+"
                                    "ghlGH"
                                    "Uabcdef"
                                    "A"
                                    "ghl";
        QTest::newRow("current") << "Канал 3 (Rвх)"
                                 << "30 мА"
                                 << "10 мА" << 4 << "+4.000"
                                 << "+10.000" << 9.9
                                 << "R"
                                    "Rch3/1-"
                                    "ghlL"
                                    "Iabcdef"
                                    "F"
                                    "ghl";
    }
    void inputResistancePoint()
    {
        QFETCH(QString, channel);
        QFETCH(QString, range);
        QFETCH(QString, value);
        QFETCH(int, readings);
        QFETCH(QString, dotMin);
        QFETCH(QString, dotMax);
        QFETCH(double, reading);
        QFETCH(QString, relays);
        TCheckRun::Config c = config({{channel, "R", {{range, {{value, "0,9", "11"}}}}}});
        c.checkOM = true;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QCOMPARE(device.count(TDeviceCommands().getMeasuringVolt()), readings);
        QCOMPARE(db->details.size(), readings);
        TDotsClass R = view.rows[0];
        QCOMPARE(R.FDotMin, dotMin);
        QCOMPARE(R.FDotMax, dotMax);
        // The bench puts 0.99 of the value through the series resistance.
        QVERIFY(std::abs(R.FResultMin - reading) < 1e-9);
        QVERIFY(std::abs(R.FDeviation - (reading - dotMin.toDouble())) < 1e-9);
        QCOMPARE(R.GetResultCompare(true), mark(true));
        QCOMPARE(view.outcome.errors, 0);
        // The readings before the limits changed were stored with the file's; those after with the new.
        QCOMPARE(db->details[0].min_dot, 0.9);
        QCOMPARE(db->details[readings / 2].min_dot, dotMin.toDouble());
        QCOMPARE(switchBox->calls().join(QString()), relays);
    }

    // Where rows sit in the table: the 64th returns the device to the recorder before anything else
    // (and the mode is asked again), the device check's rows 36 to 42 put channel 2's range in IPP work.
    void rowPositions()
    {
        Range first{"1 В", {{"0,5 В", "0,4972", "0,5028"}}};
        Range filler{"10 В", {}};
        for (int i = 0; i < 34; ++i)
            filler.dots.append({"5 В", "4,972", "5,028"});
        Range ippWork{"10 В IPP", {}};
        for (int i = 0; i < 7; ++i)
            ippWork.dots.append({"5 В", "4,972", "5,028"});
        Range rest{"1 В", {}};
        for (int i = 0; i < 22; ++i)
            rest.dots.append({"0,5 В", "0,4972", "0,5028"});
        TCheckRun::Config c =
            config({{"Канал 1", "", {first}}, {"Канал 2", "", {filler, ippWork}}, {"Канал 3", "", {rest}}});
        c.settings.dot_count = 1;
        c.ListChecked[QStringLiteral("Канал 2 10 В")] = false;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QCOMPARE(view.rows.size(), 64);
        QCOMPARE(view.rows[35].FNumber, 36);
        TDeviceCommands commands;
        QCOMPARE(device.count(commands.setVoltIPPWork(1)), 7);
        QCOMPARE(device.count(commands.setModeWork(1)), 1);
        QCOMPARE(device.count(commands.getModeWork()), 2);
        // Each change of the work mode gives the device its settling time before anything else.
        QVERIFY(timeline.timeRequests(traffic->file()));
        QString wrong = gapsAtLeast(
            timeline, timeline.gaps(is(BenchTimeline::device(commands.setVoltIPPWork(1))), anyEvent()), 7,
            c.modeSettleMs);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = gapsAtLeast(timeline,
                            timeline.gaps(is(BenchTimeline::device(commands.setModeWork(1))), anyEvent()), 1,
                            c.modeSettleMs);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The mode switch comes after the 63rd row's reading and before the 64th row's.
        const QList<QByteArray> sent = device.requests();
        const qsizetype modeAt = sent.indexOf(commands.setModeWork(1));
        QVERIFY(modeAt > 0);
        QCOMPARE(int(std::count(sent.cbegin(), sent.cbegin() + modeAt, commands.getMeasuringVolt())),
                 1 + 7 + 21);
        QVERIFY(std::all_of(view.rows.cbegin() + 35, view.rows.cend(),
                            [](const TDotsClass& R) { return R.hasResult(); }));
        QVERIFY(!view.rows[1].hasResult());
    }

    // The calibrator's side: a switch it needs and does not have, a value it cannot produce, a value it
    // never accepts, an error code after a value, a bipolar calibrator reaching the inputs without the
    // switch (a current point's value reversed).
    void calibratorCases()
    {
        const QList<Table> tables{{"Канал 3",
                                   "",
                                   {{"1 В", {{"2000 В", "0", "1"}, {"0,5 В", "0,4972", "0,5028"}}},
                                    {"30 мА", {{"10 мА", "9,947", "10,053"}}}}}};
        {
            ScriptedPrompter prompter;
            PrompterScope scope(&prompter);
            TCheckRun::Config c = config(tables);
            c.switchDriver = nullptr;
            TCheckRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, c));
            const QString text = QStringLiteral("Произошла ошибка:\r\nSwitch не подключен!");
            QCOMPARE(prompter.last().text, text);
            QCOMPARE(prompter.last().icon, TMessageKinds::ICONERROR);
            QCOMPARE(view.outcome.endReason, text);
            QCOMPARE(view.outcome.errorBoxText(), QString());
            QVERIFY(!view.outcome.completed);
        }
        {
            // The 2000 V point is beyond the bench's calibrator: skipped, the run goes on.
            installDevice([] {
                EmulatorOptions o;
                o.bench.codeError = 3;
                return o;
            }());
            TCheckRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, config(tables)));
            QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
            QVERIFY(!view.rows[0].hasResult());
            QVERIFY(view.rows[1].hasResult());
            QVERIFY(!calibrator->calls().contains(QStringLiteral("Voltage 2000 V 0")));
            QVERIFY(view.log.contains(QStringLiteral("Произошла ошибка (3) при подаче значения 0.5 В!")));
        }
        {
            installDevice([] {
                EmulatorOptions o;
                o.bench.neverAccept = true;
                return o;
            }());
            TCheckRun::Config c = config(tables);
            c.voltageAcceptLimitMs = 300;
            TCheckRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, c));
            QCOMPARE(view.outcome.LastErrorDesc, QStringLiteral("Калибратор не принял значение 0 V!"));
            QCOMPARE(view.outcome.CurrentComPort, 2);
            QCOMPARE(
                view.outcome.errorBoxText(),
                QStringLiteral("Произошла ошибка:\r\n(Калибратор)\r\nКалибратор не принял значение 0 V!"));
        }
        {
            installDevice([] {
                EmulatorOptions o;
                o.bench.noSwitch = true;
                return o;
            }());
            TCheckRun run;
            RunView view;
            QVERIFY(runToEnd(run, view, config(tables)));
            QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
            QVERIFY(!view.log.contains(QStringLiteral("Check switch...")));
            QVERIFY(calibrator->calls().contains(QStringLiteral("Voltage -10 mA 0")));
            QCOMPARE(view.rows[2].FResultMin, 10.0);
        }
    }

    // A database that refuses a reading ends the run with its message.
    void databaseRefuses()
    {
        db->insertError = QStringLiteral("insert refused");
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, config({{"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}}})));
        QCOMPARE(view.outcome.exceptionText, QStringLiteral("insert refused"));
        QCOMPARE(view.outcome.errorBoxText(),
                 QStringLiteral("Произошла ошибка:\r\ninsert refused\r\n(ROZU)"));
        QCOMPARE(view.log.last(), QStringLiteral("Thread completed after Exception"));
        QVERIFY(!view.outcome.completed);
    }

    // The suppression and input resistance rows are checked only with their boxes ticked.
    void optionalRows_data()
    {
        QTest::addColumn<bool>("checkHZ");
        QTest::addColumn<bool>("checkOM");
        QTest::newRow("neither") << false << false;
        QTest::newRow("suppression") << true << false;
        QTest::newRow("input resistance") << false << true;
    }
    void optionalRows()
    {
        QFETCH(bool, checkHZ);
        QFETCH(bool, checkOM);
        const QList<Table> tables{
            {"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}},
            {"Канал 1 (подавление)", "HZ", {{"1 В", {{"1 В", "-0,0025", "0,0025", 50}}}}},
            {"Канал 1 (Rвх)", "R", {{"1 В", {{"1 В", "+0.9757", "+1.0000"}}}}},
        };
        TCheckRun::Config c = config(tables);
        c.checkHZ = checkHZ;
        c.checkOM = checkOM;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QVERIFY(view.rows[0].hasResult());
        QCOMPARE(view.rows[1].hasResult(), checkHZ);
        QCOMPARE(view.rows[2].hasResult(), checkOM);
        QCOMPARE(calibrator->calls().contains(QStringLiteral("Voltage 1 V 50")), checkHZ);
        QCOMPARE(switchBox->calls().contains(QStringLiteral("G")), checkOM);
        QCOMPARE(device.count(TDeviceCommands().getMeasuringVolt()),
                 3 + (checkHZ ? 3 : 0) + (checkOM ? 6 : 0));
        if (checkHZ) {
            // The device's input filter leaves 0.1 % of the 50 Hz amplitude.
            QCOMPARE(view.rows[1].FResultMax, 0.001);
            QCOMPARE(view.rows[1].GetValue(), QStringLiteral("1 В; 50 Гц"));
            QCOMPARE(db->details.last().check_dot_HZ, 50);
        }
    }

    // A device that never reports the IPP mode: after the limit the error box, and the run ends with the
    // wait's text and the device as the party; the current is never switched on.
    void ippModeNeverComes()
    {
        onEmulator([](DadoEmulator& e) {
            e.scriptFault(RequestFault{"4K", RequestFault::Kind::Ignore, -1, 0});
        });
        ScriptedPrompter prompter;
        PrompterScope scope(&prompter);
        const QList<Table> tables{{"Канал 3", "", {{"30 мА", {{"10 мА", "9,947", "10,053"}}}}}};
        TCheckRun::Config c = config(tables);
        c.modeSwitchLimitMs = 400;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY(!view.outcome.completed && !view.outcome.stopped);
        QCOMPARE(view.outcome.LastErrorDesc, QStringLiteral("Ошибка ожидания ответа!"));
        QCOMPARE(view.outcome.CurrentComPort, 0);
        QCOMPARE(view.outcome.errorBoxText(),
                 QStringLiteral("Произошла ошибка:\r\n(ROZU)\r\nОшибка ожидания ответа!"));
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.last().text,
                 QStringLiteral("Ошибка переключения в режим ИПП!\r\nОшибка ожидания ответа!"));
        QCOMPARE(prompter.last().icon, TMessageKinds::ICONERROR);
        QCOMPARE(device.count(TDeviceCommands().setModeWork(4)), 1);
        QCOMPARE(device.count(TDeviceCommands().setAmpereAfterIPPModeSet()), 0);
        QVERIFY(!view.rows[0].hasResult());
        QVERIFY(!calibrator->calls().contains(QStringLiteral("Voltage 10 mA 0")));
        QCOMPARE(calibrator->calls().last(), QStringLiteral("Stby"));
    }

    // A device with old firmware: its current points are skipped; voltage points are checked without
    // asking the mode.
    void oldFirmware()
    {
        onEmulator([](DadoEmulator& e) { e.state().firmware = "00.05"; });
        const QList<Table> tables{
            {"Канал 3",
             "",
             {{"30 мА", {{"10 мА", "9,947", "10,053"}}}, {"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}}};
        TCheckRun::Config c = config(tables);
        c.oldFirmwareDevice = true;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QVERIFY(!view.rows[0].hasResult());
        QVERIFY(view.rows[1].hasResult());
        TDeviceCommands commands;
        QCOMPARE(device.count(commands.getMeasuring(RES_NO_TRANS)), 1);
        QCOMPARE(device.count(commands.getModeWork()), 0);
        QCOMPARE(device.count(commands.setModeWork(4)), 0);
        QVERIFY(!calibrator->calls().contains(QStringLiteral("Voltage 10 mA 0")));
    }

    // Without a calibrator the operator applies each value: OK measures it, Cancel leaves the row
    // without a result and goes on.
    void manualMode()
    {
        BenchOperator bench;
        bench.queueAnswer(TMessageKinds::mrOk);
        bench.queueAnswer(TMessageKinds::mrCancel);
        bench.queueAnswer(TMessageKinds::mrOk);
        PrompterScope scope(&bench);
        const QList<Table> tables{
            {"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}, {"0,9 В", "0,8952", "0,9048"}}}}},
            {"Канал 3", "", {{"100 мВ", {{"50 мВ", "49,72", "50,28"}}}}},
        };
        TCheckRun::Config c = config(tables);
        c.calibratorIndex = -1;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QVERIFY(calibrator->calls().isEmpty());
        QCOMPARE(switchBox->calls(), QStringList{"R"});
        QCOMPARE(view.statusOf(0), QStringLiteral("Ручная"));
        const QList<ScriptedPrompter::Question> asked = bench.asked();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[0].text, QStringLiteral("Подайте значение: 0.5 В и нажмите ОК"));
        QCOMPARE(asked[0].buttons, TMessageKinds::OKCANCEL);
        QCOMPARE(asked[2].text, QStringLiteral("Подайте значение: 50 мВ и нажмите ОК"));
        QVERIFY(view.log.contains(QStringLiteral("Set value 0.5 В is OK")));
        QVERIFY(view.log.contains(QStringLiteral("Set volt 0.9 В is Cancel!")));
        QCOMPARE(view.rows[0].FResultMin, 0.5);
        QVERIFY(!view.rows[1].hasResult());
        QCOMPARE(view.rows[2].FResultMin, 50.0);
        QCOMPARE(db->details.size(), 6);
    }

    // A stop ends the run wherever it waits: the settling delay, the operator's prompt, the device's
    // mode switch. The calibrator is left in standby.
    void stopWhileWaiting_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("settling delay") << "delay";
        QTest::newRow("operator prompt") << "prompt";
        QTest::newRow("mode switch") << "mode";
    }
    void stopWhileWaiting()
    {
        QFETCH(QString, where);
        // The operator's box is asked on a thread of its own that the stopped run no longer waits for: it
        // may still be inside the operator after this case has ended, so the operator lives as long as
        // the test program.
        static QList<std::shared_ptr<AbsentOperator>> operators;
        operators.append(std::make_shared<AbsentOperator>());
        AbsentOperator& absent = *operators.last();
        PrompterScope scope(&absent);
        QList<Table> tables{{"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}}};
        if (where == QLatin1String("mode"))
            tables = {{"Канал 3", "", {{"30 мА", {{"10 мА", "9,947", "10,053"}}}}}};
        TCheckRun::Config c = config(tables);
        c.settings.Volt_Delay_Manual = 600000;
        c.modeSwitchLimitMs = 600000;
        if (where == QLatin1String("prompt"))
            c.calibratorIndex = -1;
        if (where == QLatin1String("mode"))
            onEmulator([](DadoEmulator& e) {
                e.scriptFault(RequestFault{"4K", RequestFault::Kind::Ignore, -1, 0});
            });
        TCheckRun run;
        RunView view;
        view.attach(run);
        run.start(c);
        if (where == QLatin1String("delay"))
            QTRY_VERIFY_WITH_TIMEOUT(view.log.contains(QStringLiteral("Set value 0.5 В is OK")), 60000);
        else if (where == QLatin1String("prompt"))
            QVERIFY(absent.asked.tryAcquire(1, 60000));
        else
            QTRY_COMPARE_WITH_TIMEOUT(device.count(TDeviceCommands().setModeWork(4)), 1, 60000);
        run.stop();
        QVERIFY(QTest::qWaitFor([&] { return view.finished; }, 5000));
        absent.released.release();
        QVERIFY(view.outcome.stopped);
        QVERIFY(!view.outcome.completed);
        QCOMPARE(view.outcome.errorBoxText(), QString());
        QVERIFY(!view.rows[0].hasResult());
        QCOMPARE(view.log.last(), QStringLiteral("Thread completed"));
        if (c.calibratorIndex >= 0)
            QCOMPARE(calibrator->calls().last(), QStringLiteral("Stby"));
    }

    // The device refuses the measurement request: the run ends with the refusal's text, the device the
    // party.
    void deviceRefusesMeasurement()
    {
        onEmulator([](DadoEmulator& e) {
            e.scriptFault(RequestFault{"37", RequestFault::Kind::Refuse, -1, 0});
        });
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, config({{"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}}})));
        QCOMPARE(view.outcome.LastErrorDesc, QStringLiteral("Произошла неизвестная ошибка!"));
        QCOMPARE(view.outcome.CurrentComPort, 0);
        QVERIFY(!view.outcome.completed);
    }

    // The board checks and a device check without the database: no database at all, the readings only
    // logged by the boards, channel 2's IPP work on the measuring board's rows 16 to 18 (acknowledged
    // late, after a settling time of none), no protocol.
    void withoutDatabase_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("noServer");
        QTest::addColumn<int>("ippWork");
        QTest::addColumn<bool>("insertLogged");
        QTest::newRow("measuring board") << int(TCheckKind::Board) << false << 3 << true;
        QTest::newRow("input board") << int(TCheckKind::InputBoard) << false << 0 << true;
        QTest::newRow("device, no server") << int(TCheckKind::Device) << true << 0 << false;
    }
    void withoutDatabase()
    {
        QFETCH(int, kind);
        QFETCH(bool, noServer);
        QFETCH(int, ippWork);
        QFETCH(bool, insertLogged);
        QTemporaryDir out;
        QVERIFY(out.isValid());
        Range range{"10 В", {}};
        for (int i = 1; i <= 18; ++i)
            range.dots.append(
                {QStringLiteral("%1 В").arg(i % 9 + 1), QStringLiteral("0"), QStringLiteral("10")});
        TCheckRun::Config c = config({{"Канал 2", "", {range}}}, TCheckKind(kind));
        c.settings.dot_count = 1;
        c.isNoServerSQL = noServer;
        c.modeSettleMs = 0;
        onEmulator([](DadoEmulator& e) {
            e.scriptFault(RequestFault{"F1", RequestFault::Kind::Delay, -1, 100});
        });
        if (kind != int(TCheckKind::Device)) {
            c.protocol.save = true;
            c.protocol.TemplatesPath =
                QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/Протокол калибровки ROZU.docx");
            c.protocol.SavePath = out.path();
        }
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QCOMPARE(db->opened, 0);
        QCOMPARE(view.outcome.id_header, -1);
        QCOMPARE(view.outcome.kalib_num, -1);
        QCOMPARE(view.statusOf(5), QStringLiteral("Номер калибровки: -1"));
        QVERIFY(view.log.contains(QStringLiteral("Add header...")));
        QVERIFY(!view.log.contains(QStringLiteral("Get recommendations...")));
        QCOMPARE(int(view.log.count(QStringLiteral("Insert datas _sqlInsertDado_test_detal..."))),
                 insertLogged ? 18 : 0);
        QCOMPARE(device.count(TDeviceCommands().setVoltIPPWork(1)), ippWork);
        // Each row read what the bench applied for it, not an earlier row's value.
        QCOMPARE(view.rows.size(), 18);
        for (int i = 0; i < 18; ++i) {
            const TDotsClass& R = view.rows[i];
            const double value = (i + 1) % 9 + 1;
            QVERIFY2(
                std::abs(R.FResultMin - value) < 1e-9 && std::abs(R.FResultMax - value) < 1e-9,
                qPrintable(QStringLiteral("row %1: %2 .. %3").arg(i).arg(R.FResultMin).arg(R.FResultMax)));
        }
        QCOMPARE(view.outcome.protocolPath, QString());
        QVERIFY(QDir(out.path()).isEmpty());
    }

    // The records in the production database: the check record for the device's serial number, one row
    // per reading with its point's values, the recommendations for the channel out of tolerance.
    void productionDatabase_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void productionDatabase()
    {
        QFETCH(bool, postgres);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TSqlServerSettings server;
        server.Source = folder.filePath(QStringLiteral("Production.sqlite"));
        if (postgres) {
            const std::optional<TSqlServerSettings> fixture = fixtureServer();
            if (!fixture)
                QSKIP("No PostgreSQL server (run through CTest with the postgres fixture)");
            server = *fixture;
        }
        installDevice([] {
            EmulatorOptions o;
            o.bench.detune[2] = 1.02;
            return o;
        }());
        const QList<Table> tables{
            {"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}},
            {"Канал 2", "", {{"10 В", {{"5 В", "4,972", "5,028"}}}}},
        };
        TCheckRun::Config c = config(tables);
        c.openDatabase = [server] {
            return createKalibDatabase(server);
        };
        c.autoDetectCalibrator = true;
        c.calibratorIndex = -1;
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QVERIFY(view.outcome.id_header >= 0);
        QVERIFY(view.outcome.kalib_num >= 1);
        int serial = 0;
        const QList<TTestDetail> details = storedDetails(server, view.outcome.id_header, &serial);
        QCOMPARE(serial, 2417);
        QCOMPARE(details.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const TTestDetail& d = details[i];
            const bool first = i < 3;
            QCOMPARE(d.channel, first ? 1 : 2);
            QCOMPARE(d.pred, first ? 1.0 : 10.0);
            QCOMPARE(d.check_dot, first ? 0.5 : 5.0);
            QCOMPARE(d.check_dot_HZ, 0);
            QCOMPARE(d.min_dot, first ? 0.4972 : 4.972);
            QCOMPARE(d.max_dot, first ? 0.5028 : 5.028);
            QVERIFY(std::abs(d.delta - (first ? 0.0028 : 0.028)) < 1e-9);
            QCOMPARE(d.dot, first ? 0.5 : 5.1);
        }
        QCOMPARE(view.outcome.ChitStr,
                 QStringLiteral(
                     "Канал 2, предел 10: 3 из 3 измерений вне допуска — рекомендуется юстировка канала."));
    }

    // The protocol at the end of a device check, and on demand from the rows of a check.
    void protocol()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QString templ = QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/Протокол калибровки ROZU.docx");
        if (!QFile::exists(templ))
            QSKIP("The protocol template is not built");
        TCheckRun::Config c = config({{"Канал 1", "", {{"1 В", {{"0,5 В", "0,4972", "0,5028"}}}}}});
        c.protocol.save = true;
        c.protocol.TemplatesPath = templ;
        c.protocol.SavePath = out.path();
        TCheckRun run;
        RunView view;
        QVERIFY(runToEnd(run, view, c));
        QVERIFY2(view.outcome.completed, qPrintable(view.outcome.errorBoxText()));
        QVERIFY(view.outcome.protocolPath.endsWith(QLatin1String(".docx")));
        QCOMPARE(QFileInfo(view.outcome.protocolPath).absolutePath(),
                 QFileInfo(out.path()).absoluteFilePath());
        const auto docxText = [](const QString& path) {
            QFile file(path);
            QString error;
            const auto tables = file.open(QIODevice::ReadOnly)
                                    ? CheckProtocol::readTables(file.readAll(), &error)
                                    : std::nullopt;
            QStringList cells;
            for (const auto& table : tables.value_or(QList<QList<QStringList>>{}))
                for (const QStringList& row : table)
                    cells += row;
            return cells.join(QLatin1Char('|'));
        };
        QVERIFY(docxText(view.outcome.protocolPath).contains(QStringLiteral("2417")));

        // Ctrl+S: the rows as the check left them, no device.
        QVERIFY(QFile::remove(view.outcome.protocolPath));
        TCheckRun::Config again;
        again.protocolOnly = true;
        again.rows = view.outcome.rows;
        again.serialNumber = QStringLiteral("3141");
        again.protocol = c.protocol;
        TCheckRun second;
        RunView secondView;
        QVERIFY(runToEnd(second, secondView, again));
        QVERIFY2(secondView.outcome.completed, qPrintable(secondView.outcome.errorBoxText()));
        QVERIFY(QFile::exists(secondView.outcome.protocolPath));
        QVERIFY(docxText(secondView.outcome.protocolPath).contains(QStringLiteral("3141")));
        QCOMPARE(secondView.outcome.CurrentComPort, -1);
    }
};

QTEST_GUILESS_MAIN(TestCheckRun)
#include "tst_checkrun.moc"
