/*
 * Runs a check on a worker thread of its own and hands the outcome back to the thread that owns
 * the TCheckRun. start() creates a fresh Shared and a Worker around it; the Worker opens the link,
 * finds the calibrator, builds the rows and then takes them one at a time through mode, value,
 * readings and statistics. Each finished row is judged and posted out as a copy, so the Worker
 * alone touches its row list. The stop request and the two check boxes are the state both threads
 * use, and they live in Shared. With protocolOnly set, the bench steps are skipped and just the
 * protocol is built from the rows in the config.
 */
#include "CheckRun.h"

#include "BenchWorker.h"
#include "OptionsModel.h"
#include "SettingsStorage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>

// What the owner's thread and the worker share: the stop request and the two check boxes.
struct TCheckRun::Shared
{
    BenchStop stop;
    // Atomic because setOptionChecks() writes them on the owner's thread while the worker reads
    // them. They are read afresh for every HZ or R row and once more for the protocol, so a box
    // changed during the run affects the rows still to come.
    std::atomic<bool> checkHZ{false};
    std::atomic<bool> checkOM{false};
};

// --- settings ---

TCheckSettings TCheckSettings::defaults(const QString& programFolder)
{
    // The ".doc" test is case-sensitive and looks at the very end: "A.doc" becomes "A.docx", while
    // a name already ending in ".docx" does not match and stays as it is.
    const TOptions options = TOptions::defaults(programFolder);
    TCheckSettings s;
    s.PathDLL = options.PathDLL;
    // The protocol template is a Word document of today's format beside the old default's name.
    s.TemplatesPath = options.TemplatesPath.endsWith(QLatin1String(".doc"))
                          ? options.TemplatesPath + QLatin1Char('x')
                          : options.TemplatesPath;
    s.SavePath = options.TemplatesSavePath;
    return s;
}

// Every read passes the value from `base` as its fallback or checks for an empty result, so the
// file needs to hold just the keys it overrides. The lower bound of 1 on the counts matters to
// measure(), which would take no reading at all with 0.
TCheckSettings TCheckSettings::LoadOptions(const QString& optionsIni, const TCheckSettings& base)
{
    TCheckSettings s = base;
    const TIniSettings ini(optionsIni, TOptions::section());
    s.Volt_Delay_Manual =
        qMax(0, ini.readInteger(QStringLiteral("Volt_Delay_Manual_TE"), s.Volt_Delay_Manual));
    s.dot_count = qMax(1, ini.readInteger(QStringLiteral("dot_count_TE"), s.dot_count));
    s.Volt_Delay_Manual_ampere =
        qMax(0, ini.readInteger(QStringLiteral("Volt_Delay_Manual_TE_Ampere"), s.Volt_Delay_Manual_ampere));
    s.dot_count_ampere = qMax(1, ini.readInteger(QStringLiteral("dot_count_TE_Ampere"), s.dot_count_ampere));
    s.TimeOut_Delay_CA = qMax(0, ini.readInteger(QStringLiteral("TimeOut_Delay_TE"), s.TimeOut_Delay_CA));
    // An empty path in the file keeps the one already known (the default folder).
    const auto path = [&ini](const char* key, const QString& current) {
        const QString value = ini.readString(QLatin1String(key)).trimmed();
        return value.isEmpty() ? current : value;
    };
    s.PathDLL = path("PathDLL", s.PathDLL);
    s.TemplatesPath = path("TemplatesPath", s.TemplatesPath);
    s.SavePath = path("TemplatesSavePath", s.SavePath);
    // Unlike the paths, the mask is taken as read: it is not trimmed, and an empty result is not
    // replaced by the earlier one.
    s.MaskSave = ini.readString(QStringLiteral("MaskNameFile"), s.MaskSave);
    return s;
}

// --- outcome ---

QString TCheckOutcome::errorBoxText() const
{
    // A failure outside the steps: its message, then the party; a step's error text: the party first.
    return errorBox(partyText(CurrentComPort), true);
}

// The two counts are those tallied at the end of run(), over rows that hold a result; skipped rows
// appear in neither.
QString TCheckOutcome::endBoxText(Model_DADO::TCheckKind kind) const
{
    QString text = tr("Калибровка завершена!") +
                   tr("\r\nСтатистика:\r\nКоличество ошибок: %1\r\nКоличество предупреждений: %2")
                       .arg(errors)
                       .arg(warnings);
    if (kind == Model_DADO::TCheckKind::Device)
        text += tr("\r\nВы хотите получить рекомендации?");
    return text;
}

namespace {

using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;

// Compared with the zero-based position in the row list, not with the row's own number. nextRow()
// acts on it before processRow() looks at the selection, so the switch happens even when the 64th
// row itself is not selected; a table of 63 rows or fewer never gets there.
constexpr int kModeRow = 63; // the 64th row switches the device back to the recorder first

// Texts shown and logged with a point for the decimal separator.
QString withPoints(QString text)
{
    // "1,25" becomes "1.25". CalculateDot() relies on this as well, because it parses the device's
    // text with the C locale, which takes a point as the decimal separator.
    return text.replace(QLatin1Char(','), QLatin1Char('.'));
}

// The rows that carry setVoltIPPWork(1) before their value: channel 2's 10 V range in IPP work.
bool voltIppWorkRow(TCheckKind kind, int number)
{
    // `number` is the row's FNumber and both bounds are inclusive: for a device 36 and 42 match,
    // 35 and 43 do not.
    switch (kind) {
    case TCheckKind::Device:
        return number >= 36 && number <= 42;
    case TCheckKind::Board:
        return number >= 16 && number <= 18;
    case TCheckKind::InputBoard:
        return false;
    }
    return false;
}

} // namespace

class TCheckRun::Worker : private BenchWorker<TCheckRun, TCheckOutcome>
{
public:
    // The base gets a pointer that aims at the stop member but shares ownership of the whole
    // Shared, so the stop request cannot outlive its holder. The base is initialised before
    // m_shared, which is why `shared` may be copied there and moved from only afterwards.
    Worker(TCheckRun* run, Config config, std::shared_ptr<Shared> shared)
        : BenchWorker(run, std::move(config), std::shared_ptr<BenchStop>(shared, &shared->stop)),
          m_shared(std::move(shared))
    {
        m_link.setAnswerHook([this](char code, const QStringList& SL) { showAnswer(code, SL); });
    }

    TCheckOutcome run();

private:
    // Judges the row and posts a copy of it, because the worker may go on changing m_rows before
    // the owner's thread handles the signal. Call it after each change to a row that the window
    // should see.
    void rowChanged(int index)
    {
        TDotsClass& R = m_rows[index];
        R.GetResultCompare(R.isR()); // the mark's colour travels with the row
        post([run = m_run, index, row = R] { Q_EMIT run->rowUpdated(index, row); });
    }

    bool isDevice() const { return m_config.kind == TCheckKind::Device; }
    // Every use of m_db in the steps hangs on this condition: the board checks have no database,
    // and a device check has one unless isNoServerSQL is set.
    bool usesDatabase() const { return isDevice() && !m_config.isNoServerSQL; }

    void insertDetail(const TDotsClass& R, double reading);

    void start();
    void nextRow(int index);
    void processRow(int index);
    void checkMode(const TDotsClass& R);
    void measure(int index, int readings);
    int CalculateDot(int index, int count);
    void finishTable();
    void protocol(const QString& serialNumber);

    const std::shared_ptr<Shared> m_shared;

    QList<TDotsClass> m_rows;
    QList<double> m_ListNewADC; // the readings of the current row
};

// --- database ---

void TCheckRun::Worker::insertDetail(const TDotsClass& R, double reading)
{
    // A device check without a server leaves before the log line; the board checks write the line
    // and stop at the next test.
    if (isDevice() && m_config.isNoServerSQL)
        return;
    log(QStringLiteral("Insert datas _sqlInsertDado_test_detal..."));
    if (!usesDatabase())
        return;
    // check_dot is the nominal value and dot the measured one, already in the point's unit. The
    // key is the header's, so addHeader() in start() has to come before the first reading.
    TTestDetail d;
    d.headers_key = m_id_header;
    d.channel = R.FCHNumber;
    d.pred = R.getPred();
    d.check_dot = R.GetDot();
    d.check_dot_HZ = R.FHZ;
    d.delta = R.GetDeltaMinMax(0);
    d.min_dot = R.GetDeltaMinMax(1);
    d.max_dot = R.GetDeltaMinMax(2);
    d.dot = reading;
    QString error;
    if (!m_db->insertTestDetail(d, &error))
        failException(error);
}

// --- the run ---

TCheckOutcome TCheckRun::Worker::run()
{
    // Closing the link, releasing the database and counting the marks stand outside the steps, so
    // they also follow a run that ended early, and the outcome then carries the rows measured up
    // to that point.
    const bool exception = runSteps([this] {
        if (m_config.protocolOnly) {
            m_rows = m_config.rows;
            protocol(m_config.serialNumber);
        } else {
            start();
            for (int i = 0; i < m_rows.size(); ++i)
                nextRow(i);
            finishTable();
        }
    });
    m_link.close();
    deinitADO();
    logCompleted(exception);

    // The colour is computed anew before it is read. Rows handed in for protocolOnly never pass
    // through rowChanged(), so their colour could not be relied on otherwise.
    for (TDotsClass& R : m_rows) {
        if (!R.hasResult())
            continue;
        R.GetResultCompare(R.isR());
        if (R.GetRangeColor() == Model_DADO::kColorFail)
            ++m_outcome.errors;
        else if (R.GetRangeColor() == Model_DADO::kColorOnLimit)
            ++m_outcome.warnings;
    }
    m_outcome.rows = QList<TDotsClass>(m_rows.cbegin(), m_rows.cend());
    return m_outcome;
}

void TCheckRun::Worker::start()
{
    // party() records whom a following error is attributed to: 0 is the device, 1 the switch, 2
    // the calibrator and -1 nobody. Set it before talking to another instrument, or the error box
    // names the wrong one.
    party(0);
    m_link.close();
    deinitADO();
    m_link.init(m_config.ComPort);
    initADO(usesDatabase());

    log(QStringLiteral("Connect to DADO..."));
    m_link.pause(m_config.pacing.beforeOpenMs);
    m_link.open();
    // Forgets any mode known from before, so that the first checkMode() asks the device instead of
    // relying on it.
    m_link.setModeWork(TModeWork::UNKNOWNMODE);

    log(QStringLiteral("Detect calibrator..."));
    m_link.pause(m_config.pacing.beforeDetectMs);
    chooseCalibrator();
    m_link.checkStop();
    if (TSwitchDriver* sw = m_config.switchDriver) {
        log(QStringLiteral("Reset switch..."));
        party(1);
        sw->SetSign('R', kInstrumentTimeOutMs);
        party(0);
        m_link.pause(m_config.pacing.afterSwitchResetMs);
        log(QStringLiteral("Reset switch is Done"));
    }
    log(QStringLiteral("Detect calibrator is ok!"));

    receiveOff();
    askIdentity();

    log(QStringLiteral("Fill Table..."));
    m_rows = Model_DADO::buildCheckRows(m_config.table).rows;
    showTable(m_rows);
    log(QStringLiteral("Fill Table is ok!"));
    log(QStringLiteral("Start calibration..."));

    // The header is added only once the database has opened, and *error then comes from whichever
    // of the two calls failed. The id obtained here ties together all readings of the run and the
    // later request for recommendations.
    addHeader(usesDatabase(), [this](int serialNumber, int* id_header, int* kalib_num, QString* error) {
        return m_db->open(error) && m_db->addTestHeader(serialNumber, id_header, kalib_num, error);
    });

    connectCalibrator();
    party(0); // the device's again, as it was without a calibrator
    status(5, TCheckRun::tr("Номер калибровки: %1").arg(m_kalib_num));
}

void TCheckRun::Worker::nextRow(int index)
{
    m_link.checkStop();
    if (index == kModeRow) {
        m_link.send(m_commands.setModeWork(1));
        m_link.settle(m_config.modeSettleMs, 'K');
        // The settling dropped the device's mode answer: the next row asks for the mode again.
        m_link.setModeWork(TModeWork::UNKNOWNMODE);
    }
    showCurrentRow(index);
    processRow(index);
}

// Brings the device into the mode the row needs: the recorder for voltage, IPP for current. The
// loops watch the link's mode rather than the answer itself, so a 'K' answer that leaves the mode
// unchanged just leads to another wait. When the mode already fits, no command is sent and the
// calibrator is not prepared again.
void TCheckRun::Worker::checkMode(const TDotsClass& R)
{
    log(QStringLiteral("Checked mode..."));
    party(0);
    if (m_link.modeWork() == TModeWork::UNKNOWNMODE) {
        const QString text = TCheckRun::tr("Ошибка определения режима работы...");
        m_link.send(m_commands.getModeWork());
        while (m_link.modeWork() == TModeWork::UNKNOWNMODE) {
            QString error;
            if (!m_link.waitAnswer('K', text, &error))
                fail(error);
        }
        m_link.purge();
    }
    if (R.checkMeasureVolt()) {
        log(QStringLiteral("Checked mode to REGISTRATOR..."));
        if (m_link.modeWork() == TModeWork::IPP) {
            cancelIppMeasuring();
            prepareCalibratorForMode(R.GetMeasure());
            const QString text = TCheckRun::tr("Ошибка переключения в режим Регистратор");
            m_link.send(m_commands.setModeWork(1), true);
            while (m_link.modeWork() == TModeWork::IPP) {
                QString error;
                if (!m_link.waitAnswer('K', text, &error))
                    fail(error);
            }
        }
    } else {
        log(QStringLiteral("Checked mode to IPP..."));
        if (m_link.modeWork() == TModeWork::REGISTRATOR) {
            prepareCalibratorForMode(R.GetMeasure());
            const QString text = TCheckRun::tr("Ошибка переключения в режим ИПП");
            m_link.send(m_commands.setModeWork(4), true);
            QElapsedTimer clock;
            clock.start();
            while (m_link.modeWork() == TModeWork::REGISTRATOR) {
                // All waits share one limit instead of each getting its own: with 20000 ms allowed
                // and 15000 ms gone, the next wait lasts at most 5000 ms.
                const qint64 left = m_config.modeSwitchLimitMs - clock.elapsed();
                if (left <= 0)
                    failIppSwitch();
                // A refusal or a foreign answer does not end the wait; only its limit does.
                QString error;
                m_link.waitAnswer('K', text, &error, int(left));
            }
            setAmpereAfterIpp();
        }
    }
    log(QStringLiteral("Change mode is Done."));
}

void TCheckRun::Worker::processRow(int index)
{
    // A copy, so it keeps the nominal value and limits the row had at the start, while measure()
    // writes results and, for an R point, new limits into m_rows.
    const TDotsClass R = m_rows.at(index);
    if (!m_config.ListChecked.value(Model_DADO::TCheckRows::keyOf(R), true))
        return;
    const bool volt = R.checkMeasureVolt();
    const int channel = R.GetCHNumber();
    const int n = volt ? m_config.settings.dot_count : m_config.settings.dot_count_ampere;
    const int delayMs =
        volt ? m_config.settings.Volt_Delay_Manual : m_config.settings.Volt_Delay_Manual_ampere;

    if (!oldFirmware()) {
        checkMode(R);
    } else if (!volt) {
        // A device with old firmware cannot measure current.
        rowChanged(index);
        return;
    }

    if (volt) {
        const QList<TChannelOption> options = channelOptions(channel, R.getIndex());
        log(QStringLiteral("Ch=%1 Range=%2 Dot=%3...")
                .arg(channel)
                .arg(QString::number(R.getPred(), 'g', 15), QString::number(R.GetDot(), 'g', 15)));
        party(0);
        m_link.send(m_commands.setChangeChannelParam(options), true);
        m_link.waitAck();
    }
    if (voltIppWorkRow(m_config.kind, R.FNumber)) {
        party(0);
        m_link.send(m_commands.setVoltIPPWork(1), true);
        m_link.settle(m_config.modeSettleMs);
    }

    const QString valueText = withPoints(R.GetValue());
    log(QStringLiteral("Set volt (ampere) %1...").arg(valueText));
    // Tested after the channel has been set up, so the device is already configured for a row that
    // is skipped here. Such a row stays without a new result.
    if ((R.isHZ() && !m_shared->checkHZ.load()) || (R.isR() && !m_shared->checkOM.load()))
        return;

    // 1 means the value is applied and may be measured, 2 that the operator declined it. A
    // declined row is neither measured nor posted.
    int flag = 0;
    TCalibratorDriver* cal = calibrator();
    TSwitchDriver* sw = m_config.switchDriver;
    if (cal) {
        party(2);
        const bool needSwitch = cal->NeedSwitch();
        if (needSwitch) {
            log(QStringLiteral("Check switch..."));
            m_link.pause(m_config.pacing.beforeSwitchMs);
            // The lines below use `sw` without another test, so endWithoutSwitch() must not
            // return.
            if (!sw)
                endWithoutSwitch();
            party(1);
            sw->SetSign('R', kInstrumentTimeOutMs);
            log(QStringLiteral("Reset switch..."));
            m_link.pause(m_config.pacing.switchResetMs);
            sw->SetChannel(channel, 1, kInstrumentTimeOutMs);
            // Current runs with the opposite polarity to voltage: a point of 5 V selects '+', one
            // of 5 mA selects '-', and -5 mA selects '+'. Zero gives '+' for both.
            const bool minus = volt ? R.GetDot() < 0 : R.GetDot() > 0;
            sw->SetSign(minus ? '-' : '+', kInstrumentTimeOutMs);
        }
        party(2);
        // Negative points go on even when the calibrator reports no support for them, as their
        // polarity can come from the switch.
        if (!cal->VoltageSupport(R.GetDotVoltSupport(), R.FHZ) && R.GetDot() >= 0)
            return; // a value this calibrator cannot produce: the row stays without a result
        // The relays, where a switch is there to take them.
        if (sw) {
            if (R.isR()) {
                for (const char relay : {'g', 'h', 'l'})
                    sw->SetSign(relay, kInstrumentTimeOutMs);
                if (volt) {
                    sw->SetSign('G', kInstrumentTimeOutMs);
                    sw->SetSign('H', kInstrumentTimeOutMs);
                } else {
                    sw->SetSign('L', kInstrumentTimeOutMs);
                }
            }
            // Takes the first character of getUorI(), which therefore must not be empty.
            setInputRelays(*sw, R.getUorI().at(0).toLatin1(), channel, volt);
        }
        m_link.pause(m_config.pacing.afterRelaysMs);
        if (!volt)
            pauseBeforeCurrent();
        // The counterpart of the polarity chosen above: where the calibrator needs no switch, a
        // current point is reversed through the value itself, so 10 mA is applied as -10. Where a
        // switch is needed, it has already done the reversal, and negating here too would cancel
        // it.
        const double value = !volt && !needSwitch ? -R.GetDot() : R.GetDot();
        applyValue(value, R.GetMeasure(), R.FHZ, valueText);
        logCalibratorError(*cal, valueText);
        flag = 1;
    } else {
        flag = askToApply(valueText) ? 1 : 2;
    }

    if (flag == 1) {
        log(QStringLiteral("Set value %1 is OK").arg(valueText));
        m_link.pause(delayMs);
        // An R point takes two full series of readings, one after the other; measure() halves the
        // number again to find where the first ends.
        measure(index, R.isR() ? 2 * n : n);
        if (cal) {
            party(2);
            applyValue(0, R.GetMeasure(), 0, QStringLiteral("0 ") + R.GetMeasure());
        }
        rowChanged(index);
    } else {
        log(QStringLiteral("Set volt %1 is Cancel!").arg(valueText));
    }

    if (!volt && cal) {
        party(2);
        standbyAfterCurrent(*cal);
    }
}

// Takes the readings one by one and posts the row each time a series is complete. For an R point
// with a count of 20 there are 40 readings: the 20th completes the first series and moves the
// limits, and the 40th completes the second, whose statistics replace the first's. The new limits
// must be computed after CalculateDot() has stored the first series and before the next reading.
void TCheckRun::Worker::measure(int index, int readings)
{
    const bool isR = m_rows.at(index).isR();
    const int n = isR ? readings / 2 : readings;
    m_ListNewADC.clear();
    for (int i = 1; i <= readings; ++i) {
        party(0);
        log(QStringLiteral("Try number %1 get measure values...").arg(i));
        m_link.send(m_commands.getMeasuringVolt());
        QString error;
        if (!m_link.waitAnswer('7', TCheckRun::tr("Ошибка запроса измеренных данных"), &error))
            fail(error);
        const int result = CalculateDot(index, n);
        if (result == 7)
            endWithLastError();
        if (result != 1)
            continue;
        log(QStringLiteral("Calculate Volt value is ok!"));
        if (isR) {
            party(1);
            TDotsClass& R = m_rows[index];
            if (i == n) {
                // From here on the point is judged against b × nominal and the nominal.
                R.FDotMin = R.GetDeltaRMinMax(0, true);
                R.FDotMax = R.GetDeltaRMinMax(1, true);
            } else if (i == 2 * n) {
                if (TSwitchDriver* sw = m_config.switchDriver) {
                    for (const char relay : {'g', 'h', 'l'})
                        sw->SetSign(relay, kInstrumentTimeOutMs);
                }
            }
        }
        rowChanged(index);
    }
}

// One reading of the point's channel: stored, and once the point has `count` of them their statistics
// go into the row. 0: more readings to come; 1: the row has its results; 7: the values could not be
// computed (LastErrorDesc says why).
int TCheckRun::Worker::CalculateDot(int index, int count)
{
    TDotsClass& R = m_rows[index];
    const int channel = R.GetCHNumber();
    // Channels count from 1 and the stored values from 0, so channel 1 reads value 0.
    const QString text =
        m_link.ir().read([channel](const TDeviceIRState& s) { return s.getValueMeasure(channel - 1); });
    bool ok = false;
    // Text that does not parse, an empty one included, enters the series as 0. The check for a
    // finite value below catches "nan" and "inf", which do parse.
    double reading = QLocale::c().toDouble(withPoints(text.trimmed()), &ok);
    if (!ok)
        reading = 0;
    if (!std::isfinite(reading)) {
        m_ListNewADC.clear();
        m_outcome.LastErrorDesc =
            TCheckRun::tr("Ошибка вычисления значений для %1 DC (%2 B(мА))\r\n(%3)")
                .arg(channel)
                .arg(withPoints(QString::number(R.getPred(), 'g', 15)), withPoints(text.trimmed()));
        return 7;
    }
    // Converted before the reading is stored or sent to the database, so both hold the point's own
    // unit: 0.0125 becomes 12.5 mV.
    if (R.GetMeasure() == QLatin1String("mV"))
        reading *= 1000;
    m_ListNewADC.append(reading);
    insertDetail(R, reading);
    const int m = qMax(1, count);
    if (m_ListNewADC.size() < m)
        return 0;

    // Sorting a copy puts the smallest and the largest reading at its ends.
    QList<double> x = m_ListNewADC;
    std::sort(x.begin(), x.end());
    // The deviation of an R point is taken from the lower limit in force, which measure() replaces
    // between the two series; other points use the nominal value.
    const double reference =
        R.isR() ? TDotsClass::numberIn(R.FDotMin, QStringLiteral("+,-.0123456789")) : R.GetDot();
    double sum = 0;
    for (const double v : x)
        sum += v;
    const double mid = sum / x.size();
    double dispersion = 0;
    double deviation = 0;
    for (const double v : x) {
        dispersion += (v - mid) * (v - mid);
        deviation += (v - reference) * (v - reference);
    }
    // The dispersion is the mean square around the average, without a root; the deviation is the
    // root of the mean square around the reference. Readings 10 and 12 against a reference of 10
    // give an average of 11, a dispersion of 1 and a deviation of about 1.41.
    R.FResultMin = x.first();
    R.FResultMax = x.last();
    R.FMID = mid;
    R.FDispersion = dispersion / x.size();
    R.FDeviation = std::sqrt(deviation / x.size());
    // The next series has to start empty. Otherwise the size test would pass on the very next
    // reading, and an R point's second series would be mixed with its first.
    m_ListNewADC.clear();
    return 1;
}

// Runs while the link is still open, since run() closes it after the steps. The protocol depends
// on save or print; pdf alone does not start it.
void TCheckRun::Worker::finishTable()
{
    party(0);
    if (usesDatabase()) {
        log(QStringLiteral("Get recommendations..."));
        QString error;
        QString chit;
        if (!m_db->validPoverka(m_id_header, &chit, &error))
            failException(error);
        m_outcome.ChitStr = chit;
    }
    if (isDevice() && (m_config.protocol.save || m_config.protocol.print))
        protocol(m_link.ir().GetNumberDevice(true));
}

void TCheckRun::Worker::protocol(const QString& serialNumber)
{
    // From here on an error belongs to none of the instruments.
    party(-1);
    TCheckProtocolInput input;
    input.serialNumber = serialNumber;
    input.printedAt = QDateTime::currentDateTime();
    input.rows = QList<TDotsClass>(m_rows.cbegin(), m_rows.cend());
    input.checkHZ = m_shared->checkHZ.load();
    input.checkOM = m_shared->checkOM.load();
    CheckProtocol::TResult result;
    QString error;
    const std::shared_ptr<Shared> shared = m_shared;
    const bool ok = CheckProtocol::run(
        m_config.protocol, input, [this](const QString& text) { log(text); },
        [shared] { return shared->stop.requested(); }, &result, &error);
    // Taken over before the result is tested, so that a path already set is still reported when a
    // later step fails.
    m_outcome.protocolPath = result.docxPath;
    m_outcome.pdfPath = result.pdfPath;
    if (!ok) {
        m_link.checkStop(); // a conversion cut short by the stop is the stop, not a failure
        fail(error);
    }
}

// --- the object ---

TCheckRun::TCheckRun(QObject* parent) : QObject(parent)
{
    // Queued signals can carry only argument types known to the meta-type system.
    qRegisterMetaType<Model_DADO::TDotsClass>();
    qRegisterMetaType<QList<Model_DADO::TDotsClass>>();
    qRegisterMetaType<TCheckOutcome>();
}

// The request comes first, or join() would wait for the whole check to finish. The join must end
// before the members go, because the worker uses this object.
TCheckRun::~TCheckRun()
{
    stop();
    m_thread.join();
}

// A call during a run is ignored. Each run gets its own Shared, so an earlier stop request cannot
// end the new one. The worker holds copies of the config and of the pointer, but the instruments
// in the config are plain pointers.
void TCheckRun::start(const Config& config)
{
    if (m_thread.isRunning())
        return;
    m_shared = std::make_shared<Shared>();
    m_shared->checkHZ.store(config.checkHZ);
    m_shared->checkOM.store(config.checkOM);
    m_thread.start<TCheckOutcome>(
        this, QStringLiteral("CheckRun"),
        [this, config, shared = m_shared] {
            Worker worker(this, config, shared);
            return worker.run();
        },
        [this](const TCheckOutcome& outcome) { Q_EMIT finished(outcome); });
}

// Only places the request and returns; the worker acts on it at its next check. Before the first
// start there is nothing to stop.
void TCheckRun::stop()
{
    if (m_shared)
        m_shared->stop.request();
}

bool TCheckRun::isRunning() const
{
    return m_thread.isRunning();
}

// Has no effect before the first start, and start() sets both boxes from its config again. The two
// stores are separate, so the worker may briefly see one box changed and the other not yet.
void TCheckRun::setOptionChecks(bool checkHZ, bool checkOM)
{
    if (!m_shared)
        return;
    m_shared->checkHZ.store(checkHZ);
    m_shared->checkOM.store(checkOM);
}
