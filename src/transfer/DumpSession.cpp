/*
 * Reads a device's whole memory over a serial port and saves it to a file. The work is a chain of
 * steps held in m_step: pass(), called by a timer and by the handlers, sends the request of the
 * current step, and port messages from the bus move the step on. The chain runs from turning off
 * the stream through version and memory state to the dump, which gathers in m_buffer. save() can
 * run beside the transfer, because its thread holds its own reference to the buffer.
 */
#include "DumpSession.h"

#include "DeviceCodec.h"
#include "DevicePorts.h"
#include "MessageBus.h"
#include "Model_DeviceCommands.h"
#include "ZIVAddons.h"

#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Answer frames on this link are short; anything longer is noise and is dropped.
constexpr qsizetype kMaxAnswerBytes = 4096;

// Two decimals with trailing zeros cut: 1 of 2 gives "50.00", then "50"; 1 of 3 gives "33.33". The
// loop stops at the point, so the zeros of "100" survive.
QString percentText(qint64 received, qint64 total)
{
    if (total <= 0)
        return QStringLiteral("0");
    QString text = QString::number(double(received) * 100.0 / double(total), 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

DumpSession::DumpSession(QObject* parent)
    : QObject(parent), m_framer(std::make_unique<AnswerFramer>(kMaxAnswerBytes))
{
    m_passTimer.setInterval(kPassMs);
    connect(&m_passTimer, &QTimer::timeout, this, &DumpSession::pass);
    m_progressTimer.setSingleShot(true);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { notifyProgress(true); });

    auto& bus = TMessageManager::instance();
    // The subscriptions last as long as the object, not as long as a run, so the handlers check
    // m_running themselves.
    bus.subscribe(QLatin1String(XComPortMessages::Data), this,
                  [this](const SubscribeMessagePtr& m) { onData(m->Data()); });
    bus.subscribe(QLatin1String(XComPortMessages::EventStatus), this, [this](const SubscribeMessagePtr& m) {
        onEvent(m->MessageEvent().ErrorCode, m->MessageEvent().Text);
    });
    bus.subscribe(QLatin1String(XComPortMessages::Error), this,
                  [this](const SubscribeMessagePtr& m) { onError(m->MessageEvent().Text); });
}

DumpSession::~DumpSession()
{
    TMessageManager::instance().unsubscribe(this);
}

void DumpSession::start(const QString& port)
{
    stop();
    // One copy of the memory, reserved whole so it never moves while a save reads it.
    m_buffer = std::make_shared<QByteArray>();
    // The array is a new one, not the old one cleared, because a save still running may be reading
    // the old one.
    m_buffer->reserve(kMemorySize);
    m_memorySize = 0;
    m_firmware.clear();
    m_framer->reset();
    m_started.invalidate();
    Q_EMIT firmwareChanged(m_firmware);

    // The same port object: its Connect() lets the last link close before it opens again.
    if (!m_port) {
        m_port = std::make_unique<TXComPort>(QString::fromLatin1(kDeviceVidPid));
        connect(m_port.get(), &TXComPort::closed, this, &DumpSession::portClosed);
    }
    m_port->setAutoDetect(port.isEmpty());
    m_port->setComPortName(port);
    m_port->setTimeOut(-1);
    // Set before Connect(), because onEvent() drops messages while m_running is false.
    m_running = true;
    m_linked = false;
    setCanStart(false);
    m_step = Step::TurnOff;
    m_port->Connect();
    m_passTimer.start();
    notifyProgress(true);
}

void DumpSession::stop()
{
    if (!m_running)
        return;
    finish();
    if (m_step != Step::GetDumpDone)
        m_step = Step::Error;
    setCanStart(true);
    notifyProgress(true);
}

void DumpSession::finish()
{
    // Cleared first, so that messages caused by closing the port are ignored. The step and
    // m_canStart are left to the callers.
    m_running = false;
    m_passTimer.stop();
    if (m_port)
        m_port->Disconnect();
}

// The result points into m_buffer without copying and covers the bytes received so far. It must
// not be used after start() has replaced the buffer; a longer life needs a deep copy.
QByteArray DumpSession::data() const
{
    if (!m_buffer)
        return {};
    return QByteArray::fromRawData(m_buffer->constData(), m_buffer->size());
}

QString DumpSession::progressText(qint64 received, qint64 total)
{
    return tr("%1 из %2 [%3%]")
        .arg(TRDX::ConvertBytesToMeasure(quint64(std::max<qint64>(0, received)), true),
             TRDX::ConvertBytesToMeasure(quint64(std::max<qint64>(0, total)), true),
             percentText(received, total));
}

QString DumpSession::elapsedText() const
{
    if (!m_started.isValid())
        return QString();
    // Counted from the dump request, not from start(): 3725 seconds show as 01:02:05.
    const qint64 s = m_started.elapsed() / 1000;
    return tr("Прошло времени: %1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString DumpSession::withDumpExtension(const QString& name)
{
    if (name.toLower().contains(QLatin1String("reridor")))
        return name;
    return name + QStringLiteral(".RERIDOR");
}

// Versions starting with "00" are whole numbers: "0023" passes, "0022" and "0023a" do not. Others
// are decimals compared in hundredths: 2.06 gives 206 and passes, 2.05 gives 205 and does not.
bool DumpSession::versionAllowsDump(const QString& version)
{
    if (version.startsWith(QLatin1String("00"))) {
        bool ok = false;
        const qint64 n = version.toLongLong(&ok, 10);
        return ok && n >= 23;
    }
    // 2.06 * 100 is 205.99999... in binary: round away the representation error before truncating.
    const double hundredths = TRDX::StrToFloatSafeDef(version, 0) * 100.0;
    return std::isfinite(hundredths) && std::trunc(hundredths + 1e-6) >= 206;
}

QString DumpSession::refusedText()
{
    return tr("Загрузка дампа памяти недоступна!\r\nТребуется версия прошивка 0023 (или 2.06) и выше");
}

void DumpSession::setStep(Step step)
{
    m_step = step;
}

void DumpSession::setCanStart(bool on)
{
    if (m_canStart == on)
        return;
    m_canStart = on;
    notifyProgress(true);
}

void DumpSession::notifyProgress(bool force)
{
    // Limits the signal rate without losing the last change: with an interval of 100 ms, a call 30
    // ms after the last signal starts the timer for the remaining 70, and unforced calls until
    // then add nothing.
    if (!force && m_lastProgress.isValid() && m_lastProgress.elapsed() < m_progressIntervalMs) {
        if (!m_progressTimer.isActive())
            m_progressTimer.start(int(m_progressIntervalMs - m_lastProgress.elapsed()));
        return;
    }
    m_progressTimer.stop();
    m_lastProgress.start();
    Q_EMIT progressChanged();
}

void DumpSession::onData(const QByteArray& bytes)
{
    if (!m_running || !m_linked || bytes.isEmpty())
        return;
    switch (m_step) {
    case Step::TurnOff:
        // Whatever the device says, it has heard us: its stream is off.
        m_step = Step::TurnDone;
        pass();
        return;
    case Step::GetDump:
    case Step::GetDumpWait: {
        // Bytes past the memory size are cut off: with 10 missing and 64 arriving, 10 are added.
        // This also keeps the append within the reserve, on which save() relies.
        const qint64 room = kMemorySize - m_buffer->size();
        m_buffer->append(bytes.constData(), qsizetype(std::min<qint64>(room, bytes.size())));
        if (m_buffer->size() < m_memorySize) {
            m_step = Step::GetDumpWait;
            notifyProgress(false);
            return;
        }
        m_step = Step::GetDumpDone;
        setCanStart(true);
        pass();
        return;
    }
    default:
        break;
    }
    Q_EMIT log(QStringLiteral("STR = ") + QString::fromLatin1(bytes));
    Q_EMIT log(QStringLiteral("STR HEX = ") + QString::fromLatin1(bytes.toHex(' ').toUpper()));
    const Step before = m_step;
    m_framer->feed(bytes, [this](const QByteArray& frame) {
        const CheckedAnswer answer = checkAnswer(frame);
        if (answer.crcOk && answer.hasCode)
            onAnswer(answer.code, answer.fields);
        return m_running;
    });
    if (m_running && m_step != before)
        pass();
}

// fields: STX, code, payload..., CRC, ETX.
void DumpSession::onAnswer(char code, const QStringList& fields)
{
    // STX, code, CRC and ETX are the four fields that are not payload. The version is the fourth
    // payload field, index 5; a shorter answer gives an empty version.
    const qsizetype payload = fields.size() - 4;
    if (code == '0') {
        m_firmware = payload >= 4 ? fields.at(5) : QString();
        Q_EMIT firmwareChanged(m_firmware);
        if (versionAllowsDump(m_firmware)) {
            // A repeated version answer in a later step must not send the chain back.
            if (m_step == Step::GetVersion)
                m_step = Step::GetVersionDone;
            return;
        }
        m_step = Step::Error;
        Q_EMIT refused(refusedText());
    } else if (code == 'D') {
        // The memory state is read, but the dump is always the whole memory.
        if (m_step == Step::GetMemoryState) {
            m_memorySize = kMemorySize;
            m_step = Step::GetMemoryStateDone;
        }
    }
}

void DumpSession::onEvent(int status, const QString& text)
{
    if (!m_running)
        return;
    // Messages of an earlier link may still be on their way: this link's begin with its connection.
    if (TEventStatusComPort(status) == TEventStatusComPort::XComPort_Connect)
        m_linked = true;
    if (!m_linked)
        return;
    switch (TEventStatusComPort(status)) {
    case TEventStatusComPort::XComPort_CanRead:
        m_portEvent = QStringLiteral("Reading...");
        break;
    case TEventStatusComPort::XComPort_CanWrite:
        m_portEvent = QStringLiteral("Writing...");
        break;
    case TEventStatusComPort::XComPort_ReadCount:
        m_portEvent = QStringLiteral("Read: ") + text;
        break;
    case TEventStatusComPort::XComPort_WriteCount:
        m_portEvent = QStringLiteral("Write: ") + text;
        break;
    case TEventStatusComPort::XComPort_Close:
    case TEventStatusComPort::XComPort_Connect:
    case TEventStatusComPort::XComPort_Wait:
        Q_EMIT log(QStringLiteral("**%1**").arg(eventStatusName(TEventStatusComPort(status))));
        setCanStart(TEventStatusComPort(status) == TEventStatusComPort::XComPort_Close);
        // The first request goes out as soon as the port is open, not a pass later.
        if (TEventStatusComPort(status) == TEventStatusComPort::XComPort_Connect && m_step == Step::TurnOff)
            pass();
        return;
    default:
        return;
    }
    Q_EMIT portEventChanged(m_portEvent);
}

void DumpSession::onError(const QString& text)
{
    // m_linked is not checked here, since opening the port can fail before there is a connection.
    if (!m_running)
        return;
    Q_EMIT log(text);
    m_step = Step::Error;
    // The run is ended before failed() goes out, so a slot can call start() directly.
    finish();
    setCanStart(true);
    notifyProgress(true);
    Q_EMIT failed(text);
}

// Steps waiting for an answer reach the default branch and send nothing. TurnOff differs: its
// request is repeated on each pass until some bytes arrive. The other requests move the step on
// before SendData(), so the next tick does not send them twice.
void DumpSession::pass()
{
    if (!m_running)
        return;
    TDeviceCommands commands;
    switch (m_step) {
    case Step::TurnOff:
        m_port->SendData(commands.getMeasuring(RES_NO_USB_TRANS));
        break;
    case Step::TurnDone:
        m_step = Step::GetVersion;
        m_port->SendData(commands.getVersion());
        break;
    case Step::GetVersionDone:
        m_step = Step::GetMemoryState;
        m_port->SendData(commands.getMemoryState());
        break;
    case Step::GetMemoryStateDone:
        m_step = Step::GetDump;
        m_started.start();
        m_port->SendData(commands.getDump());
        break;
    case Step::GetDumpDone:
        finish();
        notifyProgress(true);
        Q_EMIT completed();
        return;
    case Step::Error:
        finish();
        setCanStart(true);
        notifyProgress(true);
        return;
    default:
        break;
    }
    // Ticks without new data also report, which lets listeners refresh elapsedText().
    notifyProgress(false);
}

// True means only that writing has begun; the outcome comes with saved(). A call during a write
// returns false. Negative bytes stand for everything received so far, and a larger count is cut to
// that.
bool DumpSession::save(const QString& path, qint64 bytes)
{
    if (m_saving)
        return false;
    std::shared_ptr<QByteArray> buffer = m_buffer ? m_buffer : std::make_shared<QByteArray>();
    const qint64 count = bytes < 0 ? buffer->size() : std::min<qint64>(bytes, buffer->size());
    // Bytes before `count` never change or move: the buffer only grows within its reserve.
    const char* from = buffer->constData();
    // Written by the thread before it ends and read after finished, so it needs no lock. An empty
    // text means success.
    auto result = std::make_shared<QString>();
    QThread* writer = QThread::create([buffer, from, count, path, result] {
        // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write
        // leaves an existing file at path as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            *result = file.errorString();
            return;
        }
        if (file.write(from, count) != count) {
            *result = file.errorString();
            file.cancelWriting();
            return;
        }
        if (!file.commit())
            *result = file.errorString();
    });
    m_saving = true;
    connect(writer, &QThread::finished, writer, &QObject::deleteLater);
    // With this as context the handler is dropped if the session is gone by then; the thread
    // itself uses nothing of the session and can still finish the file.
    connect(writer, &QThread::finished, this, [this, path, result] {
        m_saving = false;
        Q_EMIT saved(path, result->isEmpty(), *result);
    });
    writer->start();
    return true;
}
