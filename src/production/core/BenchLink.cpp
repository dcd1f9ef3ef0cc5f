/*
 * Exchanges packets with the device over a serial port and lets a stop request break the waits.
 * Bytes read by readSome() go through the framer into the queue m_frames; the wait methods search
 * or empty that queue, and parseAnswer() hands the fields of an intact answer to m_ir and then to
 * the hook. A port has to be set by init() or borrow() before traffic starts, and one from init()
 * still needs open(). A stop leaves as BenchStopped and a failed port as BenchFailed, while an
 * expired wait is a false result in the bool methods.
 */
#include "BenchLink.h"

#include "Prompter.h"

#include <QElapsedTimer>

#include <thread>

namespace {

// The size is tested first because at() needs a valid index.
bool isAck(const QByteArray& frame)
{
    return frame.size() > 2 && frame.at(1) == ';' && quint8(frame.at(2)) == 0x7F;
}

// The status byte of an acknowledgement: STX ; 0x7F ; command ; sub-command ; status ; CRC ; ETX.
int ackStatus(const QByteArray& frame)
{
    // With one-byte fields the separators stand at 1, 3, 5 and 7, which puts the status at index
    // 8. A shorter frame gives -1, which matches no status the callers test; the cast keeps a byte
    // 0xFF at 255, apart from that -1.
    return frame.size() > 8 ? int(quint8(frame.at(8))) : -1;
}

} // namespace

// --- the stop ---

void BenchStop::request()
{
    update([this] { m_stop = true; });
}

bool BenchStop::requested() const
{
    std::lock_guard lock(m_mutex);
    return stoppedLocked();
}

// True after the full time, false on a stop. The stop is tested before the time, so even sleep(0)
// reports one already requested; a negative time counts as 0.
bool BenchStop::sleep(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, ms));
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (stoppedLocked())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        // Each wait lasts at most kPollMs, and an early wake-up does no harm because the loop
        // tests both conditions again. The type is spelled out since the two durations may differ
        // in type and std::min needs one.
        m_wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                  until - now, std::chrono::milliseconds(kPollMs)));
    }
}

// --- texts ---

QString BenchLink::waitAnswerErrorText()
{
    return tr("Ошибка ожидания ответа!");
}

QString BenchLink::crcErrorText()
{
    return tr("Ошибка контрольной суммы!");
}

QString BenchLink::unknownErrorText()
{
    return tr("Произошла неизвестная ошибка!");
}

QString BenchLink::valueNotAcceptedText(const QString& dotName)
{
    return tr("Калибратор не принял значение %1!").arg(dotName);
}

QString BenchLink::packetText(const QByteArray& packet)
{
    return QStringLiteral("MessageData=") + QString::fromLatin1(packet.toHex(' ').toUpper());
}

// --- the link ---

BenchLink::BenchLink(std::shared_ptr<BenchStop> stop, LogFn log)
    : m_stop(stop ? std::move(stop) : std::make_shared<BenchStop>()), m_log(std::move(log))
{
}

// Only a port created by init() is closed here; a borrowed one stays as its owner left it.
BenchLink::~BenchLink()
{
    if (m_ownPort) {
        if (m_ownPort->isOpen())
            m_ownPort->close();
        QObject::disconnect(m_ownPort.get(), nullptr, nullptr, nullptr);
    }
}

// Never returns. The switch in waitAck() relies on this: its refusal cases have no break.
void BenchLink::fail(const QString& text) const
{
    throw BenchFailed{text};
}

// The port's own error text wins; the general text stands in when there is no port or it has
// nothing to say.
void BenchLink::failPort() const
{
    const QString text = m_port ? m_port->lastErrorText() : QString();
    fail(text.isEmpty() ? waitAnswerErrorText() : text);
}

// Creates the port without opening it. If the factory yields none, m_port stays null and open()
// reports the failure with the name kept here.
void BenchLink::init(const QString& portName)
{
    log(QStringLiteral("Initialization Com port..."));
    m_ownPort = DevicePortFactory::create(portName);
    m_port = m_ownPort.get();
    if (m_port) {
        // The lambda holds this and has no context object to end the connection, so close() and
        // the destructor disconnect it explicitly, after closing the port so that events raised by
        // the closing are still logged.
        QObject::connect(m_port, &DevicePort::statusEvent,
                         [this](THookSerialReason reason, const QString& value) {
                             switch (reason) {
                             case THookSerialReason::HR_SerialClose:
                                 log(QStringLiteral("**HR_SerialClose"));
                                 break;
                             case THookSerialReason::HR_Connect:
                                 log(QStringLiteral("**HR_Connect"));
                                 break;
                             case THookSerialReason::HR_CanRead:
                                 log(QStringLiteral("**HR_CanRead"));
                                 break;
                             case THookSerialReason::HR_CanWrite:
                                 log(QStringLiteral("**HR_CanWrite"));
                                 break;
                             case THookSerialReason::HR_ReadCount:
                                 log(QStringLiteral("**HR_ReadCount: ") + value);
                                 break;
                             case THookSerialReason::HR_WriteCount:
                                 log(QStringLiteral("**HR_WriteCount: ") + value);
                                 break;
                             case THookSerialReason::HR_Wait:
                                 log(QStringLiteral("**HR_Wait"));
                                 break;
                             }
                         });
    }
    m_portName = portName;
    m_framer.reset();
    m_frames.clear();
    log(QStringLiteral("Initialization Com port is OK!"));
}

// The caller keeps ownership, so the port must outlive its use here. Unread bytes and frames of
// the previous port are dropped so they cannot pass for answers of this one.
void BenchLink::borrow(DevicePort* port)
{
    m_ownPort.reset();
    m_port = port;
    m_framer.reset();
    m_frames.clear();
}

void BenchLink::open()
{
    const QString notOpened = tr("Не удалось открыть порт %1").arg(m_portName);
    if (!m_port)
        fail(notOpened);
    // Without this, the text of an earlier error could be reported as the reason for this failure.
    m_port->clearError();
    if (!m_port->open()) {
        const QString text = m_port->lastErrorText();
        fail(text.isEmpty() ? notOpened : text);
    }
}

// A borrowed port is only forgotten, not closed. Afterwards isOpen() is false and send() fails
// until init() or borrow() sets a port again.
void BenchLink::close()
{
    log(QStringLiteral("Finalize Com port..."));
    if (m_ownPort) {
        if (m_ownPort->isOpen())
            m_ownPort->close();
        QObject::disconnect(m_ownPort.get(), nullptr, nullptr, nullptr);
    }
    log(QStringLiteral("Finalize Com port is Ok!"));
    m_ownPort.reset();
    m_port = nullptr;
    m_framer.reset();
    m_frames.clear();
}

bool BenchLink::isOpen() const
{
    return m_port && m_port->isOpen();
}

void BenchLink::send(const QByteArray& packet, bool logPacket)
{
    if (logPacket)
        log(packetText(packet));
    if (!m_port || !m_port->write(packet))
        failPort();
}

// Clears the port, the partly collected frame and the queued frames together; a remainder in one
// of them could be taken for the answer to the next packet.
void BenchLink::purge()
{
    if (m_port)
        m_port->purge();
    m_framer.reset();
    m_frames.clear();
}

// One call may add no frame, one or several, as an incomplete frame waits in the framer for more
// bytes. A plain timeout returns quietly; a closed port or another error throws.
void BenchLink::readSome(int ms)
{
    if (!m_port || !m_port->isOpen())
        failPort();
    if (m_port->bytesAvailable() <= 0 && !m_port->waitForReadyRead(ms)) {
        if (!m_port->isOpen() ||
            (m_port->lastError() != DevicePort::NoError && m_port->lastError() != DevicePort::ErrTimeout))
            failPort();
        return;
    }
    m_framer.feed(m_port->readAll(), [this](const QByteArray& frame) {
        m_frames.append(frame);
        return true;
    });
}

// One step of the wait loops: false once the time is used up, otherwise a read of at most kPollMs.
// With a timeout of 1000 ms and 995 ms gone, the read waits no longer than 5 ms. Callers search
// the queue again after true, so a frame from the last read still counts.
bool BenchLink::readWithin(const QElapsedTimer& clock, int timeoutMs)
{
    checkStop();
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0)
        return false;
    readSome(int(qMin<qint64>(left, kPollMs)));
    return true;
}

// Takes frames from the front and discards what is no acknowledgement, so an answer queued ahead
// of it is lost; takeAck() leaves such answers in place. An unlisted status does not end the wait.
void BenchLink::waitAck(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (!m_frames.isEmpty()) {
            const QByteArray frame = m_frames.takeFirst();
            if (!isAck(frame))
                continue; // answers that are no acknowledgement are not waited for here
            switch (ackStatus(frame)) {
            case 0x04:
                return;
            case 0x05:
                fail(crcErrorText());
            case 0x06:
                fail(unknownErrorText());
            default:
                break;
            }
        }
        if (!readWithin(clock, timeoutMs))
            fail(waitAnswerErrorText());
    }
}

// Accepts an acknowledgement with any status, even a refusal, and removes just that frame.
bool BenchLink::takeAck(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (qsizetype k = 0; k < m_frames.size(); ++k) {
            if (isAck(m_frames.at(k))) {
                m_frames.remove(k);
                return true;
            }
        }
        if (!readWithin(clock, ms))
            return false;
    }
}

// A missing acknowledgement or answer is no failure here. With ms 200 and leastWaitMs 1000, an
// acknowledgement at 50 ms and no answerCode, the pause fills the remaining 150 ms; with no
// acknowledgement the wait ends at about 1000 ms and the pause is 0. Both waits share one clock,
// so together they stay within one limit.
void BenchLink::settle(int ms, char answerCode, int leastWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    const int limit = qMax(ms, leastWaitMs);
    if (takeAck(limit) && answerCode)
        waitFrame(answerCode, clock, limit);
    pause(int(qMax<qint64>(0, ms - clock.elapsed())));
    purge();
}

// Only looks: the frame stays queued and is not parsed, so m_ir does not change.
bool BenchLink::waitFrame(char code, const QElapsedTimer& clock, int timeoutMs)
{
    for (;;) {
        for (const QByteArray& frame : std::as_const(m_frames)) {
            const CheckedAnswer answer = checkAnswer(frame);
            if (answer.hasCode && answer.code == code)
                return true;
        }
        if (!readWithin(clock, timeoutMs))
            return false;
    }
}

// error must point to a string, as each false result writes it. text is the reason given when an
// intact answer with another code arrives first; that answer has already been parsed by then. A
// stop or a port failure still throws.
bool BenchLink::waitAnswer(char code, const QString& text, QString* error, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (!m_frames.isEmpty()) {
            const QByteArray frame = m_frames.takeFirst();
            if (isAck(frame)) {
                // An acceptance ends the wait at once, a refusal fails it; the status is taken as the
                // device sent it, like every status byte.
                switch (ackStatus(frame)) {
                case 0x04:
                    return true;
                case 0x05:
                    *error = crcErrorText();
                    return false;
                case 0x06:
                    *error = unknownErrorText();
                    return false;
                default:
                    // Continues the while loop, not the switch: an acknowledgement with another
                    // status is skipped.
                    continue;
                }
            }
            const char got = parseAnswer(frame);
            if (got == 0)
                continue; // a damaged answer is only logged; the wait goes on
            if (got == code)
                return true;
            *error = text;
            return false;
        }
        if (!readWithin(clock, timeoutMs)) {
            *error = waitAnswerErrorText();
            return false;
        }
    }
}

// Unlike waitAnswer(), other codes do not end the wait: they are parsed on the way and so still
// update m_ir and reach the hook. Frames behind the match stay queued.
bool BenchLink::readAnswersUntil(char code, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (!m_frames.isEmpty()) {
            const QByteArray frame = m_frames.takeFirst();
            if (!isAck(frame) && parseAnswer(frame) == code)
                return true;
        }
        if (!readWithin(clock, ms))
            return false;
    }
}

// Returns 0 for a damaged or codeless frame. The checksum is tested before the fields are used, so
// damaged data never reaches m_ir.
char BenchLink::parseAnswer(const QByteArray& frame)
{
    const CheckedAnswer answer = checkAnswer(frame);
    log(QStringLiteral("Parse Answer: ") + answer.text);
    if (!answer.crcOk) {
        log(crcErrorText());
        return 0;
    }
    if (!answer.hasCode)
        return 0;
    const QStringList& SL = answer.fields;
    const char code = answer.code;
    switch (code) {
    case '0':
        m_ir.ParseDeviceInfo(SL);
        break;
    case '7':
        m_ir.ParseMeasuring(SL);
        break;
    case '9':
        m_ir.ParseAKBState(SL);
        break;
    case '<':
        m_ir.ParseCurrentTime(SL, 10);
        break;
    case 'D':
        m_ir.ParseMemoryState(SL);
        break;
    case 'E':
        m_ir.ParseRecordParams(SL);
        break;
    case 'K':
        m_ir.ParseModeWork(SL);
        break;
    default:
        break;
    }
    // Called after m_ir is updated, also for codes the switch does not handle. SL refers to a
    // local object and is valid only during the call.
    if (m_answerHook)
        m_answerHook(code, SL);
    return code;
}

// Both tests use one snapshot, so they see the same state; assumed decides while the firmware text
// is empty or blank.
bool BenchLink::oldFirmware(bool assumed) const
{
    const TDeviceIRState s = m_ir.snapshot();
    return s.FFirmwareDevice.trimmed().isEmpty() ? assumed : s.checkOldFirmwareDevice();
}

// --- the stop and the operator ---

void BenchLink::checkStop() const
{
    if (m_stop->requested())
        throw BenchStopped{};
}

// Turns an interrupted sleep into the exception that ends the run's work; pause(0) acts as
// checkStop().
void BenchLink::pause(int ms) const
{
    if (!m_stop->sleep(ms))
        throw BenchStopped{};
}

// The dialog blocks its own detached thread, so a stop can end the wait here while the question is
// still open.
int BenchLink::askOperator(const QString& text, TMessageKinds::TMesssageIcon icon,
                           TMessageKinds::TMessageButton buttons) const
{
    struct Answer
    {
        bool done = false;
        int code = 0;
    };
    // Shared, because after a stop the thread outlives this call and still writes its answer; the
    // stop object is copied into the thread for the same reason.
    auto answer = std::make_shared<Answer>();
    Prompter* prompter = &Prompter::instance();
    std::thread([prompter, answer, stop = m_stop, text, icon, buttons] {
        const int code = prompter->messageDialog(text, icon, buttons, TMessageKinds::RUS);
        stop->update([&] {
            answer->done = true;
            answer->code = code;
        });
    }).detach();
    if (!m_stop->waitUntil([&] { return answer->done; }))
        throw BenchStopped{};
    return answer->code;
}

// An empty reply from the driver means the value was refused, and the request is repeated. The
// limit is tested only after a refusal, so there is at least one attempt, and one begun just
// before the limit may still succeed after it.
void BenchLink::applyValue(TCalibratorDriver& calibrator, double value, const QString& units, int frequency,
                           int timeOutMs, int limitMs, const QString& dotName) const
{
    QElapsedTimer clock;
    clock.start();
    while (calibrator.Voltage(value, units, frequency, timeOutMs).isEmpty()) {
        if (clock.elapsed() >= limitMs)
            fail(valueNotAcceptedText(dotName));
        pause(kPollMs);
    }
}
