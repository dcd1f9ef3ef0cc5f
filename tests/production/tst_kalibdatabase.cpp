// The production database through its three back ends: SQLite in a temporary folder, PostgreSQL (QPSQL)
// and ODBC (psqlODBC) against the private PostgreSQL server the test fixture starts for the run
// (postgres_fixture.sh; its connection in the file named by ZORIVURID_TEST_POSTGRES). Also the
// settings section and the calibration table's layout file.

#include "JsonMapper.h"
#include "KalibDatabase.h"
#include "Model_DADO_CA.h"
#include "SettingsStorage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

using Backend = TSqlServerSettings::Backend;

// The fixture's server; nothing when the test runs outside CTest.
std::optional<TSqlServerSettings> fixtureServer()
{
    // The variable holds the path of an INI file, not the connection itself. If it is unset or its
    // file is gone, the result is empty and the server rows are skipped rather than failed.
    const QString file = qEnvironmentVariable("ZORIVURID_TEST_POSTGRES");
    if (file.isEmpty() || !QFile::exists(file))
        return std::nullopt;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("postgres"));
    TSqlServerSettings s;
    s.Source = ini.value(QStringLiteral("host")).toString();
    s.port = ini.value(QStringLiteral("port")).toInt();
    s.Catalog = ini.value(QStringLiteral("database")).toString();
    s.User = ini.value(QStringLiteral("user")).toString();
    s.Password = ini.value(QStringLiteral("password")).toString();
    // The back end is left at its default here; settingsFor() chooses between the native driver
    // and ODBC for the same server.
    s.loginTimeoutSeconds = 10;
    return s;
}

// Makes a detail row for the header with this key. The test that stores it reads the columns back
// one by one against these literals, so a value changed here must be changed there too.
TKalibDetail sampleDetail(int key)
{
    // Every column a value of its own, so two swapped bindings show.
    TKalibDetail d;
    d.headers_key = key;
    d.pred = 0.1;
    d.channel = 3;
    // The cal values go beyond 32 bits on purpose: -5000000001 and 5000000002 come back intact
    // only if the parameter binding and the column are both 64 bits wide.
    d.cal0_old = -5000000001;
    d.calp_old = 5000000002;
    d.calm_old = 3;
    d.cal0_new = 4;
    d.calp_new = -5;
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds, so a narrowing on the way
    // would turn it negative.
    d.calm_new = 2147483648;
    d.adc0 = -1;
    d.adc01 = 7;
    // The adc values stay within int; this one is its largest value, and adcm1 takes its negative.
    d.adc1 = 2147483647;
    d.adcm01 = -1;
    d.adcm1 = -2147483647;
    return d;
}

// A second connection of the test's own, to look at what the database holds.
class Inspector
{
public:
    // The connection name is fixed, and Qt keeps connections by name, so one Inspector may live at
    // a time. Tests that need it twice put it in a block of its own.
    explicit Inspector(const TSqlServerSettings& s) : m_name(QStringLiteral("inspector"))
    {
        if (s.backend == Backend::Sqlite) {
            // The handle is a local of this block, so none outlives the constructor. A handle
            // still held when the destructor removes the connection would bring Qt's "still in
            // use" warning, which init() turns into a failure.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(s.sqliteFile());
        } else {
            // The ODBC rows are inspected through the native driver as well, so what ODBC wrote is
            // read back by an independent path.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            db.setHostName(s.Source);
            db.setPort(s.port);
            db.setDatabaseName(s.Catalog);
            db.setUserName(s.User);
            db.setPassword(s.Password);
        }
        // Nothing has opened the connection so far: database() opens it by default when fetching
        // it by name, and isOpen() then tells whether that worked.
        m_ok = QSqlDatabase::database(m_name).isOpen();
    }
    // The queries in row() and exec() are locals and gone by now, as removeDatabase() requires.
    ~Inspector() { QSqlDatabase::removeDatabase(m_name); }

    bool ok() const { return m_ok; }

    // The first row of the statement with the values bound in order; empty when there is none.
    QVariantList row(const QString& statement, const QVariantList& values = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.prepare(statement);
        for (const QVariant& v : values)
            query.addBindValue(v);
        QVariantList result;
        // A failed statement and one without rows both return an empty list; the warning in the
        // log tells them apart.
        if (!query.exec()) {
            qWarning() << statement << query.lastError().text();
            return result;
        }
        if (query.next()) {
            for (int i = 0; i < query.record().count(); ++i)
                result << query.value(i);
        }
        return result;
    }

    // For statements without parameters, such as changes to the tables behind the back of the
    // object under test. It returns false on an SQL error, so callers wrap it in QVERIFY.
    bool exec(const QString& statement) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        return query.exec(statement);
    }

private:
    QString m_name;
    bool m_ok = false;
};

// One check reading against the limits lo and hi, as given (not sorted).
TTestDetail reading(int key, int channel, double pred, double lo, double hi, double dot)
{
    TTestDetail d;
    d.headers_key = key;
    d.channel = channel;
    d.pred = pred;
    d.check_dot = pred;
    // The tolerance is the distance between the magnitudes, so it is positive on either side of
    // zero: range 1 with limit 0.995 gives 0.005, and range 10 with limit -10.01 gives 0.01.
    d.delta = qAbs(qAbs(pred) - qAbs(lo));
    d.min_dot = lo;
    d.max_dot = hi;
    d.dot = dot;
    return d;
}

// These texts are compared whole with the answer of validPoverka(), so a change of wording or
// punctuation there has to be repeated here.
const QString kAllWithin = QStringLiteral("Все измерения в пределах допуска.");
const QString kNoReadings = QStringLiteral("Измерений по этой проверке нет.");

QString outsideLine(const QString& channel, const QString& pred, int outside, int total)
{
    // The two-text form of arg() fills %1 and %2 in one pass, so a percent sign inside either
    // would not be taken for a place marker. The calls after it fill the lowest marker left: %3
    // with the count outside, then %4 with the total.
    return QStringLiteral(
               "Канал %1, предел %2: %3 из %4 измерений вне допуска — рекомендуется юстировка канала.")
        .arg(channel, pred)
        .arg(outside)
        .arg(total);
}

// Keeps the order of the rows, so comparing the keys also checks the order in which they were
// delivered.
QList<int> keysOf(const QList<TKalibConstRow>& rows)
{
    QList<int> keys;
    for (const TKalibConstRow& r : rows)
        keys << r.id_dado_kalib_consts;
    return keys;
}

} // namespace

// Most tests create a database object from settings, call it, and then look at the tables through
// an Inspector on a second connection. SQLite rows start from an empty folder, while the
// PostgreSQL server keeps its tables between tests, so expectations on it are relative or tied to
// a key just made.
class TestKalibDatabase : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Ends in a slash, so file names are appended directly. It follows the program folder that
    // init() sets.
    QString configFolder() const { return m_dir->path() + QStringLiteral("/Config/"); }

    // The back end named by the data row's "backend" column.
    TSqlServerSettings settingsFor(const QString& backend)
    {
        if (backend == QLatin1String("sqlite")) {
            TSqlServerSettings s;
            // A relative name, which resolves to a file in the configuration folder of this test's
            // temporary directory.
            s.Source = QStringLiteral("kalib.sqlite");
            return s;
        }
        std::optional<TSqlServerSettings> s = fixtureServer();
        // Default settings have the SQLite back end. FETCH_SETTINGS recognises a missing server by
        // just that: a server was asked for and SQLite came back.
        if (!s)
            return {};
        if (backend == QLatin1String("postgres")) {
            s->backend = Backend::Postgres;
        } else {
            // Same host, user and catalog as the native case, but reached through the ODBC driver
            // registered under this name.
            s->backend = Backend::Odbc;
            s->odbcDriver = QStringLiteral("PostgreSQL Unicode");
        }
        return *s;
    }

    // Adds the column and rows that FETCH_SETTINGS reads. Passing false leaves SQLite out, for
    // cases that need a server to log in to.
    static void addBackends(bool withSqlite = true)
    {
        QTest::addColumn<QString>("backend");
        if (withSqlite)
            QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
        QTest::newRow("odbc") << QStringLiteral("odbc");
    }

// A macro and not a function, because QSKIP has to return from the test itself and because it
// declares two variables there: the settings under the name given, and backend, which several
// tests use afterwards. The test's data table must have a "backend" column.
#define FETCH_SETTINGS(s)                                                                                    \
    QFETCH(QString, backend);                                                                                \
    const TSqlServerSettings s = settingsFor(backend);                                                       \
    if (backend != QLatin1String("sqlite") && s.backend == Backend::Sqlite)                                  \
        QSKIP("No PostgreSQL server: run through CTest, whose fixture starts one");

private Q_SLOTS:
    // Runs before each test and again before each data row, so no row sees the files of another.
    // The warning pattern is set here because Qt Test forgets such patterns at the end of a test
    // function.
    void init()
    {
        // Assigning the new folder destroys the previous one, which deletes its files from disk.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
        // The folders are a process-wide setting. It has to be in place before a test asks for
        // sqliteFile() or a default path, since those are derived from it.
        TSettingsPaths::setFolders(folders);
        // A connection left in use when its object goes would say so here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("connection .* is still in use")));
    }

    void cleanup()
    {
        // Puts back an empty folder set, so the shared setting does not go on naming this test's
        // temporary folder.
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    // ---- all back ends

    void rangesAndTheOldFirmwareFilter_data()
    {
        addBackends();
    }
    void rangesAndTheOldFirmwareFilter()
    {
        FETCH_SETTINGS(settings);
        const auto db = createKalibDatabase(settings);
        QString error;
        QVERIFY2(db->open(&error), qPrintable(error));
        QList<TKalibConstRow> rows = {TKalibConstRow()}; // replaced, not appended to
        QVERIFY2(db->loadKalibConsts(false, &rows, &error), qPrintable(error));
        QCOMPARE(keysOf(rows), (QList<int>{1, 2, 3, 4, 5, 30}));
        // A failed comparison inside the lambda returns only from the lambda. The test is marked
        // failed, but the calls after it still run.
        const auto expect = [&](int i, double pred, int c1, int c2, int c3, const QString& measure) {
            QCOMPARE(rows[i].pred, pred);
            QCOMPARE(rows[i].channel1, c1);
            QCOMPARE(rows[i].channel2, c2);
            QCOMPARE(rows[i].channel3, c3);
            QCOMPARE(rows[i].measure, measure);
        };
        // The first argument is the position in the list, not the key: positions 0, 3, 4 and 5
        // hold the keys 1, 4, 5 and 30.
        expect(0, 1.0, 1, 1, 1, QStringLiteral("V"));
        expect(3, 0.1, 0, 0, 1, QStringLiteral("V"));
        expect(4, 30.0, 0, 0, 1, QStringLiteral("mA"));
        // Key 30 is a 10 V range of its own for channel 2, which is why the list has a key far
        // from the others.
        expect(5, 10.0, 0, 1, 0, QStringLiteral("V"));

        // With the flag set, the ranges with keys 5 and 30 are left out. The same list is passed
        // again, so rows of the first call must not remain.
        QVERIFY2(db->loadKalibConsts(true, &rows, &error), qPrintable(error));
        QCOMPARE(keysOf(rows), (QList<int>{1, 2, 3, 4}));
    }

    void headerNumbersCountPerSerialNumber_data()
    {
        addBackends();
    }
    void headerNumbersCountPerSerialNumber()
    {
        FETCH_SETTINGS(settings);
        Inspector inspector(settings);
        const auto db = createKalibDatabase(settings);
        QString error;
        // No open(): the first statement connects.
        for (const int serial : {0, 2147483647, -1, 7}) {
            int key1 = 0, number1 = 0, key2 = 0, number2 = 0;
            QVERIFY2(db->addHeader(serial, &key1, &number1, &error), qPrintable(error));
            // The exact number can be expected only of SQLite. On the server, earlier runs of this
            // test with the same serial number have already counted up.
            if (backend == QLatin1String("sqlite"))
                QCOMPARE(number1, 1); // a fresh file; the server's tables outlive a test
            QVERIFY(number1 >= 1);
            // Another serial number in between does not move this one's count.
            int other = 0, otherNumber = 0;
            // Flipping bits gives a different serial number that is not in the list either: 0
            // becomes 85, 7 becomes 82 and -1 becomes -86.
            QVERIFY2(db->addHeader(serial ^ 0x55, &other, &otherNumber, &error), qPrintable(error));
            QVERIFY2(db->addHeader(serial, &key2, &number2, &error), qPrintable(error));
            // The step is exactly one despite the other header in between: on a fresh file the
            // numbers are 1 and then 2.
            QCOMPARE(number2, number1 + 1);
            // The keys are unique over all serial numbers, while the header numbers repeat from
            // one serial number to the next.
            QVERIFY(key2 != key1 && key2 != other && key1 != other);

            QVERIFY(inspector.ok());
            // Read over the second connection, so the row must have been committed and not just be
            // visible to the object that wrote it.
            QCOMPARE(inspector.row(QStringLiteral("select serial_number, kalib_num from dado_kalib_headers "
                                                  "where id_header = ?"),
                                   {key2}),
                     (QVariantList{serial, number2}));
        }
    }

    void detailRowsAreStoredAsGiven_data()
    {
        addBackends();
    }
    void detailRowsAreStoredAsGiven()
    {
        FETCH_SETTINGS(settings);
        const auto db = createKalibDatabase(settings);
        QString error;
        int key = 0, number = 0;
        QVERIFY2(db->addHeader(123456, &key, &number, &error), qPrintable(error));
        const TKalibDetail detail = sampleDetail(key);
        QVERIFY2(db->insertDetail(detail, &error), qPrintable(error));
        // A header that could not be made: the rows go in with the key -1.
        TKalibDetail orphan = sampleDetail(-1);
        // The range of 30 marks this row, since sampleDetail() uses 0.1; the query at the end
        // looks for key -1 together with it.
        orphan.pred = 30;
        QVERIFY2(db->insertDetail(orphan, &error), qPrintable(error));

        Inspector inspector(settings);
        QVERIFY(inspector.ok());
        // The subquery counts the rows with this key, so a row stored twice would show. The key is
        // bound twice because each question mark takes a value of its own.
        const QVariantList stored = inspector.row(
            QStringLiteral(
                "select headers_key, pred, channel, cal0_old, calp_old, calm_old, cal0_new, calp_new, "
                "calm_new, adc0, adc01, adc1, adcm01, adcm1, (select count(*) from dado_kalib_detal "
                "where headers_key = ?) from dado_kalib_detal where headers_key = ?"),
            {key, key});
        // Fourteen columns and the count. Checking the size first keeps the indexing below within
        // the list when the query failed and returned nothing.
        QCOMPARE(stored.size(), 15);
        QCOMPARE(stored[0].toInt(), key);
        QCOMPARE(stored[1].toDouble(), 0.1);
        QCOMPARE(stored[2].toInt(), 3);
        QCOMPARE(stored[3].toLongLong(), -5000000001LL);
        QCOMPARE(stored[4].toLongLong(), 5000000002LL);
        QCOMPARE(stored[5].toLongLong(), 3LL);
        QCOMPARE(stored[6].toLongLong(), 4LL);
        QCOMPARE(stored[7].toLongLong(), -5LL);
        QCOMPARE(stored[8].toLongLong(), 2147483648LL);
        QCOMPARE(stored[9].toInt(), -1);
        QCOMPARE(stored[10].toInt(), 7);
        QCOMPARE(stored[11].toInt(), 2147483647);
        QCOMPARE(stored[12].toInt(), -1);
        QCOMPARE(stored[13].toInt(), -2147483647);
        QCOMPARE(stored[14].toInt(), 1);
        // Only the presence of the row is checked, not a count: on the server, rows with the key
        // -1 from earlier back ends or runs remain in the table.
        QVERIFY(
            !inspector
                 .row(QStringLiteral("select 1 from dado_kalib_detal where headers_key = -1 and pred = 30"))
                 .isEmpty());
    }

    // Check records count per serial number on their own, apart from the calibration headers.
    void checkRecordNumbersCountPerSerialNumber_data()
    {
        addBackends();
    }
    void checkRecordNumbersCountPerSerialNumber()
    {
        FETCH_SETTINGS(settings);
        const auto db = createKalibDatabase(settings);
        QString error;
        for (const int serial : {0, 2147483647, -1, 9}) {
            int key1 = 0, number1 = 0, key2 = 0, number2 = 0;
            QVERIFY2(db->addTestHeader(serial, &key1, &number1, &error), qPrintable(error));
            if (backend == QLatin1String("sqlite"))
                QCOMPARE(number1, 1);
            QVERIFY(number1 >= 1);
            // Between the two check records of this serial number come a check record of another
            // one and a calibration header of the same one. Neither may use up a number.
            int other = 0, otherNumber = 0, calibration = 0, calibrationNumber = 0;
            QVERIFY2(db->addTestHeader(serial ^ 0x55, &other, &otherNumber, &error), qPrintable(error));
            QVERIFY2(db->addHeader(serial, &calibration, &calibrationNumber, &error), qPrintable(error));
            QVERIFY2(db->addTestHeader(serial, &key2, &number2, &error), qPrintable(error));
            // If both kinds of record shared one counter, the calibration header in between would
            // make this a step of two.
            QCOMPARE(number2, number1 + 1);
            QVERIFY(key2 != key1 && key2 != other && key1 != other);

            Inspector inspector(settings);
            QVERIFY(inspector.ok());
            // The check headers have a table of their own, with the same column names as the
            // calibration headers, kalib_num included.
            QCOMPARE(inspector.row(QStringLiteral("select serial_number, kalib_num from dado_test_headers "
                                                  "where id_header = ?"),
                                   {key2}),
                     (QVariantList{serial, number2}));
        }
    }

    void checkReadingsAreStoredAsGiven_data()
    {
        addBackends();
    }
    void checkReadingsAreStoredAsGiven()
    {
        FETCH_SETTINGS(settings);
        const auto db = createKalibDatabase(settings);
        QString error;
        int key = 0, number = 0;
        QVERIFY2(db->addTestHeader(654321, &key, &number, &error), qPrintable(error));
        // Every column a value of its own, with more digits than single precision keeps.
        TTestDetail detail;
        detail.headers_key = key;
        detail.channel = 3;
        detail.pred = 0.1;
        // Nine significant digits, where single precision keeps about seven. The comparison of
        // doubles below is much finer than that, so a column or binding of type float would fail.
        detail.check_dot = -0.0987654321;
        detail.check_dot_HZ = 50;
        detail.delta = 0.000123456789;
        detail.min_dot = -0.0988888888;
        detail.max_dot = -0.0986666666;
        detail.dot = -0.0987777777;
        QVERIFY2(db->insertTestDetail(detail, &error), qPrintable(error));
        // Without a record the readings go in with the key -1.
        QVERIFY2(db->insertTestDetail(reading(-1, 1, 100, 99.9, 100.1, 100.05), &error), qPrintable(error));

        Inspector inspector(settings);
        QVERIFY(inspector.ok());
        const QVariantList stored = inspector.row(
            QStringLiteral(
                "select headers_key, channel, pred, check_dot, check_dot_HZ, delta, min_dot, max_dot, "
                "dot, (select count(*) from dado_test_detail where headers_key = ?) "
                "from dado_test_detail where headers_key = ?"),
            {key, key});
        // Nine columns and the number of rows with this key; the size is checked before the list
        // is indexed.
        QCOMPARE(stored.size(), 10);
        QCOMPARE(stored[0].toInt(), key);
        QCOMPARE(stored[1].toInt(), 3);
        QCOMPARE(stored[2].toDouble(), 0.1);
        QCOMPARE(stored[3].toDouble(), -0.0987654321);
        QCOMPARE(stored[4].toInt(), 50);
        QCOMPARE(stored[5].toDouble(), 0.000123456789);
        QCOMPARE(stored[6].toDouble(), -0.0988888888);
        QCOMPARE(stored[7].toDouble(), -0.0986666666);
        QCOMPARE(stored[8].toDouble(), -0.0987777777);
        QCOMPARE(stored[9].toInt(), 1);
        // Looks for the reading stored with the key -1 by its range and value. A count would not
        // do, as such rows pile up on the server.
        QVERIFY(
            !inspector
                 .row(QStringLiteral("select 1 from dado_test_detail where headers_key = -1 and pred = 100 "
                                     "and dot = 100.05"))
                 .isEmpty());
    }

    // The same texts from every back end: per channel and range the readings outside the limits (either
    // order, the limits themselves inside), counted over the range's points, in channel and range order.
    void recommendations_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        // The ranges are ordered as numbers: 2.5 comes before 10, which a sort by text would turn
        // round. CR LF stands between the lines and not after the last one.
        const QString failing =
            outsideLine(QStringLiteral("1"), QStringLiteral("0.1"), 1, 3) + QStringLiteral("\r\n") +
            outsideLine(QStringLiteral("2"), QStringLiteral("2.5"), 1, 2) + QStringLiteral("\r\n") +
            outsideLine(QStringLiteral("2"), QStringLiteral("10"), 3, 20) + QStringLiteral("\r\n") +
            outsideLine(QStringLiteral("3"), QStringLiteral("1"), 1, 1);
        // The expected text does not depend on the back end, so a difference between the SQL
        // dialects in rounding, ordering or number format shows as a failed row.
        for (const QString& backend :
             {QStringLiteral("sqlite"), QStringLiteral("postgres"), QStringLiteral("odbc")}) {
            QTest::addRow("%s, within", qPrintable(backend))
                << backend << QStringLiteral("within") << kAllWithin;
            QTest::addRow("%s, outside", qPrintable(backend))
                << backend << QStringLiteral("outside") << failing;
            QTest::addRow("%s, no readings", qPrintable(backend))
                << backend << QStringLiteral("none") << kNoReadings;
        }
    }
    void recommendations()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        FETCH_SETTINGS(settings);
        const auto db = createKalibDatabase(settings);
        QString error;
        int key = 0, other = 0, number = 0;
        QVERIFY2(db->addTestHeader(4242, &key, &number, &error), qPrintable(error));
        QVERIFY2(db->addTestHeader(4243, &other, &number, &error), qPrintable(error));
        QList<TTestDetail> rows;
        // Another record's readings outside their limits count only for that record.
        rows << reading(other, 1, 1, 0.995, 1.005, 2) << reading(other, 2, 10, 9.99, 10.01, 0);
        if (scenario == QLatin1String("within")) {
            // The readings sit on the limits themselves, 0.995 and 1.005, and on 30.1 and 29.9
            // given in reverse order. The last one lies between negative limits.
            rows << reading(key, 1, 1, 0.995, 1.005, 0.995) << reading(key, 1, 1, 0.995, 1.005, 1.005)
                 << reading(key, 1, 1, 0.995, 1.005, 1.0) << reading(key, 3, 30, 30.1, 29.9, 29.9)
                 << reading(key, 3, 30, 30.1, 29.9, 30.1) << reading(key, 2, 10, -10.01, -9.99, -10.0);
        } else if (scenario == QLatin1String("outside")) {
            // Channel 3 is inserted first and channel 1 last, so the order in the expected text
            // must come from the query and not from the insertion.
            rows << reading(key, 3, 1, -1.01, -0.99, -1.05);
            // The 10 V range of channel 2 gets twenty readings in two groups. This group has one
            // outside, 9.98 below 9.99; the next has two, -10.02 beyond -10.01. Together they make
            // the expected "3 из 20" on one line.
            for (int i = 0; i < 10; ++i)
                rows << reading(key, 2, 10, 9.99, 10.01, i == 3 ? 9.98 : 10.0);
            for (int i = 0; i < 10; ++i)
                rows << reading(key, 2, 10, -9.99, -10.01, i >= 8 ? -10.02 : -10.0);
            // Of these three, 0.1002 is above 0.1001, while 0.0999 lies on the lower limit and
            // counts as inside: 1 of 3.
            rows << reading(key, 1, 0.1, 0.0999, 0.1001, 0.1) << reading(key, 1, 0.1, 0.0999, 0.1001, 0.1002)
                 << reading(key, 1, 0.1, 0.0999, 0.1001, 0.0999);
            // The limits are reversed, 2.51 before 2.49. The reading 2.5 is inside and 2.48 is
            // below both, which gives 1 of 2.
            rows << reading(key, 2, 2.5, 2.51, 2.49, 2.5) << reading(key, 2, 2.5, 2.51, 2.49, 2.48);
            // A range whose readings are all inside gets no line, even when another range of the
            // same channel does. This one lies exactly on its upper limit.
            rows << reading(key, 1, 100, 99.9, 100.1, 100.1);
        }
        for (const TTestDetail& row : rows)
            QVERIFY2(db->insertTestDetail(row, &error), qPrintable(error));
        // The old content must be replaced, not added to. In the "none" case the record exists but
        // has no readings, and those of the other record must not be counted for it.
        QString text = QStringLiteral("left over");
        QVERIFY2(db->validPoverka(key, &text, &error), qPrintable(error));
        QCOMPARE(text, expected);
    }

    // ---- the servers' failures

    void aRefusedLoginNamesNoPassword_data()
    {
        addBackends(false);
    }
    void aRefusedLoginNamesNoPassword()
    {
        FETCH_SETTINGS(good);
        TSqlServerSettings settings = good;
        // The semicolon separates fields in an ODBC connection text. The checks look for the part
        // behind it, which would be left over if a message removed the password only up to the
        // separator.
        settings.Password = QStringLiteral("wrong;Secret-9731");
        const auto db = createKalibDatabase(settings);
        QString error;
        QVERIFY(!db->open(&error));
        QVERIFY2(error.startsWith(QStringLiteral("Cannot connect to the production database (")),
                 qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("leg_user")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("authentication failed")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("Secret-9731")), qPrintable(error));
        QVERIFY(!error.contains(good.Password));
        // The statements connect on their own and fail the same way.
        QList<TKalibConstRow> rows;
        // Cleared before each call, so a text left by an earlier failure cannot satisfy the check
        // that follows.
        error.clear();
        QVERIFY(!db->loadKalibConsts(false, &rows, &error));
        QVERIFY2(error.contains(QLatin1String("authentication failed")), qPrintable(error));
        int key = 0, number = 0;
        QVERIFY(!db->addHeader(1, &key, &number, &error));
        // Both numbers become -1 when the header cannot be made. That is the key under which later
        // rows are stored without a header.
        QCOMPARE(key, -1);
        QCOMPARE(number, -1);
        QVERIFY(!db->insertDetail(sampleDetail(1), &error));
        QVERIFY(!error.contains(QLatin1String("Secret-9731")));
        // Back to 0, so the -1 checked next must come from this call and not from addHeader()
        // above.
        key = number = 0;
        error.clear();
        QVERIFY(!db->addTestHeader(1, &key, &number, &error));
        QCOMPARE(key, -1);
        QCOMPARE(number, -1);
        QVERIFY2(error.contains(QLatin1String("authentication failed")), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("Secret-9731")));
        error.clear();
        QVERIFY(!db->insertTestDetail(reading(1, 1, 1, 0.9, 1.1, 1), &error));
        QVERIFY2(error.contains(QLatin1String("authentication failed")), qPrintable(error));
        QString text = QStringLiteral("left over");
        error.clear();
        QVERIFY(!db->validPoverka(1, &text, &error));
        // A failure empties the caller's text, so an old recommendation cannot be taken for the
        // result of this check.
        QVERIFY(text.isEmpty());
        QVERIFY2(error.contains(QLatin1String("authentication failed")), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("Secret-9731")));
    }

    void anUnreachableServerFailsWithinTheLoginTimeOut_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("silent");
        // Each driver is tried against both kinds of failure, because they take different paths: a
        // closed port is refused at once, while a silent server ends only through the time-out.
        for (const QString& backend : {QStringLiteral("postgres"), QStringLiteral("odbc")}) {
            QTest::addRow("%s, closed port", qPrintable(backend)) << backend << false;
            QTest::addRow("%s, silent server", qPrintable(backend)) << backend << true;
        }
    }
    void anUnreachableServerFailsWithinTheLoginTimeOut()
    {
        QFETCH(bool, silent);
        FETCH_SETTINGS(good);
        TSqlServerSettings settings = good;
        settings.loginTimeoutSeconds = 2;
        // A listening socket whose connections are never answered (the kernel accepts them for us), or a
        // port that was just free.
        QTcpServer server;
        // Without a port number listen() takes a free one, so the test cannot collide with a
        // service on the machine or with the fixture's own server.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        settings.port = server.serverPort();
        // Closing the socket frees the port, and a connection to it on the local host is then
        // refused.
        if (!silent)
            server.close();
        const auto db = createKalibDatabase(settings);
        QString error;
        QElapsedTimer clock;
        clock.start();
        // The limit of 60 seconds is far above the 2 seconds set, which leaves room for a slow
        // machine and for a driver that tries more than once.
        QVERIFY(!db->open(&error));
        // Without the time-out the silent server holds the connection for minutes.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(error.startsWith(QStringLiteral("Cannot connect to the production database (")),
                 qPrintable(error));
        // The message names the port, so a wrong port in the settings can be recognised from the
        // text alone.
        QVERIFY2(error.contains(QString::number(settings.port)), qPrintable(error));
        QVERIFY(!error.contains(good.Password));
    }

    // ---- SQLite

    void theEmbeddedFileIsCreatedOnceAndThenLeftAlone()
    {
        TSqlServerSettings settings; // no Source: the configuration folder's Production.sqlite
        QCOMPARE(settings.sqliteFile(), configFolder() + QStringLiteral("Production.sqlite"));
        QString error;
        QList<TKalibConstRow> rows;
        {
            // The object lives in a block of its own, so its connection is closed before the file
            // is changed and opened anew below.
            const auto db = createKalibDatabase(settings);
            QVERIFY2(db->loadKalibConsts(false, &rows, &error), qPrintable(error));
            // No open() came before: the first statement creates the file, its tables and the six
            // default ranges.
            QCOMPARE(rows.size(), 6);
        }
        QVERIFY(QFile::exists(configFolder() + QStringLiteral("Production.sqlite")));
        {
            // The production set-up's own ranges: kept as they are on the next open.
            Inspector inspector(settings);
            // One default range is removed and another changed from 1 to 2. If opening filled in
            // the defaults again, key 30 would return or the range would go back to 1.
            QVERIFY(inspector.exec(
                QStringLiteral("delete from dado_kalib_consts where id_dado_kalib_consts = 30")));
            QVERIFY(inspector.exec(
                QStringLiteral("update dado_kalib_consts set pred = 2 where id_dado_kalib_consts = 1")));
        }
        const auto db = createKalibDatabase(settings);
        QVERIFY2(db->loadKalibConsts(false, &rows, &error), qPrintable(error));
        QCOMPARE(keysOf(rows), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(rows[0].pred, 2.0);
    }

    void theSourceNamesTheFileOnlyWhenItIsOne_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("file"); // below the temporary folder
        QTest::newRow("empty") << QString() << QStringLiteral("Config/Production.sqlite");
        // The text names a server instance and has no database file ending, so it is not taken as
        // a path and the default file is used.
        QTest::newRow("a SQL Server instance")
            << QStringLiteral("PRODSRV\\SQLEXPRESS") << QStringLiteral("Config/Production.sqlite");
        QTest::newRow("relative") << QStringLiteral("data/line2.db")
                                  << QStringLiteral("Config/data/line2.db");
        // The ending is recognised in any case, and an absolute path is used as it stands instead
        // of being placed in the configuration folder.
        QTest::newRow("absolute") << QStringLiteral("@/other/Kalib.SQLite")
                                  << QStringLiteral("other/Kalib.SQLite");
    }
    void theSourceNamesTheFileOnlyWhenItIsOne()
    {
        QFETCH(QString, source);
        QFETCH(QString, file);
        TSqlServerSettings settings;
        // The folder is filled in here and not in the data table, because the table is built
        // before init() has made this row's temporary folder.
        settings.Source = source.replace(QStringLiteral("@"), m_dir->path());
        const QString expected = m_dir->path() + u'/' + file;
        QCOMPARE(settings.sqliteFile(), expected);
        QVERIFY(settings.describe().contains(expected));
        const auto db = createKalibDatabase(settings);
        QString error;
        QVERIFY2(db->open(&error), qPrintable(error));
        // Opening also has to create missing folders on the way: nothing in the test makes
        // "Config/data" or "other".
        QVERIFY(QFile::exists(expected));
    }

    void aBrokenFileOrTableGivesTheReason()
    {
        TSqlServerSettings settings;
        settings.Source = QStringLiteral("broken.sqlite");
        // The test writes the file itself before any database object exists, so it has to make the
        // folder too.
        QDir().mkpath(configFolder());
        QFile garbage(settings.sqliteFile());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // A block of x characters lacks the header an SQLite file begins with, so SQLite reports
        // that the file is not a database.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        QString error;
        {
            const auto db = createKalibDatabase(settings);
            QVERIFY(!db->open(&error));
            // The message joins two parts: the step that failed, worded by the program, and the
            // reason given by SQLite.
            QVERIFY2(error.contains(QLatin1String("creating the database")) &&
                         error.contains(QLatin1String("not a database")),
                     qPrintable(error));
        }

        settings.Source = QStringLiteral("table.sqlite");
        const auto db = createKalibDatabase(settings);
        QVERIFY2(db->open(&error), qPrintable(error));
        {
            Inspector inspector(settings);
            // The table disappears while db is already connected, so the failure comes from the
            // statement itself and not from opening the file.
            QVERIFY(inspector.exec(QStringLiteral("alter table Dado_kalib_detal rename to old_detal")));
        }
        QVERIFY(!db->insertDetail(sampleDetail(1), &error));
        QVERIFY2(error.startsWith(
                     QStringLiteral("The production database failed storing the calibration results")) &&
                     error.contains(QLatin1String("no such table")),
                 qPrintable(error));

        {
            // A second Inspector under the same connection name is possible here because the first
            // one ended with its block.
            Inspector inspector(settings);
            QVERIFY(inspector.exec(QStringLiteral("alter table dado_test_detail rename to old_test_detail")));
            QVERIFY(
                inspector.exec(QStringLiteral("alter table dado_test_headers rename to old_test_headers")));
        }
        QVERIFY(!db->insertTestDetail(reading(1, 1, 1, 0.9, 1.1, 1), &error));
        QVERIFY2(
            error.startsWith(QStringLiteral("The production database failed storing the check results")) &&
                error.contains(QLatin1String("no such table")),
            qPrintable(error));
        QString text = QStringLiteral("left over");
        QVERIFY(!db->validPoverka(1, &text, &error));
        // The text is emptied here as well, as after a refused login, although this time the
        // connection itself works.
        QVERIFY(text.isEmpty());
        QVERIFY2(
            error.startsWith(QStringLiteral("The production database failed reading the recommendations")),
            qPrintable(error));
        int key = 0, number = 0;
        QVERIFY(!db->addTestHeader(1, &key, &number, &error));
        QCOMPARE(key, -1);
        QVERIFY2(error.startsWith(QStringLiteral("The production database failed creating the check record")),
                 qPrintable(error));
    }

    // A file of the previous release (schema version 1, the calibration only) gets the check tables on the
    // next open; its ranges, headers and detail rows stay as they were.
    void aVersion1FileIsUpdatedKeepingItsRows()
    {
        // The old file is written with plain SQL, independent of the program's own table
        // definitions, so that later changes to those do not alter what is being updated from.
        TSqlServerSettings settings;
        settings.Source = QStringLiteral("release1.sqlite");
        QVERIFY(QDir().mkpath(configFolder()));
        {
            // The handle and the query belong to this block. Both must be gone before
            // removeDatabase() below, or Qt reports the connection as still in use and the test
            // fails.
            QSqlDatabase old =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("release1"));
            old.setDatabaseName(settings.sqliteFile());
            QVERIFY(old.open());
            QSqlQuery q(old);
            // One statement per call, since the SQLite driver does not run several at once. The
            // last one writes the version number into the file, which marks it as having the old
            // layout.
            for (
                const char* statement :
                {"create table dado_kalib_consts (id_dado_kalib_consts integer primary key, pred real not "
                 "null, channel1 integer not null default 0, channel2 integer not null default 0, channel3 "
                 "integer not null default 0, measure text not null default 'V')",
                 "create table Dado_kalib_headers (id_header integer primary key autoincrement, "
                 "serial_number "
                 "integer not null, kalib_num integer not null, created_at text not null default "
                 "current_timestamp, unique (serial_number, kalib_num))",
                 "create table Dado_kalib_detal (id_detal integer primary key autoincrement, headers_key "
                 "integer not null, pred real not null, channel integer not null, cal0_old integer not null, "
                 "calp_old integer not null, calm_old integer not null, cal0_new integer not null, calp_new "
                 "integer not null, calm_new integer not null, adc0 integer not null, adc01 integer not "
                 "null, adc1 integer not null, adcm01 integer not null, adcm1 integer not null)",
                 // The production set-up's ranges: fewer than the defaults, one changed.
                 "insert into dado_kalib_consts values (1, 2, 1, 1, 1, 'V'), (2, 10, 1, 1, 0, 'V')",
                 "insert into Dado_kalib_headers (serial_number, kalib_num) values (77, 4)",
                 "insert into Dado_kalib_detal (headers_key, pred, channel, cal0_old, calp_old, calm_old, "
                 "cal0_new, calp_new, calm_new, adc0, adc01, adc1, adcm01, adcm1) values (1, 10, 2, 1, 2, 3, "
                 "4, 5, 6, 7, 8, 9, 10, 11)",
                 "pragma user_version = 1"})
                QVERIFY2(q.exec(QString::fromLatin1(statement)), qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("release1"));

        const auto db = createKalibDatabase(settings);
        QString error;
        QList<TKalibConstRow> rows;
        QVERIFY2(db->loadKalibConsts(false, &rows, &error), qPrintable(error));
        // The update adds tables but no ranges: the two rows stay, and the 2 V value is not set
        // back to the default of 1.
        QCOMPARE(keysOf(rows), (QList<int>{1, 2}));
        QCOMPARE(rows[0].pred, 2.0);
        int key = 0, number = 0;
        QVERIFY2(db->addHeader(77, &key, &number, &error), qPrintable(error));
        // Serial number 77 already had the number 4 in the old file, so counting goes on with 5.
        QCOMPARE(number, 5);
        QVERIFY2(db->addTestHeader(77, &key, &number, &error), qPrintable(error));
        // The check records begin at 1 in their new table, whatever number the calibration has
        // reached.
        QCOMPARE(number, 1);
        // The reading of 11 is above the limit 10.01, so the new tables must give one of one
        // outside.
        QVERIFY2(db->insertTestDetail(reading(key, 2, 10, 9.99, 10.01, 11), &error), qPrintable(error));
        QString text;
        QVERIFY2(db->validPoverka(key, &text, &error), qPrintable(error));
        QCOMPARE(text, outsideLine(QStringLiteral("2"), QStringLiteral("10"), 1, 1));

        Inspector inspector(settings);
        QVERIFY(inspector.ok());
        // The file now carries version 2, so the next open has nothing left to update.
        QCOMPARE(inspector.row(QStringLiteral("pragma user_version")), QVariantList{2});
        // The old detail row is still the only one, and its last column still holds the 11 written
        // above.
        QCOMPARE(inspector.row(QStringLiteral("select count(*), sum(adcm1) from Dado_kalib_detal")),
                 (QVariantList{1, 11}));
    }

    // Each object has a connection of its own, usable on the thread that made it; two writers of one file
    // wait for each other, so no number is given twice.
    void workersOnTheirOwnThreadsShareTheFile()
    {
        TSqlServerSettings settings;
        settings.Source = QStringLiteral("shared.sqlite");
        constexpr int kPerWorker = 25;
        std::atomic<int> failures{0};
        // Each thread appends to the list of its own index, so the lists need no lock. The main
        // thread reads them only after both joins.
        QList<int> numbers[2];
        const auto work = [&](int worker) {
            // Created inside the thread function, because a Qt SQL connection may be used only by
            // the thread that made it. The settings are shared but only read.
            const auto db = createKalibDatabase(settings);
            QString error;
            for (int i = 0; i < kPerWorker; ++i) {
                int key = 0, number = 0;
                // Failures are logged and counted instead of checked with QVERIFY, which would
                // only return from the lambda; the counter is compared after the threads have
                // ended.
                if (!db->addHeader(42, &key, &number, &error)) {
                    qWarning() << error;
                    ++failures;
                    return;
                }
                numbers[worker] << number;
            }
        };
        std::thread first(work, 0);
        std::thread second(work, 1);
        first.join();
        second.join();
        QCOMPARE(failures.load(), 0);
        QList<int> all = numbers[0] + numbers[1];
        // The order in which the threads get their turns is not fixed, so the numbers are sorted
        // first. Together they must be 1 to 50 with no gap and no number twice.
        std::sort(all.begin(), all.end());
        QList<int> expected;
        for (int i = 1; i <= 2 * kPerWorker; ++i)
            expected << i;
        QCOMPARE(all, expected);
    }

    // ---- settings

    void settingsFromAnExistingOptionsFile()
    {
        const QString file = m_dir->path() + QStringLiteral("/Options.ini");
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // An options file with just the four connection keys and an unrelated section. Back end,
        // port, driver and time-out are absent and must take their defaults, without disturbing
        // the values that are there.
        ini.write("[Option]\r\nLanguage=0\r\n[SQL Server]\r\nSource=prodsrv\r\nCatalog=check_leg2\r\n"
                  "User=leg_user2\r\nPassword=654321\r\n");
        ini.close();
        const TSqlServerSettings s = TSqlServerSettings::read(file);
        QCOMPARE(s.backend, Backend::Sqlite);
        QCOMPARE(s.Source, QStringLiteral("prodsrv"));
        QCOMPARE(s.Catalog, QStringLiteral("check_leg2"));
        QCOMPARE(s.User, QStringLiteral("leg_user2"));
        QCOMPARE(s.Password, QStringLiteral("654321"));
        QCOMPARE(s.port, 0);
        QCOMPARE(s.odbcDriver, QStringLiteral("FreeTDS"));
        QCOMPARE(s.loginTimeoutSeconds, 15);

        // A file that does not exist is no error: the defaults come back, with source and password
        // empty.
        const TSqlServerSettings none = TSqlServerSettings::read(m_dir->path() + QStringLiteral("/none.ini"));
        QCOMPARE(none.Catalog, QStringLiteral("check_leg"));
        QCOMPARE(none.User, QStringLiteral("leg_user"));
        QVERIFY(none.Password.isEmpty());
        QVERIFY(none.Source.isEmpty());
    }

    void settingsWrittenAreReadBack_data()
    {
        QTest::addColumn<int>("backend");
        QTest::newRow("sqlite") << int(Backend::Sqlite);
        QTest::newRow("postgres") << int(Backend::Postgres);
        QTest::newRow("odbc") << int(Backend::Odbc);
    }
    void settingsWrittenAreReadBack()
    {
        QFETCH(int, backend);
        const QString file = m_dir->path() + QStringLiteral("/Options.ini");
        TSqlServerSettings s;
        s.backend = Backend(backend);
        // The backslash here, and the comma, semicolon, quotes and Cyrillic letters below, are
        // characters an INI file has to escape or encode. Written plainly, some of them would
        // split or cut the value.
        s.Source = QStringLiteral("srv\\SQLEXPRESS");
        s.Catalog = QStringLiteral("Калибровка");
        s.User = QStringLiteral("user, with comma");
        s.Password = QStringLiteral("p;w=\"x\"");
        s.port = 1433;
        s.odbcDriver = QStringLiteral("DSN=line 2");
        s.loginTimeoutSeconds = 3;
        QVERIFY(s.write(file));
        const TSqlServerSettings r = TSqlServerSettings::read(file);
        QCOMPARE(r.backend, s.backend);
        QCOMPARE(r.Source, s.Source);
        QCOMPARE(r.Catalog, s.Catalog);
        QCOMPARE(r.User, s.User);
        QCOMPARE(r.Password, s.Password);
        QCOMPARE(r.port, s.port);
        QCOMPARE(r.odbcDriver, s.odbcDriver);
        QCOMPARE(r.loginTimeoutSeconds, s.loginTimeoutSeconds);
    }

    void oddSettingValuesFallBackToTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("timeout");
        // The back end's name is read without regard to case, and "PostgreSQL" is accepted for
        // Backend::Postgres.
        QTest::newRow("names in any case") << QByteArray("Backend=PostgreSQL\nPort=5433\nLoginTimeout=5")
                                           << int(Backend::Postgres) << 5433 << 5;
        QTest::newRow("odbc") << QByteArray("Backend=ODBC") << int(Backend::Odbc) << 0 << 15;
        // An unknown name falls back to SQLite, and a time-out of 0 is replaced by 15 seconds
        // instead of being used.
        QTest::newRow("unknown back end, no time-out")
            << QByteArray("Backend=oracle\nLoginTimeout=0") << int(Backend::Sqlite) << 0 << 15;
        // 70000 is above 65535, the highest TCP port, and becomes 0, which stands for no port
        // given. A word in place of a number gives the default time-out.
        QTest::newRow("port out of range, text for numbers")
            << QByteArray("Port=70000\nLoginTimeout=soon") << int(Backend::Sqlite) << 0 << 15;
        QTest::newRow("negative") << QByteArray("Port=-1\nLoginTimeout=-5") << int(Backend::Sqlite) << 0
                                  << 15;
    }
    void oddSettingValuesFallBackToTheDefaults()
    {
        QFETCH(QByteArray, lines);
        const QString file = m_dir->path() + QStringLiteral("/Options.ini");
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SQL Server]\n" + lines + '\n');
        ini.close();
        const TSqlServerSettings s = TSqlServerSettings::read(file);
        // QTEST compares with the named column of the current row, which spares a QFETCH for each
        // expected value.
        QTEST(int(s.backend), "backend");
        QTEST(s.port, "port");
        QTEST(s.loginTimeoutSeconds, "timeout");
    }

    void connectionTexts_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        // The last two fields belong to FreeTDS; the PostgreSQL driver in the next row does not
        // get them.
        QTest::newRow("FreeTDS") << QStringLiteral("FreeTDS") << 1433 << QStringLiteral("123456")
                                 << QStringLiteral("DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;PORT=1433;"
                                                   "DATABASE=check_leg;UID=leg_user;PWD=123456;"
                                                   "TDS_Version=7.4;ClientCharset=UTF-8;");
        // Braces already around the driver name are not doubled, and port 0 leaves the field out.
        // The password needs quoting for its semicolon, and the closing brace inside is doubled:
        // a;b}c becomes {a;b}}c}.
        QTest::newRow("driver in braces, no port")
            << QStringLiteral("{PostgreSQL Unicode}") << 0 << QStringLiteral("a;b}c")
            << QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=srv\\SQLEXPRESS;DATABASE=check_leg;"
                              "UID=leg_user;PWD={a;b}}c};");
        // A DSN names a connection configured in ODBC, so server, port and database are left out
        // although the settings have them. The spaces around the password are kept by putting it
        // in braces.
        QTest::newRow("DSN") << QStringLiteral("DSN=line2") << 1433 << QStringLiteral(" pad ")
                             << QStringLiteral("DSN=line2;UID=leg_user;PWD={ pad };");
    }
    void connectionTexts()
    {
        QFETCH(QString, driver);
        QFETCH(int, port);
        QFETCH(QString, password);
        TSqlServerSettings s;
        s.backend = Backend::Odbc;
        s.Source = QStringLiteral("srv\\SQLEXPRESS");
        s.odbcDriver = driver;
        s.port = port;
        s.Password = password;
        QTEST(s.odbcConnectionText(), "text");
        // describe() is the form meant to be shown: it names the user but must not contain the
        // password.
        QVERIFY(!s.describe().contains(password));
        QVERIFY(s.describe().contains(QLatin1String("leg_user")));
    }

    // ---- the layout file

    void theShippedLayoutFile()
    {
        // Reads the template from the build folder, whose path is compiled in, so a mistake in the
        // JSON that goes with the program is found here.
        QString error;
        const auto layout =
            readCalibrationLayout(QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/DADO_calibration.json"), &error);
        QVERIFY2(layout, qPrintable(error));
        QCOMPARE(layout->FHeaders,
                 (QStringList{QStringLiteral("Канал"), QStringLiteral("Диапазон"), QStringLiteral("Точка"),
                              QStringLiteral("АЦП"), QStringLiteral("CALM"), QStringLiteral("CAL0"),
                              QStringLiteral("CALP")}));
        // One width for each of the seven headings; the two lists belong together by position.
        QCOMPARE(layout->FHeadersWidth.size(), 7);
        for (const int width : layout->FHeadersWidth)
            QVERIFY(width >= 40 && width <= 300);
        QVERIFY(calibrationLayoutPath().endsWith(QLatin1String("/Templates/DADO_calibration.json")));
    }

    void layoutClassesUseTheFieldKeys()
    {
        // Built from the inside out, range into table into layout, because the lists take copies:
        // a change to range after this would not reach the table.
        Model_DADO_CA::TChannelRangesClass range;
        range.FACP = {1.5};
        range.FCalibrationNew = {2};
        range.FCalibrationOld = {3};
        range.FChannelRange = QStringLiteral("10 В");
        range.FDots = {-1, 0.1};
        Model_DADO_CA::TTablesClass table;
        table.FChannelName = QStringLiteral("1 DC");
        table.FChannelRanges = {range};
        TORNACAClass layout;
        layout.FHeaders = {QStringLiteral("Канал")};
        layout.FHeadersWidth = {80};
        layout.FTables = {table};
        // The keys are the field names without the F and with a small first letter, so FACP
        // becomes "aCP". Whole doubles are written without a decimal point: 2, not 2.0.
        QCOMPARE(layout.ToJsonString(),
                 QStringLiteral(R"({"headers":["Канал"],"headersWidth":[80],"tables":[{"channelName":"1 DC",)"
                                R"("channelRanges":[{"aCP":[1.5],"calibrationNew":[2],"calibrationOld":[3],)"
                                R"("channelRange":"10 В","dots":[-1,0.1]}]}]})"));
        QString error;
        // Reading the text back must give an equal object at each of the three levels.
        QCOMPARE(TORNACAClass::FromJsonString(layout.ToJsonString(), &error), layout);
        QCOMPARE(Model_DADO_CA::TTablesClass::FromJsonString(table.ToJsonString(), &error), table);
        QCOMPARE(Model_DADO_CA::TChannelRangesClass::FromJsonString(range.ToJsonString(), &error), range);
        // An array is valid JSON but not an object. The result is then empty, and the reason is
        // given in the error text.
        QVERIFY(!Model_DADO_CA::TTablesClass::FromJsonString(QStringLiteral("[]"), &error));
        QCOMPARE(error, JsonMapper::notAnObjectText());
    }

    void layoutFileFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" for no file, "/" for a folder
        QTest::addColumn<QString>("message");
        // The @ stands for the full path, which is known only when the row runs, after init() has
        // made its folder.
        QTest::newRow("missing") << QByteArray("-") << QStringLiteral("The layout file @ does not exist");
        QTest::newRow("a folder") << QByteArray("/") << QStringLiteral("The layout file @ is not a file");
        QTest::newRow("not an object")
            << QByteArray("[]")
            << QStringLiteral("The layout file @ is not valid: The input value is not a valid Object");
        // The offset counts UTF-8 bytes, not characters: 12 up to the bracket, a quote, 10 for the
        // five Cyrillic letters and the closing quote make 24, where the input ends.
        QTest::newRow("malformed") << QByteArray("{\"headers\":[\"Канал\"")
                                   << QStringLiteral(
                                          "The layout file @ is not valid: unterminated string at offset 24");
        // Text is not converted to a number even when it looks like one, and the message names the
        // list and the position of the faulty entry.
        QTest::newRow("a width as text")
            << QByteArray("{\"headersWidth\":[\"80\"]}")
            << QStringLiteral("The layout file @ is not valid: \"headersWidth[0]\": a whole number expected");
        QTest::newRow("too large") << QByteArray("+")
                                   << QStringLiteral(
                                          "The layout file @ is too large (more than 16777216 bytes)");
    }
    void layoutFileFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = m_dir->path() + QStringLiteral("/Templates/DADO_calibration.json");
        if (content == "/") {
            // Makes a folder at the very path where the file should be, so the path exists but
            // cannot be read as a file.
            QVERIFY(QDir().mkpath(path));
        } else if (content != "-") {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (content == "+") {
                file.write("{}");
                // The content begins as a valid empty object and is then extended to one byte over
                // the limit, so the refusal must come from the size.
                QVERIFY(file.resize(JsonMapper::kMaxInputBytes + 1)); // the size alone refuses it
            } else {
                file.write(content);
            }
        }
        QString error;
        QVERIFY(!readCalibrationLayout(path, &error));
        QCOMPARE(error, message.replace(QStringLiteral("@"), path));
    }

    void aLayoutFileWithAByteOrderMark()
    {
        const QString path = m_dir->path() + QStringLiteral("/layout.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The three bytes of the UTF-8 byte order mark come first and must be skipped. "Headers"
        // has a capital letter here and still fills the field, so keys are matched without regard
        // to case.
        file.write("\xEF\xBB\xBF{\"Headers\":[\"Точка\"],\"tables\":[{\"channelName\":\"2 DC\"}]}");
        file.close();
        QString error;
        const auto layout = readCalibrationLayout(path, &error);
        QVERIFY2(layout, qPrintable(error));
        QCOMPARE(layout->FHeaders, QStringList{QStringLiteral("Точка")});
        // A key missing from the file is no error; its list just stays empty.
        QVERIFY(layout->FHeadersWidth.isEmpty());
        QCOMPARE(layout->FTables.size(), 1);
        QCOMPARE(layout->FTables[0].FChannelName, QStringLiteral("2 DC"));
    }
};

// The SQL classes need an application object for loading their driver plug-ins, and the
// QCoreApplication made here is enough for that.
QTEST_GUILESS_MAIN(TestKalibDatabase)
#include "tst_kalibdatabase.moc"
