/*
 * Runs a bench calibration on a worker thread: start() prepares the link, calibrator, database and
 * table, then run() takes the rows one at a time. processRow() gets the row's value applied and
 * measure() sums the raw readings, which arrive through the answer hook rather than as return
 * values. The fifth sum of a range yields its coefficients, which go to the device first and to
 * the database after the acknowledgement. Rows and sums belong to the worker; the owner's thread
 * reaches it through Shared alone, and results go back as posted signals. CurrentComPort is moved
 * before each exchange so that a failure is put down to the right party.
 */
#include "CalibrationRun.h"

#include "BenchWorker.h"
#include "CalibrationCalc.h"
#include "CalibrationTable.h"

#include <QElapsedTimer>

#include <cmath>
#include <optional>

// What the owner's thread and the worker share: the stop request and the operator's answers (under the
// stop's lock).
struct TCalibrationRun::Shared
{
    BenchStop stop;
    // Empty while no answer has been given; askWriteNumber() waits for it to be filled.
    std::optional<TWriteNumberAnswer> writeNumber;
};

QString TCalibrationOutcome::partyText(int party)
{
    // The base text is empty for a party it has no name for, and such a party is then named as
    // party 0, the device.
    const QString text = TBenchOutcome::partyText(party);
    return text.isEmpty() ? TBenchOutcome::partyText(0) : text;
}

QString TCalibrationOutcome::errorBoxText() const
{
    return errorBox(partyText(CurrentComPort), false);
}

QString TCalibrationRun::valueNotAcceptedText(const QString& dotName)
{
    return BenchLink::valueNotAcceptedText(dotName);
}

namespace {

constexpr int kAnswerWaitMs = BenchLink::kAnswerWaitMs;

} // namespace

// The side of the run that lives on the worker thread. It is built and destroyed inside the
// thread's function, and it touches the owner only through post().
class TCalibrationRun::Worker : private BenchWorker<TCalibrationRun, TCalibrationOutcome>
{
public:
    // The base gets a pointer to the stop member that shares ownership of the whole Shared, so the
    // stop and the answer live equally long. The base is initialised before m_shared, so the
    // pointer is copied there before it is moved from here.
    Worker(TCalibrationRun* run, Config config, std::shared_ptr<Shared> shared)
        : BenchWorker(run, std::move(config), std::shared_ptr<BenchStop>(shared, &shared->stop)),
          m_shared(std::move(shared))
    {
        m_link.setAnswerHook([this](char code, const QStringList& SL) { onAnswer(code, SL); });
    }

    TCalibrationOutcome run();

private:
    void rowChanged(int index)
    {
        // The row is captured by value: the receiver sees it as it was at this moment, whatever
        // the worker writes into m_rows afterwards.
        post([run = m_run, index, row = m_rows.at(index)] { Q_EMIT run->rowUpdated(index, row); });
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
    void loadKalibConsts();
    void insertDetail(const TTable_dado_kalib_consts& R);

    TModeWork modeWork() const { return m_link.modeWork(); }

    void start();
    void writeNumber();
    void processRow(int index);
    void checkMode(const TTable_dado_kalib_consts& R);
    void measure(int index, int readings, int delayMs);

    const std::shared_ptr<Shared> m_shared;

    // The channel ranges read from the database; fillRows() makes five rows of m_rows from each.
    QList<TTable_dado_kalib_consts> m_ranges;
    QList<TTable_dado_kalib_consts> m_rows;

    // Stays -1 throughout start(), so that ADC answers arriving before the first row change no row
    // and no sum.
    int m_current = -1; // the row being processed
    // Sum of the raw readings of the current point: zeroed in measure(), increased in onAnswer().
    qint64 m_CurADC = 0;
    // Outlives a single row, because the five sums of a range come from five separate processRow()
    // calls.
    TCalibrationCalc m_calc;
};

TWriteNumberAnswer TCalibrationRun::Worker::askWriteNumber()
{
    // The old answer is cleared before the request is posted. In the opposite order a quick reply
    // could be erased and the wait would go on without it.
    m_shared->stop.update([this] { m_shared->writeNumber.reset(); });
    post([run = m_run] { Q_EMIT run->writeNumberRequested(); });
    std::optional<TWriteNumberAnswer> answer;
    // The answer is copied out inside the condition, so the code below works on its own copy and
    // not on the shared one. A wait that ends without an answer ends the run as stopped.
    if (!m_shared->stop.waitUntil([&] {
            answer = m_shared->writeNumber;
            return answer.has_value();
        }))
        endStopped();
    return *answer;
}

void TCalibrationRun::Worker::onAnswer(char code, const QStringList& SL)
{
    switch (code) {
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case 'H':
    case 'J':
    case 'V': {
        // Stored coefficients, in the order zero, plus, minus. An entry absent from the list
        // becomes 0, as QList::value() gives a default for a missing index.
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
            // Channels count from 1 and the list from 0: channel 3 takes values[2]. An index
            // outside the list adds 0 to the sum.
            const int channel = m_rows.at(m_current).Fch_number;
            const QList<int> values = m_link.ir().read([](const TDeviceIRState& s) { return s.FADCValue; });
            m_CurADC += values.value(channel - 1);
        }
        break;
    }
    default:
        showAnswer(code, SL);
        break;
    }
}

// --- database ---

void TCalibrationRun::Worker::loadKalibConsts()
{
    log(QStringLiteral("Parse datas _sqlDado_kalib_consts..."));
    QString error;
    QList<TKalibConstRow> rows;
    // The load is not tried when opening fails, so the error reported is that of the first step
    // that failed. The query depends on oldFirmware(), hence this must come after askIdentity().
    if (!m_db->open(&error) || !m_db->loadKalibConsts(oldFirmware(), &rows, &error))
        failException(error);
    m_ranges = CalibrationTable::rangesFromRows(rows);
}

void TCalibrationRun::Worker::insertDetail(const TTable_dado_kalib_consts& R)
{
    log(QStringLiteral("Insert datas _sqlInsertDado_kalib_detal..."));
    QString error;
    // The whole table is passed because the detail holds the readings of all five points, not just
    // those of R. m_id_header must already have been set by addHeader() in start().
    if (!m_db->insertDetail(CalibrationTable::detailFor(R, m_rows, m_id_header), &error))
        failException(error);
}

// --- the run ---

TCalibrationOutcome TCalibrationRun::Worker::run()
{
    // The steps end early through runSteps(), so the database and the link are closed below after
    // a failed or stopped run as well as after a complete one.
    const bool exception = runSteps([this] {
        start();
        for (int i = 0; i < m_rows.size(); ++i) {
            checkStop();
            // Set before processRow(), since the answer hook uses it to find the row an answer
            // belongs to.
            m_current = i;
            showCurrentRow(i);
            processRow(i);
        }
    });
    deinitADO();
    m_link.close();
    logCompleted(exception);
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
    chooseCalibrator();
    checkStop();
    if (m_config.switchDriver) {
        // Party 1 is the switch. It is named just for this call, then the device (0) is again the
        // one a failure is put down to.
        m_outcome.CurrentComPort = 1;
        m_config.switchDriver->SetSign('R', kInstrumentTimeOutMs);
        m_outcome.CurrentComPort = 0;
        pause(m_config.pacing.afterSwitchResetMs);
    }
    log(QStringLiteral("Detect calibrator is ok!"));

    receiveOff();

    // Done before the identity is asked, so that the identity answer is read after the new number
    // has been written.
    if (m_config.writeSN)
        writeNumber();

    askIdentity();

    loadKalibConsts();

    log(QStringLiteral("Fill Table..."));
    // Rows are numbered from 0 here, and these numbers are the keys looked up in ListChecked.
    m_rows = CalibrationTable::fillRows(m_ranges);
    showTable(m_rows);
    log(QStringLiteral("Fill Table is ok!"));
    log(QStringLiteral("Start calibration..."));

    addHeader(true, [this](int serialNumber, int* id_header, int* kalib_num, QString* error) {
        return m_db->addHeader(serialNumber, id_header, kalib_num, error);
    });

    connectCalibrator();
    status(5, TCalibrationRun::tr("Номер юстировки: %1").arg(m_kalib_num));
}

void TCalibrationRun::Worker::writeNumber()
{
    log(QStringLiteral("Write serial number..."));
    const TWriteNumberAnswer answer = askWriteNumber();
    // Declining the dialog ends the whole run with a message; it does not merely skip the writing.
    if (!answer.ok) {
        log(QStringLiteral("Write serial number cancel by user!"));
        const QString text = TCalibrationRun::tr("Вы не подтвердили запись номера, юстировка прервана!");
        askOperator(text, TMessageKinds::ICONINFORMATION, TMessageKinds::OK);
        endQuietly(text);
    }
    send(m_commands.setSN(answer.NumberDevice, answer.MonthDevice, answer.YearDevice));
    waitAck();
    log(QStringLiteral("Write serial number is ok!"));
    if (answer.isSyncTime) {
        log(QStringLiteral("Write sync time..."));
        send(m_commands.setCurrentTime());
        // Its acknowledgement is taken here, else the charge setting's wait would take it for its own.
        m_link.settle(m_config.pacing.afterTimeSyncMs, 0, BenchPacing().afterTimeSyncMs);
        log(QStringLiteral("Sync time is ok!"));
    }
    pause(m_config.pacing.afterNumberMs);
    // Sent for both values of the flag, unlike the time, memory and name steps, which are skipped
    // when not chosen.
    send(m_commands.setChargeAKBFromUSB(answer.isChargeUSB));
    waitAck();
    log(QStringLiteral("Change charge USB is ok!"));
    pause(m_config.pacing.afterChargeMs);
    if (answer.isClearMemory) {
        send(m_commands.getMemoryClear());
        pause(m_config.pacing.memoryClearMs);
        send(m_commands.getMemoryState());
        log(QStringLiteral("Memory clear is ok!"));
    }
    if (answer.isChangeName) {
        send(m_commands.getBluetoothRename());
        pause(m_config.pacing.bluetoothRenameMs);
        log(QStringLiteral("Bluetooth rename is ok!"));
    }
}

// Mode answers are read until the mode changes, at most modeWaitTries of them; then the wait's text ends
// the run.
void TCalibrationRun::Worker::checkMode(const TTable_dado_kalib_consts& R)
{
    // At least one answer is read even if the setting is 0 or negative.
    const int tries = qMax(1, m_config.modeWaitTries);
    log(QStringLiteral("Checked mode..."));
    if (modeWork() == TModeWork::UNKNOWNMODE) {
        const QString text = TCalibrationRun::tr("Ошибка определения режима работы...");
        send(m_commands.getModeWork());
        QString error;
        // The mode itself decides when the wait is over; the result of waitAnswer() only supplies
        // the error text. With 10 tries, ten answers are awaited, and the check at i = 10 fails
        // with the last error, or with the general text if there was none.
        for (int i = 0; modeWork() == TModeWork::UNKNOWNMODE; ++i) {
            if (i >= tries)
                fail(error.isEmpty() ? text : error);
            waitAnswer('K', text, &error);
        }
        purge();
    }
    if (R.checkMeasureVolt()) {
        log(QStringLiteral("Checked mode to REGISTRATOR..."));
        // Just the IPP mode has to be left for a voltage range; any other known mode is accepted
        // as it is.
        if (modeWork() == TModeWork::IPP) {
            cancelIppMeasuring();
            prepareCalibratorForMode(R.getMeasureUnitCorrect());
            const QString text = TCalibrationRun::tr("Ошибка переключения в режим Регистратор");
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
            // The calibrator is prepared for the row's unit before the device is told to change
            // mode.
            prepareCalibratorForMode(R.getMeasureUnitCorrect());
            const QString text = TCalibrationRun::tr("Ошибка переключения в режим ИПП");
            send(m_commands.setModeWork(4), true);
            QElapsedTimer clock;
            clock.start();
            QString error;
            for (int i = 0; modeWork() == TModeWork::REGISTRATOR; ++i) {
                // Two limits apply, the total time and the number of tries. Both are tested
                // between waits, so a wait already begun is not cut short by this check.
                if (clock.elapsed() >= kAnswerWaitMs || i >= tries)
                    failIppSwitch();
                waitAnswer('K', text, &error);
            }
            setAmpereAfterIpp();
        }
    }
    log(QStringLiteral("Change mode is Done."));
}

void TCalibrationRun::Worker::processRow(int index)
{
    TTable_dado_kalib_consts& R = m_rows[index];
    // A row that is not ticked, or has no key, is passed over with nothing sent and no point
    // added.
    if (!m_config.ListChecked.value(R.FNumberIndex, false))
        return;
    // Every range starts its computation afresh, so that the points of a range with a cancelled point
    // are never counted for another one.
    if (R.FNumber % 5 == 0)
        m_calc.reset();
    const bool volt = R.checkMeasureVolt();
    // Old firmware gets no mode check. Its current ranges are not calibrated at all: the row is
    // refreshed and left, while voltage rows go on.
    if (!oldFirmware()) {
        checkMode(R);
    } else if (!volt) {
        rowChanged(index);
        return;
    }

    // Voltage values to begin with; the branch for current replaces both.
    int readings = m_config.settings.dot_count;
    int delayMs = m_config.settings.Volt_Delay_Manual;
    if (volt) {
        const QList<TChannelOption> options = channelOptions(R.Fch_number, R.getIndex());
        log(QStringLiteral("Ch=%1 Range=%2 Dot=%3...")
                .arg(R.Fch_number)
                .arg(TTable_dado_kalib_consts::formatG(R.Fpred), TTable_dado_kalib_consts::formatG(R.FDot)));
        m_outcome.CurrentComPort = 0;
        send(m_commands.setChangeChannelParam(options), true);
        waitAck();
        // Runs for each row of the range with this key, so the setting is sent again before each
        // of its points.
        if (R.Fid_dado_kalib_consts == 30) {
            send(m_commands.setVoltIPPWork(1), true);
            m_link.settle(m_config.modeSettleMs);
        }
    } else {
        readings = m_config.settings.dot_count_ampere;
        delayMs = m_config.settings.Volt_Delay_Manual_ampere;
    }

    const QString dotName = R.getDotName();
    log(QStringLiteral("Set volt (ampere) %1...").arg(dotName));
    // 1 means the value is applied and may be measured, 2 that the operator declined.
    int flag = 0;
    TCalibratorDriver* cal = calibrator();
    if (cal) {
        m_outcome.CurrentComPort = 2;
        TSwitchDriver* sw = m_config.switchDriver;
        const bool needSwitch = cal->NeedSwitch();
        if (needSwitch) {
            if (!sw)
                endWithoutSwitch();
            m_outcome.CurrentComPort = 1;
            sw->SetSign('R', kInstrumentTimeOutMs);
            pause(m_config.pacing.switchResetMs);
            sw->SetChannel(R.Fch_number, 1, kInstrumentTimeOutMs);
            // The sign is reversed for current: a dot of -0.1 gives '-' for voltage but '+' for
            // current. Zero gives '+' in both cases.
            const bool minus = volt ? R.FDot < 0 : R.FDot > 0;
            sw->SetSign(minus ? '-' : '+', kInstrumentTimeOutMs);
        }
        m_outcome.CurrentComPort = 2;
        // A value the calibrator does not support ends the run only when no switch is needed.
        if (!cal->VoltageSupport(R.FDot, 0) && !needSwitch)
            endQuietly(TCalibrationRun::tr("Калибратор не может подать значение %1").arg(dotName));
        if (sw)
            setInputRelays(*sw, R.getUorI(), R.Fch_number, volt);
        // Last chance to honour a stop before a value is put on the device's input.
        checkStop();
        if (!volt)
            pauseBeforeCurrent();
        // Without the switch the reversal for current is made here: a dot of 0.1 is applied as
        // -0.1. With the switch it was already made by the sign set above, so the dot is passed
        // unchanged.
        const double value = !volt && !needSwitch ? -R.FDot : R.FDot;
        applyValue(value, R.getMeasureUnitCorrect(), 0, dotName);
        logCalibratorError(*cal, dotName);
        flag = 1;
    } else {
        flag = askToApply(dotName) ? 1 : 2;
    }

    // A declined point adds no sum. The range then stays below five points, so no coefficients are
    // computed or written for it, and the run moves to the next row.
    if (flag == 1) {
        log(QStringLiteral("Set value %1 is OK").arg(dotName));
        measure(index, readings, delayMs);
    } else {
        log(QStringLiteral("Set value %1 is Cancel!").arg(dotName));
    }

    if (!volt && cal)
        standbyAfterCurrent(*cal);
}

void TCalibrationRun::Worker::measure(int index, int readings, int delayMs)
{
    // Lets the applied value settle before the first reading.
    pause(delayMs);
    m_outcome.CurrentComPort = 0;
    {
        TTable_dado_kalib_consts& R = m_rows[index];
        R.FACP = 0;
        // Must be cleared before the first request, because the hook adds each reading to whatever
        // is here.
        m_CurADC = 0;
        rowChanged(index);
    }
    // A setting of 0 still takes one reading, which also keeps the division below from dividing by
    // zero.
    const int n = qMax(1, readings);
    for (int i = 1; i <= n; ++i) {
        log(QStringLiteral("Try number %1 get measure ADC...").arg(i));
        send(m_commands.getMeasuringADC(), true);
        QString error;
        // The reading does not come back from this call: the hook has added it to m_CurADC.
        if (!waitAnswer('8', TCalibrationRun::tr("Ошибка запроса АЦП"), &error))
            fail(error);
    }
    const char code = char(m_rows.at(index).getCode());
    log(QStringLiteral("Get stored measure ADC..."));
    // The old coefficients are read before new ones are written, so that the detail row can hold
    // both. The hook puts them into the current row.
    send(m_commands.getStoredADC(code), true);
    QString error;
    if (!waitAnswer(code, TCalibrationRun::tr("Ошибка запроса хранимых АЦП"), &error))
        fail(error);

    TTable_dado_kalib_consts& R = m_rows[index];
    // Rounded up: a sum of 2001 over 20 readings is 100.05 and is shown as 101. The computation
    // below gets the undivided sum, so this rounding does not reach the coefficients.
    R.FACP = std::ceil(double(m_CurADC) / n);
    rowChanged(index);

    const TCalcParams params = R.checkMeasureVolt() ? TCalcParams::voltageParams(m_config.settings)
                                                    : TCalcParams::currentParams(m_config.settings);
    // The code stays 0 for the first four points. The sums must come in the order +pred, +0.1, 0,
    // -0.1, -pred, which holds because fillRows() lays out the rows that way and run() goes
    // through them in order.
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
        // A copy, since R refers into the very list that copyNewCoefficients() changes.
        const TTable_dado_kalib_consts calibrated = R;
        for (const int changed : CalibrationTable::copyNewCoefficients(m_rows, calibrated))
            rowChanged(changed);
        log(QStringLiteral("Save new measure ADC..."));
        send(m_commands.setNewADC(code, double(TTable_dado_kalib_consts::roundHalfEven(calibrated.FZero_New)),
                                  double(TTable_dado_kalib_consts::roundHalfEven(calibrated.FPlus_New)),
                                  double(TTable_dado_kalib_consts::roundHalfEven(calibrated.FMinus_New))),
             true);
        // The database row is written only after this wait, so it does not record coefficients the
        // device has not acknowledged.
        waitAck();
        log(QStringLiteral("Save new measure ADC is OK!"));
        insertDetail(calibrated);
    } else if (result.code == 7) {
        // A rejected range sends nothing to the device and stores no detail. The zeros are shown
        // in its last row before fail() ends the run.
        R.FZero_New = 0;
        R.FPlus_New = 0;
        R.FMinus_New = 0;
        rowChanged(index);
        fail(TCalibrationRun::tr("Ошибка вычисления юстировок %1 DC (%2)")
                 .arg(R.Fch_number)
                 .arg(R.getDotName()));
    }
}

// --- the object ---

TCalibrationRun::TCalibrationRun(QObject* parent) : QObject(parent)
{
    // Qt needs these types registered to carry them as arguments of signals queued between
    // threads.
    qRegisterMetaType<TTable_dado_kalib_consts>();
    qRegisterMetaType<QList<TTable_dado_kalib_consts>>();
    qRegisterMetaType<TCalibrationOutcome>();
    qRegisterMetaType<TWriteNumberAnswer>();
}

TCalibrationRun::~TCalibrationRun()
{
    // The stop is requested first, else the join would last until the calibration ended by itself.
    // The join is needed because the worker holds a pointer to this object.
    stop();
    m_thread.join();
}

void TCalibrationRun::start(const Config& config)
{
    // A start during a run is ignored, and the new config with it.
    if (m_thread.isRunning())
        return;
    // Fresh for each run, so that a stop request or an answer left from the previous one cannot
    // affect it.
    m_shared = std::make_shared<Shared>();
    m_thread.start<TCalibrationOutcome>(
        this, QStringLiteral("CalibrationRun"),
        [this, config, shared = m_shared] {
            Worker worker(this, config, shared);
            return worker.run();
        },
        [this](const TCalibrationOutcome& outcome) { Q_EMIT finished(outcome); });
}

void TCalibrationRun::stop()
{
    // Null until the first start; a stop before that does nothing.
    if (m_shared)
        m_shared->stop.request();
}

bool TCalibrationRun::isRunning() const
{
    return m_thread.isRunning();
}

void TCalibrationRun::answerWriteNumber(const TWriteNumberAnswer& answer)
{
    // Stored under the same lock as the wait's check. An answer given before any run has started
    // is dropped.
    if (m_shared)
        m_shared->stop.update([this, answer] { m_shared->writeNumber = answer; });
}
