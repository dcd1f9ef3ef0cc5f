/*
 * Carries out one firmware write as a Session object on the writer's own thread. run() checks the
 * job and opens the port; then either the stream is stopped and the device restarted, or the pages
 * begin at once. Port bytes enter through onReadyRead, which hands them on by the current stage,
 * while the step timer carries the pauses and time-outs. Success and failure alike go through
 * end(), which closes the port, clears m_running and reports. A stage has to be set before the
 * bytes it expects are read, since Idle drops them.
 */
#include "FirmwareWriter.h"

#include "DevicePort.h"
#include "FirmwarePages.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace {

constexpr int kStopStreamPauseMs = 750;
constexpr int kBlockBytes = 64;
constexpr int kBlockPauseMs = 2;
constexpr int kWriteBytes = 4;
constexpr int kPagePauseMs = 40;
constexpr int kDetectPollMs = 100;
constexpr qsizetype kMaxAnswerBytes = 32768;

} // namespace

// One write, living on the writer's thread.
class FirmwareWriter::Session : public QObject
{
public:
    // The timers are children, so they move to the writer's thread with the session.
    Session(FirmwareWriter* writer, FirmwareWriter::Job job)
        : m_w(writer), m_job(std::move(job)), m_step(this), m_silence(this)
    {
        m_step.setSingleShot(true);
        m_step.setTimerType(Qt::PreciseTimer);
        m_silence.setSingleShot(true);
        // This timer runs only once the pages have begun, when the device is already in its
        // bootloader. So the failure is reported as an unknown version, and a retry goes straight
        // there.
        connect(&m_silence, &QTimer::timeout, this, [this] { fail(silenceText(), true); });
    }

    void run();

private:
    enum class Stage
    {
        Idle,       // bytes are dropped
        Version,    // collecting the version answer
        Reconnect,  // waiting for the port to go and come back
        PageBlocks, // a page is being sent; the last bytes that arrive are kept
        PagePause,  // the pause after a page; the last bytes that arrive are kept
        PageWait,   // waiting for 0xFE / 0xFD
        Done,
    };

    void status(const QString& text) { Q_EMIT m_w->status(text); }
    // Runs fn after ms on this thread (the one step timer: a new step replaces the last).
    void after(int ms, std::function<void()> fn);
    // bootloader: the bootloader greets as soon as its port is opened, so nothing waiting is dropped.
    bool openPort(const QString& name, bool bootloader);
    void closePort();
    bool send(const QByteArray& bytes);
    void onReadyRead();
    void onPortLost();

    void stopStream();
    void askVersion();
    void versionAnswer(bool final);
    void enterFirmwareMode();
    void pollPort();
    void startPages();
    void bootAnswer(const QByteArray& bytes);
    void sendPage();
    void sendBlock(int block);

    // alert: the text is an error to show as a message (see FirmwareWriter::finished).
    void fail(const QString& text, bool unknownVersion, bool alert = false);
    void succeed();
    void end(bool ok, const QString& message, bool unknownVersion, bool alert = false);

    FirmwareWriter* m_w;
    FirmwareWriter::Job m_job;
    TDeviceCommands m_commands;
    std::unique_ptr<DevicePort> m_port;
    QTimer m_step;
    QMetaObject::Connection m_stepConnection;
    QTimer m_silence;
    Stage m_stage = Stage::Idle;
    QByteArray m_answer;
    QByteArray m_last; // what arrived during the pause after a page
    QByteArray m_pageData;
    QElapsedTimer m_waited;
    // Set once a poll finds no port; it tells the restarted device's port from the old one that
    // has not vanished yet.
    bool m_portGone = false;
    // The page being sent, and so also the number of pages taken; -1 until the bootloader's first
    // 0xFE.
    int m_page = -1;
    int m_repeats = 0;
    QString m_bootVersion;
};

void FirmwareWriter::Session::after(int ms, std::function<void()> fn)
{
    // Without the disconnect the earlier callback would fire along with the new one, as both hang
    // on the same timer.
    disconnect(m_stepConnection);
    m_stepConnection = connect(&m_step, &QTimer::timeout, this, std::move(fn));
    m_step.start(ms);
}

void FirmwareWriter::Session::run()
{
    Q_EMIT m_w->buttonsEnabled(false);
    const Job& j = m_job;
    if (j.pageCount < 1 || j.pageCount > FirmwarePages::kMaxPages || j.image.isEmpty()) {
        end(false,
            FirmwareWriter::tr("Превышен максимальный размер файла (%1 стр.)").arg(FirmwarePages::kMaxPages),
            j.unknownVersion);
        return;
    }
    if (j.batteryPercent >= 0 && j.batteryPercent < kMinBatteryPercent && !j.externalPower) {
        end(false, lowBatteryText(j.batteryPercent), j.unknownVersion);
        return;
    }
    const QString name = j.detectPort ? j.detectPort() : QString();
    if (name.isEmpty()) {
        end(false, FirmwareWriter::tr("Не удалось определить Com-порт!"), j.unknownVersion);
        return;
    }
    status(FirmwareWriter::tr("Текущий Com-порт: %1").arg(name));
    if (!openPort(name, j.unknownVersion))
        return;
    if (j.unknownVersion)
        startPages();
    else
        stopStream();
}

bool FirmwareWriter::Session::openPort(const QString& name, bool bootloader)
{
    m_port = DevicePortFactory::create(name);
    if (m_port)
        m_port->setPurgeOnOpen(!bootloader);
    if (!m_port || !m_port->open()) {
        const QString why = m_port ? m_port->lastErrorText() : QStringLiteral("no such port: %1").arg(name);
        m_port.reset();
        fail(FirmwareWriter::tr("Произошла ошибка!\r\n") + why, true, true);
        return false;
    }
    connect(m_port.get(), &DevicePort::readyRead, this, &Session::onReadyRead);
    connect(m_port.get(), &DevicePort::errorOccurred, this, &Session::onPortLost);
    return true;
}

void FirmwareWriter::Session::closePort()
{
    if (!m_port)
        return;
    // Disconnected first, so nothing the port signals while closing reaches onReadyRead or
    // onPortLost.
    m_port->disconnect(this);
    m_port->close();
    m_port.reset();
}

bool FirmwareWriter::Session::send(const QByteArray& bytes)
{
    if (m_port && m_port->write(bytes))
        return true;
    // A failed write takes the same road as a port error, so the session has already ended when
    // false comes back and callers just return.
    onPortLost();
    return false;
}

void FirmwareWriter::Session::onPortLost()
{
    if (m_stage == Stage::Done)
        return;
    // Only the page stages report a page count. Until the first page is asked for m_page is -1,
    // which portLostText would take for a loss outside the write, so it is raised to 0.
    const bool writing =
        m_stage == Stage::PageBlocks || m_stage == Stage::PagePause || m_stage == Stage::PageWait;
    fail(writing ? portLostText(qMax(m_page, 0), m_job.pageCount) : portLostText(-1, m_job.pageCount), true);
}

void FirmwareWriter::Session::onReadyRead()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    switch (m_stage) {
    case Stage::Version:
        // A piece that would pass the limit is dropped whole: with 32760 bytes held, 10 more are
        // left out and the 32760 are judged.
        if (m_answer.size() + bytes.size() <= kMaxAnswerBytes)
            m_answer.append(bytes);
        versionAnswer(false);
        break;
    case Stage::PageBlocks:
    case Stage::PagePause:
        m_silence.start(m_job.silenceMs);
        m_last = bytes;
        break;
    case Stage::PageWait:
        m_silence.start(m_job.silenceMs);
        bootAnswer(bytes);
        break;
    default:
        break;
    }
}

void FirmwareWriter::Session::stopStream()
{
    status(FirmwareWriter::tr("Отключение передачи данных..."));
    if (!send(m_commands.getMeasuring(m_job.oldFirmwareDevice ? RES_NO_TRANS : RES_NO_USB_TRANS)))
        return;
    // The stage is still Idle, so measurement data arriving during the 750 ms is dropped; the
    // purge and the read then discard what is left, or it would mix with the version answer.
    after(kStopStreamPauseMs, [this] {
        m_port->purge();
        m_port->readAll();
        if (m_job.oldFirmwareDevice)
            enterFirmwareMode();
        else
            askVersion();
    });
}

void FirmwareWriter::Session::askVersion()
{
    status(FirmwareWriter::tr("Определение версии прошивки прибора..."));
    m_answer.clear();
    m_stage = Stage::Version;
    if (!send(m_commands.getVersion()))
        return;
    after(m_job.answerTimeoutMs, [this] {
        if (m_answer.isEmpty())
            fail(FirmwareWriter::tr("Превышен таймаут ожидания данных!"), true);
        else
            versionAnswer(true);
    });
}

void FirmwareWriter::Session::versionAnswer(bool final)
{
    // Taking the last STX and ETX skips stream remains ahead of the answer. If an STX follows the
    // last ETX, that frame is still open and waiting goes on until the time-out.
    const qsizetype stx = m_answer.lastIndexOf(TDeviceCommands::STX);
    const qsizetype etx = m_answer.lastIndexOf(TDeviceCommands::ETX);
    // The answer may come in pieces: it is judged once a whole frame is in, or at the time-out.
    if (!final && (stx < 0 || etx < stx))
        return;
    m_step.stop();
    m_stage = Stage::Idle;
    if (stx < 0 || etx < 0) {
        fail(FirmwareWriter::tr("Ошибка анализа пакета данных!"), true);
        return;
    }
    // The frame from its start byte: STX ; code ; fields ; CRC ; ETX, the CRC-7 covering everything up
    // to the ';' before its two hexadecimal digits.
    const QByteArray frame = m_answer.mid(stx, etx + 1 - stx);
    const qsizetype end = frame.size() - 1;
    bool hexOk = false;
    // In a 20-byte frame ETX is at 19, the digits at 16 and 17 and the ';' before them at 15, so
    // 15 is passed to the check. A frame of fewer than 5 bytes has no room for the digits and
    // fails here.
    const int crc = end >= 4 ? frame.mid(end - 3, 2).toInt(&hexOk, 16) : -1;
    if (!hexOk || !TDeviceCommands::CheckCRC7(quint8(crc), frame, int(end - 4))) {
        fail(FirmwareWriter::tr("Ошибка контрольной суммы!"), true);
        return;
    }
    if (frame.size() < 3 || frame.at(2) != '0') {
        fail(FirmwareWriter::tr("Ошибка получения версии прошивки!"), true);
        return;
    }
    TDeviceIR device;
    device.ParseDeviceInfo(TDeviceIR::splitAnswer(frame));
    const QString version = device.snapshot().FFirmwareDevice;
    bool allowed = false;
    for (const QString& line : m_job.allowedVersions)
        allowed = allowed || line.compare(version, Qt::CaseInsensitive) == 0;
    if (!allowed) {
        fail(FirmwareWriter::tr("Прошивка не предназначена для данной модели прибора!"), true);
        return;
    }
    status(FirmwareWriter::tr("Текущая версия прошивки %1").arg(version));
    enterFirmwareMode();
}

void FirmwareWriter::Session::enterFirmwareMode()
{
    status(FirmwareWriter::tr("Переход в режим перепрошивки..."));
    if (!send(m_commands.setFirmwareMode()))
        return;
    // Closed before the device restarts: a loss reported by a port still open would end the write
    // through onPortLost.
    closePort();
    status(FirmwareWriter::tr("Выполняется переподключение..."));
    Q_EMIT m_w->buttonsEnabled(false);
    // The device restarts into its bootloader: its port goes and comes back (detected again).
    m_stage = Stage::Reconnect;
    m_portGone = false;
    m_waited.start();
    after(kDetectPollMs, [this] { pollPort(); });
}

void FirmwareWriter::Session::pollPort()
{
    const QString name = m_job.detectPort ? m_job.detectPort() : QString();
    const bool timeUp = m_waited.elapsed() >= m_job.restartWaitMs;
    if (name.isEmpty()) {
        m_portGone = true;
        if (timeUp)
            fail(FirmwareWriter::tr("Не удалось определить Com-порт!"), true);
        else
            after(kDetectPollMs, [this] { pollPort(); });
        return;
    }
    // A name seen before the port has gone is taken for the old port still standing. Missing at
    // 300 ms and back at 2000 ms, it is opened on that later poll. Once the time is up, a port
    // that was never seen to go is tried anyway, as the gap may have fallen between two polls.
    if (!m_portGone && !timeUp) {
        after(kDetectPollMs, [this] { pollPort(); });
        return;
    }
    status(FirmwareWriter::tr("Текущий Com-порт: %1").arg(name));
    if (openPort(name, true))
        startPages();
}

void FirmwareWriter::Session::startPages()
{
    status(FirmwareWriter::tr("Прошито: 0\tПовторов: 0"));
    // The greeting's 0xFE raises this to 0 and so asks for page 0. With 3 pages the fourth 0xFE
    // makes it 3, and bootAnswer ends the write.
    m_page = -1;
    m_repeats = 0;
    m_bootVersion.clear();
    m_last.clear();
    m_stage = Stage::PageWait;
    m_silence.start(m_job.silenceMs);
    // Bytes that arrived between the open and this point are taken now.
    if (m_port->bytesAvailable() > 0)
        onReadyRead();
}

void FirmwareWriter::Session::bootAnswer(const QByteArray& bytes)
{
    // Only the first byte decides, and callers pass at least one. Another value is ignored; if
    // nothing more follows, the silence timer ends the write.
    const quint8 b = quint8(bytes.at(0));
    if (b != FirmwarePages::kPageAccepted && b != FirmwarePages::kPageRepeat)
        return;
    if (m_bootVersion.isEmpty()) {
        // Four characters after the first answer byte; shown as they are when they read as a number.
        QByteArray chars = bytes.mid(1, 4);
        chars.append(QByteArray(4 - chars.size(), '\0'));
        const QString text = QString::fromLatin1(chars);
        bool ok = false;
        const double value = QString(text).replace(u',', u'.').toDouble(&ok);
        // "-" also marks the version as read, so it is taken from the first answer only: "1,05" is
        // shown unchanged, while text that is no number gives "-".
        m_bootVersion = ok && value >= 0 ? text : QStringLiteral("-");
        Q_EMIT m_w->bootVersion(FirmwareWriter::tr("Версия загрузчика: %1").arg(m_bootVersion));
    }
    if (b == FirmwarePages::kPageAccepted)
        ++m_page;
    else if (m_page >= 0)
        ++m_repeats;
    else
        return; // a repeat before the first page is wanted: nothing to send again
    status(FirmwareWriter::tr("Прошито: %1 из %2\tПовторов: %3")
               .arg(m_page)
               .arg(m_job.pageCount)
               .arg(m_repeats));
    Q_EMIT m_w->progress(m_page, m_job.pageCount, m_repeats);
    if (m_page >= m_job.pageCount) {
        succeed();
        return;
    }
    sendPage();
}

void FirmwareWriter::Session::sendPage()
{
    m_stage = Stage::PageBlocks;
    m_last.clear();
    const QByteArray data = FirmwarePages::pageData(m_job.image, m_page);
    if (!send(FirmwarePages::pageHeader(m_page, m_job.pageCount, FirmwarePages::checkByte(data))))
        return;
    m_pageData = data;
    after(kBlockPauseMs, [this] { sendBlock(0); });
}

void FirmwareWriter::Session::sendBlock(int block)
{
    // Block 0 covers bytes 0 to 63 and block 1 bytes 64 to 127, each as 16 writes of 4. After
    // block 1, 128 is not below the page size, so the pause begins.
    for (int at = block * kBlockBytes; at < (block + 1) * kBlockBytes; at += kWriteBytes) {
        if (!send(m_pageData.mid(at, kWriteBytes)))
            return;
    }
    if ((block + 1) * kBlockBytes < FirmwarePages::kPageSize) {
        after(kBlockPauseMs, [this, block] { sendBlock(block + 1); });
        return;
    }
    // The answer to this page is taken after the pause, however early it came: a fast bootloader may
    // answer before the last write has returned. Earlier bytes are overwritten by later ones.
    m_stage = Stage::PagePause;
    if (m_port->bytesAvailable() > 0)
        onReadyRead();
    after(kPagePauseMs, [this] {
        // Set before the bytes are looked at, because onReadyRead hands them to bootAnswer in this
        // stage alone. With none kept and none waiting, the next readyRead goes straight there.
        m_stage = Stage::PageWait;
        const QByteArray last = std::exchange(m_last, QByteArray());
        if (!last.isEmpty())
            bootAnswer(last);
        else if (m_port->bytesAvailable() > 0)
            onReadyRead();
    });
}

void FirmwareWriter::Session::fail(const QString& text, bool unknownVersion, bool alert)
{
    end(false, text, unknownVersion, alert);
}

void FirmwareWriter::Session::succeed()
{
    end(true, successText(m_page), false);
}

void FirmwareWriter::Session::end(bool ok, const QString& message, bool unknownVersion, bool alert)
{
    // A late port error or time-out must not report the end twice.
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    m_step.stop();
    m_silence.stop();
    closePort();
    status(message);
    // Cleared before finished is emitted, so its receiver may call start() again at once.
    m_w->m_running = false;
    Q_EMIT m_w->buttonsEnabled(true);
    Q_EMIT m_w->finished(ok, message, unknownVersion, alert);
    // Deferred, because end() can run inside the session's own timer and port callbacks.
    deleteLater();
}

FirmwareWriter::FirmwareWriter(QObject* parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("FirmwareWriter"));
}

FirmwareWriter::~FirmwareWriter()
{
    // A session still there is deleted with the thread's end (its port closed there).
    m_thread.quit();
    // Destroying a running QThread aborts the program, so the destructor blocks until the thread
    // has ended.
    m_thread.wait();
}

void FirmwareWriter::start(const Job& job)
{
    // The exchange tests and sets in one step, so of two calls at the same time only one starts a
    // write.
    if (m_running.exchange(true))
        return;
    if (!m_thread.isRunning())
        m_thread.start();
    // Made without a parent, since moveToThread refuses an object that has one. run() is queued so
    // that it executes on the writer's thread, where the session's timers have to be started.
    auto* session = new Session(this, job);
    session->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, session, &QObject::deleteLater);
    m_session = session;
    QMetaObject::invokeMethod(
        session, [session] { session->run(); }, Qt::QueuedConnection);
}

QString FirmwareWriter::successText(int pages)
{
    return tr("Прошивка завершена успешно! Прошито: %1 стр.").arg(pages);
}

QString FirmwareWriter::lowBatteryText(int percent)
{
    return tr("Заряд аккумулятора прибора %1 % — ниже %2 %.\r\nПодключите прибор к внешнему питанию "
              "или зарядите его и повторите прошивку.")
        .arg(percent)
        .arg(kMinBatteryPercent);
}

QString FirmwareWriter::portLostText(int page, int pageCount)
{
    if (page < 0)
        return tr("Потеряна связь с прибором!");
    return tr("Потеряна связь с прибором во время прошивки! Прошито: %1 из %2 стр.").arg(page).arg(pageCount);
}

QString FirmwareWriter::silenceText()
{
    return tr("Превышен тайм-аут ожидания!");
}
