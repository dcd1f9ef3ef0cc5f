#include "DadoEmulator.h"

#include "AnsiCodec.h"
#include "Model_DeviceCommands.h"
#include "OutputShaper.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

Q_LOGGING_CATEGORY(lcEmulator, "zorivurid.emulator", QtInfoMsg)

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char SEP = ';';
constexpr char AckCode = 0x7F;
constexpr char PacketTag = 0x60;
constexpr qint64 MaxRequestBytes = 4096; // no request of the protocol comes near this
constexpr double SamplePeriodMs = 0.4;   // IPP samples are 400 µs apart
constexpr double AdcK = 26325.0;         // calibrated value = CAL * (CAL0 - raw) / K

const char hexDigits[] = "0123456789ABCDEF";

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

bool isAdcCode(char c)
{
    return (c >= '1' && c <= '6') || c == 'H' || c == 'J' || c == 'V';
}

std::optional<qint64> toInt(const QByteArray& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<qint32> toInt32(const QByteArray& text)
{
    const auto v = toInt(text);
    if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*v);
}

QByteArray padded(const QByteArray& bytes, int width)
{
    QByteArray field(width, ' ');
    const int n = int(std::min<qsizetype>(bytes.size(), width));
    std::copy_n(bytes.constData(), n, field.data());
    return field;
}

QByteArray twoDigits(int v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

// Fixed-point text without a negative zero.
QByteArray fixed(double v, int decimals)
{
    QByteArray text = QByteArray::number(v, 'f', decimals);
    if (text.startsWith('-') && text.count('0') == text.size() - (decimals > 0 ? 2 : 1))
        text.remove(0, 1);
    return text;
}

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

std::array<EmulatedChannel, 3> DadoDeviceState::defaultChannels()
{
    return {EmulatedChannel{10, -1.2, 0.05, 240, 0.002, -1, {}},
            EmulatedChannel{1, 0.45, 0.02, 300, 0.0005, -1, {}},
            EmulatedChannel{0.1, 0.0375, 0.004, 180, 0.0002, -1, {}}};
}

QMap<char, std::array<qint32, 3>> DadoDeviceState::defaultStoredADC()
{
    return {
        {'1', {32771, 10012, 9994}}, {'2', {32760, 9987, 10006}},  {'J', {32779, 10021, 10003}},
        {'3', {32764, 10008, 9991}}, {'4', {32772, 9996, 10014}},  {'V', {32772, 9996, 10014}},
        {'5', {32758, 10017, 9989}}, {'6', {32766, 10002, 10009}}, {'H', {32770, 32490, 32515}},
    };
}

EmulatedRecording EmulatedRecording::earlier()
{
    EmulatedRecording rec;
    rec.start = QDateTime(QDate(2024, 1, 15), QTime(9, 0), QTimeZone::utc()).toSecsSinceEpoch();
    rec.end = rec.start + 3 * 86400;
    rec.periodMs = 1000;
    rec.latitude = qint64(55.751 / 90.0 * 2147483647.0);
    rec.longitude = qint64(37.617 / 180.0 * 2147483647.0);
    rec.remarks = {padded(AnsiCodec::fromUnicode(QStringLiteral("Газопровод, КП-12")), 48),
                   padded(AnsiCodec::fromUnicode(QStringLiteral("Потенциал")), 22),
                   padded(AnsiCodec::fromUnicode(QStringLiteral("Поляризация")), 22),
                   padded(AnsiCodec::fromUnicode(QStringLiteral("Ток СКЗ")), 22)};
    rec.batteryFlag = 2;
    rec.armed = false;
    return rec;
}

DadoEmulator::DadoEmulator(const EmulatorOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_rng(quint32(options.seed ^ (options.seed >> 32)))
{
    m_now = [] {
        return QDateTime::currentDateTime();
    };
    m_files = options.filesFolder.isEmpty() ? EmulatedFiles::defaultFiles()
                                            : EmulatedFiles::fromFolder(options.filesFolder);

    m_line = new OutputShaper(this);
    connect(m_line, &OutputShaper::chunk, this, [this](const QByteArray& bytes) {
        m_delivered += bytes.size();
        Q_EMIT output(bytes);
    });
    connect(m_line, &OutputShaper::drained, this, &DadoEmulator::pumpDump);

    connect(&m_streamTimer, &QTimer::timeout, this, [this] {
        if (!m_ippRunning && !m_dumpActive)
            sendMeasurement();
    });
    m_dumpTimer.setSingleShot(true);
    connect(&m_dumpTimer, &QTimer::timeout, this, &DadoEmulator::pumpDump);

    setOptions(options);
}

DadoEmulator::~DadoEmulator() = default;

void DadoEmulator::setOptions(const EmulatorOptions& options)
{
    const bool otherFolder = options.filesFolder != m_options.filesFolder;
    m_options = options;
    if (otherFolder)
        m_files = options.filesFolder.isEmpty() ? EmulatedFiles::defaultFiles()
                                                : EmulatedFiles::fromFolder(options.filesFolder);
    m_streamTimer.setInterval(std::max(1, options.timing.streamIntervalMs));
    applyFaults();
}

void DadoEmulator::applyFaults()
{
    m_requests = 0;
    m_textAnswers = 0;
    m_filePackets = 0;
    const EmulatorTiming& t = m_options.timing;
    m_line->setShape(m_options.faults.splitInto, m_options.faults.mergeAnswers, t.splitGapMs,
                     t.mergeWindowMs);
    m_line->setPacing(m_options.pacing);
}

void DadoEmulator::setClock(std::function<QDateTime()> now)
{
    m_now = now ? std::move(now) : [] {
        return QDateTime::currentDateTime();
    };
}

QDateTime DadoEmulator::pcNow() const
{
    return m_now();
}

QDateTime DadoEmulator::deviceTime() const
{
    return pcNow().addMSecs(m_state.clockOffsetMs);
}

void DadoEmulator::setDeviceTime(const QDateTime& localTime)
{
    m_state.clockOffsetMs = pcNow().msecsTo(localTime);
}

qint64 DadoEmulator::deviceSeconds() const
{
    const QDateTime t = deviceTime();
    return QDateTime(t.date(), t.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

void DadoEmulator::setFiles(const QList<EmulatedFile>& files)
{
    m_files = files;
    m_transferFile = -1;
}

QByteArray DadoEmulator::fileContents(const QByteArray& name) const
{
    for (const EmulatedFile& file : m_files) {
        if (file.name == name)
            return EmulatedFiles::readAll(file);
    }
    return {};
}

qint64 DadoEmulator::memoryFree() const
{
    qint64 used = 0;
    for (const EmulatedFile& file : m_files)
        used += file.size;
    return std::max<qint64>(0, m_state.memoryTotal - used);
}

void DadoEmulator::setFlowControl(bool on)
{
    m_flowControl = on;
    pumpDump();
}

void DadoEmulator::outputConsumed(qint64 bytes)
{
    m_consumed += bytes;
    pumpDump();
}

void DadoEmulator::linkOpened()
{
    m_line->clear();
    m_inBuffer.clear();
    m_inFrame = false;
    m_delivered = 0;
    m_consumed = 0;
}

void DadoEmulator::linkClosed()
{
    m_streamTimer.stop();
    m_transferFile = -1;
    cancelDump();
    stopIppCycle();
    linkOpened();
}

// ---------------------------------------------------------------------------------------------
// Framing

QByteArray DadoEmulator::buildAnswer(char code, const QList<QByteArray>& fields, bool badCrc)
{
    QByteArray frame;
    qsizetype size = 9;
    for (const QByteArray& f : fields)
        size += f.size() + 1;
    frame.reserve(size);
    frame.append(STX).append(SEP).append(code).append(SEP);
    for (const QByteArray& f : fields)
        frame.append(f).append(SEP);
    quint8 crc = TDeviceCommands::CalcCRC7(frame, int(frame.size()) - 1);
    if (badCrc)
        crc ^= 0x01;
    frame.append(hexDigits[crc >> 4]).append(hexDigits[crc & 0x0F]).append(SEP).append(ETX);
    return frame;
}

QByteArray DadoEmulator::buildAck(char command, char subCommand, quint8 status)
{
    return buildAnswer(AckCode,
                       {QByteArray(1, command), QByteArray(1, subCommand), QByteArray(1, char(status))});
}

QByteArray DadoEmulator::buildFilePacket(quint32 number, const QByteArray& data, bool badCrc)
{
    const QByteArray payload = data.left(65535);
    const auto n = quint16(payload.size());
    QByteArray packet;
    packet.reserve(payload.size() + 10);
    packet.append(STX).append(PacketTag);
    packet.append(char(number >> 24))
        .append(char(number >> 16))
        .append(char(number >> 8))
        .append(char(number));
    packet.append(char(n >> 8)).append(char(n & 0xFF));
    packet.append(payload);
    quint8 crc = TDeviceCommands::CalcCRC7(packet, int(packet.size()) - 1);
    if (badCrc)
        crc ^= 0x01;
    packet.append(char(crc)).append(ETX);
    return packet;
}

QByteArray DadoEmulator::rangeText(double range)
{
    if (range <= 0)
        return "0";
    return QByteArray::number(range, 'g', 6);
}

QByteArray DadoEmulator::channelField(double value, double range, int decimals)
{
    if (decimals < 0) {
        if (range <= 0)
            decimals = 3;
        else
            decimals = std::clamp(4 - int(std::lround(std::log10(range))), 0, 6);
    }
    return fixed(value, decimals) + '(' + rangeText(range) + ')';
}

// ---------------------------------------------------------------------------------------------
// Requests

void DadoEmulator::feed(const QByteArray& bytes)
{
    if (m_runMode == RunMode::Bootloader)
        return;
    for (const char b : bytes) {
        if (b == STX) {
            m_inBuffer.clear();
            m_inBuffer.append(b);
            m_inFrame = true;
            continue;
        }
        if (!m_inFrame)
            continue;
        m_inBuffer.append(b);
        if (b == ETX) {
            const QByteArray request = m_inBuffer;
            m_inBuffer.clear();
            m_inFrame = false;
            handleRequest(request);
        } else if (m_inBuffer.size() > MaxRequestBytes) {
            m_inBuffer.clear();
            m_inFrame = false;
        }
    }
}

void DadoEmulator::handleRequest(const QByteArray& request)
{
    const qsizetype n = request.size();
    bool ok = n >= 8 && request.at(1) == SEP && request.at(3) == SEP && request.at(n - 2) == SEP &&
              request.at(n - 5) == SEP && isHex(request.at(n - 4)) && isHex(request.at(n - 3));
    if (ok) {
        const auto crc = quint8(hexValue(request.at(n - 4)) * 16 + hexValue(request.at(n - 3)));
        ok = TDeviceCommands::CheckCRC7(crc, request, int(n - 5));
    }
    Q_EMIT requestReceived(request, ok);
    EmulatorFaults& f = m_options.faults;
    if (!ok) {
        qCDebug(lcEmulator) << "request dropped (framing or CRC):" << request.toHex(' ');
        // A request that is framed like one but fails its CRC is reported as such.
        if (n >= 8 && request.at(1) == SEP && request.at(3) == SEP && !f.silent && !m_dumpActive)
            sendAck(request.at(2), n >= 10 && request.at(5) == SEP ? request.at(4) : '0', StatusCrcError);
        return;
    }
    if (f.silent)
        return;
    ++m_requests;
    if (f.disconnectAfter >= 0 && m_requests > f.disconnectAfter) {
        f.disconnectAfter = -1;
        qCInfo(lcEmulator) << "fault: link dropped";
        Q_EMIT disconnectRequested();
        return;
    }
    if (f.silentAfter >= 0 && m_requests > f.silentAfter) {
        f.silentAfter = -1;
        f.silent = true;
        qCInfo(lcEmulator) << "fault: device fell silent";
        return;
    }
    if (m_dumpActive)
        return; // busy streaming its memory

    const char command = request.at(2);
    const QByteArray payload = n > 9 ? request.mid(4, n - 5 - 4) : QByteArray();
    const QList<QByteArray> fields = payload.isEmpty() ? QList<QByteArray>() : payload.split(SEP);
    refreshRecording();
    dispatch(command, fields, payload);
}

void DadoEmulator::dispatch(char command, const QList<QByteArray>& fields, const QByteArray& payload)
{
    const char sub = fields.isEmpty() || fields.first().size() != 1 ? '\0' : fields.first().at(0);
    switch (command) {
    case '0':
        sendAck('0', sub ? sub : '0', handleChannelParams(fields) ? StatusAccepted : StatusRefused);
        break;
    case '1':
        if (fields.size() == 1 && sub)
            handleMeasuring(sub);
        break;
    case '3':
        if (sub)
            handleQuery(sub, payload);
        break;
    case '4':
        if (sub)
            handleSet(sub, fields);
        break;
    case '5':
        // A programmed recording keeps its memory.
        if (m_state.recording.armed) {
            sendAck('5', '0', StatusRefused);
        } else {
            m_files.clear();
            m_transferFile = -1;
            sendAck('5', '0', StatusAccepted);
        }
        break;
    case '6':
        if (sub == 'E' || sub == 'D') {
            m_state.chargeFromUsb = sub == 'E';
            sendAck('6', sub, StatusAccepted);
        }
        break;
    case '7':
        if (m_state.recording.armed) {
            m_state.recording.armed = false;
            finishRecording(std::min(deviceSeconds(), m_state.recording.end));
        }
        sendAck('7', '0', StatusAccepted);
        break;
    case '8':
        sendAck('8', '0', handleStartRecording(fields) ? StatusAccepted : StatusRefused);
        break;
    case '@': // Bluetooth rename: nothing else to see over USB
        sendAck('@', '0', StatusAccepted);
        break;
    case 'A':
        qCInfo(lcEmulator) << "firmware mode requested; the bootloader is not emulated";
        break;
    case 'B':
        if (m_state.modeWork == 4)
            startIppCycle();
        else
            sendAck('B', '0', StatusRefused);
        break;
    case 'C':
        handleIppRecording(fields);
        break;
    case 'D':
        stopIppCycle();
        sendAck('D', '0', StatusAccepted);
        break;
    case 'E':
        m_state.currentMode = true;
        sendAck('E', '0', StatusAccepted);
        break;
    case 'F':
        if (sub) {
            m_state.currentMode = false;
            sendAck('F', sub, StatusAccepted);
        }
        break;
    default:
        break;
    }
}

void DadoEmulator::handleMeasuring(char sub)
{
    switch (sub) {
    case '0': // one answer, no continuous transmission
        m_streamTimer.stop();
        sendAck('1', sub, StatusAccepted);
        sendMeasurement();
        break;
    case '1': // stream over USB
        sendMeasurement();
        m_streamTimer.start();
        break;
    case '2': // stream over Bluetooth: nothing more on this link
    case '3':
        m_streamTimer.stop();
        sendAck('1', sub, StatusAccepted);
        break;
    default:
        break;
    }
}

void DadoEmulator::handleQuery(char sub, const QByteArray& payload)
{
    const DadoDeviceState& s = m_state;
    if (isAdcCode(sub)) {
        const auto it = s.storedADC.constFind(sub);
        const std::array<qint32, 3> c =
            it != s.storedADC.cend() ? *it : std::array<qint32, 3>{32768, 10000, 10000};
        sendText(sub, {QByteArray::number(c[0]), QByteArray::number(c[1]), QByteArray::number(c[2])});
        return;
    }
    switch (quint8(sub)) {
    case '0':
        sendText('0', {QByteArray::number(s.serialNumber), QByteArray::number(s.productionMonth),
                       QByteArray::number(s.productionYear), s.firmware});
        break;
    case '7':
        sendMeasurement();
        break;
    case '8':
        sendText('8', {QByteArray::number(rawAdc(0)), QByteArray::number(rawAdc(1)),
                       QByteArray::number(rawAdc(2))});
        break;
    case '9': {
        const bool charging =
            s.powerSource == 'B' || (s.powerSource == 'U' && s.chargeFromUsb && s.batteryPercent < 100);
        const char state = s.batteryStateOverride.value_or(charging ? 'C' : 'D');
        sendText('9', {QByteArray(1, s.powerSource), QByteArray(1, state),
                       QByteArray(1, s.chargeFromUsb ? 'E' : 'D'), fixed(s.batteryVolts, 2),
                       QByteArray::number(s.batteryPercent), fixed(s.supplyVolts, 2),
                       QByteArray::number(s.batteryTemperature)});
        break;
    }
    case '<':
        sendText('<', clockFields(deviceTime()));
        break;
    case '=':
        sendText('=', {QByteArray::number(s.timeOutOff)});
        break;
    case '>':
        sendText('>', {QByteArray::number(s.timeRangeReg)});
        break;
    case '?': {
        QList<QByteArray> entries;
        for (const EmulatedFile& file : m_files)
            entries.append(file.name + ':' + QByteArray::number(file.size));
        sendText('?', entries);
        break;
    }
    case '@': {
        // The name is everything after "@;" (a name holding ';' arrives split: join it back).
        const QByteArray name = payload.mid(2);
        m_transferFile = -1;
        int index = -1;
        for (int i = 0; i < m_files.size(); ++i) {
            if (m_files.at(i).name == name) {
                index = i;
                break;
            }
        }
        EmulatorFaults& f = m_options.faults;
        bool refused = index < 0 || f.refuseNames.contains(AnsiCodec::toUnicode(name));
        if (!refused && f.refuseFiles > 0) {
            --f.refuseFiles;
            refused = true;
        }
        if (refused) {
            sendAck('3', '@', StatusRefused);
            return;
        }
        m_transferFile = index;
        m_nextPacket = 0;
        m_lastPacket.reset();
        sendAck('3', '@', StatusFileReady);
        break;
    }
    case 'C':
        sendText('C', {QByteArray::number(s.trimLSE), QByteArray::number(s.trimLSI),
                       QByteArray(1, s.clockSource)});
        break;
    case 'D':
        sendText('D', {QByteArray::number(s.memoryTotal), QByteArray::number(memoryFree())});
        break;
    case 'E': {
        const EmulatedRecording& r = s.recording;
        sendText('E', {QByteArray::number(r.start), QByteArray::number(r.periodMs), QByteArray::number(r.end),
                       QByteArray::number(r.latitude), QByteArray::number(r.longitude), r.remarks[0],
                       r.remarks[1], r.remarks[2], r.remarks[3], QByteArray::number(r.batteryFlag)});
        break;
    }
    case 'K':
        sendText('K', {QByteArray::number(s.modeWork)});
        break;
    case 'L':
        sendText('L', {QByteArray::number(s.resistanceIPP)});
        break;
    case 'M': {
        QList<QByteArray> dots;
        for (int i = 0; i < 6; ++i)
            dots.append(QByteArray::number(i < s.tempDots.size() ? s.tempDots.at(i) : 0));
        sendText('M', dots);
        break;
    }
    case 'W':
        sendText('W', {QByteArray::number(m_ippPacketNumber), QByteArray::number(s.ippChartNumber),
                       fixed(s.ippApproxA, 6), fixed(s.ippApproxB, 6)});
        break;
    case 0x60:
        sendFilePacket(false);
        break;
    case 'a':
        sendFilePacket(true);
        break;
    case 'b':
        m_transferFile = -1;
        m_lastPacket.reset();
        sendAck('3', 'b', StatusAccepted);
        break;
    case 'p':
        sendText('p', {QByteArray(s.buttonDurationOn ? "1" : "0")});
        break;
    case 'q':
        sendText('q', {QByteArray::number(s.buttonDurationSec)});
        break;
    case 0x99:
        startDump();
        break;
    default:
        break;
    }
}

void DadoEmulator::handleSet(char sub, const QList<QByteArray>& fields)
{
    DadoDeviceState& s = m_state;
    const QList<QByteArray> values = fields.mid(1);
    bool known = true;
    bool accepted = false;

    if (isAdcCode(sub)) {
        const auto c0 = values.size() == 3 ? toInt32(values[0]) : std::nullopt;
        const auto cp = values.size() == 3 ? toInt32(values[1]) : std::nullopt;
        const auto cm = values.size() == 3 ? toInt32(values[2]) : std::nullopt;
        if (c0 && cp && cm) {
            s.storedADC[sub] = {*c0, *cp, *cm};
            accepted = true;
        }
        sendAck('4', sub, accepted ? StatusAccepted : StatusRefused);
        return;
    }

    const auto single = [&values]() -> std::optional<qint64> {
        return values.size() == 1 ? toInt(values[0]) : std::nullopt;
    };
    switch (quint8(sub)) {
    case '0': {
        const auto number = values.size() == 3 ? toInt32(values[0]) : std::nullopt;
        const auto month = values.size() == 3 ? toInt32(values[1]) : std::nullopt;
        const auto year = values.size() == 3 ? toInt32(values[2]) : std::nullopt;
        if (number && month && year && *month >= 1 && *month <= 12 && *year >= 0 && *year <= 99) {
            s.serialNumber = *number;
            s.productionMonth = *month;
            s.productionYear = *year;
            accepted = true;
        }
        break;
    }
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
                allNumbers = allNumbers && v.has_value();
                p[i] = v.value_or(0);
            }
            const QDate date(p[0], p[1], p[2]);
            const QTime time(p[3], p[4], p[5]);
            if (allNumbers && date.isValid() && time.isValid()) {
                setDeviceTime(QDateTime(date, time));
                accepted = true;
            }
        }
        break;
    case 'B':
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
            if (mode != s.modeWork)
                stopIppCycle();
            s.modeWork = mode;
            // The device reports its mode once it has switched.
            sendAck('4', sub, StatusAccepted);
            sendText('K', {QByteArray::number(mode)});
            return;
        }
        break;
    case 'L':
        if (const auto v = single(); v && *v >= 1 && *v <= 30) {
            s.resistanceIPP = int(*v);
            accepted = true;
        }
        break;
    case 'M': {
        QList<qint32> dots;
        bool allNumbers = !values.isEmpty() && values.size() <= 6;
        for (const QByteArray& v : values) {
            const auto d = toInt32(v);
            allNumbers = allNumbers && d && *d >= 0;
            dots.append(d.value_or(0));
        }
        if (allNumbers) {
            s.tempDots = dots;
            accepted = true;
        }
        break;
    }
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
        sendAck('4', sub, accepted ? StatusAccepted : StatusRefused);
}

bool DadoEmulator::handleChannelParams(const QList<QByteArray>& fields)
{
    if (fields.size() != 4)
        return false;
    const auto rangeOf = [](int ch, const QByteArray& code) -> std::optional<double> {
        if (code.size() != 1)
            return std::nullopt;
        const char c = code.at(0);
        if (c == '0')
            return 0.0;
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
    for (int ch = 0; ch < 3; ++ch) {
        if (const auto range = rangeOf(ch, fields[ch]))
            m_state.channels[ch].range = *range;
    }
    if (const auto shunt = toInt(fields[3]); shunt && *shunt >= 0)
        m_state.shunt = double(*shunt) / 10000.0;
    return true;
}

bool DadoEmulator::handleStartRecording(const QList<QByteArray>& fields)
{
    if (fields.size() < 10)
        return false;
    const auto start = toInt(fields[0]);
    const auto end = toInt(fields[1]);
    const auto period = toInt(fields[2]);
    const auto lat = toInt(fields[3]);
    const auto lon = toInt(fields[4]);
    const auto battery = toInt32(fields.last());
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
        const QByteArray joined = fields.mid(5, fields.size() - 6).join(SEP);
        rec.remarks = {padded(joined.mid(0, 48), 48), padded(joined.mid(49, 22), 22),
                       padded(joined.mid(72, 22), 22), padded(joined.mid(95, 22), 22)};
    }
    if (m_state.recording.armed)
        finishRecording(std::min(deviceSeconds(), m_state.recording.end));
    rec.armed = rec.end > rec.start;
    m_state.recording = rec;
    refreshRecording();
    return true;
}

void DadoEmulator::handleIppRecording(const QList<QByteArray>& fields)
{
    const bool ok = fields.size() >= 4 && toInt(fields[0]) && toInt(fields[1]) && m_ippDone;
    if (ok)
        addRecordedFile("IPP", "PP2", 320 + qint64(m_ippSamples) * 8);
    sendAck('C', '0', ok ? StatusAccepted : StatusRefused);
}

// ---------------------------------------------------------------------------------------------
// Answers

void DadoEmulator::sendRaw(const QByteArray& bytes)
{
    if (m_options.faults.silent)
        return;
    m_line->push(bytes);
}

void DadoEmulator::sendText(char code, const QList<QByteArray>& fields)
{
    const EmulatorFaults& f = m_options.faults;
    if (f.silent)
        return;
    ++m_textAnswers;
    const bool bad = f.badCrcEvery > 0 && m_textAnswers % f.badCrcEvery == 0;
    QByteArray bytes;
    for (int i = 0; i < f.noiseBytes; ++i) {
        char c;
        do {
            c = char(m_rng.bounded(256));
        } while (c == STX || c == ETX);
        bytes.append(c);
    }
    bytes.append(buildAnswer(code, fields, bad));
    sendRaw(bytes);
}

void DadoEmulator::sendAck(char command, char sub, quint8 status)
{
    sendText(AckCode, {QByteArray(1, command), QByteArray(1, sub), QByteArray(1, char(status))});
}

QList<QByteArray> DadoEmulator::clockFields(const QDateTime& t) const
{
    const QDate d = t.date();
    const QTime tm = t.time();
    return {QByteArray::number(d.year()).rightJustified(4, '0'),
            twoDigits(d.month()),
            twoDigits(d.day()),
            twoDigits(tm.hour()),
            twoDigits(tm.minute()),
            twoDigits(tm.second())};
}

double DadoEmulator::channelValue(int ch)
{
    const EmulatedChannel& c = m_state.channels[ch];
    double v = c.applied.value_or(c.signal);
    if (!c.applied) {
        if (c.swing != 0 && c.swingPeriod > 0)
            v += c.swing * std::sin(2.0 * std::numbers::pi * double(m_channelStep[ch] % c.swingPeriod) /
                                    double(c.swingPeriod));
        if (c.noise > 0)
            v += c.noise * (m_rng.generateDouble() * 2.0 - 1.0);
    }
    return v;
}

double DadoEmulator::stepChannel(int ch)
{
    ++m_channelStep[ch];
    const EmulatedChannel& c = m_state.channels[ch];
    if (c.range <= 0)
        return 0;
    // The input stage saturates a little above its range.
    const double limit = c.range * 1.25;
    return std::clamp(channelValue(ch), -limit, limit);
}

void DadoEmulator::sendMeasurement()
{
    const DadoDeviceState& s = m_state;
    QList<QByteArray> fields;
    for (int ch = 0; ch < 3; ++ch) {
        const double v = stepChannel(ch);
        fields.append(channelField(v, s.channels[ch].range, s.channels[ch].decimals));
    }
    fields.append(QByteArray::number(s.shunt, 'g', 10));
    fields.append(clockFields(deviceTime()));
    fields.append(recordingStateText());
    sendText('7', fields);
}

char DadoEmulator::adcCode(int channel) const
{
    const double r = m_state.channels[std::clamp(channel, 0, 2)].range;
    switch (channel) {
    case 0:
        return r >= 100 ? 'J' : r >= 10 ? '2' : '1';
    case 1:
        return r >= 10 ? '4' : '3';
    default:
        if (m_state.currentMode)
            return 'H';
        return r >= 1 ? '6' : '5';
    }
}

qint32 DadoEmulator::rawAdc(int channel)
{
    if (channel < 0 || channel > 2)
        return 0;
    const char code = adcCode(channel);
    const auto it = m_state.storedADC.constFind(code);
    const std::array<qint32, 3> c =
        it != m_state.storedADC.cend() ? *it : std::array<qint32, 3>{32768, 10000, 10000};
    const EmulatedChannel& ch = m_state.channels[channel];
    const double v = ch.applied.value_or(ch.signal);
    double counts; // calibrated units: full scale is 10000 (voltage) or 30000 (30 mA)
    if (code == 'H') {
        const double amps = ch.applied ? v : (m_state.shunt > 0 ? v / 0.075 * m_state.shunt : 0);
        counts = amps / 0.030 * 30000.0;
    } else {
        const double fullScale = code == 'J'                    ? 100.0
                                 : (code == '2' || code == '4') ? 10.0
                                 : code == '5'                  ? 0.1
                                                                : 1.0;
        counts = v / fullScale * 10000.0;
    }
    const double slope = counts >= 0 ? c[1] : c[2];
    const double delta = slope != 0 ? counts * AdcK / slope : 0;
    const double raw = code == 'H' ? c[0] + delta : c[0] - delta;
    const double jitter = double(m_rng.bounded(5)) - 2.0; // a few counts of ADC noise
    return qint32(std::clamp(std::lround(raw + jitter), 0L, 65535L));
}

void DadoEmulator::setApplied(int channel, std::optional<double> volts)
{
    if (channel >= 0 && channel < 3)
        m_state.channels[channel].applied = volts;
}

// ---------------------------------------------------------------------------------------------
// Recording

QByteArray DadoEmulator::recordingStateText()
{
    refreshRecording();
    const EmulatedRecording& r = m_state.recording;
    if (!r.armed)
        return "log_off";
    return deviceSeconds() < r.start ? "log_aw" : "log_on";
}

void DadoEmulator::refreshRecording()
{
    EmulatedRecording& r = m_state.recording;
    if (r.armed && deviceSeconds() >= r.end) {
        r.armed = false;
        finishRecording(r.end);
    }
}

void DadoEmulator::finishRecording(qint64 endSeconds)
{
    const EmulatedRecording& r = m_state.recording;
    if (endSeconds <= r.start)
        return; // stopped before it began
    // Sized like the recording's own estimate: header, remarks, then one row per period. Computed in
    // floating point: the times come from the PC and may be anything.
    const double period = r.periodMs > 0 ? double(r.periodMs) : 1000.0;
    const double rows = std::floor((double(endSeconds) - double(r.start)) * 1000.0 / period);
    int channels = 0;
    for (const EmulatedChannel& c : m_state.channels)
        channels += c.range > 0 ? 1 : 0;
    qint64 remarks = 0;
    for (const QByteArray& text : r.remarks)
        remarks += AnsiCodec::toUnicode(text).trimmed().size();
    const double bytes = 497.0 + double(remarks) + rows * (1 + 7 * channels + (r.batteryFlag == 2 ? 5 : 0));
    const qint64 size = bytes >= double(m_state.memoryTotal) ? m_state.memoryTotal : qint64(bytes);
    addRecordedFile("REC", "DADO", size);
}

void DadoEmulator::addRecordedFile(const QByteArray& prefix, const QByteArray& extension, qint64 size)
{
    int number = 0;
    for (const EmulatedFile& file : m_files) {
        if (file.name.startsWith(prefix) && file.name.endsWith(QByteArray('.' + extension)))
            number = std::max(number, file.name.mid(prefix.size(), 4).toInt());
    }
    const QByteArray name = prefix + QByteArray::number(number + 1).rightJustified(4, '0') + '.' + extension;
    m_files.append(EmulatedFile::pattern(name, std::min(size, memoryFree())));
}

// ---------------------------------------------------------------------------------------------
// File transfer

void DadoEmulator::sendFilePacket(bool again)
{
    if (m_transferFile < 0 || m_transferFile >= m_files.size()) {
        sendAck('3', again ? 'a' : char(0x60), StatusRefused);
        return;
    }
    quint32 number;
    if (again && m_lastPacket) {
        number = *m_lastPacket;
    } else {
        number = m_nextPacket++;
        m_lastPacket = number;
    }
    const int perPacket = std::clamp(m_options.timing.filePacketBytes, 1, 65535);
    const QByteArray data =
        EmulatedFiles::read(m_files.at(m_transferFile), qint64(number) * perPacket, perPacket);
    const EmulatorFaults& f = m_options.faults;
    ++m_filePackets;
    if (f.dropPacketEvery > 0 && m_filePackets % f.dropPacketEvery == 0) {
        qCDebug(lcEmulator) << "fault: file packet" << number << "dropped";
        return;
    }
    const bool damage = f.damagePacketEvery > 0 && m_filePackets % f.damagePacketEvery == 0;
    sendRaw(buildFilePacket(number, data, damage));
}

// ---------------------------------------------------------------------------------------------
// IPP cycle

void DadoEmulator::startIppCycle()
{
    stopIppCycle();
    m_ippRunning = true;
    m_ippDone = false;
    ++m_ippPacketNumber;
    const int cycle = m_ippCycle;
    QTimer::singleShot(std::max(0, m_options.timing.ippFirstStepMs), this,
                       [this, cycle] { ippStage(0, cycle); });
}

void DadoEmulator::stopIppCycle()
{
    m_ippRunning = false;
    ++m_ippCycle; // stages still scheduled see another cycle and do nothing
}

double DadoEmulator::ippSample(int j) const
{
    const DadoDeviceState& s = m_state;
    // Half a millivolt of noise, the same for the same cycle and sample.
    const quint64 h = mix(m_options.seed ^ (quint64(m_ippPacketNumber) << 32) ^ quint64(j));
    const double noise = (double(h % 1001) / 1000.0 - 0.5) * 0.001;
    if (j < s.ippSwitchOffSample)
        return s.ippOnVolts + noise;
    return -std::exp(s.ippApproxA + s.ippApproxB / double(std::max(1, j))) + noise;
}

void DadoEmulator::ippStage(int stage, int cycle)
{
    if (cycle != m_ippCycle || !m_ippRunning)
        return;
    const DadoDeviceState& s = m_state;
    const EmulatorTiming& t = m_options.timing;
    const QByteArray packet = QByteArray::number(m_ippPacketNumber);
    const auto next = [this, cycle](int nextStage, int delayMs) {
        QTimer::singleShot(std::max(0, delayMs), this,
                           [this, nextStage, cycle] { ippStage(nextStage, cycle); });
    };

    int maxDot = 0;
    for (const qint32 d : s.tempDots)
        maxDot = std::max(maxDot, int(d));
    m_ippSamples = s.ippSwitchOffSample + int(std::ceil(maxDot / SamplePeriodMs)) + 100;
    const int perPacket = std::max(1, t.ippSamplesPerPacket);
    const int seriesPackets = (m_ippSamples + perPacket - 1) / perPacket;

    if (stage < 4) {
        static constexpr char letters[] = {'P', 'Q', 'R', 'T'};
        double value = 0;
        int decimals = 3;
        switch (stage) {
        case 0:
            value = s.ippProtectiveVolts;
            break;
        case 1:
            value = s.ippProtectiveAuxVolts;
            break;
        case 2:
            value = s.ippCurrentMilliamps;
            decimals = 2;
            break;
        default:
            value = -std::exp(s.ippApproxA); // the potential the decay settles at
            break;
        }
        sendText(letters[stage],
                 QList<QByteArray>{packet, fixed(value, decimals)} + clockFields(deviceTime()));
        next(stage + 1, t.ippStepMs);
        return;
    }

    const int seriesIndex = stage - 4;
    if (seriesIndex < seriesPackets) {
        QList<QByteArray> fields{packet};
        if (seriesIndex == 0) {
            const QString field = s.ippSwitchOffField.isEmpty()
                                      ? QStringLiteral("[%1]").arg(s.ippSwitchOffSample)
                                      : s.ippSwitchOffField;
            fields.append(AnsiCodec::fromUnicode(field));
        }
        const int first = seriesIndex * perPacket;
        const int last = std::min(m_ippSamples, first + perPacket);
        for (int j = first; j < last; ++j)
            fields.append(fixed(ippSample(j), 4));
        fields.append(clockFields(deviceTime()));
        sendText('S', fields);
        next(stage + 1, seriesIndex + 1 < seriesPackets ? t.ippSeriesGapMs : t.ippStepMs);
        return;
    }

    // The potential at each time point after the switch-off.
    QList<QByteArray> fields{packet};
    for (int i = 0; i < 6; ++i) {
        const int dot = i < s.tempDots.size() ? s.tempDots.at(i) : 0;
        const int j = s.ippSwitchOffSample + int(std::lround(dot / SamplePeriodMs));
        fields.append(fixed(ippSample(j), 4) + '(' +
                      AnsiCodec::fromUnicode(QStringLiteral("Uпп[%1]").arg(dot)) + ')');
    }
    fields.append(clockFields(deviceTime()));
    sendText('U', fields);
    m_ippRunning = false;
    m_ippDone = true;
}

// ---------------------------------------------------------------------------------------------
// Memory dump

void DadoEmulator::startDump()
{
    m_dumpActive = true;
    m_dumpSent = 0;
    pumpDump();
}

void DadoEmulator::cancelDump()
{
    m_dumpActive = false;
    m_dumpTimer.stop();
}

void DadoEmulator::pumpDump()
{
    if (!m_dumpActive || m_inDumpPump)
        return;
    m_inDumpPump = true;
    const qint64 total = std::max<qint64>(0, m_options.timing.dumpSize);
    const qint64 chunk = std::max(1, m_options.timing.dumpChunkBytes);
    const qint64 window = std::max<qint64>(4 * chunk, 256 * 1024);
    int produced = 0;
    while (m_dumpActive && m_dumpSent < total) {
        if (m_line->pendingBytes() >= window)
            break; // resumed by the line's drained()
        if (m_flowControl && m_delivered - m_consumed >= window)
            break; // resumed by outputConsumed()
        if (produced >= 16) {
            m_dumpTimer.start(0); // let other events in between
            break;
        }
        const qint64 n = std::min(chunk, total - m_dumpSent);
        const QByteArray bytes = EmulatedFiles::memoryImage(m_files, m_dumpSent, n);
        m_dumpSent += n;
        ++produced;
        sendRaw(bytes);
    }
    if (m_dumpSent >= total)
        m_dumpActive = false;
    m_inDumpPump = false;
}
