#pragma once
// What the bench run tests share: the in-process emulated device behind the port name kPort and the
// requests it received, the instruments' calls recorded, an operator at the bench who applies the values
// prompted for, what a run showed, and the database tests' PostgreSQL server.
#include "DadoEmulator.h"
#include "DevicePort.h"
#include "EmulatorPort.h"
#include "InstrumentDriver.h"
#include "KalibDatabase.h"
#include "Model_DeviceCommands.h"
#include "Prompter.h"

#include <QDateTime>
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
#include <QTemporaryDir>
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

// --- what the bench was asked, on one clock ---

// The instruments' calls ("sw R", "cal Stby") and the requests the device received ("dev" and the
// packet in hexadecimal), in the order they came: the pauses between them as the bench saw them. The
// device may take a request in late: timeRequests() gives the requests the times they were written.
class BenchTimeline
{
public:
    struct Event
    {
        qint64 ms; // since the last reset
        QString what;
    };
    BenchTimeline() { reset(); }
    static QString device(const QByteArray& packet)
    {
        return QStringLiteral("dev ") + QString::fromLatin1(packet.toHex());
    }
    void add(const QString& what)
    {
        QMutexLocker lock(&m_mutex);
        m_events.append({QDateTime::currentMSecsSinceEpoch() - m_start, what});
    }
    // Empties the timeline and starts its clock again.
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
        m_start = QDateTime::currentMSecsSinceEpoch();
    }
    // The requests' times taken from the traffic log of the run's port: the device received them in the
    // order written, each some time after. False when the log does not hold the requests received since
    // the reset.
    bool timeRequests(const QString& trafficLog)
    {
        QFile file(trafficLog);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QList<qint64> written;
        while (!file.atEnd()) {
            const QList<QByteArray> f = file.readLine().trimmed().split(' ');
            if (f.size() != 3 || f.at(1) != ">")
                continue;
            const QDateTime at = QDateTime::fromString(QString::fromLatin1(f.at(0)), Qt::ISODateWithMs);
            if (at.isValid() && at.toMSecsSinceEpoch() >= m_start)
                written.append(at.toMSecsSinceEpoch() - m_start);
        }
        QMutexLocker lock(&m_mutex);
        qsizetype next = 0;
        for (Event& e : m_events) {
            if (!e.what.startsWith(QLatin1String("dev ")))
                continue;
            if (next == written.size())
                return false;
            e.ms = written.at(next++);
        }
        return next == written.size();
    }
    QList<Event> events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    // For each event that `from` accepts and whose next event `to` accepts, the time between them.
    template <typename From, typename To> QList<qint64> gaps(From&& from, To&& to) const
    {
        const QList<Event> events = this->events();
        QList<qint64> found;
        for (qsizetype i = 0; i + 1 < events.size(); ++i) {
            if (from(events.at(i).what) && to(events.at(i + 1).what))
                found.append(events.at(i + 1).ms - events.at(i).ms);
        }
        return found;
    }
    // The events as lines, "ms what", for a failure's message.
    QString text() const
    {
        QStringList lines;
        for (const Event& e : events())
            lines.append(QStringLiteral("%1 %2").arg(e.ms).arg(e.what));
        return lines.join(QLatin1Char('\n'));
    }

private:
    mutable QMutex m_mutex;
    qint64 m_start = 0; // the wall clock's, as the traffic log's lines are
    QList<Event> m_events;
};

// Matchers for BenchTimeline::gaps.
inline auto is(const QString& what)
{
    return [what](const QString& e) {
        return e == what;
    };
}
inline auto startsWith(const QString& prefix)
{
    return [prefix](const QString& e) {
        return e.startsWith(prefix);
    };
}
inline auto anyEvent()
{
    return [](const QString&) {
        return true;
    };
}

// Empty when there are `count` gaps, each of at least ms; otherwise what is wrong, with the timeline.
inline QString gapsAtLeast(const BenchTimeline& timeline, const QList<qint64>& gaps, qsizetype count,
                           qint64 ms)
{
    const bool ok =
        gaps.size() == count && std::all_of(gaps.cbegin(), gaps.cend(), [ms](qint64 g) { return g >= ms; });
    if (ok)
        return QString();
    QStringList shown;
    for (const qint64 g : gaps)
        shown.append(QString::number(g));
    return QStringLiteral("%1 gaps of at least %2 ms expected, got [%3] in\n%4")
        .arg(count)
        .arg(ms)
        .arg(shown.join(QLatin1Char(' ')), timeline.text());
}

// The traffic log of the ports a test case creates, in a folder of the case's own; none after it.
class CaseTraffic
{
public:
    CaseTraffic() { DevicePortFactory::setTrafficLog(file()); }
    ~CaseTraffic() { DevicePortFactory::setTrafficLog(QString()); }
    CaseTraffic(const CaseTraffic&) = delete;
    CaseTraffic& operator=(const CaseTraffic&) = delete;
    QString file() const { return m_dir.filePath(QStringLiteral("traffic.log")); }

private:
    QTemporaryDir m_dir;
};

// --- the instruments, their calls recorded ---

class RecordingCalibrator : public TCalibratorDriver
{
public:
    explicit RecordingCalibrator(TCalibratorDriver* driver, BenchTimeline* timeline = nullptr)
        : m_driver(driver), m_timeline(timeline)
    {
    }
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
        if (m_timeline)
            m_timeline->add(QStringLiteral("cal ") + call);
        return answer;
    }
    TCalibratorDriver* m_driver;
    BenchTimeline* m_timeline;
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// The switch's calls ("R", "ch2/1"), passed on to the driver where there is one.
class RecordingSwitch : public TSwitchDriver
{
public:
    explicit RecordingSwitch(TSwitchDriver* driver = nullptr, BenchTimeline* timeline = nullptr)
        : m_driver(driver), m_timeline(timeline)
    {
    }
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
        if (m_timeline)
            m_timeline->add(QStringLiteral("sw ") + call);
    }
    TSwitchDriver* m_driver;
    BenchTimeline* m_timeline;
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// --- the device side ---

// The requests that reached the emulated device, and readings scripted for chosen channels: each
// measurement request then finds the next scripted value on the channel's input.
class DeviceWatch
{
public:
    void attach()
    {
        onEmulator([this](DadoEmulator& e) {
            m_connection = QObject::connect(
                &e, &DadoEmulator::requestReceived, &e,
                [this, &e](const QByteArray& request, bool) {
                    QMutexLocker lock(&m_mutex);
                    m_requests.append(request);
                    if (m_timeline)
                        m_timeline->add(BenchTimeline::device(request));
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
    // The requests go to the timeline as well (set while detached).
    void setTimeline(BenchTimeline* timeline) { m_timeline = timeline; }
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
        m_script.clear();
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

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
    QMap<int, QList<double>> m_script;
    QByteArray m_measure = TDeviceCommands().getMeasuringVolt();
    QMetaObject::Connection m_connection;
    BenchTimeline* m_timeline = nullptr;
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
