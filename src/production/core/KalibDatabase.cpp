/*
 * Stores calibration and device check results in an embedded SQLite file or on a server reached
 * through PostgreSQL or ODBC. Each public operation of the database class first calls open(),
 * which connects when needed and, for SQLite, creates or updates the schema. Headers and
 * recommendations come from stored procedures on the servers and from equivalent code here for
 * SQLite; a header has to exist before its detail rows, which carry its key. The settings part
 * reads and writes the connection data and builds the file path or ODBC text from it.
 */
#include "KalibDatabase.h"

#include "SettingsStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcKalibDb, "zorivurid.production.database")

const QString kSelectConsts = QStringLiteral(
    "Select id_dado_kalib_consts, pred, channel1, channel2, channel3, measure from dado_kalib_consts "
    "order by id_dado_kalib_consts");
// The ranges 5 and 30 need the IPP mode, which old firmware lacks.
const QString kSelectConstsOldFirmware = QStringLiteral(
    "Select id_dado_kalib_consts, pred, channel1, channel2, channel3, measure from dado_kalib_consts "
    "where id_dado_kalib_consts not in (5,30) order by id_dado_kalib_consts");
// The placeholders are bound by name in insertDetail(), so a column added here needs a matching
// bindValue() there.
const QString kInsertDetail = QStringLiteral(
    "insert into "
    "Dado_kalib_detal(headers_key,pred,channel,cal0_old,calp_old,calm_old,cal0_new,calp_new,calm_new,adc0,"
    "adc01,adc1,adcm01,adcm1) "
    "values(:headers_key,:pred,:channel,:cal0_old,:calp_old,:calm_old,:cal0_new,:calp_new,:calm_new,:adc0,"
    ":adc01,:adc1,:adcm01,:adcm1)");
// A header, calibration or check: the table SQLite keeps it in, the server's procedure in the ODBC call
// syntax (which SQL Server drivers and psqlODBC both translate) and as a PostgreSQL function.
struct HeaderKind
{
    const char* table;
    const char* procedureOdbc;
    const char* functionPostgres;
    const char* what;
};
// Both server forms take the serial number as their one argument and must return the header key in
// the first column and the calibration number in the second, the order makeHeader() reads.
const HeaderKind kCalibrationHeader = {"Dado_kalib_headers", "{call dbo.NewDADOKalibHeader(?)}",
                                       "select * from dbo.NewDADOKalibHeader(?)",
                                       "creating the calibration header"};
const HeaderKind kCheckHeader = {"dado_test_headers", "{call dbo.NewDADOTestHeader(?)}",
                                 "select * from dbo.NewDADOTestHeader(?)", "creating the check record"};

// The embedded database's schema: created with the default ranges on first use, brought up to date in
// place on later opens. The header tables stand for SQL Server's procedures, which the code below replaces
// for SQLite. Version 1: the calibration; version 2: the device check.
const int kSqliteSchemaVersion = 2;
// Run in order inside prepareSqlite()'s transaction when the file's user_version is below 1. "if
// not exists" lets the statements pass over tables that are already there. The unique pair in the
// header table stops one serial number from getting the same kalib_num twice.
const char* const kSqliteSchemaV1[] = {
    "create table if not exists dado_kalib_consts ("
    " id_dado_kalib_consts integer primary key,"
    " pred real not null,"
    " channel1 integer not null default 0,"
    " channel2 integer not null default 0,"
    " channel3 integer not null default 0,"
    " measure text not null default 'V')",
    "create table if not exists Dado_kalib_headers ("
    " id_header integer primary key autoincrement,"
    " serial_number integer not null,"
    " kalib_num integer not null,"
    " created_at text not null default current_timestamp,"
    " unique (serial_number, kalib_num))",
    "create table if not exists Dado_kalib_detal ("
    " id_detal integer primary key autoincrement,"
    " headers_key integer not null,"
    " pred real not null,"
    " channel integer not null,"
    " cal0_old integer not null, calp_old integer not null, calm_old integer not null,"
    " cal0_new integer not null, calp_new integer not null, calm_new integer not null,"
    " adc0 integer not null, adc01 integer not null, adc1 integer not null,"
    " adcm01 integer not null, adcm1 integer not null)",
};
// Run both for a new file and for one at version 1, so nothing here may disturb existing rows. The
// index serves the lookups by headers_key that the recommendations make.
const char* const kSqliteSchemaV2[] = {
    "create table if not exists dado_test_headers ("
    " id_header integer primary key autoincrement,"
    " serial_number integer not null,"
    " kalib_num integer not null,"
    " created_at text not null default current_timestamp,"
    " unique (serial_number, kalib_num))",
    "create table if not exists dado_test_detail ("
    " id integer primary key autoincrement,"
    " headers_key integer not null,"
    " channel integer not null,"
    " pred real not null,"
    " check_dot real not null,"
    " check_dot_HZ integer not null,"
    " delta real not null,"
    " min_dot real not null,"
    " max_dot real not null,"
    " dot real not null)",
    "create index if not exists dado_test_detail_header on dado_test_detail(headers_key)",
};

// min_dot and max_dot are stored as given; the recommendation query sorts out which of them is the
// lower limit.
const QString kInsertTestDetail = QStringLiteral(
    "insert into dado_test_detail(headers_key,channel,pred,check_dot,check_dot_HZ,delta,min_dot,max_dot,dot) "
    "values(:headers_key,:channel,:pred,:check_dot,:check_dot_HZ,:delta,:min_dot,:max_dot,:dot)");
// The argument is the check record's key, and validPoverka() takes the text from the first column
// of the answer.
const QString kRecommendationsProcedureOdbc = QStringLiteral("{call dbo.ValidDADOPoverka(?)}");
const QString kRecommendationsFunctionPostgres = QStringLiteral("select * from dbo.ValidDADOPoverka(?)");

// The recommendations for one check record, as the servers' ValidDADOPoverka gives them: per channel and
// range the readings outside their limits (the two limits taken in either order), one line per range with
// any, in channel and range order. The range shows with up to nine decimals and no trailing zeros.
const QString kSqliteRecommendationLines = QStringLiteral(
    "select channel, pred, printf('Канал %d, предел %s: %d из %d измерений вне допуска — рекомендуется "
    "юстировка канала.', channel, rtrim(rtrim(printf('%.9f', pred), '0'), '.'), outside, total) "
    "from (select channel, pred, count(*) as total,"
    " sum(case when dot < min(min_dot, max_dot) or dot > max(min_dot, max_dot) then 1 else 0 end) as outside"
    " from dado_test_detail where headers_key = ? group by channel, pred) "
    "where outside > 0 order by channel, pred");
// Needed when no range is outside its limits: the count tells a record whose readings all passed
// from one without readings.
const QString kSqliteHasReadings =
    QStringLiteral("select count(*) from dado_test_detail where headers_key = ?");
const QString kAllWithinLimits = QStringLiteral("Все измерения в пределах допуска.");
const QString kNoReadings = QStringLiteral("Измерений по этой проверке нет.");

// One row per range kind; the channel flags give 1 DC 1/10/100 V, 2 DC 1/10/10 V (key 30, worked in IPP
// mode) and 3 DC 0.1/1 V/30 mA.
const TKalibConstRow kDefaultRanges[] = {
    {1, 1.0, 1, 1, 1, QStringLiteral("V")},   {2, 10.0, 1, 1, 0, QStringLiteral("V")},
    {3, 100.0, 1, 0, 0, QStringLiteral("V")}, {4, 0.1, 0, 0, 1, QStringLiteral("V")},
    {5, 30.0, 0, 0, 1, QStringLiteral("mA")}, {30, 10.0, 0, 1, 0, QStringLiteral("V")},
};

// Case and surrounding blanks do not matter, so " PostgreSQL " gives Postgres. An unknown word
// gives no value, which lets read() keep its default and log a warning.
std::optional<TSqlServerSettings::Backend> parseBackend(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("sqlite"))
        return TSqlServerSettings::Backend::Sqlite;
    if (t == QLatin1String("postgres") || t == QLatin1String("postgresql"))
        return TSqlServerSettings::Backend::Postgres;
    if (t == QLatin1String("odbc"))
        return TSqlServerSettings::Backend::Odbc;
    return std::nullopt;
}

// An ODBC connection attribute value, in braces when it holds a character the parser would split on.
QString odbcValue(const QString& value)
{
    // Blanks at either end also call for braces, since they could be lost in parsing. Inside
    // braces a closing brace is doubled: a;b}c becomes {a;b}}c}.
    const bool plain =
        !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value == value.trimmed();
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

// Callers may pass null when they do not want the text, so error texts in this code are set
// through here.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Makes each object's connection name unique. Qt keeps connections in a registry by name, and
// adding one under a name in use would replace the other object's connection. The counter is
// atomic so that objects may be created on several threads.
std::atomic<quint64> g_connectionCounter{0};

// One named Qt connection together with the settings it was made from. Construction touches
// neither disk nor network; the first operation opens the connection, and later ones reuse it or
// reopen it if it has closed. Qt requires a connection to be used from the thread that created it,
// which here is the thread of the first open().
class SqlKalibDatabase final : public TKalibDatabase
{
public:
    explicit SqlKalibDatabase(const TSqlServerSettings& settings)
        : m_settings(settings),
          m_connectionName(QStringLiteral("zorivurid.kalib.%1").arg(++g_connectionCounter))
    {
    }

    ~SqlKalibDatabase() override
    {
        // Without a registered connection there is nothing to remove, for example when open() was
        // not called or the driver was missing.
        if (!m_added)
            return;
        {
            // The handle lives in a block of its own because removeDatabase() expects that no
            // QSqlDatabase copy of the connection is still alive; otherwise Qt warns that the
            // connection is still in use.
            QSqlDatabase db = database();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }

    bool open(QString* error) override
    {
        // The usual case for all calls after the first. m_ready is checked besides isOpen() so
        // that a connection counts as usable only once its schema has been prepared too.
        if (m_added && m_ready && database().isOpen())
            return true;
        // Stays false on all the failure paths below, so the next operation starts again from
        // here.
        m_ready = false;
        const QString driver = driverName();
        if (!QSqlDatabase::isDriverAvailable(driver)) {
            setError(error, QStringLiteral("The database driver %1 is not installed (%2)")
                                .arg(driver, m_settings.describe()));
            return false;
        }
        // Registered once and then kept across failed attempts; a retry sets the parameters of the
        // same connection again.
        if (!m_added) {
            QSqlDatabase::addDatabase(driver, m_connectionName);
            m_added = true;
        }
        QSqlDatabase db = database();
        // Connection parameters take effect at the next open, so a connection that is still open
        // has to be closed before they are set.
        db.close();
        const int timeout = m_settings.loginTimeoutSeconds;
        switch (m_settings.backend) {
        case TSqlServerSettings::Backend::Sqlite: {
            const QString file = m_settings.sqliteFile();
            // SQLite creates a missing database file but not its folder. mkpath() also succeeds
            // when the folder already exists.
            if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
                setError(error, QStringLiteral("Cannot create the folder of the database file %1").arg(file));
                return false;
            }
            db.setDatabaseName(file);
            // The option is in milliseconds: a setting of 5 seconds gives 5000. The product is
            // formed in 64 bits so that a large setting cannot overflow int. It is how long a
            // statement waits for another program's lock before it fails.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(timeout) * 1000));
            break;
        }
        case TSqlServerSettings::Backend::Postgres:
            db.setHostName(m_settings.Source);
            // Port 0 means not set and leaves the choice to the driver.
            if (m_settings.port > 0)
                db.setPort(m_settings.port);
            db.setDatabaseName(m_settings.Catalog);
            db.setUserName(m_settings.User);
            db.setPassword(m_settings.Password);
            db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(timeout));
            break;
        case TSqlServerSettings::Backend::Odbc: {
            // Qt puts "DSN=" in front of a text without DRIVER= or SERVER=, so a DSN goes without it.
            QString text = m_settings.odbcConnectionText();
            if (text.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive))
                text = text.mid(4);
            // The whole connection text, with user and password, travels as the database name.
            // "DSN=Bench;UID=..." arrives here as "Bench;UID=...", and Qt puts the prefix back.
            db.setDatabaseName(text);
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
            break;
        }
        }
        qCDebug(lcKalibDb) << "Connecting to" << m_settings.describe();
        if (!db.open()) {
            setError(error, QStringLiteral("Cannot connect to the production database (%1): %2")
                                .arg(m_settings.describe(), driverText(db.lastError())));
            db.close();
            return false;
        }
        // A file that opens but whose schema cannot be prepared counts as a failed connection. It
        // is closed again, and the error text from prepareSqlite() stands.
        if (m_settings.backend == TSqlServerSettings::Backend::Sqlite && !prepareSqlite(db, error)) {
            db.close();
            return false;
        }
        m_ready = true;
        return true;
    }

    bool loadKalibConsts(bool oldFirmware, QList<TKalibConstRow>* rows, QString* error) override
    {
        if (!open(error))
            return false;
        QSqlQuery query(database());
        // The rows are read once from first to last, so the driver need not keep earlier ones in
        // memory.
        query.setForwardOnly(true);
        if (!query.prepare(oldFirmware ? kSelectConstsOldFirmware : kSelectConsts) || !query.exec())
            return statementFailed(query, QStringLiteral("reading the ranges"), error);
        QList<TKalibConstRow> result;
        while (query.next()) {
            TKalibConstRow row;
            row.id_dado_kalib_consts = query.value(0).toInt();
            row.pred = query.value(1).toDouble();
            row.channel1 = query.value(2).toInt();
            row.channel2 = query.value(3).toInt();
            row.channel3 = query.value(4).toInt();
            row.measure = query.value(5).toString();
            result.append(row);
        }
        // next() returns false both at the end of the rows and when fetching fails; only the error
        // tells them apart. Without this check a broken connection could pass for a short list of
        // ranges.
        if (query.lastError().isValid())
            return statementFailed(query, QStringLiteral("reading the ranges"), error);
        // Handed over only after a complete read, so on failure the caller's list keeps its former
        // content.
        if (rows)
            *rows = result;
        return true;
    }

    bool addHeader(int serialNumber, int* id_header, int* kalib_num, QString* error) override
    {
        return makeHeader(kCalibrationHeader, serialNumber, id_header, kalib_num, error);
    }

    bool insertDetail(const TKalibDetail& detail, QString* error) override
    {
        if (!open(error))
            return false;
        QSqlQuery query(database());
        query.setForwardOnly(true);
        // Preparing comes before binding, because bindValue() works on the prepared statement's
        // placeholders.
        if (!query.prepare(kInsertDetail))
            return statementFailed(query, QStringLiteral("storing the calibration results"), error);
        query.bindValue(QStringLiteral(":headers_key"), detail.headers_key);
        query.bindValue(QStringLiteral(":pred"), detail.pred);
        query.bindValue(QStringLiteral(":channel"), detail.channel);
        query.bindValue(QStringLiteral(":cal0_old"), detail.cal0_old);
        query.bindValue(QStringLiteral(":calp_old"), detail.calp_old);
        query.bindValue(QStringLiteral(":calm_old"), detail.calm_old);
        query.bindValue(QStringLiteral(":cal0_new"), detail.cal0_new);
        query.bindValue(QStringLiteral(":calp_new"), detail.calp_new);
        query.bindValue(QStringLiteral(":calm_new"), detail.calm_new);
        query.bindValue(QStringLiteral(":adc0"), detail.adc0);
        query.bindValue(QStringLiteral(":adc01"), detail.adc01);
        query.bindValue(QStringLiteral(":adc1"), detail.adc1);
        query.bindValue(QStringLiteral(":adcm01"), detail.adcm01);
        query.bindValue(QStringLiteral(":adcm1"), detail.adcm1);
        if (!query.exec())
            return statementFailed(query, QStringLiteral("storing the calibration results"), error);
        return true;
    }

    bool addTestHeader(int serialNumber, int* id_header, int* kalib_num, QString* error) override
    {
        return makeHeader(kCheckHeader, serialNumber, id_header, kalib_num, error);
    }

    bool insertTestDetail(const TTestDetail& detail, QString* error) override
    {
        const QString what = QStringLiteral("storing the check results");
        if (!open(error))
            return false;
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(kInsertTestDetail))
            return statementFailed(query, what, error);
        query.bindValue(QStringLiteral(":headers_key"), detail.headers_key);
        query.bindValue(QStringLiteral(":channel"), detail.channel);
        query.bindValue(QStringLiteral(":pred"), detail.pred);
        query.bindValue(QStringLiteral(":check_dot"), detail.check_dot);
        query.bindValue(QStringLiteral(":check_dot_HZ"), detail.check_dot_HZ);
        query.bindValue(QStringLiteral(":delta"), detail.delta);
        query.bindValue(QStringLiteral(":min_dot"), detail.min_dot);
        query.bindValue(QStringLiteral(":max_dot"), detail.max_dot);
        query.bindValue(QStringLiteral(":dot"), detail.dot);
        if (!query.exec())
            return statementFailed(query, what, error);
        return true;
    }

    bool validPoverka(int id_header, QString* recommendations, QString* error) override
    {
        const QString what = QStringLiteral("reading the recommendations");
        // Cleared before anything can fail, so the text of an earlier check is not taken for this
        // one's.
        if (recommendations)
            recommendations->clear();
        if (!open(error))
            return false;
        QString text;
        if (m_settings.backend == TSqlServerSettings::Backend::Sqlite) {
            if (!recommendationsInCode(id_header, &text, what, error))
                return false;
        } else {
            // Each row overwrites the text, so the last row wins, and an answer without rows
            // leaves it empty. The local text reaches the caller only after the whole call has
            // succeeded.
            const bool ok =
                callProcedure(kRecommendationsProcedureOdbc, kRecommendationsFunctionPostgres, id_header,
                              what, error, [&](const QSqlQuery& row) { text = row.value(0).toString(); });
            if (!ok)
                return false;
        }
        if (recommendations)
            *recommendations = text;
        return true;
    }

private:
    // The false keeps Qt from opening the connection by itself when it is looked up. Opening is
    // left to open(), which also sets the parameters and prepares the schema.
    QSqlDatabase database() const { return QSqlDatabase::database(m_connectionName, false); }

    QString driverName() const
    {
        switch (m_settings.backend) {
        case TSqlServerSettings::Backend::Postgres:
            return QStringLiteral("QPSQL");
        case TSqlServerSettings::Backend::Odbc:
            return QStringLiteral("QODBC");
        case TSqlServerSettings::Backend::Sqlite:
            break;
        }
        return QStringLiteral("QSQLITE");
    }

    // The driver's own words, with the password taken out should a driver ever repeat it.
    QString driverText(const QSqlError& sqlError) const
    {
        QString text = sqlError.text().trimmed();
        if (text.isEmpty())
            text = QStringLiteral("unknown error");
        // The length limit keeps the message readable: replacing a password "a" would turn
        // "database" into "d***t***b***se". It also leaves out the empty password, for which
        // replace() would match between all the characters.
        if (m_settings.Password.size() >= 3)
            text.replace(m_settings.Password, QStringLiteral("***"));
        return text;
    }

    // Always returns false, so a caller can set the error and leave in one return statement. The
    // query has to be the one that failed, because the driver's text is taken from its last error.
    bool statementFailed(const QSqlQuery& query, const QString& what, QString* error) const
    {
        setError(error, QStringLiteral("The production database failed %1 (%2): %3")
                            .arg(what, m_settings.describe(), driverText(query.lastError())));
        return false;
    }

    // For statements without bound values or rows to read, such as the schema and the transaction
    // commands.
    bool execute(QSqlDatabase& db, const QString& statement, const QString& what, QString* error) const
    {
        QSqlQuery query(db);
        if (!query.exec(statement))
            return statementFailed(query, what, error);
        return true;
    }

    // The schema and the default ranges in a new file, or the tables a file of an older version lacks
    // (its rows kept), under a write lock so that two programs opening the same file do not both do it.
    bool prepareSqlite(QSqlDatabase& db, QString* error)
    {
        const QString what = QStringLiteral("creating the database");
        // The write lock is taken before the version is read. A second program opening the same
        // file waits here for up to the busy time-out and then finds the schema already up to
        // date.
        if (!execute(db, QStringLiteral("begin immediate"), what, error))
            return false;
        // Returns false so that failure paths can end with "return rollback()". The result of the
        // rollback itself is not reported, which keeps the error text of the step that failed.
        const auto rollback = [&] {
            QSqlQuery(db).exec(QStringLiteral("rollback"));
            return false;
        };
        QSqlQuery version(db);
        if (!version.exec(QStringLiteral("pragma user_version")) || !version.next()) {
            statementFailed(version, what, error);
            return rollback();
        }
        const int current = version.value(0).toInt();
        version.finish();
        // A file with a higher version than this code knows is accepted unchanged. The commit just
        // releases the lock; if it fails, rollback() supplies the false result.
        if (current >= kSqliteSchemaVersion)
            return execute(db, QStringLiteral("commit"), what, error) || rollback();
        // Stops at the first statement that fails, with its error text set. The generic parameter
        // takes the schema arrays by reference, which keeps their bounds for the loop.
        const auto run = [&](const auto& statements) {
            for (const char* statement : statements) {
                if (!execute(db, QString::fromLatin1(statement), what, error))
                    return false;
            }
            return true;
        };
        // A new file reports version 0 and gets the first schema, the default ranges and then the
        // second schema. A file at version 1 skips this block and gets only the second, so ranges
        // edited in it are kept.
        if (current < 1) {
            if (!run(kSqliteSchemaV1) || !insertDefaultRanges(db, what, error))
                return rollback();
        }
        if (!run(kSqliteSchemaV2))
            return rollback();
        // user_version is part of the transaction, as the tables are. If the commit fails, the
        // file keeps its old version number along with its old tables, and the next open repeats
        // the update.
        if (!execute(db, QStringLiteral("pragma user_version = %1").arg(kSqliteSchemaVersion), what, error) ||
            !execute(db, QStringLiteral("commit"), what, error))
            return rollback();
        if (current < 1)
            qCInfo(lcKalibDb) << "Created the production database" << db.databaseName();
        else
            qCInfo(lcKalibDb) << "Updated the production database" << db.databaseName() << "from version"
                              << current << "to" << kSqliteSchemaVersion;
        return true;
    }

    bool insertDefaultRanges(QSqlDatabase& db, const QString& what, QString* error) const
    {
        QSqlQuery insert(db);
        // "or ignore" leaves a row alone whose key is already in the table, so ranges present in a
        // file still at version 0 are not overwritten.
        insert.prepare(QStringLiteral("insert or ignore into dado_kalib_consts"
                                      "(id_dado_kalib_consts, pred, channel1, channel2, channel3, measure) "
                                      "values(?, ?, ?, ?, ?, ?)"));
        for (const TKalibConstRow& row : kDefaultRanges) {
            // The values are bound by position in the column order of the statement. Positions
            // start again at the first placeholder after each exec(), so one prepared statement
            // serves all the rows.
            insert.addBindValue(row.id_dado_kalib_consts);
            insert.addBindValue(row.pred);
            insert.addBindValue(row.channel1);
            insert.addBindValue(row.channel2);
            insert.addBindValue(row.channel3);
            insert.addBindValue(row.measure);
            if (!insert.exec())
                return statementFailed(insert, what, error);
        }
        return true;
    }

    // A calibration or check header: SQLite in code, the servers by their procedure.
    bool makeHeader(const HeaderKind& kind, int serialNumber, int* id_header, int* kalib_num, QString* error)
    {
        // Both outputs are set to -1 before the first step that can fail, so after a failure the
        // caller does not hold the numbers of an earlier header.
        int key = -1;
        int number = -1;
        if (id_header)
            *id_header = key;
        if (kalib_num)
            *kalib_num = number;
        if (!open(error))
            return false;
        const QString what = QString::fromLatin1(kind.what);
        bool ok = false;
        if (m_settings.backend == TSqlServerSettings::Backend::Sqlite) {
            ok = addHeaderInCode(QString::fromLatin1(kind.table), serialNumber, &key, &number, what, error);
        } else {
            // Every row of every result set counts, the last one wins.
            ok = callProcedure(QString::fromLatin1(kind.procedureOdbc),
                               QString::fromLatin1(kind.functionPostgres), serialNumber, what, error,
                               [&](const QSqlQuery& row) {
                                   // The columns are read by position: key first, then number.
                                   // They go into locals and reach the caller only when the whole
                                   // call has succeeded.
                                   key = row.value(0).toInt();
                                   number = row.value(1).toInt();
                               });
        }
        if (!ok)
            return false;
        if (id_header)
            *id_header = key;
        if (kalib_num)
            *kalib_num = number;
        return true;
    }

    // SQLite has no procedures: the header and its number (one more than the serial number's last) in one
    // write transaction. The table is one of the two header tables.
    bool addHeaderInCode(const QString& table, int serialNumber, int* key, int* number, const QString& what,
                         QString* error)
    {
        QSqlDatabase db = database();
        // The write lock has to be held before the highest number is read. Otherwise two programs
        // could both read 2 for a serial number, both try to insert 3, and the second would break
        // the unique pair.
        if (!execute(db, QStringLiteral("begin immediate"), what, error))
            return false;
        const auto rollback = [&] {
            QSqlQuery(db).exec(QStringLiteral("rollback"));
            return false;
        };
        QSqlQuery next(db);
        next.setForwardOnly(true);
        // A table name cannot be a bound value, so it is put into the text; it comes from the
        // HeaderKind constants, not from input. With numbers 1 and 2 stored for the serial number
        // the result is 3; with none, max() is null, coalesce gives 0 and the result is 1.
        next.prepare(QStringLiteral("select coalesce(max(kalib_num), 0) + 1 from %1 where serial_number = ?")
                         .arg(table));
        next.addBindValue(serialNumber);
        if (!next.exec() || !next.next()) {
            statementFailed(next, what, error);
            return rollback();
        }
        const qint64 newNumber = next.value(0).toLongLong();
        // The read is finished before the insert and the commit follow on the same connection.
        next.finish();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("insert into %1(serial_number, kalib_num) values(?, ?)").arg(table));
        insert.addBindValue(serialNumber);
        insert.addBindValue(newNumber);
        if (!insert.exec()) {
            statementFailed(insert, what, error);
            return rollback();
        }
        // The table's id_header is an integer primary key, which SQLite uses as the row id, so the
        // last inserted id is the header's key. The outputs are filled after the commit, so a key
        // is not reported for a header that was rolled back.
        const qint64 newKey = insert.lastInsertId().toLongLong();
        if (!execute(db, QStringLiteral("commit"), what, error))
            return rollback();
        *key = int(newKey);
        *number = int(newNumber);
        return true;
    }

    // ValidDADOPoverka for SQLite: the lines of the ranges with readings outside their limits, or the text
    // for a record whose readings are all within them or that has none.
    bool recommendationsInCode(int id_header, QString* text, const QString& what, QString* error)
    {
        // Relies on validPoverka() having opened the connection. Both queries only read, so no
        // transaction is started.
        QSqlQuery lines(database());
        lines.setForwardOnly(true);
        if (!lines.prepare(kSqliteRecommendationLines))
            return statementFailed(lines, what, error);
        lines.addBindValue(id_header);
        if (!lines.exec())
            return statementFailed(lines, what, error);
        QStringList result;
        // Column 2 holds the finished sentence; columns 0 and 1 are the channel and range it was
        // made from.
        while (lines.next())
            result << lines.value(2).toString();
        if (lines.lastError().isValid())
            return statementFailed(lines, what, error);
        // One sentence per range, separated by line breaks. Three readings of a range with limits
        // 0.9 and 1.1 and values 1.0, 1.2 and 0.8 give one line reporting 2 of 3 outside; a
        // reading equal to a limit counts as inside.
        if (!result.isEmpty()) {
            *text = result.join(QStringLiteral("\r\n"));
            return true;
        }
        QSqlQuery count(database());
        count.setForwardOnly(true);
        if (!count.prepare(kSqliteHasReadings))
            return statementFailed(count, what, error);
        count.addBindValue(id_header);
        if (!count.exec() || !count.next())
            return statementFailed(count, what, error);
        *text = count.value(0).toLongLong() > 0 ? kAllWithinLimits : kNoReadings;
        return true;
    }

    // A server's procedure (SQL Server, in the ODBC call syntax) or function (PostgreSQL) with one whole
    // number: each row of each result set to onRow; row counts of the procedure's own inserts come as
    // results without columns.
    template <typename OnRow>
    bool callProcedure(const QString& odbcStatement, const QString& postgresStatement, int argument,
                       const QString& what, QString* error, OnRow onRow)
    {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        // The SQLite back end is handled by the callers and does not get here, so anything but
        // ODBC is PostgreSQL.
        const QString statement =
            m_settings.backend == TSqlServerSettings::Backend::Odbc ? odbcStatement : postgresStatement;
        if (!query.prepare(statement))
            return statementFailed(query, what, error);
        query.addBindValue(argument);
        if (!query.exec())
            return statementFailed(query, what, error);
        do {
            // In a do-while loop, continue jumps to the condition, so nextResult() is still called
            // and the search goes on past results without columns.
            if (!query.isSelect())
                continue;
            // onRow sees rows before a later one may fail, so what it collects counts only when
            // the whole call returns true.
            while (query.next())
                onRow(query);
            if (query.lastError().isValid())
                return statementFailed(query, what, error);
        } while (query.nextResult());
        return true;
    }

    // A copy, so changing the caller's settings later has no effect on this object; new settings
    // need a new database object.
    TSqlServerSettings m_settings;
    QString m_connectionName;
    // Whether the name is in Qt's registry, and so whether the destructor has to remove it.
    bool m_added = false;
    // Whether the last open() ran to its end, schema included.
    bool m_ready = false;
};

} // namespace

// Keys missing from the file keep the defaults of a fresh settings object, because each current
// value is passed as the fallback.
TSqlServerSettings TSqlServerSettings::read(const QString& fileName)
{
    TSqlServerSettings s;
    const TIniSettings ini(fileName, section());
    s.Source = ini.readString(QStringLiteral("Source"), s.Source);
    s.Catalog = ini.readString(QStringLiteral("Catalog"), s.Catalog);
    s.User = ini.readString(QStringLiteral("User"), s.User);
    s.Password = ini.readString(QStringLiteral("Password"), s.Password);
    if (ini.contains(QStringLiteral("Backend"))) {
        const QString text = ini.readString(QStringLiteral("Backend"));
        if (const auto backend = parseBackend(text))
            s.backend = *backend;
        else
            qCWarning(lcKalibDb) << "Unknown database back end" << text << "in" << fileName
                                 << "- SQLite used";
    }
    // A number outside 0 to 65535 is treated as not set: 70000 becomes 0, and the driver's own
    // port applies.
    s.port = ini.readInteger(QStringLiteral("Port"), s.port);
    if (s.port < 0 || s.port > 65535)
        s.port = 0;
    s.odbcDriver = ini.readString(QStringLiteral("Driver"), s.odbcDriver);
    // An out-of-range value falls back to the default instead of the nearest limit, so 7200 does
    // not become 3600.
    s.loginTimeoutSeconds = ini.readInteger(QStringLiteral("LoginTimeout"), s.loginTimeoutSeconds);
    // 0 would mean no time-out at all to ODBC: a silent server would hold the run for minutes.
    if (s.loginTimeoutSeconds < 1 || s.loginTimeoutSeconds > 3600)
        s.loginTimeoutSeconds = TSqlServerSettings().loginTimeoutSeconds;
    return s;
}

// Writes the same keys that read() looks for, including values still at their defaults. The
// outcome is known only from flush(), so its result is the one to check.
bool TSqlServerSettings::write(const QString& fileName) const
{
    TIniSettings ini(fileName, section());
    ini.writeString(QStringLiteral("Source"), Source);
    ini.writeString(QStringLiteral("Catalog"), Catalog);
    ini.writeString(QStringLiteral("User"), User);
    ini.writeString(QStringLiteral("Password"), Password);
    ini.writeString(QStringLiteral("Backend"), backendName(backend));
    ini.writeInteger(QStringLiteral("Port"), port);
    ini.writeString(QStringLiteral("Driver"), odbcDriver);
    ini.writeInteger(QStringLiteral("LoginTimeout"), loginTimeoutSeconds);
    return ini.flush();
}

// The names written to the settings file. parseBackend() has to accept each of them, or a saved
// choice would not survive the next read().
QString TSqlServerSettings::backendName(Backend backend)
{
    switch (backend) {
    case Backend::Postgres:
        return QStringLiteral("postgres");
    case Backend::Odbc:
        return QStringLiteral("odbc");
    case Backend::Sqlite:
        break;
    }
    return QStringLiteral("sqlite");
}

// Goes into log lines and error messages, so it names the server, database and user but leaves out
// the password. A set port is appended to the server, as in "bench:5432".
QString TSqlServerSettings::describe() const
{
    const QString server = port > 0 ? QStringLiteral("%1:%2").arg(Source, QString::number(port)) : Source;
    switch (backend) {
    case Backend::Postgres:
        return QStringLiteral("PostgreSQL, server %1, database %2, user %3").arg(server, Catalog, User);
    case Backend::Odbc:
        // A DSN brings its own server and database, so Source and Catalog are not shown: they play
        // no part in the connection.
        if (odbcDriver.trimmed().startsWith(QLatin1String("DSN="), Qt::CaseInsensitive))
            return QStringLiteral("ODBC %1, user %2").arg(odbcDriver.trimmed(), User);
        return QStringLiteral("ODBC driver %1, server %2, database %3, user %4")
            .arg(odbcDriver, server, Catalog, User);
    case Backend::Sqlite:
        break;
    }
    return QStringLiteral("SQLite, file %1").arg(sqliteFile());
}

// Source names a file only when it ends in one of the suffixes, so a server name left in the
// settings does not become a file name. "bench.db" is placed in the common configuration folder,
// an absolute path stays where it is, and "SRV1" gives the default Production.sqlite.
QString TSqlServerSettings::sqliteFile() const
{
    const QString source = Source.trimmed();
    static const char* const suffixes[] = {".sqlite", ".sqlite3", ".db", ".db3"};
    for (const char* suffix : suffixes) {
        if (source.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return QDir::cleanPath(QDir(TSettingsPaths::commonConfigPath()).absoluteFilePath(source));
    }
    // Joined without a separator, so commonConfigPath() has to end with one.
    return TSettingsPaths::commonConfigPath() + QStringLiteral("Production.sqlite");
}

// Builds one of two forms. "DSN=Bench" in the driver setting gives "DSN=Bench;" and leaves server,
// port and database to the data source; any other text is taken as a driver name and those parts
// are written out. User and password follow in both.
QString TSqlServerSettings::odbcConnectionText() const
{
    const QString driver = odbcDriver.trimmed();
    QString text;
    if (driver.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive)) {
        text = QStringLiteral("DSN=%1;").arg(odbcValue(driver.mid(4)));
    } else {
        QString name = driver;
        // The name may be stored with or without braces; removing them here avoids a doubled pair
        // in the DRIVER part.
        if (name.startsWith(u'{') && name.endsWith(u'}'))
            name = name.mid(1, name.size() - 2);
        text = QStringLiteral("DRIVER={%1};SERVER=%2;").arg(name, odbcValue(Source));
        if (port > 0)
            text += QStringLiteral("PORT=%1;").arg(port);
        text += QStringLiteral("DATABASE=%1;").arg(odbcValue(Catalog));
    }
    // Both values go in with one arg() call, which replaces the markers in a single pass, so a
    // "%2" inside the user name is not taken for the password's place.
    text += QStringLiteral("UID=%1;PWD=%2;").arg(odbcValue(User), odbcValue(Password));
    // Looks at the whole driver setting, so a DSN whose name contains FreeTDS gets these options
    // as well.
    if (driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        text += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    return text;
}

// Does not connect, so it succeeds even with unusable settings; those show up as the error of the
// first operation.
std::unique_ptr<TKalibDatabase> createKalibDatabase(const TSqlServerSettings& settings)
{
    return std::make_unique<SqlKalibDatabase>(settings);
}

// The base class answers for a database that implements only the calibration part. The outputs are
// set as after any failed header, so callers need no special case.
bool TKalibDatabase::addTestHeader(int, int* id_header, int* kalib_num, QString* error)
{
    if (id_header)
        *id_header = -1;
    if (kalib_num)
        *kalib_num = -1;
    setError(error, QStringLiteral("This database keeps no check records"));
    return false;
}

bool TKalibDatabase::insertTestDetail(const TTestDetail&, QString* error)
{
    setError(error, QStringLiteral("This database keeps no check records"));
    return false;
}

// Clears the text like the SQL implementation does, so no old recommendations remain beside the
// error.
bool TKalibDatabase::validPoverka(int, QString* recommendations, QString* error)
{
    if (recommendations)
        recommendations->clear();
    setError(error, QStringLiteral("This database keeps no check records"));
    return false;
}
