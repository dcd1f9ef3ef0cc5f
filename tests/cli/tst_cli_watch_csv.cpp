// zorivurid-cli watch --csv: a header and exactly one row per answer printed, the rows the same answers
// as the printed lines, the separator and decimal mark from the locale or from the options, the option
// checks before anything opens and a file that cannot be written. Rows are read back with the test's
// own RFC 4180 reader.
#include "CliTestSupport.h"
#include "support/CsvReader.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli_testing;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The records of a CSV file after its header; every record whole and the file ended.
QList<QStringList> rowsOf(const QString& path, QChar separator)
{
    const testing_csv::Table table = testing_csv::read(fileBytes(path), separator);
    [&] {
        QVERIFY2(table.ok, qPrintable(table.error));
        QVERIFY(table.endsWithLineEnd);
        QVERIFY(!table.records.isEmpty());
        QCOMPARE(table.records.value(0), (QStringList{"pc_time", "device_time", "ch1", "ch2", "ch3", "range1",
                                                      "range2", "range3", "recording"}));
        for (const QStringList& record : table.records)
            QCOMPARE(record.size(), 9);
    }();
    return table.records.mid(1);
}

// Sets the default locale for one test and puts the previous one back.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

} // namespace

class TestCliWatchCsv : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Ten answers: ten lines on the output and ten rows in the file, row i the answer of line i.
    void tenAnswersTenRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.csv"));
        const CliRun r =
            cli({QStringLiteral("--emulator"), QStringLiteral("watch"), QStringLiteral("--count"),
                 QStringLiteral("10"), QStringLiteral("--csv"), path, QStringLiteral("--csv-separator"),
                 QStringLiteral(";"), QStringLiteral("--csv-decimal"), QStringLiteral(",")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 10);
        const QList<QStringList> rows = rowsOf(path, u';');
        QCOMPARE(rows.size(), 10);
        static const QRegularExpression number(QStringLiteral("^-?\\d+(,\\d+)?$"));
        for (int i = 0; i < 10; ++i) {
            const QString shown = lines.at(i).section(QStringLiteral(" | "), 0, 0);
            const QDateTime device = QDateTime::fromString(rows.at(i).at(1), Qt::ISODate);
            QCOMPARE(device.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), shown);
            for (int ch = 2; ch < 5; ++ch)
                QVERIFY2(number.match(rows.at(i).at(ch)).hasMatch(), qPrintable(rows.at(i).at(ch)));
            // The emulated device's channel 3 is on a 75 mA shunt: its value is in amperes.
            QCOMPARE(rows.at(i).at(7), QStringLiteral("shunt 0.075 A"));
        }
        // The file given is replaced, not added to.
        const CliRun again = cli({QStringLiteral("--emulator"), QStringLiteral("watch"), QStringLiteral("-n"),
                                  QStringLiteral("2"), QStringLiteral("--csv"), path,
                                  QStringLiteral("--csv-decimal"), QStringLiteral(",")});
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QCOMPARE(rowsOf(path, u';').size(), 2);
    }

    // Without the options the default locale decides; a separator alone keeps the locale's decimal mark
    // unless it is that mark, a decimal mark alone brings its separator.
    void formatFromTheLocaleAndTheOptions_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QChar>("decimalPoint");
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("ru") << ru << QStringList{} << QChar(u';') << QChar(u',');
        QTest::newRow("en") << en << QStringList{} << QChar(u',') << QChar(u'.');
        QTest::newRow("ru, tab") << ru << QStringList{"--csv-separator", "tab"} << QChar(u'\t')
                                 << QChar(u',');
        QTest::newRow("ru, separator ','")
            << ru << QStringList{"--csv-separator", ","} << QChar(u',') << QChar(u'.');
        QTest::newRow("en, decimal ','")
            << en << QStringList{"--csv-decimal", ","} << QChar(u';') << QChar(u',');
        QTest::newRow("ru, both chosen")
            << ru << QStringList{"--csv-separator", "|", "--csv-decimal", "."} << QChar(u'|') << QChar(u'.');
    }
    void formatFromTheLocaleAndTheOptions()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, options);
        QFETCH(QChar, separator);
        QFETCH(QChar, decimalPoint);
        const DefaultLocale scope(locale);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.csv"));
        const CliRun r =
            cli(QStringList{QStringLiteral("--emulator"), QStringLiteral("watch"), QStringLiteral("-n"),
                            QStringLiteral("3"), QStringLiteral("--csv"), path} +
                options);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QList<QStringList> rows = rowsOf(path, separator);
        QCOMPARE(rows.size(), 3);
        // Channel 1 of the emulated device is about -1.2 V on its 10 V range: a fraction in the mark.
        const QString ch1 = rows.first().at(2);
        QVERIFY2(ch1.startsWith(QStringLiteral("-1") + decimalPoint), qPrintable(ch1));
    }

    // The program itself takes its default from the environment's locale, whatever language it speaks.
    void theProgramFollowsTheEnvironmentsLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QChar>("decimalPoint");
        QTest::newRow("ru_RU") << QStringLiteral("ru_RU.UTF-8") << QChar(u';') << QChar(u',');
        QTest::newRow("en_US") << QStringLiteral("en_US.UTF-8") << QChar(u',') << QChar(u'.');
    }
    void theProgramFollowsTheEnvironmentsLocale()
    {
#ifdef ZORIVURID_CLI_EXE
        QFETCH(QString, locale);
        QFETCH(QChar, separator);
        QFETCH(QChar, decimalPoint);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.csv"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "LANGUAGE"})
            env.insert(QString::fromLatin1(name), locale);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZORIVURID_CLI_EXE),
                      {QStringLiteral("--emulator"), QStringLiteral("watch"), QStringLiteral("--count"),
                       QStringLiteral("10"), QStringLiteral("--csv"), path});
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QCOMPARE(process.readAllStandardOutput().count('\n'), 10);
        const QList<QStringList> rows = rowsOf(path, separator);
        QCOMPARE(rows.size(), 10);
        QVERIFY2(rows.first().at(2).startsWith(QStringLiteral("-1") + decimalPoint),
                 qPrintable(rows.first().at(2)));
#else
        QSKIP("zorivurid-cli is not built");
#endif
    }

    // Options that make no usable file are refused before the port opens (2, not the missing port's 1).
    void badOptionsAreUsageErrors_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("separator without --csv") << QStringList{"--csv-separator", ";"};
        QTest::newRow("decimal without --csv") << QStringList{"--csv-decimal", ","};
        QTest::newRow("decimal ';'") << QStringList{"--csv", "f.csv", "--csv-decimal", ";"};
        QTest::newRow("two-character separator") << QStringList{"--csv", "f.csv", "--csv-separator", ";;"};
        QTest::newRow("quote separator") << QStringList{"--csv", "f.csv", "--csv-separator", "\""};
        QTest::newRow("separator is the decimal mark")
            << QStringList{"--csv", "f.csv", "--csv-separator", ",", "--csv-decimal", ","};
    }
    void badOptionsAreUsageErrors()
    {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        for (QString& option : options) {
            if (option == QLatin1String("f.csv"))
                option = dir.filePath(option);
        }
        const CliRun r = cli(QStringList{QStringLiteral("--port"), QStringLiteral("/dev/zorivurid-missing"),
                                         QStringLiteral("watch"), QStringLiteral("-n"), QStringLiteral("1")} +
                             options);
        QCOMPARE(r.code, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("f.csv"))));
    }

    // A file that cannot be made: the reason, exit 1, and no link.
    void aFileThatCannotBeWritten()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath(QStringLiteral("file/f.csv"));
        const CliRun r = cli({QStringLiteral("--emulator"), QStringLiteral("watch"), QStringLiteral("-n"),
                              QStringLiteral("1"), QStringLiteral("--csv"), path});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(path), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliWatchCsv)
#include "tst_cli_watch_csv.moc"
