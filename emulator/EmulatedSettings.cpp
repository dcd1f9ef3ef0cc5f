/*
 * Emulates the device's own settings and measurements by answering decoded requests out of the
 * shared DadoDeviceState. A request enters through handle, which changes the state directly or
 * passes it to a handler for measuring, queries, writes, channel settings or recording start; the
 * answer leaves through the emulator's sendAck or sendText. Measurement answers are built by
 * sendMeasurement, whether asked for once, queried or sent by the stream timer. No timer watches a
 * recording: its end is noticed when refreshRecording runs, which every measurement answer causes.
 * The stored ADC coefficients are what queries report and writes replace, while the true ones
 * produce the raw counts.
 */
#include "EmulatedSettings.h"

#include "AnsiCodec.h"
#include "DadoEmulator.h"
#include "EmulatedDump.h"
#include "EmulatedFilesTransfer.h"
#include "EmulatedIpp.h"

#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace EmulatorText;

namespace {

// rawAdc solves this formula for raw, so the constant has to match the one used by whoever turns
// raw counts back into values.
constexpr double AdcK = 26325.0; // calibrated value = CAL * (CAL0 - raw) / K

// What the measuring stage sees of an applied value: a direct value as it is, an alternating one as the
// residual the input filter lets through.
double appliedInput(const EmulatedChannel& c)
{
    // An unset applied value counts as 0 here, so callers test applied first when they want the
    // live signal instead. A frequency of 0 or below means a direct value.
    const double value = c.applied.value_or(0.0);
    return c.appliedHz > 0 ? value * EmulatedChannel::MainsResidual : value;
}

// Channel 3 measuring current saturates a little above its 30 mA range.
constexpr double CurrentLimitAmperes = 0.030 * 1.25;

} // namespace

std::array<EmulatedChannel, 3> DadoDeviceState::defaultChannels()
{
    // The values are positional, so a field inserted into EmulatedChannel would shift them. The
    // ranges 10, 1 and 0.1 are ones handleChannelParams can select too, and on voltage adcCode
    // maps them to '2', '3' and '5'.
    return {EmulatedChannel{10, -1.2, 0.05, 240, 0.002, -1, {}},
            EmulatedChannel{1, 0.45, 0.02, 300, 0.0005, -1, {}},
            EmulatedChannel{0.1, 0.0375, 0.004, 180, 0.0002, -1, {}}};
}

// Keyed by the codes adcCode returns. Each triple holds the zero point, the slope for positive
// values and the slope for negative ones. The 'H' slopes are near 32500 instead of 10000 because
// current full scale is 30000 calibrated units, not 10000.
QMap<char, std::array<qint32, 3>> DadoDeviceState::defaultStoredADC()
{
    return {
        {'1', {32771, 10012, 9994}}, {'2', {32760, 9987, 10006}},  {'J', {32779, 10021, 10003}},
        {'3', {32764, 10008, 9991}}, {'4', {32772, 9996, 10014}},  {'V', {32772, 9996, 10014}},
        {'5', {32758, 10017, 9989}}, {'6', {32766, 10002, 10009}}, {'H', {32770, 32490, 32515}},
    };
}

// The hardware is a little off what the device has stored: zero points 10 to 40 counts away, slopes
// within 2 % (the current range within 1 % of 32500), so a calibration visibly changes the stored ones.
QMap<char, std::array<qint32, 3>> DadoDeviceState::defaultTrueADC()
{
    // Only rawAdc reads these here; handleSet writes the stored table alone, so a calibration does
    // not move the raw counts. For '1' the zero point is 32795 against 32771 stored, 24 counts
    // away, and the positive slope 10118 against 10012, about 1 %. '4' and 'V' start with equal
    // stored values but differ here.
    return {
        {'1', {32795, 10118, 9907}}, {'2', {32738, 9893, 10132}}, {'J', {32812, 10156, 9921}},
        {'3', {32741, 10097, 9868}}, {'4', {32803, 9911, 10127}}, {'V', {32749, 10089, 9934}},
        {'5', {32785, 9902, 10110}}, {'6', {32731, 10140, 9947}}, {'H', {32746, 32781, 32205}},
    };
}

// Builds a recording that is already over: with armed false, refreshRecording leaves it alone and
// the state text is "log_off", while query 'E' still reports its settings.
EmulatedRecording EmulatedRecording::earlier()
{
    EmulatedRecording rec;
    rec.start = QDateTime(QDate(2024, 1, 15), QTime(9, 0), QTimeZone::utc()).toSecsSinceEpoch();
    rec.end = rec.start + 3 * 86400;
    rec.periodMs = 1000;
    // Coordinates are scaled to a signed 32-bit range, with 90 degrees of latitude or 180 of
    // longitude at 2147483647. So 55.751 degrees becomes about 1.33 billion and 37.617 about 449
    // million.
    rec.latitude = qint64(55.751 / 90.0 * 2147483647.0);
    rec.longitude = qint64(37.617 / 180.0 * 2147483647.0);
    // The widths 48, 22, 22 and 22 are the ones handleStartRecording cuts at when it has to split
    // joined remarks.
    rec.remarks = {padded(AnsiCodec::fromUnicode(QStringLiteral("Газопровод, КП-12")), 48),
                   padded(AnsiCodec::fromUnicode(QStringLiteral("Потенциал")), 22),
                   padded(AnsiCodec::fromUnicode(QStringLiteral("Поляризация")), 22),
                   padded(AnsiCodec::fromUnicode(QStringLiteral("Ток СКЗ")), 22)};
    rec.batteryFlag = 2;
    rec.armed = false;
    return rec;
}

EmulatedSettings::EmulatedSettings(DadoEmulator& emulator)
    : EmulatedSubsystem(emulator), m_streamTimer(new QTimer(&emulator))
{
    // During an IPP run or a memory dump the ticks are skipped but the timer keeps going, so the
    // stream resumes by itself afterwards. The check covers the ticks only; a direct request for a
    // measurement is still answered.
    QObject::connect(m_streamTimer, &QTimer::timeout, &emulator, [this] {
        if (!m_e.m_ipp->isRunning() && !m_e.m_dump->isActive())
            sendMeasurement();
    });
}

EmulatedSettings::~EmulatedSettings() = default;

// The floor of 1 ms matters because a QTimer with interval 0 fires on every pass of the event
// loop.
void EmulatedSettings::setStreamInterval(int ms)
{
    m_streamTimer->setInterval(std::max(1, ms));
}

bool EmulatedSettings::isStreaming() const
{
    return m_streamTimer->isActive();
}

// Ends the stream with its link, so a new connection gets no measurements until it asks for them.
// Settings and a programmed recording stay as they are.
void EmulatedSettings::linkClosed()
{
    m_streamTimer->stop();
}

// Returns true for each command listed here, even when the request is malformed and gets no
// answer, and false for the rest. Commands '1', '3', '4' and 'F' without a sub-command are
// therefore taken silently, not refused.
bool EmulatedSettings::handle(const EmulatedRequest& r)
{
    DadoDeviceState& s = m_e.m_state;
    const char sub = r.sub;
    switch (r.command) {
    case '0':
        // The new settings are applied while the status argument is evaluated, so the
        // acknowledgement goes out after the change.
        m_e.sendAck('0', r.ackSub(),
                    handleChannelParams(r.fields) ? DadoEmulator::StatusAccepted
                                                  : DadoEmulator::StatusRefused);
        return true;
    case '1':
        // A measuring request consists of one field; with more than that it is dropped without an
        // answer and a running stream goes on.
        if (r.fields.size() == 1 && sub)
            handleMeasuring(sub);
        return true;
    case '3':
        if (sub)
            handleQuery(sub);
        return true;
    case '4':
        if (sub)
            handleSet(sub, r.fields);
        return true;
    case '5':
        // A programmed recording keeps its memory.
        if (s.recording.armed) {
            m_e.sendAck('5', '0', DadoEmulator::StatusRefused);
        } else {
            // The transfer is closed along with the clearing, so it does not stay open on a file
            // that has just been removed.
            m_e.m_files.clear();
            m_e.m_transfer->closeFile();
            m_e.sendAck('5', '0', DadoEmulator::StatusAccepted);
        }
        return true;
    case '6':
        if (sub == 'E' || sub == 'D') {
            s.chargeFromUsb = sub == 'E';
            m_e.sendAck('6', sub, DadoEmulator::StatusAccepted);
        }
        return true;
    case '7':
        // Disarming comes first, so a later refresh cannot finish the same recording again. The
        // earlier of now and the programmed end counts: for 1000 to 2000, a stop at 1500 ends it
        // at 1500 and a stop at 2500 at 2000. Stopping with nothing armed is accepted as well.
        if (s.recording.armed) {
            s.recording.armed = false;
            finishRecording(std::min(m_e.deviceSeconds(), s.recording.end));
        }
        m_e.sendAck('7', '0', DadoEmulator::StatusAccepted);
        return true;
    case '8':
        m_e.sendAck('8', '0',
                    handleStartRecording(r.fields) ? DadoEmulator::StatusAccepted
                                                   : DadoEmulator::StatusRefused);
        return true;
    case '@': // Bluetooth rename: nothing else to see over USB
        m_e.sendAck('@', '0', DadoEmulator::StatusAccepted);
        return true;
    case 'E': // setAmpereAfterIPPModeSet: channel 3 measures current
        s.currentMode = true;
        m_e.sendAck('E', '0', DadoEmulator::StatusAccepted);
        return true;
    case 'F': // setVoltIPPWork: channel 3 back on voltage; with 1 channel 2's 10 V range in IPP work
        // Any sub-command other than '1' also goes back to voltage but clears voltIppWork, which
        // makes adcCode choose '4' instead of 'V' for channel 2.
        if (sub) {
            s.currentMode = false;
            s.voltIppWork = sub == '1';
            m_e.sendAck('F', sub, DadoEmulator::StatusAccepted);
        }
        return true;
    default:
        return false;
    }
}

// Controls the stream timer. Sub-commands '0', '2' and '3' stop it and acknowledge, while '1'
// starts it without an acknowledgement, the first measurement being the answer. Unknown
// sub-commands change nothing.
void EmulatedSettings::handleMeasuring(char sub)
{
    switch (sub) {
    case '0': // one answer, no continuous transmission
        m_streamTimer->stop();
        m_e.sendAck('1', sub, DadoEmulator::StatusAccepted);
        sendMeasurement();
        break;
    case '1': // stream over USB
        // Sent at once, so the PC does not wait a whole interval for the first values. Repeating
        // the request sends another one and restarts the running interval.
        sendMeasurement();
        m_streamTimer->start();
        break;
    case '2': // stream over Bluetooth: nothing more on this link
    case '3':
        m_streamTimer->stop();
        m_e.sendAck('1', sub, DadoEmulator::StatusAccepted);
        break;
    default:
        break;
    }
}

// Answers reads from the current state. ADC codes are tried before the switch, so a case added
// below for one of them would never be reached. An unknown code gets no answer.
void EmulatedSettings::handleQuery(char sub)
{
    const DadoDeviceState& s = m_e.m_state;
    if (isAdcCode(sub)) {
        const auto it = s.storedADC.constFind(sub);
        const std::array<qint32, 3> c =
            it != s.storedADC.cend() ? *it : std::array<qint32, 3>{32768, 10000, 10000};
        m_e.sendText(sub, {QByteArray::number(c[0]), QByteArray::number(c[1]), QByteArray::number(c[2])});
        return;
    }
    switch (quint8(sub)) {
    case '0':
        m_e.sendText('0', {QByteArray::number(s.serialNumber), QByteArray::number(s.productionMonth),
                           QByteArray::number(s.productionYear), s.firmware});
        break;
    case '7':
        // Gives the same answer as the stream and, like it, moves the live signals one step on.
        sendMeasurement();
        break;
    case '8':
        m_e.sendText('8', {QByteArray::number(rawAdc(0)), QByteArray::number(rawAdc(1)),
                           QByteArray::number(rawAdc(2))});
        break;
    case '9': {
        // Source 'B' counts as charging regardless of the rest, 'U' only while USB charging is
        // enabled and the battery is below 100 %. So 'U' at 100 % reports 'D', unless
        // batteryStateOverride is set, which wins over both.
        const bool charging =
            s.powerSource == 'B' || (s.powerSource == 'U' && s.chargeFromUsb && s.batteryPercent < 100);
        const char state = s.batteryStateOverride.value_or(charging ? 'C' : 'D');
        m_e.sendText('9', {QByteArray(1, s.powerSource), QByteArray(1, state),
                           QByteArray(1, s.chargeFromUsb ? 'E' : 'D'), fixed(s.batteryVolts, 2),
                           QByteArray::number(s.batteryPercent), fixed(s.supplyVolts, 2),
                           QByteArray::number(s.batteryTemperature)});
        break;
    }
    case '<':
        m_e.sendText('<', m_e.clockFields(m_e.deviceTime()));
        break;
    case '=':
        m_e.sendText('=', {QByteArray::number(s.timeOutOff)});
        break;
    case '>':
        m_e.sendText('>', {QByteArray::number(s.timeRangeReg)});
        break;
    case 'C':
        m_e.sendText('C', {QByteArray::number(s.trimLSE), QByteArray::number(s.trimLSI),
                           QByteArray(1, s.clockSource)});
        break;
    case 'D':
        m_e.sendText('D', {QByteArray::number(s.memoryTotal), QByteArray::number(m_e.memoryFree())});
        break;
    case 'E': {
        const EmulatedRecording& r = s.recording;
        m_e.sendText('E',
                     {QByteArray::number(r.start), QByteArray::number(r.periodMs), QByteArray::number(r.end),
                      QByteArray::number(r.latitude), QByteArray::number(r.longitude), r.remarks[0],
                      r.remarks[1], r.remarks[2], r.remarks[3], QByteArray::number(r.batteryFlag)});
        break;
    }
    case 'K':
        m_e.sendText('K', {QByteArray::number(s.modeWork)});
        break;
    case 'p':
        m_e.sendText('p', {QByteArray(s.buttonDurationOn ? "1" : "0")});
        break;
    case 'q':
        m_e.sendText('q', {QByteArray::number(s.buttonDurationSec)});
        break;
    default:
        break;
    }
}

// Applies one write and acknowledges it. The first field is the command itself, so the values
// begin at the second. An unknown code gets no answer, whereas a known one with a wrong count or
// value is refused and changes nothing.
void EmulatedSettings::handleSet(char sub, const QList<QByteArray>& fields)
{
    DadoDeviceState& s = m_e.m_state;
    const QList<QByteArray> values = fields.mid(1);
    bool known = true;
    bool accepted = false;

    if (isAdcCode(sub)) {
        const auto c0 = values.size() == 3 ? toInt32(values[0]) : std::nullopt;
        const auto cp = values.size() == 3 ? toInt32(values[1]) : std::nullopt;
        const auto cm = values.size() == 3 ? toInt32(values[2]) : std::nullopt;
        // All three must be readable before anything is stored, so a partial write cannot mix new
        // coefficients with old ones.
        if (c0 && cp && cm) {
            s.storedADC[sub] = {*c0, *cp, *cm};
            accepted = true;
        }
        m_e.sendAck('4', sub, accepted ? DadoEmulator::StatusAccepted : DadoEmulator::StatusRefused);
        return;
    }

    // Yields nothing when the number of values is not exactly one, so the cases using it refuse
    // extra fields as well as unreadable ones.
    const auto single = [&values]() -> std::optional<qint64> {
        return values.size() == 1 ? toInt(values[0]) : std::nullopt;
    };
    switch (quint8(sub)) {
    case '0': {
        if (values.size() != 3)
            break;
        const auto number = toInt32(values[0]);
        const auto month = toInt32(values[1]);
        const auto year = toInt32(values[2]);
        if (number.has_value() && month.has_value() && year.has_value() && month.value() >= 1 &&
            month.value() <= 12 && year.value() >= 0 && year.value() <= 99) {
            s.serialNumber = number.value();
            s.productionMonth = month.value();
            s.productionYear = year.value();
            accepted = true;
        }
        break;
    }
    // Write codes do not match query codes: a write to '>' trims LSE, while query '>' reports
    // timeRangeReg, and the trims are read with query 'C'. Writing a trim also selects the clock
    // source it belongs to.
    case '>':
    case '?':
        if (const auto v = single(); v && *v >= -255 && *v <= 255) {
            if (sub == '>') {
                s.trimLSE = int(*v);
                s.clockSource = 'E';
            } else {
                s.trimLSI = int(*v);
                s.clockSource = 'I';
            }
            accepted = true;
        }
        break;
    case 'A':
        if (values.size() == 6) {
            std::array<int, 6> p{};
            bool allNumbers = true;
            for (int i = 0; i < 6; ++i) {
                const auto v = toInt32(values[i]);
                // An unreadable field becomes 0, which would pass as a valid hour, minute or
                // second, so readability is tracked apart from the date and time checks.
                allNumbers = allNumbers && v.has_value();
                p[i] = v.value_or(0);
            }
            const QDate date(p[0], p[1], p[2]);
            const QTime time(p[3], p[4], p[5]);
            if (allNumbers && date.isValid() && time.isValid()) {
                m_e.setDeviceTime(QDateTime(date, time));
                accepted = true;
            }
        }
        break;
    case 'B':
        // The upper bound is tested on the 64-bit value, since the cast to int afterwards must not
        // lose anything. The same holds for timeRangeReg below, which must also be above 0.
        if (const auto v = single(); v && *v >= 0 && *v <= std::numeric_limits<qint32>::max()) {
            s.timeOutOff = int(*v);
            accepted = true;
        }
        break;
    case 'C':
        if (const auto v = single(); v && *v > 0 && *v <= std::numeric_limits<qint32>::max()) {
            s.timeRangeReg = int(*v);
            accepted = true;
        }
        break;
    case 'K':
        if (values.size() == 1 && (values[0] == "1" || values[0] == "4")) {
            const int mode = values[0].at(0) - '0';
            // An IPP cycle is stopped only by a real change; writing the current mode again lets
            // it run on. The inputs are reset further down in both cases.
            if (mode != s.modeWork)
                m_e.m_ipp->stopCycle();
            s.modeWork = mode;
            // A new mode of work starts on voltage; the recorder measures no current.
            s.voltIppWork = false;
            if (mode == 1)
                s.currentMode = false;
            // The device reports its mode once it has switched.
            m_e.sendAck('4', sub, DadoEmulator::StatusAccepted);
            m_e.sendText('K', {QByteArray::number(mode)});
            return;
        }
        break;
    case 'p':
        if (values.size() == 1 && (values[0] == "0" || values[0] == "1")) {
            s.buttonDurationOn = values[0] == "1";
            accepted = true;
        }
        break;
    case 'q':
        if (const auto v = single(); v && *v >= 0) {
            s.buttonDurationSec = *v;
            accepted = true;
        }
        break;
    default:
        known = false;
        break;
    }
    if (known)
        m_e.sendAck('4', sub, accepted ? DadoEmulator::StatusAccepted : DadoEmulator::StatusRefused);
}

bool EmulatedSettings::handleChannelParams(const QList<QByteArray>& fields)
{
    // Expects three range codes and the shunt, and refuses only a wrong number of fields. An
    // unknown range code leaves that channel as it was while the others still change, and the
    // request is accepted.
    if (fields.size() != 4)
        return false;
    const auto rangeOf = [](int ch, const QByteArray& code) -> std::optional<double> {
        if (code.size() != 1)
            return std::nullopt;
        const char c = code.at(0);
        // Range 0 switches a channel off: stepChannel then returns 0, and finishRecording reserves
        // no bytes for it.
        if (c == '0')
            return 0.0;
        // The same digit means different ranges on different channels: '4' is 100 on channel 2 and
        // 0.1 on channel 3, and channel 1 does not know it.
        switch (ch) {
        case 0:
            return c == '1'   ? std::optional(1.0)
                   : c == '2' ? std::optional(10.0)
                   : c == '3' ? std::optional(100.0)
                              : std::nullopt;
        case 1:
            return c == '1'   ? std::optional(1.0)
                   : c == '2' ? std::optional(10.0)
                   : c == '4' ? std::optional(100.0)
                              : std::nullopt;
        default:
            return c == '4' ? std::optional(0.1) : c == '1' ? std::optional(1.0) : std::nullopt;
        }
    };
    DadoDeviceState& s = m_e.m_state;
    for (int ch = 0; ch < 3; ++ch) {
        if (const auto range = rangeOf(ch, fields[ch]))
            s.channels[ch].range = *range;
    }
    // New channel settings end the IPP work of channel 2's 10 V range (setVoltIPPWork follows them).
    s.voltIppWork = false;
    // The shunt arrives in ten-thousandths, so 750 becomes 0.075. A negative or unreadable number
    // keeps the old shunt without refusing the request.
    if (const auto shunt = toInt(fields[3]); shunt && *shunt >= 0)
        s.shunt = double(*shunt) / 10000.0;
    return true;
}

bool EmulatedSettings::handleStartRecording(const QList<QByteArray>& fields)
{
    // Ten fields are the minimum: start, end, period, latitude, longitude, four remarks and the
    // battery flag. The flag is taken from the end because a ';' inside a remark adds fields
    // before it.
    if (fields.size() < 10)
        return false;
    const auto start = toInt(fields[0]);
    const auto end = toInt(fields[1]);
    const auto period = toInt(fields[2]);
    const auto lat = toInt(fields[3]);
    const auto lon = toInt(fields[4]);
    const auto battery = toInt32(fields.last());
    // Every number is checked before the state is touched, so a refused request leaves an armed
    // recording running.
    if (!start || !end || !period || !lat || !lon || !battery)
        return false;
    EmulatedRecording rec;
    rec.start = *start;
    rec.end = *end;
    rec.periodMs = *period;
    rec.latitude = *lat;
    rec.longitude = *lon;
    rec.batteryFlag = *battery;
    if (fields.size() == 10) {
        for (int i = 0; i < 4; ++i)
            rec.remarks[i] = fields[5 + i];
    } else {
        // A remark holding ';' arrived as extra fields: the remarks have fixed widths (48, 22, 22, 22,
        // each followed by its separator), so join the fields again and cut at those widths.
        const QByteArray joined = fields.mid(5, fields.size() - 6).join(Separator);
        // The offsets step over one separator after each remark: 48 + 1 = 49, 49 + 23 = 72 and 72
        // + 23 = 95. With 11 fields, the five from index 5 are joined and the battery flag stays
        // out.
        rec.remarks = {padded(joined.mid(0, 48), 48), padded(joined.mid(49, 22), 22),
                       padded(joined.mid(72, 22), 22), padded(joined.mid(95, 22), 22)};
    }
    DadoDeviceState& s = m_e.m_state;
    // The old recording has to be finished before it is replaced, because finishRecording takes
    // start, period and remarks from s.recording.
    if (s.recording.armed)
        finishRecording(std::min(m_e.deviceSeconds(), s.recording.end));
    // An end that is not after the start is stored and accepted but never armed, so it leaves no
    // file.
    rec.armed = rec.end > rec.start;
    s.recording = rec;
    // If the new end already lies in the past, this disarms the recording at once and leaves its
    // file, before the acknowledgement is sent.
    refreshRecording();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Measurements

double EmulatedSettings::channelValue(int ch)
{
    const EmulatedChannel& c = m_e.m_state.channels[ch];
    // An applied value, even 0, replaces the live signal completely: the swing and noise below are
    // skipped, so the reading stays steady.
    double v = c.applied ? appliedInput(c) : c.signal;
    if (!c.applied) {
        // A sine over swingPeriod steps. With a swing of 0.05 and a period of 240, step 60 adds
        // the full 0.05 and step 180 takes it away.
        if (c.swing != 0 && c.swingPeriod > 0)
            v += c.swing * std::sin(2.0 * std::numbers::pi * double(m_channelStep[ch] % c.swingPeriod) /
                                    double(c.swingPeriod));
        if (c.noise > 0)
            v += c.noise * (m_e.m_rng.generateDouble() * 2.0 - 1.0);
    }
    return v;
}

double EmulatedSettings::stepChannel(int ch)
{
    // Counted even for a channel that is off, so its swing keeps its place in time when the
    // channel is switched on again.
    ++m_channelStep[ch];
    const EmulatedChannel& c = m_e.m_state.channels[ch];
    if (c.range <= 0)
        return 0;
    // The input stage saturates a little above its range.
    const double limit = c.range * 1.25;
    // A range of 10 thus reads at most 12.5 either way, whatever is applied.
    return std::clamp(channelValue(ch), -limit, limit);
}

// Builds one measurement answer: three channel values, the shunt, the clock and the recording
// state. It is more than a read, since each call moves the live signals on, may draw random
// numbers and may end a recording that has run out.
void EmulatedSettings::sendMeasurement()
{
    const DadoDeviceState& s = m_e.m_state;
    QList<QByteArray> fields;
    for (int ch = 0; ch < 2; ++ch) {
        const double v = stepChannel(ch);
        fields.append(DadoEmulator::channelField(v, s.channels[ch].range, s.channels[ch].decimals));
    }
    if (s.currentMode) {
        // Channel 3 measures current whatever its voltage range: the applied amperes, or the live
        // signal through the shunt.
        ++m_channelStep[2];
        const double v = channelValue(2);
        // An applied value is already in amperes. The live signal is a voltage that means the full
        // shunt current at 0.075, so 0.0375 with a shunt of 0.02 gives 0.01 A. A shunt of 0 reads
        // as no current.
        const double amperes = s.channels[2].applied ? v : (s.shunt > 0 ? v / 0.075 * s.shunt : 0);
        fields.append(
            DadoEmulator::currentField(std::clamp(amperes, -CurrentLimitAmperes, CurrentLimitAmperes)));
    } else {
        fields.append(
            DadoEmulator::channelField(stepChannel(2), s.channels[2].range, s.channels[2].decimals));
    }
    fields.append(QByteArray::number(s.shunt, 'g', 10));
    fields.append(m_e.clockFields(m_e.deviceTime()));
    fields.append(recordingStateText());
    m_e.sendText('7', fields);
}

// Picks the coefficient set for a channel's present range and mode; index 0 is channel 1. Ranges
// are compared with >=, so a channel that is off gets the code of its lowest range. Current mode
// overrides channel 3's range.
char EmulatedSettings::adcCode(int channel) const
{
    const DadoDeviceState& s = m_e.m_state;
    const double r = s.channels[std::clamp(channel, 0, 2)].range;
    switch (channel) {
    case 0:
        return r >= 100 ? 'J' : r >= 10 ? '2' : '1';
    case 1:
        return r >= 10 ? (s.voltIppWork ? 'V' : '4') : '3';
    default:
        if (s.currentMode)
            return 'H';
        return r >= 1 ? '6' : '5';
    }
}

qint32 EmulatedSettings::rawAdc(int channel)
{
    // Checked first because the channel array is indexed below, although adcCode itself tolerates
    // any number.
    if (channel < 0 || channel > 2)
        return 0;
    const DadoDeviceState& s = m_e.m_state;
    const char code = adcCode(channel);
    const auto it = s.trueADC.constFind(code);
    const std::array<qint32, 3> c = it != s.trueADC.cend() ? *it
                                    : code == 'H'          ? std::array<qint32, 3>{32768, 32500, 32500}
                                                           : std::array<qint32, 3>{32768, 10000, 10000};
    const EmulatedChannel& ch = s.channels[channel];
    // Takes the plain signal without swing or noise, so repeated raw readings differ only by the
    // jitter added at the end.
    const double v = ch.applied ? appliedInput(ch) : ch.signal;
    double counts; // calibrated units: full scale is 10000 (voltage) or 30000 (30 mA)
    if (code == 'H') {
        const double amps = ch.applied ? v : (s.shunt > 0 ? v / 0.075 * s.shunt : 0);
        // 0.030 A gives 30000 units. With the default 'H' slope of 32781 that is 30000 * 26325 /
        // 32781, about 24092 counts above the zero point of 32746.
        counts = amps / 0.030 * 30000.0;
    } else {
        const double fullScale = code == 'J'                                   ? 100.0
                                 : (code == '2' || code == '4' || code == 'V') ? 10.0
                                 : code == '5'                                 ? 0.1
                                                                               : 1.0;
        // On range '1', 0.5 gives 5000 units. With the default slope of 10118 that is about 13009
        // counts, so the raw value is near 32795 - 13009 = 19786.
        counts = v / fullScale * 10000.0;
    }
    const double slope = counts >= 0 ? c[1] : c[2];
    const double delta = slope != 0 ? counts * AdcK / slope : 0;
    // Current counts upwards from the zero point and voltage downwards, so the sign depends on the
    // code.
    const double raw = code == 'H' ? c[0] + delta : c[0] - delta;
    const double jitter = double(m_e.m_rng.bounded(5)) - 2.0; // a few counts of ADC noise
    // Held to the 16-bit range, so an input far beyond full scale sticks at 0 or 65535 instead of
    // wrapping.
    return qint32(std::clamp(std::lround(raw + jitter), 0L, 65535L));
}

// ---------------------------------------------------------------------------------------------
// Recording

QByteArray EmulatedSettings::recordingStateText()
{
    // Refreshing first makes a recording whose end has passed read "log_off" instead of "log_on".
    // Before its start an armed one reads "log_aw".
    refreshRecording();
    const EmulatedRecording& r = m_e.m_state.recording;
    if (!r.armed)
        return "log_off";
    return m_e.deviceSeconds() < r.start ? "log_aw" : "log_on";
}

void EmulatedSettings::refreshRecording()
{
    EmulatedRecording& r = m_e.m_state.recording;
    if (r.armed && m_e.deviceSeconds() >= r.end) {
        // Cleared before finishing, so the file is added once. The programmed end is passed, not
        // the current time, because this may run long after it.
        r.armed = false;
        finishRecording(r.end);
    }
}

// Adds the file a recording leaves, with a computed size only. It reads s.recording, so the caller
// must not have replaced that yet.
void EmulatedSettings::finishRecording(qint64 endSeconds)
{
    const DadoDeviceState& s = m_e.m_state;
    const EmulatedRecording& r = s.recording;
    if (endSeconds <= r.start)
        return; // stopped before it began
    // Sized like the recording's own estimate: header, remarks, then one row per period. Computed in
    // floating point: the times come from the PC and may be anything.
    const double period = r.periodMs > 0 ? double(r.periodMs) : 1000.0;
    // Only whole periods count. An hour at 1000 ms gives 3600 rows; a period of 0 or less is taken
    // as 1000 ms.
    const double rows = std::floor((double(endSeconds) - double(r.start)) * 1000.0 / period);
    int channels = 0;
    // Uses the channels as they are switched on now, so changing ranges during a recording changes
    // the size of its file.
    for (const EmulatedChannel& c : s.channels)
        channels += c.range > 0 ? 1 : 0;
    qint64 remarks = 0;
    for (const QByteArray& text : r.remarks)
        remarks += AnsiCodec::toUnicode(text).trimmed().size();
    // With three channels and battery flag 2 a row takes 1 + 21 + 5 = 27 bytes, so 3600 rows need
    // 97200 bytes besides the 497 and the remarks.
    const double bytes = 497.0 + double(remarks) + rows * (1 + 7 * channels + (r.batteryFlag == 2 ? 5 : 0));
    // Compared as floating point before the conversion, since a double too large for qint64 must
    // not be cast. Larger results are cut to the whole memory.
    const qint64 size = bytes >= double(s.memoryTotal) ? s.memoryTotal : qint64(bytes);
    m_e.m_transfer->addRecordedFile("REC", "DADO", size);
}
