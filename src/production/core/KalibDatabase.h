#pragma once
// The production database as the calibration and the device check use it: the calibration ranges, a new
// calibration header, one detail row per calibrated range; a check record, one row per check reading and
// the recommendations drawn from them. One interface, three back ends over Qt Sql: SQLite (the embedded
// default, a file in the configuration folder), PostgreSQL, and Microsoft SQL Server through ODBC
// (FreeTDS). Every statement binds its values.
//
// An object is created, used and destroyed on one thread (the run's worker). Failures return false
// with a message for the operator; the password never appears in a message or a log.

#include <QList>
#include <QString>

#include <memory>

// The "SQL Server" section of Options.ini, plus the keys that choose and tune the back end.
struct TSqlServerSettings
{
    enum class Backend
    {
        Sqlite,
        Postgres,
        Odbc,
    };
    Backend backend = Backend::Sqlite;
    QString Source; // server (and instance); for SQLite the database file (empty: the default file)
    QString Catalog = QStringLiteral("check_leg");
    QString User = QStringLiteral("leg_user");
    QString Password;                               // no built-in default
    int port = 0;                                   // 0: the back end's default
    QString odbcDriver = QStringLiteral("FreeTDS"); // ODBC driver name, or a whole "DSN=…" text
    int loginTimeoutSeconds = 15;

    static QString section() { return QStringLiteral("SQL Server"); }
    // Reads the section of fileName; missing keys keep their defaults. "Backend" is "sqlite", "postgres"
    // or "odbc" (any case); another value keeps SQLite.
    static TSqlServerSettings read(const QString& fileName);
    bool write(const QString& fileName) const;
    // For logs: back end, server, database and user; never the password.
    QString describe() const;

    static QString backendName(Backend backend); // "sqlite", "postgres", "odbc"
    // The SQLite file: Source when it names one (ends in .sqlite, .sqlite3, .db or .db3; relative to the
    // configuration folder), else "Production.sqlite" in the configuration folder. A Source naming a
    // server, as SQL Server set-ups have it, is not taken for a file.
    QString sqliteFile() const;
    // The ODBC connection text: odbcDriver "DSN=name" gives "DSN=name;UID=…;PWD=…;", a driver name gives
    // "DRIVER={name};SERVER=…;[PORT=…;]DATABASE=…;UID=…;PWD=…;" plus "TDS_Version=7.4;ClientCharset=UTF-8;"
    // for FreeTDS. Values with ';', '{', '}' or blanks at their ends are put in braces. Holds the
    // password: for the driver only, never for a log.
    QString odbcConnectionText() const;
};

// One row of dado_kalib_consts.
struct TKalibConstRow
{
    int id_dado_kalib_consts = 0;
    double pred = 0;
    int channel1 = 0;
    int channel2 = 0;
    int channel3 = 0;
    QString measure;
};

// One row of Dado_kalib_detal.
struct TKalibDetail
{
    int headers_key = -1;
    double pred = 0;
    int channel = 0;
    qint64 cal0_old = 0, calp_old = 0, calm_old = 0;
    qint64 cal0_new = 0, calp_new = 0, calm_new = 0;
    int adc0 = -1, adc01 = -1, adc1 = -1, adcm01 = -1, adcm1 = -1;
};

// One row of dado_test_detail: one reading of a check point.
struct TTestDetail
{
    int headers_key = -1;
    int channel = 0;
    double pred = 0;
    double check_dot = 0;
    int check_dot_HZ = 0;
    double delta = 0;
    double min_dot = 0;
    double max_dot = 0;
    double dot = 0;
};

class TKalibDatabase
{
public:
    virtual ~TKalibDatabase() = default;

    // Connects (bounded by the login time-out). Called before the statements; they connect on their
    // own when it was not.
    virtual bool open(QString* error) = 0;
    // The ranges ordered by id_dado_kalib_consts; without the keys 5 and 30 when oldFirmware.
    virtual bool loadKalibConsts(bool oldFirmware, QList<TKalibConstRow>* rows, QString* error) = 0;
    // Creates a calibration header for the device's serial number: the last returned row's key and
    // number; -1 and -1 when nothing was returned.
    virtual bool addHeader(int serialNumber, int* id_header, int* kalib_num, QString* error) = 0;
    virtual bool insertDetail(const TKalibDetail& detail, QString* error) = 0;

    // The device check. A back end without them fails with a message.
    // "exec dbo.NewDADOTestHeader": a check record for the serial number; its key and number (-1 and -1
    // when nothing was returned).
    virtual bool addTestHeader(int serialNumber, int* id_header, int* kalib_num, QString* error);
    virtual bool insertTestDetail(const TTestDetail& detail, QString* error);
    // "exec dbo.ValidDADOPoverka": the recommendations for the check record (column 0 of the last row;
    // empty when none). The program's own schemas give, per channel and range with readings outside
    // [min_dot, max_dot] (the limits in either order), a line "Канал 2, предел 10: 3 из 20 измерений вне
    // допуска — рекомендуется юстировка канала." in channel and range order, joined by "\r\n"; "Все
    // измерения в пределах допуска." when none is outside, "Измерений по этой проверке нет." without
    // readings.
    virtual bool validPoverka(int id_header, QString* recommendations, QString* error);
};

// The database the settings name. Nothing is connected yet.
std::unique_ptr<TKalibDatabase> createKalibDatabase(const TSqlServerSettings& settings);
