#include "CalibrationRun.h"

#include "BenchLink.h"
#include "CalibrationCalc.h"
#include "CalibrationTable.h"
#include "InstrumentDrivers.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"

#include <QElapsedTimer>

#include <cmath>
#include <exception>
#include <optional>

// What the owner's thread and the worker share: the stop request and the operator's answers (under the
// stop's lock).
struct TCalibrationRun::Shared
{
    BenchStop stop;
    std::optional<TWriteNumberAnswer> writeNumber;
};

QString TCalibrationOutcome::partyText(int party)
{
    switch (party) {
    case 1:
        return QStringLiteral("Переключатель");
    case 2:
        return QStringLiteral("Калибратор");
    default:
        return QStringLiteral("ROZU");
    }
}

QString TCalibrationOutcome::errorBoxText() const
{
    const QString text = !exceptionText.isEmpty() ? exceptionText : LastErrorDesc;
    if (text.isEmpty())
        return QString();
    return QStringLiteral("Произошла ошибка:") + QStringLiteral("\r\n") + text + QStringLiteral("\r\n(") +
           partyText(CurrentComPort) + QLatin1Char(')');
}

QString TCalibrationRun::valueNotAcceptedText(const QString& dotName)
{
    return BenchLink::valueNotAcceptedText(dotName);
}

namespace {

constexpr int kInstrumentTimeOutMs = BenchLink::kInstrumentTimeOutMs;
constexpr int kAnswerWaitMs = BenchLink::kAnswerWaitMs;
constexpr int kReadAnswersMs = 10000; // the identity answer after getVersion

enum class EndKind
{
    Failed,    // LastErrorDesc (possibly empty) holds the reason
    Exception, // exceptionText holds it
    Stopped,
};

// Thrown by a step that ends the run; the outcome already holds the reason.
struct RunEnded
{
    EndKind kind;
};

} // namespace

class TCalibrationRun::Worker
{
public:
    Worker(TCalibrationRun* run, Config config, std::shared_ptr<Shared> shared)
        : m_run(run), m_config(std::move(config)), m_shared(std::move(shared)),
          m_link(std::shared_ptr<BenchStop>(m_shared, &m_shared->stop),
                 [this](const QString& text) { log(text); })
    {
        m_link.setAnswerHook([this](char code, const QStringList& SL) { onAnswer(code, SL); });
    }

    TCalibrationOutcome run();

private:
    // Posting to the owner's thread: the signals are emitted there, in order.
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
    void rowChanged(int index)
    {
        post([run = m_run, index, row = m_rows.at(index)] { Q_EMIT run->rowUpdated(index, row); });
    }

    // Ends.
    [[noreturn]] void fail(const QString& text)
    {
        m_outcome.LastErrorDesc = text;
        throw RunEnded{EndKind::Failed};
    }
    [[noreturn]] void failException(const QString& text)
    {
        m_outcome.exceptionText = text;
        throw RunEnded{EndKind::Exception};
    }
    [[noreturn]] void endQuietly(const QString& reason)
    {
        m_outcome.endReason = reason;
        throw RunEnded{EndKind::Failed};
    }
    void checkStop() { m_link.checkStop(); }
    void pause(int ms) { m_link.pause(ms); }
    int askOperator(const QString& text, TMessageKinds::TMesssageIcon icon,
                    TMessageKinds::TMessageButton buttons)
    {
        return m_link.askOperator(text, icon, buttons);
    }
    TWriteNumberAnswer askWriteNumber();

    // The link.
    void send(const QByteArray& packet, bool logPacket = false) { m_link.send(packet, logPacket); }
    void purge() { m_link.purge(); }
    void waitAck() { m_link.waitAck(); }
    // True when the expected answer (or an acceptance) came; false with *error set otherwise.
    bool waitAnswer(char code, const QString& text, QString* error)
    {
        return m_link.waitAnswer(code, text, error);
    }
    // What the run shows and keeps of an answer the link has stored.
    void onAnswer(char code, const QStringList& SL);

    // Database.
    void initADO();
    void deinitADO();
    void loadKalibConsts();
    void addHeader();
    void insertDetail(const TTable_dado_kalib_consts& R);

    // Instruments.
    TCalibratorDriver* calibrator() const
    {
        return m_calibratorIndex >= 0 ? m_config.calibrators.value(m_calibratorIndex) : nullptr;
    }
    void applyValue(double value, const QString& units, const QString& dotName);
    void prepareCalibrator(const QString& units);

    bool oldFirmware() const { return m_link.oldFirmware(m_config.oldFirmwareDevice); }
    TModeWork modeWork() const { return m_link.modeWork(); }

    void start();
    void writeNumber();
    void processRow(int index);
    void checkMode(const TTable_dado_kalib_consts& R);
    void measure(int index, int readings, int delayMs);

    TCalibrationRun* const m_run;
    const Config m_config;
    const std::shared_ptr<Shared> m_shared;
    TCalibrationOutcome m_outcome;

    BenchLink m_link;
    TDeviceCommands m_commands;

    std::unique_ptr<TKalibDatabase> m_db;
    QList<TTable_dado_kalib_consts> m_ranges;
    QList<TTable_dado_kalib_consts> m_rows;
    int m_id_header = -1;
    int m_kalib_num = -1;

    int m_calibratorIndex = -1;
    int m_current = -1; // the row being processed
    qint64 m_CurADC = 0;
    TCalibrationCalc m_calc;
};

TWriteNumberAnswer TCalibrationRun::Worker::askWriteNumber()
{
    m_shared->stop.update([this] { m_shared->writeNumber.reset(); });
    post([run = m_run] { Q_EMIT run->writeNumberRequested(); });
    std::optional<TWriteNumberAnswer> answer;
    if (!m_shared->stop.waitUntil([&] {
            answer = m_shared->writeNumber;
            return answer.has_value();
        }))
        throw RunEnded{EndKind::Stopped};
    return *answer;
}

void TCalibrationRun::Worker::onAnswer(char code, const QStringList& SL)
{
    switch (code) {
    case '0':
        status(3, m_link.ir().GetNumberDevice(false));
        status(4, m_link.ir().GetMonthYearDevice(false));
        log(QStringLiteral("Get serial number is ok!"));
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case 'H':
    case 'J':
    case 'V': {
        m_link.ir().ParseMeasuringStoredADC(SL);
        if (m_current >= 0) {
            const QList<int> stored =
                m_link.ir().read([](const TDeviceIRState& s) { return s.FADCStoredValue; });
            TTable_dado_kalib_consts& R = m_rows[m_current];
            R.FZero_Old = stored.value(0);
            R.FPlus_Old = stored.value(1);
            R.FMinus_Old = stored.value(2);
            rowChanged(m_current);
        }
        break;
    }
    case '8': {
        m_link.ir().ParseMeasuringADC(SL);
        if (m_current >= 0) {
            const int channel = m_rows.at(m_current).Fch_number;
            const QList<int> values = m_link.ir().read([](const TDeviceIRState& s) { return s.FADCValue; });
            m_CurADC += values.value(channel - 1);
        }
        break;
    }
    case 'K':
        log(SL.value(2));
        break;
    default:
        break;
    }
}

// --- database ---

void TCalibrationRun::Worker::initADO()
{
    log(QStringLiteral("Initialization ADO..."));
    if (!m_config.openDatabase)
        failException(QStringLiteral("The production database is not configured"));
    m_db = m_config.openDatabase();
    if (!m_db)
        failException(QStringLiteral("The production database is not configured"));
    log(QStringLiteral("Initialization ADO is ok!"));
}

void TCalibrationRun::Worker::deinitADO()
{
    log(QStringLiteral("Deinitialization ADO..."));
    try {
        m_db.reset();
        log(QStringLiteral("Deinitialization ADO is ok!"));
    } catch (...) {
        log(QStringLiteral("Deinitialization ADO is error!"));
    }
}

void TCalibrationRun::Worker::loadKalibConsts()
{
    log(QStringLiteral("Parse datas _sqlDado_kalib_consts..."));
    QString error;
    QList<TKalibConstRow> rows;
    if (!m_db->open(&error) || !m_db->loadKalibConsts(oldFirmware(), &rows, &error))
        failException(error);
    m_ranges = CalibrationTable::rangesFromRows(rows);
}

void TCalibrationRun::Worker::addHeader()
{
    log(QStringLiteral("Add header..."));
    m_id_header = -1;
    m_kalib_num = -1;
    const int number = m_link.ir().read([](const TDeviceIRState& s) { return s.FNumberDevice; });
    QString error;
    if (!m_db->addHeader(number == TDeviceIRState::NotKnown ? 0 : number, &m_id_header, &m_kalib_num, &error))
        failException(error);
    m_outcome.id_header = m_id_header;
    m_outcome.kalib_num = m_kalib_num;
}

void TCalibrationRun::Worker::insertDetail(const TTable_dado_kalib_consts& R)
{
    log(QStringLiteral("Insert datas _sqlInsertDado_kalib_detal..."));
    QString error;
    if (!m_db->insertDetail(CalibrationTable::detailFor(R, m_rows, m_id_header), &error))
        failException(error);
}

// --- instruments ---

void TCalibrationRun::Worker::applyValue(double value, const QString& units, const QString& dotName)
{
    m_link.applyValue(*calibrator(), value, units, 0, m_config.settings.TimeOut_Delay_CA,
                      m_config.voltageAcceptLimitMs, dotName);
}

void TCalibrationRun::Worker::prepareCalibrator(const QString& units)
{
    TCalibratorDriver* cal = calibrator();
    cal->Stby(kInstrumentTimeOutMs);
    applyValue(0, units, QStringLiteral("0 ") + units);
    cal->Oper(kInstrumentTimeOutMs);
}

// --- the run ---

TCalibrationOutcome TCalibrationRun::Worker::run()
{
    bool exception = false;
    try {
        start();
        for (int i = 0; i < m_rows.size(); ++i) {
            checkStop();
            m_current = i;
            post([run = m_run, i] { Q_EMIT run->currentRow(i); });
            processRow(i);
        }
        m_outcome.completed = true;
    } catch (const RunEnded& end) {
        m_outcome.stopped = end.kind == EndKind::Stopped;
        exception = end.kind == EndKind::Exception;
    } catch (const BenchFailed& failed) {
        m_outcome.LastErrorDesc = failed.text;
    } catch (const BenchStopped&) {
        m_outcome.stopped = true;
    } catch (const std::exception& e) {
        m_outcome.exceptionText = QString::fromLocal8Bit(e.what());
        exception = true;
    }
    // Whatever ended the run, the calibrator in use goes to standby.
    if (TCalibratorDriver* cal = calibrator()) {
        try {
            cal->Stby(kInstrumentTimeOutMs);
        } catch (...) {
        }
    }
    deinitADO();
    m_link.close();
    log(exception ? QStringLiteral("Thread completed after Exception") : QStringLiteral("Thread completed"));
    return m_outcome;
}

void TCalibrationRun::Worker::start()
{
    m_link.close();
    deinitADO();
    m_link.init(m_config.ComPort);
    initADO();

    m_link.open();
    m_link.setModeWork(TModeWork::UNKNOWNMODE);

    log(QStringLiteral("Detect calibrator..."));
    if (m_config.autoDetectCalibrator)
        m_calibratorIndex = DetectCalibrator(m_config.calibrators, m_config.settings.TimeOut_Delay_CA);
    else
        m_calibratorIndex = m_config.calibratorIndex;
    if (m_calibratorIndex < 0 || m_calibratorIndex >= m_config.calibrators.size() ||
        !m_config.calibrators.at(m_calibratorIndex))
        m_calibratorIndex = -1;
    checkStop();
    if (m_config.switchDriver) {
        m_outcome.CurrentComPort = 1;
        m_config.switchDriver->SetSign('R', kInstrumentTimeOutMs);
        m_outcome.CurrentComPort = 0;
        pause(50);
    }
    log(QStringLiteral("Detect calibrator is ok!"));

    log(QStringLiteral("Off receive data..."));
    send(m_commands.getMeasuring(oldFirmware() ? RES_NO_TRANS : RES_NO_USB_TRANS));
    waitAck();
    log(QStringLiteral("Receive data is ok!"));

    if (m_config.writeSN)
        writeNumber();

    log(QStringLiteral("Get serial number..."));
    send(m_commands.getVersion());
    // The identity answer; the answers before it (a measurement, the memory state after a clear) are
    // parsed on the way.
    m_link.readAnswersUntil('0', kReadAnswersMs);

    loadKalibConsts();

    log(QStringLiteral("Fill Table..."));
    m_rows = CalibrationTable::fillRows(m_ranges);
    // A copy of its own: the worker's rows must never share their data with the owner's thread.
    post([run = m_run, rows = QList<TTable_dado_kalib_consts>(m_rows.cbegin(), m_rows.cend())] {
        Q_EMIT run->tableFilled(rows);
    });
    log(QStringLiteral("Fill Table is ok!"));
    log(QStringLiteral("Start calibration..."));

    addHeader();

    if (TCalibratorDriver* cal = calibrator()) {
        status(0, cal->ProductName());
        m_outcome.CurrentComPort = 2;
        cal->Connect(kInstrumentTimeOutMs);
        prepareCalibrator(QStringLiteral("V"));
    } else {
        status(0, QString::fromUtf8(kManualCalibratorText));
    }
    status(5, QStringLiteral("Номер юстировки: %1").arg(m_kalib_num));
}

void TCalibrationRun::Worker::writeNumber()
{
    log(QStringLiteral("Write serial number..."));
    const TWriteNumberAnswer answer = askWriteNumber();
    if (!answer.ok) {
        log(QStringLiteral("Write serial number cancel by user!"));
        const QString text = QStringLiteral("Вы не подтвердили запись номера, юстировка прервана!");
        askOperator(text, TMessageKinds::ICONINFORMATION, TMessageKinds::OK);
        endQuietly(text);
    }
    send(m_commands.setSN(answer.NumberDevice, answer.MonthDevice, answer.YearDevice));
    waitAck();
    log(QStringLiteral("Write serial number is ok!"));
    if (answer.isSyncTime) {
        log(QStringLiteral("Write sync time..."));
        send(m_commands.setCurrentTime());
        pause(1000);
        log(QStringLiteral("Sync time is ok!"));
    }
    pause(1000);
    send(m_commands.setChargeAKBFromUSB(answer.isChargeUSB));
    waitAck();
    log(QStringLiteral("Change charge USB is ok!"));
    pause(1000);
    if (answer.isClearMemory) {
        send(m_commands.getMemoryClear());
        pause(5000);
        send(m_commands.getMemoryState());
        log(QStringLiteral("Memory clear is ok!"));
    }
    if (answer.isChangeName) {
        send(m_commands.getBluetoothRename());
        pause(5000);
        log(QStringLiteral("Bluetooth rename is ok!"));
    }
}

// Mode answers are read until the mode changes, at most modeWaitTries of them; then the wait's text ends
// the run.
void TCalibrationRun::Worker::checkMode(const TTable_dado_kalib_consts& R)
{
    const int tries = qMax(1, m_config.modeWaitTries);
    log(QStringLiteral("Checked mode..."));
    if (modeWork() == TModeWork::UNKNOWNMODE) {
        const QString text = QStringLiteral("Ошибка определения режима работы...");
        send(m_commands.getModeWork());
        QString error;
        for (int i = 0; modeWork() == TModeWork::UNKNOWNMODE; ++i) {
            if (i >= tries)
                fail(error.isEmpty() ? text : error);
            waitAnswer('K', text, &error);
        }
        purge();
    }
    if (R.checkMeasureVolt()) {
        log(QStringLiteral("Checked mode to REGISTRATOR..."));
        if (modeWork() == TModeWork::IPP) {
            send(m_commands.cancelMeasuringIPP());
            pause(100);
            purge();
            if (calibrator()) {
                m_outcome.CurrentComPort = 2;
                prepareCalibrator(R.getMeasureUnitCorrect());
                m_outcome.CurrentComPort = 0;
            }
            const QString text = QStringLiteral("Ошибка переключения в режим Регистратор");
            send(m_commands.setModeWork(1), true);
            QString error;
            for (int i = 0; modeWork() == TModeWork::IPP; ++i) {
                if (i >= tries)
                    fail(error.isEmpty() ? text : error);
                waitAnswer('K', text, &error);
            }
        }
    } else {
        log(QStringLiteral("Checked mode to IPP..."));
        if (modeWork() == TModeWork::REGISTRATOR) {
            if (calibrator()) {
                m_outcome.CurrentComPort = 2;
                prepareCalibrator(R.getMeasureUnitCorrect());
                m_outcome.CurrentComPort = 0;
            }
            const QString text = QStringLiteral("Ошибка переключения в режим ИПП");
            send(m_commands.setModeWork(4), true);
            QElapsedTimer clock;
            clock.start();
            QString error;
            for (int i = 0; modeWork() == TModeWork::REGISTRATOR; ++i) {
                if (clock.elapsed() >= kAnswerWaitMs || i >= tries) {
                    m_outcome.LastErrorDesc = BenchLink::waitAnswerErrorText();
                    askOperator(QStringLiteral("Ошибка переключения в режим ИПП!\r\n") +
                                    m_outcome.LastErrorDesc,
                                TMessageKinds::ICONERROR, TMessageKinds::OK);
                    fail(m_outcome.LastErrorDesc);
                }
                waitAnswer('K', text, &error);
            }
            send(m_commands.setAmpereAfterIPPModeSet(), true);
            // The device acknowledges the current mode; the acknowledgement is taken here so that it is
            // not read as the answer of a later request. A device that does not acknowledge it is fine.
            m_link.takeAck(1000);
        }
    }
    log(QStringLiteral("Change mode is Done."));
}

void TCalibrationRun::Worker::processRow(int index)
{
    TTable_dado_kalib_consts& R = m_rows[index];
    if (!m_config.ListChecked.value(R.FNumberIndex, false))
        return;
    // Every range starts its computation afresh, so that the points of a range with a cancelled point
    // are never counted for another one.
    if (R.FNumber % 5 == 0)
        m_calc.reset();
    const bool volt = R.checkMeasureVolt();
    if (!oldFirmware()) {
        checkMode(R);
    } else if (!volt) {
        rowChanged(index);
        return;
    }

    int readings = m_config.settings.dot_count;
    int delayMs = m_config.settings.Volt_Delay_Manual;
    if (volt) {
        QList<TChannelOption> options{TChannelOption(3, 0), TChannelOption(2, 0), TChannelOption(2, 0)};
        if (R.Fch_number >= 1 && R.Fch_number <= 3)
            options[R.Fch_number - 1].setIndexRange(R.getIndex());
        log(QStringLiteral("Ch=%1 Range=%2 Dot=%3...")
                .arg(R.Fch_number)
                .arg(TTable_dado_kalib_consts::formatG(R.Fpred), TTable_dado_kalib_consts::formatG(R.FDot)));
        m_outcome.CurrentComPort = 0;
        send(m_commands.setChangeChannelParam(options), true);
        waitAck();
        if (R.Fid_dado_kalib_consts == 30) {
            send(m_commands.setVoltIPPWork(1), true);
            pause(3000);
            purge();
        }
    } else {
        readings = m_config.settings.dot_count_ampere;
        delayMs = m_config.settings.Volt_Delay_Manual_ampere;
    }

    const QString dotName = R.getDotName();
    log(QStringLiteral("Set volt (ampere) %1...").arg(dotName));
    int flag = 0;
    TCalibratorDriver* cal = calibrator();
    if (cal) {
        m_outcome.CurrentComPort = 2;
        TSwitchDriver* sw = m_config.switchDriver;
        const bool needSwitch = cal->NeedSwitch();
        if (needSwitch) {
            if (!sw) {
                const QString text =
                    QStringLiteral("Произошла ошибка:") + QStringLiteral("\r\nSwitch не подключен!");
                askOperator(text, TMessageKinds::ICONERROR, TMessageKinds::OK);
                endQuietly(text);
            }
            m_outcome.CurrentComPort = 1;
            sw->SetSign('R', kInstrumentTimeOutMs);
            pause(50);
            sw->SetChannel(R.Fch_number, 1, kInstrumentTimeOutMs);
            const bool minus = volt ? R.FDot < 0 : R.FDot > 0;
            sw->SetSign(minus ? '-' : '+', kInstrumentTimeOutMs);
        }
        m_outcome.CurrentComPort = 2;
        if (!cal->VoltageSupport(R.FDot, 0) && !needSwitch)
            endQuietly(QStringLiteral("Калибратор не может подать значение %1").arg(dotName));
        if (sw) {
            sw->SetSign(R.getUorI(), kInstrumentTimeOutMs);
            for (const char relay : {'a', 'b', 'c', 'd', 'e', 'f'})
                sw->SetSign(relay, kInstrumentTimeOutMs);
            const char channelRelay = R.Fch_number == 1 ? 'A' : R.Fch_number == 2 ? 'B' : volt ? 'C' : 'F';
            sw->SetSign(channelRelay, kInstrumentTimeOutMs);
        }
        checkStop();
        if (!volt) {
            pause(200);
            purge();
        }
        const double value = !volt && !needSwitch ? -R.FDot : R.FDot;
        applyValue(value, R.getMeasureUnitCorrect(), dotName);
        if (const quint8 code = cal->CodeError())
            log(QStringLiteral("Произошла ошибка (%1) при подаче значения %2!").arg(int(code)).arg(dotName));
        flag = 1;
    } else {
        const int answer = askOperator(QStringLiteral("Подайте значение: %1 и нажмите ОК").arg(dotName),
                                       TMessageKinds::ICONWARNING, TMessageKinds::OKCANCEL);
        flag = answer == TMessageKinds::mrOk ? 1 : 2;
    }

    if (flag == 1) {
        log(QStringLiteral("Set value %1 is OK").arg(dotName));
        measure(index, readings, delayMs);
    } else {
        log(QStringLiteral("Set value %1 is Cancel!").arg(dotName));
    }

    if (!volt && cal) {
        pause(100);
        cal->Stby(kInstrumentTimeOutMs);
        pause(100);
    }
}

void TCalibrationRun::Worker::measure(int index, int readings, int delayMs)
{
    pause(delayMs);
    m_outcome.CurrentComPort = 0;
    {
        TTable_dado_kalib_consts& R = m_rows[index];
        R.FACP = 0;
        m_CurADC = 0;
        rowChanged(index);
    }
    const int n = qMax(1, readings);
    for (int i = 1; i <= n; ++i) {
        log(QStringLiteral("Try number %1 get measure ADC...").arg(i));
        send(m_commands.getMeasuringADC(), true);
        QString error;
        if (!waitAnswer('8', QStringLiteral("Ошибка запроса АЦП"), &error))
            fail(error);
    }
    const char code = char(m_rows.at(index).getCode());
    log(QStringLiteral("Get stored measure ADC..."));
    send(m_commands.getStoredADC(code), true);
    QString error;
    if (!waitAnswer(code, QStringLiteral("Ошибка запроса хранимых АЦП"), &error))
        fail(error);

    TTable_dado_kalib_consts& R = m_rows[index];
    R.FACP = std::ceil(double(m_CurADC) / n);
    rowChanged(index);

    const TCalcParams params = R.checkMeasureVolt() ? TCalcParams::voltageParams(m_config.settings)
                                                    : TCalcParams::currentParams(m_config.settings);
    const TCalcResult result = m_calc.addPoint(double(m_CurADC), params);
    if (result.code != 0) {
        log(QString::fromUtf8(TCalibrationCalc::kCalculateText));
        if (!result.logLine.isEmpty())
            log(result.logLine);
    }
    if (result.code == 1) {
        R.FZero_New = double(result.zero);
        R.FPlus_New = double(result.plus);
        R.FMinus_New = double(result.minus);
        const TTable_dado_kalib_consts calibrated = R;
        for (const int changed : CalibrationTable::copyNewCoefficients(m_rows, calibrated))
            rowChanged(changed);
        log(QStringLiteral("Save new measure ADC..."));
        send(m_commands.setNewADC(code, double(TTable_dado_kalib_consts::roundHalfEven(calibrated.FZero_New)),
                                  double(TTable_dado_kalib_consts::roundHalfEven(calibrated.FPlus_New)),
                                  double(TTable_dado_kalib_consts::roundHalfEven(calibrated.FMinus_New))),
             true);
        waitAck();
        log(QStringLiteral("Save new measure ADC is OK!"));
        insertDetail(calibrated);
    } else if (result.code == 7) {
        R.FZero_New = 0;
        R.FPlus_New = 0;
        R.FMinus_New = 0;
        rowChanged(index);
        fail(QStringLiteral("Ошибка вычисления юстировок %1 DC (%2)").arg(R.Fch_number).arg(R.getDotName()));
    }
}

// --- the object ---

TCalibrationRun::TCalibrationRun(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<TTable_dado_kalib_consts>();
    qRegisterMetaType<QList<TTable_dado_kalib_consts>>();
    qRegisterMetaType<TCalibrationOutcome>();
    qRegisterMetaType<TWriteNumberAnswer>();
}

TCalibrationRun::~TCalibrationRun()
{
    stop();
    joinThread();
}

void TCalibrationRun::joinThread()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

void TCalibrationRun::start(const Config& config)
{
    if (m_running.load())
        return;
    joinThread(); // the previous run has ended; its thread is on its way out
    m_shared = std::make_shared<Shared>();
    m_running.store(true);
    // A QThread, not a bare std::thread: the serial port needs the event dispatcher a QThread has for
    // its socket notifiers.
    m_thread.reset(QThread::create([this, config, shared = m_shared] {
        Worker worker(this, config, shared);
        const TCalibrationOutcome outcome = worker.run();
        // Functors posted to the object are dropped when it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                m_running.store(false);
                Q_EMIT finished(outcome);
            },
            Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("CalibrationRun"));
    m_thread->start();
}

void TCalibrationRun::stop()
{
    if (m_shared)
        m_shared->stop.request();
}

bool TCalibrationRun::isRunning() const
{
    return m_running.load();
}

void TCalibrationRun::answerWriteNumber(const TWriteNumberAnswer& answer)
{
    if (m_shared)
        m_shared->stop.update([this, answer] { m_shared->writeNumber = answer; });
}
