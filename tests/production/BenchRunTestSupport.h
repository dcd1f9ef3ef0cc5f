#pragma once
// What the bench run tests share: the in-process emulated device behind the port name kPort and the
// requests it received, the instruments' calls recorded, an operator at the bench who applies the values
// prompted for, what a run showed, and the database tests' PostgreSQL server.
#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "InstrumentDriver.h"
#include "KalibDatabase.h"
#include "Model_DeviceCommands.h"
#include "Prompter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QStringList>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

inline const QString kPort = QStringLiteral("EMULATOR");

// Runs fn on the emulated device's thread; nothing without a device.
inline void onEmulator(const std::function<void(DadoEmulator&)>& fn)
{
    if (const std::shared_ptr<EmulatorHost> host = EmulatorHost::instance())
        host->run(fn);
}

// --- the instruments, their calls recorded ---

class RecordingCalibrator : public TCalibratorDriver
{
public:
    explicit RecordingCalibrator(TCalibratorDriver* driver) : m_driver(driver) {}
    QString ProductName() const override { return m_driver->ProductName(); }
    QString Connect(int t) override { return record(QStringLiteral("Connect"), m_driver->Connect(t)); }
    QString Oper(int t) override { return record(QStringLiteral("Oper"), m_driver->Oper(t)); }
    QString Stby(int t) override { return record(QStringLiteral("Stby"), m_driver->Stby(t)); }
    QString Voltage(double value, const QString& units, int frequency, int t) override
    {
        return record(QStringLiteral("Voltage %1 %2 %3").arg(value).arg(units).arg(frequency),
                      m_driver->Voltage(value, units, frequency, t));
    }
    quint8 CodeError() override { return m_driver->CodeError(); }
    bool NeedSwitch() override { return m_driver->NeedSwitch(); }
    bool VoltageSupport(double value, int frequency) override
    {
        return m_driver->VoltageSupport(value, frequency);
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    QString record(const QString& call, const QString& answer)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
        return answer;
    }
    TCalibratorDriver* m_driver;
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// The switch's calls ("R", "ch2/1"), passed on to the driver where there is one.
class RecordingSwitch : public TSwitchDriver
{
public:
    explicit RecordingSwitch(TSwitchDriver* driver = nullptr) : m_driver(driver) {}
    QString ProductName() const override
    {
        return m_driver ? m_driver->ProductName() : QStringLiteral("Recording switch");
    }
    void SetSign(char sign, int t) override
    {
        record(QString(QLatin1Char(sign)));
        if (m_driver)
            m_driver->SetSign(sign, t);
    }
    void SetChannel(int channel, int state, int t) override
    {
        record(QStringLiteral("ch%1/%2").arg(channel).arg(state));
        if (m_driver)
            m_driver->SetChannel(channel, state, t);
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    TSwitchDriver* m_driver;
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// --- the device side ---

// The requests that reached the emulated device, and readings scripted for chosen channels: each
// measurement request then finds the next scripted value on the channel's input.
class DeviceWatch
{
public:
    DeviceWatch() { m_clock.start(); }
    void attach()
    {
        onEmulator([this](DadoEmulator& e) {
            m_connection = QObject::connect(
                &e, &DadoEmulator::requestReceived, &e,
                [this, &e](const QByteArray& request, bool) {
                    QMutexLocker lock(&m_mutex);
                    m_requests.append(request);
                    m_times.append(m_clock.elapsed());
                    if (request == m_measure) {
                        for (auto it = m_script.begin(); it != m_script.end(); ++it) {
                            if (!it.value().isEmpty())
                                e.setApplied(it.key() - 1, it.value().takeFirst());
                        }
                    }
                },
                Qt::DirectConnection);
        });
    }
    void detach()
    {
        onEmulator([this](DadoEmulator&) { QObject::disconnect(m_connection); });
    }
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
        m_times.clear();
        m_script.clear();
        m_clock.start();
    }
    void script(int channel, const QList<double>& values)
    {
        QMutexLocker lock(&m_mutex);
        m_script[channel] = values;
    }
    int count(const QByteArray& packet) const
    {
        QMutexLocker lock(&m_mutex);
        return int(std::count(m_requests.cbegin(), m_requests.cend(), packet));
    }
    QList<QByteArray> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // The times (ms) from each request of the packet to the request after it, the last one's left out.
    QList<qint64> gapsAfter(const QByteArray& packet) const
    {
        QMutexLocker lock(&m_mutex);
        QList<qint64> gaps;
        for (qsizetype i = 0; i + 1 < m_requests.size(); ++i) {
            if (m_requests.at(i) == packet)
                gaps.append(m_times.at(i + 1) - m_times.at(i));
        }
        return gaps;
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
    QList<qint64> m_times; // of the requests, on m_clock
    QElapsedTimer m_clock;
    QMap<int, QList<double>> m_script;
    QByteArray m_measure = TDeviceCommands().getMeasuringVolt();
    QMetaObject::Connection m_connection;
};

// The operator at the bench without a calibrator: applies the value each prompt names (in В, мВ or мА)
// to every input and answers from the queue (OK by default).
class BenchOperator : public ScriptedPrompter
{
public:
    BenchOperator() { setDefaultAnswer(TMessageKinds::mrOk); }
    int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                      TMessageKinds::TMessageButton buttons,
                      TMessageKinds::TMessageLanguage language) override
    {
        static const QRegularExpression value(
            QStringLiteral("^Подайте значение: ([-+]?[0-9.]+) (В|мВ|мА) и нажмите ОК$"));
        const QRegularExpressionMatch m = value.match(text);
        if (m.hasMatch()) {
            const double v = m.captured(1).toDouble() / (m.captured(2) == QStringLiteral("В") ? 1 : 1000);
            onEmulator([v](DadoEmulator& e) {
                for (int ch = 0; ch < 3; ++ch)
                    e.setApplied(ch, v);
            });
        }
        return ScriptedPrompter::messageDialog(text, icon, buttons, language);
    }
};

// --- the run ---

// Everything a run showed, collected on the test's thread.
template <typename Run, typename Row, typename Outcome> struct BenchRunView
{
    QStringList log;
    QList<Row> rows;
    QList<QPair<int, QString>> status;
    QList<int> currentRows;
    bool finished = false;
    Outcome outcome;

    void attach(Run& run)
    {
        QObject::connect(&run, &Run::logLine, &run, [this](const QString& t) { log.append(t); });
        QObject::connect(&run, &Run::tableFilled, &run, [this](const QList<Row>& r) { rows = r; });
        QObject::connect(&run, &Run::rowUpdated, &run, [this](int index, const Row& row) {
            QVERIFY(index >= 0 && index < rows.size());
            rows[index] = row;
        });
        QObject::connect(&run, &Run::statusText, &run, [this](int panel, const QString& text) {
            status.append({panel, text});
        });
        QObject::connect(&run, &Run::currentRow, &run, [this](int index) { currentRows.append(index); });
        QObject::connect(&run, &Run::finished, &run, [this](const Outcome& o) {
            outcome = o;
            finished = true;
        });
    }
    // The panel's last text.
    QString statusOf(int panel) const
    {
        QString text;
        for (const auto& [p, t] : status) {
            if (p == panel)
                text = t;
        }
        return text;
    }
};

// Starts the run and waits for its end; false when it has not ended in time.
template <typename Run, typename View>
bool runToEnd(Run& run, View& view, const typename Run::Config& c, int timeoutMs = 120000)
{
    view.attach(run);
    run.start(c);
    return QTest::qWaitFor([&] { return view.finished; }, timeoutMs);
}

// --- the databases ---

// The private PostgreSQL server of the database tests' fixture; nothing outside CTest.
inline std::optional<TSqlServerSettings> fixtureServer()
{
    const QString file = qEnvironmentVariable("ZORIVURID_TEST_POSTGRES");
    if (file.isEmpty() || !QFile::exists(file))
        return std::nullopt;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("postgres"));
    TSqlServerSettings s;
    s.backend = TSqlServerSettings::Backend::Postgres;
    s.Source = ini.value(QStringLiteral("host")).toString();
    s.port = ini.value(QStringLiteral("port")).toInt();
    s.Catalog = ini.value(QStringLiteral("database")).toString();
    s.User = ini.value(QStringLiteral("user")).toString();
    s.Password = ini.value(QStringLiteral("password")).toString();
    s.loginTimeoutSeconds = 10;
    return s;
}

// Runs read() on a connection of the test's own to the database (SQLite or PostgreSQL), when it opens;
// the connection is gone after.
inline void readDatabase(const TSqlServerSettings& s, const std::function<void(QSqlDatabase&)>& read)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = s.backend == TSqlServerSettings::Backend::Sqlite
                              ? QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name)
                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (s.backend == TSqlServerSettings::Backend::Sqlite) {
            db.setDatabaseName(s.Source);
        } else {
            db.setHostName(s.Source);
            db.setPort(s.port);
            db.setDatabaseName(s.Catalog);
            db.setUserName(s.User);
            db.setPassword(s.Password);
        }
        if (db.open())
            read(db);
    }
    QSqlDatabase::removeDatabase(name);
}
