#pragma once
// The worker side of the bench runs (calibration, checks), for their sources only: what goes to the run
// object's thread, how a run ends, the production database opened and closed on the worker, the
// calibrator in use, and the steps both runs take alike with the device, the switch and the operator.

#include "BenchLink.h"
#include "BenchPacing.h"
#include "InstrumentDrivers.h"
#include "KalibDatabase.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <utility>

// Thrown by a step that ends the run; the outcome already holds the reason.
struct BenchRunEnded
{
    enum class Kind
    {
        Failed,    // LastErrorDesc (possibly empty) holds the reason
        Exception, // exceptionText holds it
        Stopped,
    };
    Kind kind;
};

// Run: the run object (its Config, the signals logLine, statusText, currentRow and tableFilled); Outcome:
// its outcome type.
template <typename Run, typename Outcome> class BenchWorker
{
public:
    using Config = typename Run::Config;

    BenchWorker(const BenchWorker&) = delete;
    BenchWorker& operator=(const BenchWorker&) = delete;

protected:
    static constexpr int kInstrumentTimeOutMs = BenchLink::kInstrumentTimeOutMs;
    static constexpr int kReadAnswersMs = 10000; // the identity answer after getVersion

    BenchWorker(Run* run, Config config, std::shared_ptr<BenchStop> stop)
        : m_run(run), m_config(std::move(config)),
          m_link(std::move(stop), [this](const QString& text) { log(text); })
    {
    }
    ~BenchWorker() = default;

    // --- to the run object's thread: the signals are emitted there, in order ---

    template <typename F> void post(F&& f)
    {
        QMetaObject::invokeMethod(m_run, std::forward<F>(f), Qt::QueuedConnection);
    }
    void log(const QString& text)
    {
        post([run = m_run, text] { Q_EMIT run->logLine(text); });
    }
    void status(int panel, const QString& text)
    {
        post([run = m_run, panel, text] { Q_EMIT run->statusText(panel, text); });
    }
    void showCurrentRow(int index)
    {
        post([run = m_run, index] { Q_EMIT run->currentRow(index); });
    }
    template <typename Row> void showTable(const QList<Row>& rows)
    {
        // A copy of its own: the worker's rows must never share their data with the owner's thread.
        post([run = m_run, copy = QList<Row>(rows.cbegin(), rows.cend())] { Q_EMIT run->tableFilled(copy); });
    }

    // --- the ends ---

    [[noreturn]] void fail(const QString& text) const { throw BenchFailed{text}; }
    [[noreturn]] void failException(const QString& text)
    {
        m_outcome.exceptionText = text;
        throw BenchRunEnded{BenchRunEnded::Kind::Exception};
    }
    [[noreturn]] void endQuietly(const QString& reason)
    {
        m_outcome.endReason = reason;
        throw BenchRunEnded{BenchRunEnded::Kind::Failed};
    }
    // The outcome's LastErrorDesc already says why.
    [[noreturn]] void endWithLastError() const { throw BenchRunEnded{BenchRunEnded::Kind::Failed}; }
    [[noreturn]] void endStopped() const { throw BenchRunEnded{BenchRunEnded::Kind::Stopped}; }
    void party(int p) { m_outcome.CurrentComPort = p; }

    // Runs the steps and keeps in the outcome how they ended; whatever ended them, the calibrator in use
    // goes to standby. True when a failure outside the steps ended them.
    template <typename Steps> bool runSteps(Steps&& steps)
    {
        bool exception = false;
        try {
            steps();
            m_outcome.completed = true;
        } catch (const BenchRunEnded& end) {
            m_outcome.stopped = end.kind == BenchRunEnded::Kind::Stopped;
            exception = end.kind == BenchRunEnded::Kind::Exception;
        } catch (const BenchFailed& failed) {
            m_outcome.LastErrorDesc = failed.text;
        } catch (const BenchStopped&) {
            m_outcome.stopped = true;
        } catch (const std::exception& e) {
            m_outcome.exceptionText = QString::fromLocal8Bit(e.what());
            exception = true;
        }
        if (TCalibratorDriver* cal = calibrator()) {
            try {
                cal->Stby(kInstrumentTimeOutMs);
            } catch (...) {
            }
        }
        return exception;
    }
    // The run's last log line.
    void logCompleted(bool exception)
    {
        log(exception ? QStringLiteral("Thread completed after Exception")
                      : QStringLiteral("Thread completed"));
    }

    // --- the production database ---

    // Makes the database on this thread where the run wants one.
    void initADO(bool wanted = true)
    {
        log(QStringLiteral("Initialization ADO..."));
        if (wanted) {
            if (!m_config.openDatabase)
                failException(QStringLiteral("The production database is not configured"));
            m_db = m_config.openDatabase();
            if (!m_db)
                failException(QStringLiteral("The production database is not configured"));
        }
        log(QStringLiteral("Initialization ADO is ok!"));
    }
    void deinitADO()
    {
        log(QStringLiteral("Deinitialization ADO..."));
        try {
            m_db.reset();
            log(QStringLiteral("Deinitialization ADO is ok!"));
        } catch (...) {
            log(QStringLiteral("Deinitialization ADO is error!"));
        }
    }
    // The run's header record, where the run wants one, made by create(serialNumber, &id_header,
    // &kalib_num, &error) for the device's serial number (0 while unknown); its id and number go to the
    // outcome, -1 without one.
    template <typename Create> void addHeader(bool wanted, Create&& create)
    {
        log(QStringLiteral("Add header..."));
        m_id_header = -1;
        m_kalib_num = -1;
        if (wanted) {
            const int number = m_link.ir().read([](const TDeviceIRState& s) { return s.FNumberDevice; });
            QString error;
            if (!create(number == TDeviceIRState::NotKnown ? 0 : number, &m_id_header, &m_kalib_num, &error))
                failException(error);
        }
        m_outcome.id_header = m_id_header;
        m_outcome.kalib_num = m_kalib_num;
    }

    // --- the calibrator ---

    TCalibratorDriver* calibrator() const
    {
        return m_calibratorIndex >= 0 ? m_config.calibrators.value(m_calibratorIndex) : nullptr;
    }
    // The calibrator detected among the configured ones, or the one configured; none (the operator
    // applies the values) where that points at none.
    void chooseCalibrator()
    {
        if (m_config.autoDetectCalibrator)
            m_calibratorIndex = DetectCalibrator(m_config.calibrators, m_config.settings.TimeOut_Delay_CA);
        else
            m_calibratorIndex = m_config.calibratorIndex;
        if (m_calibratorIndex < 0 || m_calibratorIndex >= m_config.calibrators.size() ||
            !m_config.calibrators.at(m_calibratorIndex))
            m_calibratorIndex = -1;
    }
    void applyValue(double value, const QString& units, int frequency, const QString& dotName)
    {
        m_link.applyValue(*calibrator(), value, units, frequency, m_config.settings.TimeOut_Delay_CA,
                          m_config.voltageAcceptLimitMs, dotName);
    }
    // Standby, 0 of the units, operate.
    void prepareCalibrator(const QString& units)
    {
        TCalibratorDriver* cal = calibrator();
        cal->Stby(kInstrumentTimeOutMs);
        applyValue(0, units, 0, QStringLiteral("0 ") + units);
        cal->Oper(kInstrumentTimeOutMs);
    }
    // Before the device changes its mode: the calibrator in use, if any, prepared, its failures the
    // calibrator's; the device is the party after.
    void prepareCalibratorForMode(const QString& units)
    {
        if (calibrator()) {
            party(2);
            prepareCalibrator(units);
            party(0);
        }
    }
    // The calibrator's name in the status bar, connected and prepared for volts (its failures the
    // calibrator's); "Ручная" without one.
    void connectCalibrator()
    {
        if (TCalibratorDriver* cal = calibrator()) {
            status(0, cal->ProductName());
            party(2);
            cal->Connect(kInstrumentTimeOutMs);
            prepareCalibrator(QStringLiteral("V"));
        } else {
            status(0, QCoreApplication::translate("InstrumentDrivers", kManualCalibratorText));
        }
    }
    void logCalibratorError(TCalibratorDriver& cal, const QString& dotName)
    {
        if (const quint8 code = cal.CodeError())
            log(QCoreApplication::translate("BenchWorker", "Произошла ошибка (%1) при подаче значения %2!")
                    .arg(int(code))
                    .arg(dotName));
    }
    // After a current point.
    void standbyAfterCurrent(TCalibratorDriver& cal)
    {
        m_link.pause(m_config.pacing.aroundStandbyMs);
        cal.Stby(kInstrumentTimeOutMs);
        m_link.pause(m_config.pacing.aroundStandbyMs);
    }
    // The device leaves IPP work: its acknowledgement is waited for as long as the bench's pause lasts,
    // however short the pause asked for, so that it is never read as the mode answer after it.
    void cancelIppMeasuring()
    {
        m_link.send(m_commands.cancelMeasuringIPP());
        m_link.settle(m_config.pacing.ippCancelMs, 0, BenchPacing().ippCancelMs);
    }
    // Before a current point's value: the pause, then what the device sent meanwhile dropped.
    void pauseBeforeCurrent()
    {
        m_link.pause(m_config.pacing.beforeCurrentMs);
        m_link.purge();
    }

    // --- the switch and the operator ---

    // A calibrator that needs the switch, and none is there: the box, then the run ends with its text.
    [[noreturn]] void endWithoutSwitch()
    {
        const QString text = QCoreApplication::translate("BenchWorker", "Произошла ошибка:") +
                             QCoreApplication::translate("BenchWorker", "\r\nSwitch не подключен!");
        m_link.askOperator(text, TMessageKinds::ICONERROR, TMessageKinds::OK);
        endQuietly(text);
    }
    // The relays of the measured quantity ('U' or 'I'), 'a' to 'f', and the channel's input.
    static void setInputRelays(TSwitchDriver& sw, char quantity, int channel, bool volt)
    {
        sw.SetSign(quantity, kInstrumentTimeOutMs);
        for (const char relay : {'a', 'b', 'c', 'd', 'e', 'f'})
            sw.SetSign(relay, kInstrumentTimeOutMs);
        const char channelRelay = channel == 1 ? 'A' : channel == 2 ? 'B' : volt ? 'C' : 'F';
        sw.SetSign(channelRelay, kInstrumentTimeOutMs);
    }
    // Without a calibrator: true when the operator has applied the value (OK), false on Cancel.
    bool askToApply(const QString& valueText)
    {
        return m_link.askOperator(
                   QCoreApplication::translate("BenchWorker", "Подайте значение: %1 и нажмите ОК")
                       .arg(valueText),
                   TMessageKinds::ICONWARNING, TMessageKinds::OKCANCEL) == TMessageKinds::mrOk;
    }

    // --- the device ---

    bool oldFirmware() const { return m_link.oldFirmware(m_config.oldFirmwareDevice); }
    // The device stops sending its measurements by itself.
    void receiveOff()
    {
        log(QStringLiteral("Off receive data..."));
        m_link.send(m_commands.getMeasuring(oldFirmware() ? RES_NO_TRANS : RES_NO_USB_TRANS));
        m_link.waitAck();
        log(QStringLiteral("Receive data is ok!"));
    }
    // The identity answer; the answers before it (a measurement, the memory state after a clear) are
    // parsed on the way.
    void askIdentity()
    {
        log(QStringLiteral("Get serial number..."));
        m_link.send(m_commands.getVersion());
        m_link.readAnswersUntil('0', kReadAnswersMs);
    }
    // What both runs show of an answer the link has stored: the identity's serial number and date, the
    // mode answer's text. False for the other codes.
    bool showAnswer(char code, const QStringList& SL)
    {
        switch (code) {
        case '0':
            status(3, m_link.ir().GetNumberDevice(false));
            status(4, m_link.ir().GetMonthYearDevice(false));
            log(QStringLiteral("Get serial number is ok!"));
            return true;
        case 'K':
            log(SL.value(2));
            return true;
        default:
            return false;
        }
    }
    // The channel parameters that put the channel (1 to 3) on the range; the others on their defaults.
    static QList<TChannelOption> channelOptions(int channel, int indexRange)
    {
        QList<TChannelOption> options{TChannelOption(3, 0), TChannelOption(2, 0), TChannelOption(2, 0)};
        if (channel >= 1 && channel <= 3)
            options[channel - 1].setIndexRange(indexRange);
        return options;
    }
    // The device has not gone over to IPP work in time: the box, then the run ends with the wait's text.
    [[noreturn]] void failIppSwitch()
    {
        m_outcome.LastErrorDesc = BenchLink::waitAnswerErrorText();
        m_link.askOperator(
            QCoreApplication::translate("BenchWorker", "Ошибка переключения в режим ИПП!\r\n") +
                m_outcome.LastErrorDesc,
            TMessageKinds::ICONERROR, TMessageKinds::OK);
        fail(m_outcome.LastErrorDesc);
    }
    // The current range after the switch to IPP work.
    void setAmpereAfterIpp()
    {
        m_link.send(m_commands.setAmpereAfterIPPModeSet(), true);
        // The device acknowledges the current mode; the acknowledgement is taken here so that it is not
        // read as the answer of a later request. A device that does not acknowledge it is fine.
        m_link.takeAck(1000);
    }

    Run* const m_run;
    const Config m_config;
    Outcome m_outcome;

    BenchLink m_link;
    TDeviceCommands m_commands;

    std::unique_ptr<TKalibDatabase> m_db;
    int m_id_header = -1;
    int m_kalib_num = -1;
    int m_calibratorIndex = -1;
};
