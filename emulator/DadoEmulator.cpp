/*
 * Takes the PC's byte stream and produces the recorder's answers. In application mode, bytes are
 * cut into frames, checked in handleRequest and offered by dispatch to the units in turn; in
 * bootloader mode they go to the bootloader as they come. Answers built here run through sendText
 * or sendRaw into a single OutputShaper, whose chunks leave as the output signal. Fault options
 * act on both paths: some swallow or answer a request before dispatch, others damage or hold back
 * what comes out. Opening or closing a link clears the line and the framer, restarts the flow
 * control counts and advances a session number that makes delayed answers of the old link void.
 */
#include "DadoEmulator.h"

#include "CalibrationBench.h"
#include "EmulatedBootloader.h"
#include "EmulatedDump.h"
#include "EmulatedFilesTransfer.h"
#include "EmulatedIpp.h"
#include "EmulatedRequest.h"
#include "EmulatedSettings.h"
#include "Model_DeviceCommands.h"
#include "OutputShaper.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcEmulator, "zorivurid.emulator", QtInfoMsg)

namespace {

constexpr char STX = AnswerFramer::STX;
constexpr char ETX = AnswerFramer::ETX;
constexpr char SEP = EmulatorText::Separator;
constexpr char AckCode = 0x7F;
constexpr char PacketTag = 0x60;

const char hexDigits[] = "0123456789ABCDEF";

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Expects a digit that passed isHex; any other character falls through to the last line and gives
// a meaningless number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

} // namespace

// The two halves of the seed are folded together, so seeds that differ in their upper half alone
// still give different noise: 0x100000002 becomes 3.
DadoEmulator::DadoEmulator(const EmulatorOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_rng(quint32(options.seed ^ (options.seed >> 32)))
{
    m_now = [] {
        return QDateTime::currentDateTime();
    };
    // Loaded here because m_options already holds the new folder, so setOptions below sees no
    // change of folder and would not load the files.
    m_files = options.filesFolder.isEmpty() ? EmulatedFiles::defaultFiles()
                                            : EmulatedFiles::fromFolder(options.filesFolder);

    m_transfer = std::make_unique<EmulatedFilesTransfer>(*this);
    m_ipp = std::make_unique<EmulatedIpp>(*this);
    m_dump = std::make_unique<EmulatedDump>(*this);
    m_settings = std::make_unique<EmulatedSettings>(*this);
    // Requests are offered in this order. The bootloader stays out of the list because it takes
    // raw bytes instead of parsed requests.
    m_units = {m_transfer.get(), m_ipp.get(), m_dump.get(), m_settings.get()};
    m_boot = std::make_unique<EmulatedBootloader>(*this);
    if (options.bootloader.startInBootloader)
        m_runMode = RunMode::Bootloader;

    m_line = new OutputShaper(this);
    // The bytes are counted before the signal goes out: a receiver may report them consumed from
    // within it, and the reader backlog would otherwise turn negative for a moment.
    connect(m_line, &OutputShaper::chunk, this, [this](const QByteArray& bytes) {
        m_delivered += bytes.size();
        Q_EMIT output(bytes);
    });
    connect(m_line, &OutputShaper::drained, this, [this] { m_dump->pump(); });
    m_bench = new CalibrationBench(*this);

    // Has to come last, as it reaches into the settings unit, the transfer, the line and the
    // bench.
    setOptions(options);
}

// Defined here, where the unit types are complete; the header only forward-declares them and
// unique_ptr cannot delete an incomplete type.
DadoEmulator::~DadoEmulator() = default;

// The file list is reloaded just when the folder differs, so files given through setFiles survive
// other option changes. True ADC coefficients are merged by calibration code: codes missing from
// the options keep their present values. All fault counts restart through applyFaults.
void DadoEmulator::setOptions(const EmulatorOptions& options)
{
    const bool otherFolder = options.filesFolder != m_options.filesFolder;
    m_options = options;
    if (otherFolder)
        m_files = options.filesFolder.isEmpty() ? EmulatedFiles::defaultFiles()
                                                : EmulatedFiles::fromFolder(options.filesFolder);
    m_settings->setStreamInterval(options.timing.streamIntervalMs);
    for (auto it = options.trueAdc.cbegin(); it != options.trueAdc.cend(); ++it)
        m_state.trueADC[it.key()] = it.value();
    m_bench->setOptions(options.bench);
    applyFaults();
}

void DadoEmulator::applyFaults()
{
    m_requests = 0;
    m_textAnswers = 0;
    m_transfer->resetCounts();
    m_faultHits = QList<int>(m_options.faults.requestFaults.size(), 0);
    const EmulatorTiming& t = m_options.timing;
    m_line->setShape(m_options.faults.splitInto, m_options.faults.mergeAnswers, t.splitGapMs,
                     t.mergeWindowMs);
    m_line->setPacing(m_options.pacing);
}

void DadoEmulator::scriptFault(const RequestFault& fault)
{
    m_options.faults.requestFaults.append(fault);
    // Growing the list keeps the hits counted so far and starts the new entry at 0.
    m_faultHits.resize(m_options.faults.requestFaults.size(), 0);
}

void DadoEmulator::clearScriptedFaults()
{
    m_options.faults.requestFaults.clear();
    m_faultHits.clear();
}

int DadoEmulator::scriptedHits(const QByteArray& request) const
{
    const QList<RequestFault>& faults = m_options.faults.requestFaults;
    int hits = 0;
    // Entries for the same request add up, so two faults hit once and twice give 3. Both sizes are
    // checked because faults() lets callers edit the list without touching the counters.
    for (qsizetype i = 0; i < faults.size() && i < m_faultHits.size(); ++i) {
        if (faults.at(i).request == request)
            hits += m_faultHits.at(i);
    }
    return hits;
}

void DadoEmulator::setClock(std::function<QDateTime()> now)
{
    // An empty function brings back the system clock, so m_now can be called without a test.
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
    // Only the offset is kept, so the device clock runs on with the PC clock. Setting 12:00:05
    // while the PC shows 12:00:00 stores 5000.
    m_state.clockOffsetMs = pcNow().msecsTo(localTime);
}

qint64 DadoEmulator::deviceSeconds() const
{
    const QDateTime t = deviceTime();
    // Date and time are relabelled as UTC, not converted: 12:00 on the device counts as 12:00 UTC
    // in whatever zone the PC runs.
    return QDateTime(t.date(), t.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

QList<QByteArray> DadoEmulator::clockFields(const QDateTime& t) const
{
    const QDate d = t.date();
    const QTime tm = t.time();
    using EmulatorText::twoDigits;
    return {QByteArray::number(d.year()).rightJustified(4, '0'),
            twoDigits(d.month()),
            twoDigits(d.day()),
            twoDigits(tm.hour()),
            twoDigits(tm.minute()),
            twoDigits(tm.second())};
}

void DadoEmulator::setFiles(const QList<EmulatedFile>& files)
{
    m_files = files;
    m_transfer->closeFile();
}

QByteArray DadoEmulator::fileContents(const QByteArray& name) const
{
    // The first file of that name wins. An unknown name gives an empty array, which looks the same
    // as an empty file.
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
    // The files may add up to more than the device's memory, hence the floor at 0.
    return std::max<qint64>(0, m_state.memoryTotal - used);
}

void DadoEmulator::setApplied(int channel, std::optional<double> volts, int hz)
{
    // Channels count from 0 here, and other indexes are ignored. Without a value the channel
    // returns to its live signal and the frequency is cleared; a negative frequency counts as
    // direct.
    if (channel >= 0 && channel < 3) {
        m_state.channels[channel].applied = volts;
        m_state.channels[channel].appliedHz = volts ? std::max(0, hz) : 0;
    }
}

qint32 DadoEmulator::rawAdc(int channel)
{
    return m_settings->rawAdc(channel);
}

char DadoEmulator::adcCode(int channel) const
{
    return m_settings->adcCode(channel);
}

void DadoEmulator::cancelDump()
{
    m_dump->cancel();
}

bool DadoEmulator::isStreaming() const
{
    return m_settings->isStreaming();
}

bool DadoEmulator::isDumping() const
{
    return m_dump->isActive();
}

bool DadoEmulator::isIppRunning() const
{
    return m_ipp->isRunning();
}

void DadoEmulator::setFlowControl(bool on)
{
    m_flowControl = on;
    // Switching flow control changes the reader backlog, so a waiting dump gets a chance to go on.
    m_dump->pump();
}

void DadoEmulator::outputConsumed(qint64 bytes)
{
    m_consumed += bytes;
    m_dump->pump();
}

qint64 DadoEmulator::lineBacklog() const
{
    return m_line->pendingBytes();
}

void DadoEmulator::linkOpened()
{
    m_line->clear();
    m_framer.reset();
    m_delivered = 0;
    m_consumed = 0;
    // A Delay fault's timer compares this number with the one it captured and drops its answers
    // when they differ.
    ++m_linkSession;
}

void DadoEmulator::clientOpened()
{
    // Kept apart from linkOpened, which linkClosed also calls and which must not send a greeting.
    if (m_runMode == RunMode::Bootloader)
        m_boot->greet();
}

void DadoEmulator::linkClosed()
{
    m_boot->linkClosed();
    // The units stop before the line is cleared, so anything they still push while stopping is
    // discarded as well.
    for (EmulatedSubsystem* unit : m_units)
        unit->linkClosed();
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
    // The length argument is the index of the separator ahead of the CRC digits, the same position
    // handleRequest passes as n - 5.
    quint8 crc = TDeviceCommands::CalcCRC7(frame, int(frame.size()) - 1);
    // Flipping one bit leaves two valid hex digits, so the frame stays well formed and just its
    // check fails.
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
    // The length field has 16 bits, so data beyond 65535 bytes is cut off without notice; callers
    // must split it themselves. Around the payload go 10 bytes: STX, tag, four of number and two
    // of length, high byte first, then the CRC as one raw byte and ETX.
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
    // A negative count picks the decimals from the range as 4 minus its rounded power of ten: 0.1
    // gives 5, 10 gives 3 and 100 gives 2. A switched-off channel has range 0, which has no
    // logarithm, and takes 3.
    if (decimals < 0) {
        if (range <= 0)
            decimals = 3;
        else
            decimals = std::clamp(4 - int(std::lround(std::log10(range))), 0, 6);
    }
    return EmulatorText::fixed(value, decimals) + '(' + rangeText(range) + ')';
}

QByteArray DadoEmulator::currentField(double amperes)
{
    return EmulatorText::fixed(amperes * 1000.0, 3) + "(30)";
}

// ---------------------------------------------------------------------------------------------
// Requests

void DadoEmulator::feed(const QByteArray& bytes)
{
    // Tested on each call, so bytes fed after an 'A' request has switched the mode reach the
    // bootloader.
    if (m_runMode == RunMode::Bootloader) {
        m_boot->feed(bytes);
        return;
    }
    m_framer.feed(bytes, [this](const QByteArray& frame) {
        handleRequest(frame);
        return true;
    });
}

void DadoEmulator::handleRequest(const QByteArray& request)
{
    const qsizetype n = request.size();
    // The shortest request has 8 bytes: STX, separator, code, separator, two CRC digits,
    // separator, ETX. There index 3 and index n - 5 are the same separator. The size test must
    // stay first, as it guards the index accesses.
    bool ok = n >= 8 && request.at(1) == SEP && request.at(3) == SEP && request.at(n - 2) == SEP &&
              request.at(n - 5) == SEP && isHex(request.at(n - 4)) && isHex(request.at(n - 3));
    if (ok) {
        const auto crc = quint8(hexValue(request.at(n - 4)) * 16 + hexValue(request.at(n - 3)));
        ok = TDeviceCommands::CheckCRC7(crc, request, int(n - 5));
    }
    Q_EMIT requestReceived(request, ok);
    EmulatorFaults& f = m_options.faults;
    if (!ok) {
        // The acknowledgement below echoes the sub-command when the first field is a single
        // character, seen by the separator at index 5; otherwise it carries '0'.
        qCDebug(lcEmulator) << "request dropped (framing or CRC):" << request.toHex(' ');
        // A request that is framed like one but fails its CRC is reported as such.
        if (n >= 8 && request.at(1) == SEP && request.at(3) == SEP && !f.silent && !m_dump->isActive())
            sendAck(request.at(2), n >= 10 && request.at(5) == SEP ? request.at(4) : '0', StatusCrcError);
        return;
    }
    if (f.silent)
        return;
    ++m_requests;
    // With a limit of 2, two requests are handled and the third drops the link. The limit is then
    // cleared, since the count keeps growing and the fault would fire again on the next request.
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
    if (m_dump->isActive())
        return; // busy streaming its memory

    EmulatedRequest r;
    r.command = request.at(2);
    // The payload lies between the separator after the code and the one before the CRC. A 12-byte
    // request '4' with the fields K and 1 has a payload of 3 bytes, giving two fields and the
    // sub-command 'K'.
    r.payload = n > 9 ? request.mid(4, n - 5 - 4) : QByteArray();
    if (!r.payload.isEmpty())
        r.fields = r.payload.split(SEP);
    r.sub = r.fields.isEmpty() || r.fields.first().size() != 1 ? '\0' : r.fields.first().at(0);
    m_settings->refreshRecording();
    if (const RequestFault* fault = takeScriptedFault(r))
        applyScriptedFault(*fault, r);
    else
        dispatch(r);
}

void DadoEmulator::dispatch(const EmulatedRequest& request)
{
    if (request.command == 'A') {
        // The device restarts into its bootloader: off the link for a moment, then back.
        qCInfo(lcEmulator) << "firmware mode requested: restarting into the bootloader";
        // The mode changes before the signal goes out, so whatever the transport does in response
        // already meets the bootloader. The units are not asked and no acknowledgement is sent
        // from here.
        m_runMode = RunMode::Bootloader;
        m_boot->enter();
        Q_EMIT restartRequested(m_options.bootloader.restartMs);
        return;
    }
    // The first unit that takes the request ends the search; one that no unit takes goes
    // unanswered.
    for (EmulatedSubsystem* unit : m_units) {
        if (unit->handle(request))
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Scripted faults

const RequestFault* DadoEmulator::takeScriptedFault(const EmulatedRequest& request)
{
    const QList<RequestFault>& faults = m_options.faults.requestFaults;
    m_faultHits.resize(faults.size(), 0); // the list may have been edited in place
    for (qsizetype i = 0; i < faults.size(); ++i) {
        const RequestFault& fault = faults.at(i);
        // A negative count never runs out. A fault with count 2 applies to two matching requests,
        // after which a later matching entry gets its turn.
        const bool active = fault.count < 0 || m_faultHits.at(i) < fault.count;
        if (active && fault.matches(request.command, request.sub)) {
            ++m_faultHits[i];
            // Points into the options' list, so it holds only until that list is changed.
            return &fault;
        }
    }
    return nullptr;
}

void DadoEmulator::applyScriptedFault(const RequestFault& fault, const EmulatedRequest& request)
{
    QByteArray key(1, request.command);
    if (request.sub)
        key += request.sub;
    qCInfo(lcEmulator) << "fault:" << RequestFault::kindName(fault.kind) << "for request" << key;
    switch (fault.kind) {
    case RequestFault::Kind::Ignore:
        break;
    case RequestFault::Kind::Refuse:
        sendAck(request.command, request.ackSub(), StatusRefused);
        break;
    case RequestFault::Kind::IgnoreValue:
        // Acknowledged without being dispatched, so the device's state keeps its old value.
        sendAck(request.command, request.ackSub(), StatusAccepted);
        // The mode of work is reported after its write: still the old one.
        if (request.command == '4' && request.sub == 'K')
            sendText('K', {QByteArray::number(m_state.modeWork)});
        break;
    case RequestFault::Kind::Disconnect:
        Q_EMIT disconnectRequested();
        break;
    case RequestFault::Kind::BadCrc:
        // Set just while dispatch runs; a unit that answers later from a timer has to note
        // damagingAnswers() during the request.
        m_damageAnswers = true;
        dispatch(request);
        m_damageAnswers = false;
        break;
    case RequestFault::Kind::Delay: {
        // The request itself is carried out at once and its state changes take effect; only the
        // answers wait, collected by sendRaw. The delay is copied first, and the hold is lifted
        // before the timer starts so that the later sendRaw calls reach the line.
        m_hold = HeldOutput{std::max(0, fault.delayMs), {}};
        dispatch(request);
        const QList<QByteArray> answers = std::move(m_hold->answers);
        const int delayMs = m_hold->delayMs;
        m_hold.reset();
        if (answers.isEmpty())
            break;
        const quint64 session = m_linkSession;
        QTimer::singleShot(delayMs, this, [this, answers, session] {
            if (session != m_linkSession)
                return; // the link closed meanwhile: it took what was not sent with it
            for (const QByteArray& answer : answers)
                sendRaw(answer);
        });
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Answers

void DadoEmulator::sendRaw(const QByteArray& bytes)
{
    // Tested again here because delayed answers arrive without passing sendText, and the device
    // may have fallen silent since they were built.
    if (m_options.faults.silent)
        return;
    if (m_hold) {
        m_hold->answers.append(bytes);
        return;
    }
    m_line->push(bytes);
}

void DadoEmulator::sendText(char code, const QList<QByteArray>& fields)
{
    const EmulatorFaults& f = m_options.faults;
    if (f.silent)
        return;
    ++m_textAnswers;
    // Acknowledgements count too. With badCrcEvery at 3, the third, sixth and ninth answers since
    // the last applyFaults are damaged; 0 turns this off.
    const bool bad = m_damageAnswers || (f.badCrcEvery > 0 && m_textAnswers % f.badCrcEvery == 0);
    QByteArray bytes;
    for (int i = 0; i < f.noiseBytes; ++i) {
        char c;
        // Noise must not contain STX or ETX, or the receiver could take it for the edge of a
        // frame.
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
    // Goes through sendText, unlike buildAck, so noise, CRC faults and the answer count apply to
    // acknowledgements as well.
    sendText(AckCode, {QByteArray(1, command), QByteArray(1, sub), QByteArray(1, char(status))});
}
