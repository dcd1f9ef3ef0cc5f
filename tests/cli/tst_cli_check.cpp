// zorivurid-cli check in process, against the emulated device and the bench's simulated calibrator and
// switch (the instrument plug-ins of the build), with the shipped check tables and protocol template;
// the program itself for the operator's prompts and Ctrl+C.
#include "BenchPacing.h"
#include "CheckProtocol.h"
#include "CliCheckCommand.h"
#include "CliTestSupport.h"
#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "KalibDatabase.h"
#include "Model_DADO.h"
#include "Model_DeviceCommands.h"
#include "SettingsStorage.h"
#include "TrafficLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using cli_testing::cli;
using cli_testing::EmulatorProcess;
using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;

namespace {

// One row line of the output: number, channel, range, value, min / max, limits, mark.
struct RowLine
{
    // Counts from 1 through the whole check table, so the row's data is at index number - 1 in the
    // list from tableRows().
    int number = 0;
    QString channel;
    QString range;
    QString value;
    // Smallest and largest reading as one text, for example "0.5000 / 0.5000". The tests split it
    // at " / ".
    QString minMax;
    // Lower and upper limit as printed, for example "0.4972 .. 0.5028".
    QString limits;
    // "ok", "LIMIT" for a reading that lies on a limit, or "FAIL".
    QString mark;
};

// Picks the row lines out of the whole standard output by their shape, in the order printed. The
// summary, the labels and the recommendations have another shape and fall out.
QList<RowLine> rowLines(const QString& out)
{
    QList<RowLine> lines;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // Tells a real number from text that merely converts to 0.
        bool isNumber = false;
        const int number = f.value(0).trimmed().toInt(&isNumber);
        // Both conditions are needed: seven tab-separated fields and a number in the first. With
        // them the field accesses below stay inside the list.
        if (f.size() == 7 && isNumber)
            lines.append({number, f.at(1), f.at(2), f.at(3), f.at(4), f.at(5), f.at(6)});
    }
    return lines;
}

// The value of "Label: value" on its own line; empty when there is none.
QString labelled(const QString& out, const QString& label)
{
    // The label is escaped so that its characters are matched literally. The multiline option lets
    // ^ and $ match at each line, so a label in the middle of a line is not taken.
    const QRegularExpression re(QStringLiteral("^%1: (.*)$").arg(QRegularExpression::escape(label)),
                                QRegularExpression::MultilineOption);
    // Without a match captured(1) is an empty string. Tests use this to show that a label was not
    // printed.
    return re.match(out).captured(1);
}

QString programArgsText(const QProcess& process)
{
    return process.arguments().join(QLatin1Char(' '));
}

} // namespace

// Each test runs in a program folder of its own, built by init() from the shipped templates. The
// usual path is to run cli(), turn its output into rows with rowLines(), and compare them with the
// table that tableRows() builds from the same check file.
class TestCliCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_program; // the program's folder: Templates/, Config/
    // Set by init() as a path; the file itself appears when a check stores its record there.
    QString m_dbFile;

    QString templates() const { return m_program->filePath(QStringLiteral("Templates")); }

    // Reads the check file through the same model functions that the program's table rests on, so
    // the expected rows follow the shipped file and are not repeated here. An unreadable file
    // gives a warning and an empty list.
    QList<TDotsClass> tableRows(TCheckKind kind) const
    {
        QString error;
        const auto file = Model_DADO::readCheckFile(
            templates() + QLatin1Char('/') + Model_DADO::checkFileName(kind), &error);
        if (!file)
            qWarning("%s", qPrintable(error));
        return file ? Model_DADO::buildCheckRows(*file).rows : QList<TDotsClass>{};
    }

    // Counts the stored readings and, when asked, the check records. It reads the tables with
    // plain SQL and so does not depend on the program's own database class.
    static int detailCount(const QString& dbFile, int* headers = nullptr)
    {
        // Stays -1 when the file cannot be opened or the query fails, so a failure cannot pass for
        // an empty table.
        int count = -1;
        {
            // The inner block ends the life of the database object and its query before
            // removeDatabase(). Qt warns that the connection is still in use if a copy of it
            // exists at that moment.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_cli_check"));
            db.setDatabaseName(dbFile);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("select count(*) from dado_test_detail")) && q.next())
                    count = q.value(0).toInt();
                // The same query object runs the second count. On failure *headers keeps the
                // caller's value.
                if (headers && q.exec(QStringLiteral("select count(*) from dado_test_headers")) && q.next())
                    *headers = q.value(0).toInt();
            }
            db.close();
        }
        // Frees the connection name, because deviceCheck() calls this function twice and adds the
        // same name again.
        QSqlDatabase::removeDatabase(QStringLiteral("tst_cli_check"));
        return count;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test function and each data row. The assignment deletes the previous
        // folder, with the database and protocols in it.
        m_program = std::make_unique<QTemporaryDir>();
        QVERIFY(m_program->isValid());
        QVERIFY(QDir().mkpath(templates()));
        const QDir shipped(QStringLiteral(ZORIVURID_TEMPLATES_DIR));
        // The templates are copied because one row of refused() deletes one of them; the shipped
        // folder stays as it is.
        for (const QString& name : shipped.entryList(QDir::Files))
            QVERIFY(QFile::copy(shipped.filePath(name), templates() + QLatin1Char('/') + name));
        // Sends the program's settings, templates and default database to the temporary folder, so
        // the tests neither read nor change the user's own.
        TRDX::ConfigFolders folders;
        folders.programFolder = m_program->path();
        folders.userConfigFolder = m_program->filePath(QStringLiteral("user"));
        TSettingsPaths::setFolders(folders);
        m_dbFile = m_program->filePath(QStringLiteral("production.sqlite"));
        // A new name for each test keeps two test programs that run side by side from sharing one
        // bench name.
        qputenv("ZORIVURID_BENCH", QStringLiteral("zorivurid-cli-check-%1")
                                       .arg(QUuid::createUuid().toString(QUuid::Id128))
                                       .toUtf8());
    }
    void cleanup()
    {
        uninstallEmulatorPort();
        qunsetenv("ZORIVURID_BENCH");
        // Repeated here for a run that ends before refused() can clear it. Clearing a variable
        // that is not set does no harm.
        qunsetenv("ZORIVURID_OFFICE");
        // Back to the default folders, since the next init() deletes the folder set here.
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    void channels_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("chosen");
        // An empty error means that the list must be accepted.
        QTest::addColumn<QString>("error");
        // Numbers count from 1 in the key list of channels(): 3 is "Канал 2 1 В" and 1 is "Канал 1
        // 1 В". The order given is kept.
        QTest::newRow("numbers") << "3,1" << QStringList{"Канал 2 1 В", "Канал 1 1 В"} << "";
        // Neither letter case nor the space inside "канал1" or "10в" matters for a name.
        QTest::newRow("names") << "канал1 10в, КАНАЛ 3 30 МА" << QStringList{"Канал 1 10 В", "Канал 3 30 мА"}
                               << "";
        // Number 2 and the name are the same channel, so three entries give one.
        QTest::newRow("repeated") << "2, Канал 1 10 В,2" << QStringList{"Канал 1 10 В"} << "";
        // The two rows from here take the numbers just outside the range: with four keys 1 to 4
        // are valid, 0 and 5 are not.
        QTest::newRow("box 0") << "0" << QStringList{} << "--channels: unknown channel \"0\"";
        QTest::newRow("past the last box") << "1,5" << QStringList{} << "--channels: unknown channel \"5\"";
        QTest::newRow("unknown name")
            << "Канал 4 1 В" << QStringList{} << "--channels: unknown channel \"Канал 4 1 В\"";
        // Blank entries are dropped, so the list is empty and gets its own message instead of an
        // unknown channel "".
        QTest::newRow("empty") << " , " << QStringList{} << "--channels: no channel given";
    }
    void channels()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, chosen);
        QFETCH(QString, error);
        const QStringList keys{"Канал 1 1 В", "Канал 1 10 В", "Канал 2 1 В", "Канал 3 30 мА"};
        QStringList parsed;
        QString text;
        // The return value must agree with the row: true exactly when no error is expected.
        QCOMPARE(CliCheckCommand::parseChannels(list, keys, &parsed, &text), error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(parsed, chosen);
        else
            QVERIFY2(text.startsWith(error), qPrintable(text));
    }

    // A bad option or an unusable file is refused before anything opens.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        // 2 is for options that are wrong in themselves or do not fit together. 1 is for a good
        // command line that fails on what it finds: a driver, a table, a template or an office
        // program.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("board kind") << QStringList{"--board", "power"} << 2
                                    << "--board: expected measuring or input, not \"power\"";
        // %DIR% stands for the work folder, which does not exist yet when the rows are built;
        // refused() puts the path in.
        QTest::newRow("board protocol") << QStringList{"--board", "measuring", "--protocol", "%DIR%"} << 2
                                        << "A board check writes no protocol";
        QTest::newRow("board print") << QStringList{"--board", "input", "--copies", "2"} << 2
                                     << "A board check writes no protocol";
        QTest::newRow("board database")
            << QStringList{"--board", "input", "--db", "sqlite"} << 2 << "A board check uses no database";
        QTest::newRow("pdf without protocol") << QStringList{"--pdf"} << 2 << "--pdf converts the protocol";
        QTest::newRow("hz") << QStringList{"--hz", "maybe"} << 2 << "--hz: expected on or off";
        QTest::newRow("readings") << QStringList{"--readings", "0"} << 2 << "--readings: expected a number";
        QTest::newRow("mode settle") << QStringList{"--mode-settle", "-1"} << 2
                                     << "--mode-settle: expected milliseconds";
        QTest::newRow("pacing") << QStringList{"--pacing", "1001"} << 2 << "--pacing: expected a percentage";
        // One more than the largest number of copies.
        QTest::newRow("copies") << QStringList{"--protocol", "%DIR%", "--copies", "101"} << 2
                                << "--copies: expected a number from 1 to 100";
        QTest::newRow("channels") << QStringList{"--channels", "999"} << 2
                                  << "--channels: unknown channel \"999\"";
        QTest::newRow("calibrator") << QStringList{"--calibrator", "Nobody", "--drivers", "/nonexistent"} << 2
                                    << "--calibrator: no calibrator \"Nobody\"";
        // The work folder holds just the damaged table, so no driver can be loaded from it.
        QTest::newRow("no driver") << QStringList{"--drivers", "%DIR%"} << 1 << "No calibrator driver in";
        QTest::newRow("missing table")
            << QStringList{"--table", "%DIR%/none.json"} << 1 << "Не удается найти файл:\n";
        QTest::newRow("damaged table")
            << QStringList{"--table", "%DIR%/damaged.json"} << 1 << "Произошла ошибка:\n";
        // The expected text comes from the program's own function, so a change of its wording
        // needs no change here.
        QTest::newRow("no office for the pdf")
            << QStringList{"--protocol", "%DIR%", "--pdf"} << 1 << CheckProtocol::officeMissingText();
        QTest::newRow("no office to print")
            << QStringList{"--print"} << 1 << CheckProtocol::officeMissingText();
        QTest::newRow("missing template") << QStringList{"--protocol", "%DIR%", "--print"} << 1
                                          << "Проверьте существование шаблона файла:\n";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString dir = m_program->filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(dir));
        QFile damaged(dir + QStringLiteral("/damaged.json"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The JSON stops in the middle of an object, so the file opens but cannot be parsed.
        damaged.write("{\"tables\": [ {\"channelName\": ");
        damaged.close();
        // The tag is a plain char pointer. With a QByteArray on one side the text is compared, not
        // the address.
        if (QTest::currentDataTag() == QByteArray("missing template"))
            QVERIFY(QFile::remove(templates() + QStringLiteral("/Протокол калибровки ROZU.docx")));
        args.replaceInStrings(QStringLiteral("%DIR%"), dir);
        const bool noOffice = QByteArray(QTest::currentDataTag()).startsWith("no office");
        // Names a program that does not exist in the work folder, so the row gives the same result
        // on a computer with an office suite installed.
        if (noOffice)
            qputenv("ZORIVURID_OFFICE", QFile::encodeName(dir + QStringLiteral("/soffice")));
        const cli_testing::CliRun r = cli(QStringList{"--emulator", "check"} + args);
        // Cleared before the first comparison, because a failing one returns from the function at
        // once.
        if (noOffice)
            qunsetenv("ZORIVURID_OFFICE");
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Nothing was opened: the emulated device saw no link.
        QVERIFY(!EmulatorHost::instance() || !EmulatorHost::instance()->isLinked());
        // The default database would be created here, so its absence shows that the refusal came
        // before any database work.
        QVERIFY(!QFile::exists(m_program->filePath(QStringLiteral("Config/Production.sqlite"))));
    }

    void usageAndChannelList()
    {
        QVERIFY(cli({"--help"}).out.contains(QStringLiteral("check [--board measuring|input]")));
        // The command has neither --emulator nor a port: listing the channels needs no device.
        const cli_testing::CliRun r = cli({"check", "--board", "input", "--list-channels"});
        QCOMPARE(r.code, 0);
        QString error;
        const auto file = Model_DADO::readCheckFile(
            templates() + QLatin1Char('/') + Model_DADO::checkFileName(TCheckKind::InputBoard), &error);
        QVERIFY2(file, qPrintable(error));
        const QStringList keys = Model_DADO::buildCheckRows(*file).keys;
        QVERIFY(!keys.isEmpty());
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The sizes are compared first, so the loop below can use one index for both lists.
        QCOMPARE(lines.size(), keys.size());
        // The number is padded to two characters, so the first line begins " 1", a tab and the
        // first key. Text after the key is left open.
        for (int i = 0; i < keys.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(QStringLiteral("%1\t%2").arg(i + 1, 2).arg(keys.at(i))),
                     qPrintable(lines.at(i)));
    }

    // The whole device check with the shipped table: every row printed passes, the readings are in the
    // database under one check record, the protocol holds the device's number and the results, the
    // device was given its settling time after each change of its work mode; then a check without the
    // database adds nothing to it.
    void deviceCheck()
    {
        // The folder is not created here, so the check has to make it.
        const QString protocols = m_program->filePath(QStringLiteral("protocols"));
        const QString traffic = m_program->filePath(QStringLiteral("traffic.log"));
        // No --channels, so the whole table runs. --settle and --pacing are 0 and add nothing to
        // the gaps that are measured after a mode change.
        const cli_testing::CliRun r =
            cli({"--emulator", "--record", traffic, "check", "--drivers", ZORIVURID_PLUGIN_DIR, "--readings",
                 "3", "--settle", "0", "--mode-settle", "100", "--pacing", "0", "--db", "sqlite:" + m_dbFile,
                 "--protocol", protocols});
        QVERIFY2(r.code == 0, qPrintable(r.err.right(3000)));
        // In the recorded traffic nothing follows the switch to IPP voltage work (rows 36 to 42) and the
        // return to the recorder (before row 64) for the settling time.
        QList<TrafficLog::Entry> entries;
        int skipped = 0;
        QString trafficError;
        QVERIFY2(TrafficLog::read(traffic, &entries, &skipped, &trafficError), qPrintable(trafficError));
        TDeviceCommands commands;
        // The two mode commands after which the device needs time. Their bytes come from the
        // program's own command builder and are looked up in the traffic.
        const QByteArray ippWork = commands.setVoltIPPWork(1);
        const QByteArray recorder = commands.setModeWork(1);
        QList<qint64> settled;
        for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
            const TrafficLog::Entry& e = entries.at(i);
            // Skips the device's replies and each command that is neither of the two mode changes.
            if (e.fromDevice || (e.bytes != ippWork && e.bytes != recorder))
                continue;
            // The end of the gap is the next command sent, not the device's answer, which may come
            // at once.
            const auto next = std::find_if(entries.cbegin() + i + 1, entries.cend(),
                                           [](const TrafficLog::Entry& n) { return !n.fromDevice; });
            QVERIFY(next != entries.cend());
            settled.append(next->msecsSinceStart - e.msecsSinceStart);
        }
        // Seven switches for rows 36 to 42 and one return to the recorder. The fixed count also
        // keeps the loop below from passing on an empty list.
        QCOMPARE(settled.size(), 7 + 1);
        for (const qint64 ms : settled)
            QVERIFY2(ms >= 100, qPrintable(QString::number(ms)));

        const QList<TDotsClass> table = tableRows(TCheckKind::Device);
        const QList<RowLine> lines = rowLines(r.out);
        QVERIFY(!lines.isEmpty());
        int previous = 0;
        int readings = 0;
        for (const RowLine& line : lines) {
            // Strictly greater refuses a row printed twice as well as one out of order.
            QVERIFY2(line.number > previous, "rows printed once each, in table order");
            previous = line.number;
            QVERIFY(line.number <= table.size());
            // Printed numbers count from 1, so row 1 is at index 0.
            const TDotsClass& row = table.at(line.number - 1);
            QCOMPARE(line.channel, row.FChName);
            QCOMPARE(line.range, row.FChRange);
            QVERIFY2(line.mark == QLatin1String("ok") || line.mark == QLatin1String("LIMIT"),
                     qPrintable(line.mark));
            // With --readings 3 an ordinary row adds 3 stored readings and an input resistance row
            // 6. The sum is compared with the database below.
            readings += row.isR() ? 6 : 3; // an input resistance point reads twice the count
        }
        // The bench produces every point, the "HZ" and "R" tables are tested by default.
        QCOMPARE(lines.size(), table.size());
        QCOMPARE(labelled(r.out, QString::fromUtf8("Количество ошибок")), QStringLiteral("0"));
        // The database file is new for each test, so the first record has number 1.
        QCOMPARE(labelled(r.out, QString::fromUtf8("Номер калибровки")), QStringLiteral("1"));

        // One check record with every reading of the judged rows, and its recommendations printed.
        int headers = 0;
        // Each reading of the run must be in the file exactly once. A file that cannot be read
        // gives -1 and fails here.
        QCOMPARE(detailCount(m_dbFile, &headers), readings);
        QCOMPARE(headers, 1);
        // The same file is now opened through the program's own database class, which has to find
        // record 1 again.
        TSqlServerSettings server;
        server.Source = m_dbFile;
        const std::unique_ptr<TKalibDatabase> db = createKalibDatabase(server);
        QString recommendations;
        QString error;
        QVERIFY2(db->validPoverka(1, &recommendations, &error), qPrintable(error));
        QVERIFY(!recommendations.isEmpty());
        // The stored text must follow its heading directly, so what the operator sees is what the
        // record holds.
        QVERIFY2(r.out.contains(QStringLiteral("Recommendations:\n") + recommendations), qPrintable(r.out));

        // The protocol: table 1 the number and the identifier, the first row of table 2 its results.
        const QString docx = labelled(r.out, QStringLiteral("Protocol"));
        // Only the folder is compared; the name of the file is left to the check.
        QCOMPARE(QFileInfo(docx).absolutePath(), QFileInfo(protocols).absoluteFilePath());
        QFile file(docx);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(docx));
        const auto tables = CheckProtocol::readTables(file.readAll(), &error);
        QVERIFY2(tables, qPrintable(error));
        QVERIFY(tables->size() >= 5);
        int serial = 0;
        // The number is read from the emulated device itself, so the protocol is compared with the
        // source and not with other output.
        EmulatorHost::instance()->run([&serial](DadoEmulator& e) { serial = e.state().serialNumber; });
        // Indexes count from 0: second row, first cell. value() gives an empty result for a row or
        // cell that is not there, so a short table fails the comparison instead of stopping the
        // test program.
        QCOMPARE(tables->at(0).value(1).value(0).trimmed(), QString::number(serial));
        QCOMPARE(tables->at(0).value(1).value(1).trimmed(),
                 CheckProtocol::productIdentifier(QString::number(serial)));
        // Finds the first printed row that belongs to table 2, because the row numbers run through
        // all tables.
        const auto first = std::find_if(lines.begin(), lines.end(), [&](const RowLine& l) {
            return table.at(l.number - 1).FTableNumber == 2;
        });
        QVERIFY(first != lines.end());
        // Index 3 is the fourth row of the document's second table, the first one with results.
        // Cells 6 and 7 hold the smallest and the largest reading, which the output joins with " /
        // ".
        const QStringList cells = tables->at(1).value(3);
        QCOMPARE(cells.value(6).trimmed(), first->minMax.section(QStringLiteral(" / "), 0, 0));
        QCOMPARE(cells.value(7).trimmed(), first->minMax.section(QStringLiteral(" / "), 1, 1));

        // Without the database: the same file gains nothing, and no check number is printed.
        const cli_testing::CliRun plain =
            cli({"--emulator", "check", "--drivers", ZORIVURID_PLUGIN_DIR, "--readings", "2", "--settle", "0",
                 "--mode-settle", "0", "--pacing", "0", "--db", "sqlite:" + m_dbFile, "--no-sql",
                 "--channels", "1"});
        QVERIFY2(plain.code == 0, qPrintable(plain.err.right(3000)));
        // Rows must be present, otherwise the unchanged counts below would prove nothing.
        QVERIFY(!rowLines(plain.out).isEmpty());
        QVERIFY(labelled(plain.out, QString::fromUtf8("Номер калибровки")).isEmpty());
        // The second run was given the same file together with --no-sql, so both counts must stay
        // as they were after the first run.
        QCOMPARE(detailCount(m_dbFile, &headers), readings);
        QCOMPARE(headers, 1);
    }

    // A channel that reads 5 % high fails its points, the others pass: FAIL rows on that channel only,
    // exit code 3. The device is zorivurid-emulator on a pseudo-terminal.
    void detunedChannelFails()
    {
        // "2:1.05" makes channel 2 read 1.05 times the true value: 1 В shows as 1.05 В.
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--detune"), QStringLiteral("2:1.05")}),
                 "zorivurid-emulator did not start");
        // The two names differ in letter case on purpose, and they limit the run to one detuned
        // and one untouched channel.
        const cli_testing::CliRun r =
            cli({"--port", emulator.path(), "check", "--drivers", ZORIVURID_PLUGIN_DIR, "--readings", "2",
                 "--settle", "0", "--mode-settle", "0", "--pacing", "0", "--no-sql", "--channels",
                 QString::fromUtf8("Канал 1 1 В, канал 2 1 в")});
        QVERIFY2(r.code == CliCheckCommand::RowsFailed, qPrintable(r.err.right(3000)));
        const QList<TDotsClass> table = tableRows(TCheckKind::Device);
        const QList<RowLine> lines = rowLines(r.out);
        int failed = 0;
        int passed = 0;
        for (const RowLine& line : lines) {
            const int channel = table.at(line.number - 1).GetCHNumber();
            if (line.mark == QLatin1String("FAIL")) {
                // A failure on any other channel ends the test here.
                QCOMPARE(channel, 2);
                ++failed;
            } else {
                // Counts rows of channel 1 alone. Rows of channel 2 that do not fail are allowed,
                // since 5 % of a value at or near zero changes almost nothing.
                passed += channel == 1 ? 1 : 0;
            }
        }
        // Both counts must be above zero, as a run without rows would otherwise meet each check in
        // the loop.
        QVERIFY(failed > 0);
        QVERIFY(passed > 0);
        // The total in the message is the number of printed rows, so each printed row was also
        // judged.
        QVERIFY2(r.err.contains(QStringLiteral("%1 of %2 judged rows failed.").arg(failed).arg(lines.size())),
                 qPrintable(r.err.right(500)));
        QVERIFY(labelled(r.out, QString::fromUtf8("Количество ошибок")).toInt() > 0);
    }

    // --hz and --om decide whether the suppression and input resistance rows are judged; a check that
    // judges nothing does not pass.
    void optionalTables_data()
    {
        QTest::addColumn<QString>("hz");
        QTest::addColumn<QString>("om");
        // When true, a channel of the ordinary table is added to the suppression and input
        // resistance channels.
        QTest::addColumn<bool>("ordinary");
        // The table types expected among the printed rows, in the order in which they first
        // appear. The empty text is the ordinary table.
        QTest::addColumn<QStringList>("judged");
        QTest::addColumn<int>("code");
        QTest::newRow("both off") << "off"
                                  << "off" << true << QStringList{""} << 0;
        QTest::newRow("hz on") << "on"
                               << "off" << true << QStringList{"", "HZ"} << 0;
        QTest::newRow("om on") << "off"
                               << "on" << true << QStringList{"", "R"} << 0;
        // Both special tables are off and no ordinary channel is chosen, so the check has no rows
        // left. It must end with the code of a failure, not 0.
        QTest::newRow("nothing to judge") << "off"
                                          << "off" << false << QStringList{} << 3;
    }
    void optionalTables()
    {
        QFETCH(QString, hz);
        QFETCH(QString, om);
        QFETCH(bool, ordinary);
        QFETCH(QStringList, judged);
        QFETCH(int, code);
        // These two channels are in each run. Whether their rows are printed depends on --hz and
        // --om alone.
        QString channels = QString::fromUtf8("Канал 2 (подавление) 1 В, Канал 2 (Rвх) 10 В");
        if (ordinary)
            channels += QString::fromUtf8(", Канал 3 1 В");
        const cli_testing::CliRun r =
            cli({"--emulator", "check", "--drivers", ZORIVURID_PLUGIN_DIR, "--readings", "2", "--settle", "0",
                 "--mode-settle", "0", "--pacing", "0", "--no-sql", "--channels", channels, "--hz", hz,
                 "--om", om});
        QVERIFY2(r.code == code, qPrintable(r.err.right(3000)));
        const QList<TDotsClass> table = tableRows(TCheckKind::Device);
        QStringList types;
        // A type is noted at its first row, so the list keeps the table order and compares
        // directly with the expected one.
        for (const RowLine& line : rowLines(r.out)) {
            if (!types.contains(table.at(line.number - 1).FTableTypeTE))
                types << table.at(line.number - 1).FTableTypeTE;
        }
        QCOMPARE(types, judged);
        // The message must appear exactly in the case without judged rows and in no other.
        QCOMPARE(r.err.contains(QStringLiteral("No row was judged.")), judged.isEmpty());
    }

    // A check file of one's own: a point that passes, one whose reading lies on its lower limit and one
    // outside its limits give the three marks, the window's statistics and the exit code of a failure.
    // The pauses around the switch and the calibrator before each point's readings are those of
    // --pacing (here twice the bench's).
    void ownTable()
    {
        const QString path = m_program->filePath(QStringLiteral("own.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The readings are 0.5, 1.0 and 0.90. The first lies inside 0.4972 to 0.5028, the second
        // equals its lower limit 1.0000, and the third is below both of its numbers, 0.9200 and
        // 0.9100. The file uses decimal commas, the output points.
        file.write(R"({"headers": [], "headersWidth": [], "tables": [{"channelName": "Канал 1", "table": 2,
            "tableType": "", "channelRanges": [{"channelRange": "1 В", "dots": [
            {"value": "0,5 В", "dotMin": "0,4972", "dotMax": "0,5028", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647},
            {"value": "1 В", "dotMin": "1,0000", "dotMax": "1,0053", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647},
            {"value": "0,9 В", "dotMin": "0,9200", "dotMax": "0,9100", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647}
            ]}]}]})");
        file.close();
        const QString traffic = m_program->filePath(QStringLiteral("traffic.log"));
        const cli_testing::CliRun r =
            cli({"--emulator", "--record", traffic, "check", "--drivers", ZORIVURID_PLUGIN_DIR, "--readings",
                 "2", "--settle", "0", "--mode-settle", "0", "--pacing", "200", "--no-sql", "--table", path});
        QVERIFY2(r.code == CliCheckCommand::RowsFailed, qPrintable(r.err.right(3000)));
        // From each point's channel parameters to its first reading: the pause before the switch's reset,
        // the one after it and the one after the relays.
        QList<TrafficLog::Entry> entries;
        int skipped = 0;
        QString trafficError;
        QVERIFY2(TrafficLog::read(traffic, &entries, &skipped, &trafficError), qPrintable(trafficError));
        // The request for one reading, which marks in the traffic where the measurement of a point
        // begins.
        const QByteArray reading = TDeviceCommands().getMeasuringVolt();
        // The expected pauses come from the same scaling that --pacing names, so the test holds no
        // times of its own.
        const BenchPacing pace = BenchPacing::scaled(200);
        QList<qint64> beforeReadings;
        // Points into the list, so the list must not change while the loop runs.
        const TrafficLog::Entry* previous = nullptr;
        for (const TrafficLog::Entry& e : std::as_const(entries)) {
            if (e.fromDevice)
                continue;
            // Takes a request that follows some other command. With two readings for each point,
            // the second request follows the first and is not counted, so each point gives one
            // gap.
            if (e.bytes == reading && previous && previous->bytes != reading)
                beforeReadings.append(e.msecsSinceStart - previous->msecsSinceStart);
            // Replies were skipped above, so this is the last command sent, not the last entry.
            previous = &e;
        }
        // One gap for each of the three points of the file.
        QCOMPARE(beforeReadings.size(), 3);
        // The three pauses follow one another, so their sum is the least time between the last
        // command and the first reading.
        for (const qint64 ms : beforeReadings)
            QVERIFY2(ms >= pace.beforeSwitchMs + pace.switchResetMs + pace.afterRelaysMs,
                     qPrintable(QString::number(ms)));
        const QStringList expected{
            QString::fromUtf8(" 1\tКанал 1\t1 В\t0.5 В\t0.5000 / 0.5000\t0.4972 .. 0.5028\tok"),
            QString::fromUtf8(" 2\tКанал 1\t1 В\t1 В\t1.0 / 1.0\t1.0000 .. 1.0053\tLIMIT"),
            QString::fromUtf8(" 3\tКанал 1\t1 В\t0.9 В\t0.90 / 0.90\t0.9200 .. 0.9100\tFAIL"),
        };
        // The three rows open the output in table order. The final line break makes sure that the
        // third row ends with its mark.
        QVERIFY2(r.out.startsWith(expected.join(QLatin1Char('\n')) + QLatin1Char('\n')), qPrintable(r.out));
        QCOMPARE(labelled(r.out, QString::fromUtf8("Количество ошибок")), QStringLiteral("1"));
        // The row on its limit counts as a warning and not as an error, so each of the two labels
        // shows 1.
        QCOMPARE(labelled(r.out, QString::fromUtf8("Количество предупреждений")), QStringLiteral("1"));
        QVERIFY(r.err.contains(QStringLiteral("1 of 3 judged rows failed.")));
    }

    // The check cannot store its record: the error with its party, exit code 1.
    void failedRun()
    {
        // One channel and two readings are enough, since the data source does not exist and the
        // run has to fail on it.
        const cli_testing::CliRun r =
            cli({"--emulator", "check", "--channels", "1", "--drivers", ZORIVURID_PLUGIN_DIR, "--db",
                 "DSN=zorivurid-no-such-dsn", "--readings", "2", "--settle", "0", "--mode-settle", "0",
                 "--pacing", "0"});
        QCOMPARE(r.code, CliCheckCommand::Error);
        QVERIFY2(r.err.contains(QString::fromUtf8("Произошла ошибка:\n")), qPrintable(r.err));
        // The error comes before the first row is finished, so no result is shown that was not
        // stored.
        QVERIFY(rowLines(r.out).isEmpty());
    }

    // The board checks run their own tables, without a database.
    void boards_data()
    {
        QTest::addColumn<QString>("board");
        // The kind goes through the data table as an int and is cast back in boards().
        QTest::addColumn<int>("kind");
        QTest::newRow("measuring") << "measuring" << int(TCheckKind::Board);
        QTest::newRow("input") << "input" << int(TCheckKind::InputBoard);
    }
    void boards()
    {
        QFETCH(QString, board);
        QFETCH(int, kind);
        // Neither --db nor --no-sql is given: the board check has to leave the database alone by
        // itself.
        const cli_testing::CliRun r =
            cli({"--emulator", "check", "--board", board, "--drivers", ZORIVURID_PLUGIN_DIR, "--readings",
                 "2", "--settle", "0", "--mode-settle", "0", "--pacing", "0"});
        QVERIFY2(r.code == 0, qPrintable(r.err.right(3000)));
        const QList<TDotsClass> table = tableRows(TCheckKind(kind));
        const QList<RowLine> lines = rowLines(r.out);
        // Without this the loop below would pass on a run that printed nothing.
        QVERIFY(!lines.isEmpty());
        for (const RowLine& line : lines) {
            QVERIFY(line.number <= table.size());
            QCOMPARE(line.channel, table.at(line.number - 1).FChName);
            QCOMPARE(line.range, table.at(line.number - 1).FChRange);
            QVERIFY2(line.mark == QLatin1String("ok") || line.mark == QLatin1String("LIMIT"),
                     qPrintable(line.mark));
        }
        QVERIFY(labelled(r.out, QString::fromUtf8("Номер калибровки")).isEmpty());
        // The default database was not created either, so no empty file is left behind by a board
        // check.
        QVERIFY(!QFile::exists(m_program->filePath(QStringLiteral("Config/Production.sqlite"))));
    }

    void pdf()
    {
        // The conversion needs an office program. Without one the test is skipped and does not
        // fail.
        if (CheckProtocol::officeProgram().isEmpty())
            QSKIP("LibreOffice is not installed");
        const QString protocols = m_program->filePath(QStringLiteral("protocols"));
        const cli_testing::CliRun r =
            cli({"--emulator", "check", "--drivers", ZORIVURID_PLUGIN_DIR, "--readings", "2", "--settle", "0",
                 "--mode-settle", "0", "--pacing", "0", "--no-sql", "--channels", "1", "--protocol",
                 protocols, "--pdf"});
        QVERIFY2(r.code == 0, qPrintable(r.err.right(3000)));
        const QString pdf = labelled(r.out, QStringLiteral("PDF"));
        QCOMPARE(QFileInfo(pdf).absolutePath(), QFileInfo(protocols).absoluteFilePath());
        QFile file(pdf);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(pdf));
        // A PDF file begins with these five characters, so a file that just has the right name
        // does not pass.
        QVERIFY(file.read(5) == "%PDF-");
        // The converted document must still exist next to its PDF.
        QVERIFY(QFileInfo::exists(labelled(r.out, QStringLiteral("Protocol"))));
    }

#if defined(ZORIVURID_CLI_EXE) && defined(Q_OS_UNIX)
    // --manual asks the operator on the terminal, one line per value: Enter applies it, c skips the
    // point. A row is printed as soon as the run moves past it; answers piped in ahead are each taken.
    void manualPrompts()
    {
        // The real program is started because the test has to hold back answers and watch what
        // appears between them.
        QProcess program;
        program.start(QStringLiteral(ZORIVURID_CLI_EXE),
                      {QStringLiteral("--emulator"), QStringLiteral("check"), QStringLiteral("--manual"),
                       QStringLiteral("--no-sql"), QStringLiteral("--channels"), QStringLiteral("1"),
                       QStringLiteral("--readings"), QStringLiteral("1"), QStringLiteral("--settle"),
                       QStringLiteral("0"), QStringLiteral("--table"),
                       templates() + QStringLiteral("/DADO_check.json")});
        QVERIFY2(program.waitForStarted(10000), qPrintable(programArgsText(program)));
        QByteArray err;
        // The macro evaluates its expression again and again until it holds. Each pass adds the
        // newly read bytes to err, so a prompt that arrives in pieces is still found and nothing
        // read is lost.
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("Подайте значение: 0.05 В"),
                                 60000);
        // One answer and no more: the row line awaited below must then appear while the program
        // waits at the next prompt.
        program.write("\n");
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).startsWith(" 1\t"), 60000);
        // Two more values are applied, for rows 2 and 3, and the lines with c are for the points
        // after them.
        QByteArray answers("\n\n");
        for (int i = 0; i < 20; ++i)
            answers += "c\n";
        program.write(answers);
        // Ends the program's input, so it cannot wait for an answer that will not come.
        program.closeWriteChannel();
        QVERIFY(program.waitForFinished(120000));
        // Adds what arrived after the last poll to the bytes collected before, so the rows are
        // parsed from the complete output.
        out += program.readAllStandardOutput();
        err += program.readAllStandardError();
        QList<int> numbers;
        for (const RowLine& line : rowLines(QString::fromUtf8(out)))
            numbers << line.number;
        // The three points answered with Enter have rows; the skipped ones print none.
        QCOMPARE(numbers, (QList<int>{1, 2, 3}));
        QVERIFY2(err.contains("Подайте значение: 0.1 В") && err.contains("Подайте значение: -1 В"),
                 err.right(2000).constData());
        // Both codes are accepted because the test is about the prompts and not about whether the
        // readings lie within their limits.
        QVERIFY(program.exitCode() == 0 || program.exitCode() == CliCheckCommand::RowsFailed);
    }

    // Ctrl+C during a point's settling time ends the check with 130.
    void interrupt()
    {
        QProcess program;
        // The settling time is 600000 ms, ten minutes, and far above the 30 seconds allowed below.
        // A program that waits it out fails the test.
        program.start(QStringLiteral(ZORIVURID_CLI_EXE),
                      {QStringLiteral("--emulator"), QStringLiteral("check"), QStringLiteral("--drivers"),
                       QStringLiteral(ZORIVURID_PLUGIN_DIR), QStringLiteral("--no-sql"),
                       QStringLiteral("--settle"), QStringLiteral("600000"), QStringLiteral("--verbose"),
                       QStringLiteral("--table"), templates() + QStringLiteral("/DADO_check.json")});
        QVERIFY2(program.waitForStarted(10000), qPrintable(programArgsText(program)));
        QByteArray err;
        // With --verbose this text shows that the run has reached a point. A signal sent earlier
        // could hit the program while it is still starting.
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("Set value "), 60000);
        // SIGINT is the signal that Ctrl+C sends from a terminal.
        QVERIFY(::kill(pid_t(program.processId()), SIGINT) == 0);
        QVERIFY(program.waitForFinished(30000));
        // A normal exit means that the program handled the signal and ended by itself; a process
        // killed by the signal would be reported as a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // The shell's convention for a program ended by a signal: 128 plus 2, the number of
        // SIGINT.
        QCOMPARE(program.exitCode(), 130);
        err += program.readAllStandardError();
        QVERIFY(err.contains("The check was stopped."));
        // The first point was still settling, so there is no row to print, not even a partial one.
        QVERIFY(rowLines(QString::fromUtf8(program.readAllStandardOutput())).isEmpty());
    }
#endif
};

// Creates a QCoreApplication without a display, which is enough for the event loop, QProcess and
// the database plug-in.
QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_cli_check.moc"
