#include "Model_DeviceUSB.h"

#include "AnsiCodec.h"
#include "CopyProperties.h"
#include "DeviceLinkCodes.h"
#include "DevicePort.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLink, "zorivurid.device.link")

namespace {
// How long Stop waits for the link thread to finalize the port. The thread never blocks in a
// read, so it normally ends within milliseconds.
constexpr unsigned long kStopWaitMs = 5000;
} // namespace

// ---------------------------------------------------------------------------------------------
// TDeviceUSB: the owner's side

TDeviceUSB::TDeviceUSB(QObject* parent) : QObject(parent), m_deviceIR(std::make_shared<TDeviceIR>())
{
    m_listChannelOption = {TChannelOption(), TChannelOption(), TChannelOption()};
}

TDeviceUSB::~TDeviceUSB()
{
    Stop(0);
}

QString TDeviceUSB::LastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

void TDeviceUSB::setLastError(const QString& text)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = text;
}

void TDeviceUSB::Start(const QString& ComPort)
{
    m_comPort = ComPort;
    if (m_thread && (m_thread->isFinished() || !m_worker))
        Stop(0); // the previous link ended by itself; start afresh
    if (!m_thread) {
        setLastError(QString());
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("DeviceLink"));
        auto* worker = new DeviceLinkWorker(m_deviceIR, &m_portExists, m_intervals);
        worker->moveToThread(m_thread);
        m_worker = worker;
        connect(worker, &DeviceLinkWorker::notify, this, &TDeviceUSB::notification, Qt::QueuedConnection);
        const int generation = ++m_generation;
        connect(
            worker, &DeviceLinkWorker::finished, this,
            [this, generation](const QString& lastError) {
                // A link stopped and replaced meanwhile reports nothing: the owner has moved on.
                if (generation == m_generation)
                    onWorkerFinished(lastError);
            },
            Qt::QueuedConnection);
        connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
        m_thread->start();
    }
    const QString port = ComPort;
    QMetaObject::invokeMethod(m_worker, [w = m_worker.data(), port] {
        w->setComPort(port);
        w->post(kNotifyOpenPort, QString());
    });
}

void TDeviceUSB::Stop(int /*delayTime*/)
{
    if (!m_thread)
        return;
    QThread* thread = m_thread;
    m_thread = nullptr;
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker.data()] { w->terminate(); });
    if (!thread->wait(kStopWaitMs)) {
        // Never terminate() a thread: leave it to end on its own and clean up after itself.
        qCWarning(lcLink) << "link thread did not end in time";
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    delete thread;
    m_portExists.storeRelease(0);
}

void TDeviceUSB::onWorkerFinished(const QString& lastError)
{
    setLastError(lastError);
    Q_EMIT workerFinished(lastError);
}

void TDeviceUSB::CopyListChannelOption(const QList<TChannelOption>* P)
{
    if (!P)
        return;
    m_listChannelOption.clear();
    for (const TChannelOption& source : *P) {
        TChannelOption copy;
        CopyProperties(&source, &copy);
        m_listChannelOption.append(copy);
    }
}

void TDeviceUSB::CopyObjectOptions(const TObjectOptions* P)
{
    if (P)
        CopyProperties(P, &m_objectOptions);
}

void TDeviceUSB::ExportTaskSendCommand(const QString& S, quint16 ID)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker.data(), S, ID] { w->post(ID, S); });
}

void TDeviceUSB::writePackets(const QByteArray& packet)
{
    if (!ComsState() || !m_worker)
        return;
    QMetaObject::invokeMethod(m_worker, [w = m_worker.data(), packet] { w->write(packet); });
}

void TDeviceUSB::ComsGetVersion()
{
    writePackets(m_commands.getVersion());
}
void TDeviceUSB::ComsGetAKBState()
{
    writePackets(m_commands.getAKBState());
}
void TDeviceUSB::ComsGetMemoryState()
{
    writePackets(m_commands.getMemoryState());
}
void TDeviceUSB::ComsGetModeWork()
{
    writePackets(m_commands.getModeWork());
}
void TDeviceUSB::ComsSetAKBState(bool OnOffChargeFromUSB)
{
    writePackets(m_commands.setChargeAKBFromUSB(OnOffChargeFromUSB));
}
void TDeviceUSB::ComsGetMeasuring(TRESTRANS restrans)
{
    writePackets(m_commands.getMeasuring(restrans));
}
void TDeviceUSB::ComsSetChangeChannelParam()
{
    writePackets(m_commands.setChangeChannelParam(m_listChannelOption));
}
void TDeviceUSB::ComsStartStopRecording(bool state)
{
    writePackets(state ? m_commands.StartStopRecording(true, &m_objectOptions)
                       : m_commands.StartStopRecording(false));
}
void TDeviceUSB::ComsSetCurrentTime()
{
    writePackets(m_commands.setCurrentTime());
}
void TDeviceUSB::ComsGetCurrentTime()
{
    writePackets(m_commands.getCurrentTime());
}
void TDeviceUSB::ComsGetRecordingInfo()
{
    writePackets(m_commands.getRecordingInfo());
}
void TDeviceUSB::ComsGetMemoryClear()
{
    writePackets(m_commands.getMemoryClear());
}
void TDeviceUSB::ComsWriteSN(int NumberDevice, int MonthDevice, int YearDevice)
{
    writePackets(m_commands.setSN(NumberDevice, MonthDevice, YearDevice));
}
void TDeviceUSB::ComsGetTimeOutOFF()
{
    writePackets(m_commands.getTimeOutOFF());
}
void TDeviceUSB::ComsSetTimeOutOFF(int TimeOut)
{
    writePackets(m_commands.setTimeOutOFF(TimeOut));
}
void TDeviceUSB::ComsGetTimeRangeReg()
{
    writePackets(m_commands.getTimeRangeReg());
}
void TDeviceUSB::ComsSetTimeRangeReg(int TimeRangeReg)
{
    writePackets(m_commands.setTimeRangeReg(TimeRangeReg));
}
void TDeviceUSB::ComsGetTimeSource()
{
    writePackets(m_commands.getTimeSource());
}
void TDeviceUSB::ComsSetTimeSource(int TimeSource, char Code)
{
    writePackets(m_commands.setTimeSource(TimeSource, Code));
}
void TDeviceUSB::ComsBluetoothRename()
{
    writePackets(m_commands.getBluetoothRename());
}
void TDeviceUSB::ComsSetModeWork(int mode)
{
    writePackets(m_commands.setModeWork(mode));
}
void TDeviceUSB::ComsGetResistanceIPP()
{
    writePackets(m_commands.getResistanceIPP());
}
void TDeviceUSB::ComsSetResistanceIPP(int Value)
{
    writePackets(m_commands.setResistanceIPP(Value));
}

void TDeviceUSB::ComsStartMeasureIPP()
{
    if (!ComsState() || !m_worker)
        return;
    // The IPP data belong to the link thread: clear them there, right before the request goes out.
    const QByteArray packet = m_commands.getMeasuringIPP();
    QMetaObject::invokeMethod(m_worker, [w = m_worker.data(), packet] {
        w->clearIPP();
        w->write(packet);
    });
}

void TDeviceUSB::ComsCancelMeasureIPP()
{
    if (!ComsState() || !m_worker)
        return;
    const QByteArray packet = m_commands.cancelMeasuringIPP();
    QMetaObject::invokeMethod(m_worker, [w = m_worker.data(), packet] {
        w->write(packet);
        w->clearIPP();
    });
}

void TDeviceUSB::ComsStartRecordingIPP()
{
    writePackets(m_commands.setMeasuringIPP(&m_objectOptions));
}
void TDeviceUSB::ComsGetApproximationData()
{
    writePackets(m_commands.getApproximationData());
}
void TDeviceUSB::ComsGetTempDots()
{
    writePackets(m_commands.getTempDots());
}
void TDeviceUSB::ComsSetTempDots(const QList<qint32>& dots)
{
    writePackets(m_commands.setIPPTempDots(dots));
}
void TDeviceUSB::ComsGetDurationRecByButtonState()
{
    writePackets(m_commands.getDurationRecByButtonState());
}
void TDeviceUSB::ComsSetDurationRecByButtonState(bool TurnOn)
{
    writePackets(m_commands.setDurationRecByButtonState(TurnOn));
}
void TDeviceUSB::ComsGetDurationRecByButton()
{
    writePackets(m_commands.getDurationRecByButton());
}
void TDeviceUSB::ComsSetDurationRecByButton(qint64 DurationSec)
{
    writePackets(m_commands.setDurationRecByButton(DurationSec));
}

void TDeviceUSB::ComsSetModeWork_U_I(int mode)
{
    if (mode == 0) {
        writePackets(m_commands.setModeWork(1));
    } else if (mode == 1) {
        writePackets(m_commands.setModeWork(4));
        writePackets(m_commands.setModeWork(4) + m_commands.setAmpereAfterIPPModeSet() +
                     m_commands.getMeasuringVolt());
    }
}

// ---------------------------------------------------------------------------------------------
// DeviceLinkWorker: the link thread's side

DeviceLinkWorker::DeviceLinkWorker(std::shared_ptr<TDeviceIR> deviceIR, QAtomicInt* portExists,
                                   const TDeviceLinkIntervals& intervals)
    : m_deviceIR(std::move(deviceIR)), m_portExists(portExists), m_intervals(intervals)
{
}

DeviceLinkWorker::~DeviceLinkWorker()
{
    // Normally finalized by terminate(); this covers a thread that ended otherwise.
    m_port.reset();
}

void DeviceLinkWorker::post(quint16 id, const QString& text)
{
    m_inbox.append({id, text});
    drain();
}

// Takes the queued notifications in order; opening a port is itself one of them (1153), and what
// it raises is queued behind it, so the owner sees the same order as the link did.
void DeviceLinkWorker::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    while (!m_inbox.isEmpty() && !m_ended) {
        const auto message = m_inbox.takeFirst();
        if (message.first == kNotifyOpenPort)
            openPort();
        Q_EMIT notify(message.first, message.second);
    }
    m_draining = false;
    if (m_ended) {
        // Whatever was raised before the end still reaches the owner, then the thread ends.
        while (!m_inbox.isEmpty()) {
            const auto message = m_inbox.takeFirst();
            Q_EMIT notify(message.first, message.second);
        }
    }
}

void DeviceLinkWorker::openPort()
{
    finalizePort();
    initPort();
    m_deviceIR->update([](TDeviceIRState& s) {
        s.FNumberDevice = 0;
        s.FMonthDevice = 0;
        s.FYearDevice = 0;
        s.FFirmwareDevice.clear();
    });
    post(kNotifyDeviceInfo, QString());
    if (!m_port->open()) {
        // The open failed: no request is written and the link ends with the system's message.
        const QString error = m_port->lastErrorText();
        QMetaObject::invokeMethod(
            this, [this, error] { endLink(error); }, Qt::QueuedConnection);
        return;
    }
    restartWatchdog();
}

void DeviceLinkWorker::initPort()
{
    post(kNotifyLog, QStringLiteral("Initialization Com port..."));
    m_port = DevicePortFactory::create(m_comPort);
    m_portExists->storeRelease(1);
    connect(m_port.get(), &DevicePort::readyRead, this, &DeviceLinkWorker::onReadyRead);
    connect(m_port.get(), &DevicePort::errorOccurred, this, &DeviceLinkWorker::onPortError);
    connect(m_port.get(), &DevicePort::statusEvent, this,
            [this](THookSerialReason reason, const QString& value) { onStatus(int(reason), value); });
    if (!m_watchdog) {
        m_watchdog = new QTimer(this);
        m_watchdog->setSingleShot(true);
        connect(m_watchdog, &QTimer::timeout, this, &DeviceLinkWorker::onSilence);
        m_poll = new QTimer(this);
        m_poll->setInterval(m_intervals.pollMs);
        connect(m_poll, &QTimer::timeout, this, &DeviceLinkWorker::pollCheck);
        m_poll->start();
    }
    post(kNotifyLog, QStringLiteral("Initialization Com port is OK!"));
}

void DeviceLinkWorker::finalizePort()
{
    post(kNotifyLog, QStringLiteral("Finalize Com port..."));
    if (m_watchdog)
        m_watchdog->stop();
    if (m_port) {
        if (m_port->isOpen()) {
            // Tell the device to stop streaming before the port goes away.
            m_port->write(m_commands.getMeasuring(RES_NO_USB_TRANS));
            m_port->close();
            post(kNotifyLog, QStringLiteral("Finalize Com port is Ok!"));
        }
        m_port->disconnect(this);
        m_port.reset();
    }
    m_portExists->storeRelease(0);
    m_packet.clear();
    m_startIndex = -1;
    m_endIndex = -1;
}

void DeviceLinkWorker::write(const QByteArray& packet)
{
    // A port that is not open drops the write silently, as a real serial layer does.
    if (m_port && !packet.isEmpty())
        m_port->write(packet);
}

void DeviceLinkWorker::clearIPP()
{
    m_deviceIR->clearAllIPP();
}

void DeviceLinkWorker::terminate()
{
    if (!m_ended) {
        finalizePort();
        m_ended = true;
        drain();
        Q_EMIT finished(QString());
    }
    QThread::currentThread()->quit();
}

void DeviceLinkWorker::endLink(const QString& error)
{
    if (m_ended)
        return;
    finalizePort();
    m_ended = true;
    drain();
    Q_EMIT finished(error);
    QThread::currentThread()->quit();
}

void DeviceLinkWorker::onStatus(int reason, const QString& value)
{
    switch (THookSerialReason(reason)) {
    case THookSerialReason::HR_SerialClose:
        post(kNotifyLog, QStringLiteral("**HR_SerialClose"));
        break;
    case THookSerialReason::HR_Connect:
        post(kNotifyLog, QStringLiteral("**HR_Connect"));
        // Identity, battery, memory and mode first, then the measurement stream that keeps the link alive.
        write(m_commands.getVersion());
        write(m_commands.getAKBState());
        write(m_commands.getMemoryState());
        write(m_commands.getModeWork());
        write(m_commands.getMeasuring(RES_USB_TRANS));
        break;
    case THookSerialReason::HR_CanRead:
        post(kNotifyLog, QStringLiteral("**HR_CanRead"));
        break;
    case THookSerialReason::HR_CanWrite:
        post(kNotifyLog, QStringLiteral("**HR_CanWrite"));
        break;
    case THookSerialReason::HR_ReadCount:
        post(kNotifyLog, QStringLiteral("**HR_ReadCount: %1").arg(value));
        break;
    case THookSerialReason::HR_WriteCount:
        post(kNotifyLog, QStringLiteral("**HR_WriteCount: %1").arg(value));
        break;
    case THookSerialReason::HR_Wait:
        post(kNotifyLog, QStringLiteral("**HR_Wait"));
        break;
    }
}

void DeviceLinkWorker::onPortError(int /*code*/, const QString& text)
{
    endLink(text);
}

void DeviceLinkWorker::restartWatchdog()
{
    if (!m_watchdog || m_ended)
        return;
    // During an IPP measurement the device is busy for longer: from its first result until the cycle is done.
    bool ippRunning = false;
    if (m_deviceIR->read([](const TDeviceIRState& s) { return s.FModeWork == TModeWork::IPP; })) {
        const TModeIPPData ipp = m_deviceIR->getModeIPP()->snapshot();
        ippRunning = ipp.listVoltsAmpere.contains(kNotifyIPP_P) && ipp.ippModeState != IPPModeState_Done;
    }
    m_watchdog->start(ippRunning ? m_intervals.ippSilenceMs : m_intervals.silenceMs);
}

void DeviceLinkWorker::onSilence()
{
    endLink(DevicePort::timeoutText());
}

void DeviceLinkWorker::pollCheck()
{
    if (!m_port || m_ended)
        return;
    post(kNotifyLog, QStringLiteral("Send request AKBState and MemoryState"));
    write(m_commands.getAKBState());
    write(m_commands.getMemoryState());
}

void DeviceLinkWorker::onReadyRead()
{
    if (!m_port || m_ended)
        return;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    consume(bytes);
    restartWatchdog();
    drain();
}

void DeviceLinkWorker::consume(const QByteArray& bytes)
{
    for (const char b : bytes) {
        if (m_ended || !m_port)
            return;
        m_packet.append(b);
        if (b == TDeviceCommands::STX) {
            m_startIndex = int(m_packet.size()) - 1;
            m_endIndex = -1;
        }
        if (b == TDeviceCommands::ETX)
            m_endIndex = int(m_packet.size()) - 1;
        if (m_startIndex >= 0 && m_endIndex >= 0) {
            const QByteArray answer = m_packet.mid(m_startIndex, m_endIndex - m_startIndex + 1);
            m_packet.clear();
            m_startIndex = -1;
            m_endIndex = -1;
            parseAnswer(answer);
        } else if (m_packet.size() > kMaxAnswerBytes) {
            // No complete answer in a megabyte: keep only an answer that may still be in progress.
            if (m_startIndex > 0) {
                m_packet.remove(0, m_startIndex);
                m_startIndex = 0;
            }
            if (m_packet.size() > kMaxAnswerBytes) {
                m_packet.clear();
                m_startIndex = -1;
            }
            m_endIndex = -1;
        }
    }
}

void DeviceLinkWorker::parseAnswer(const QByteArray& answer)
{
    const QString text = AnsiCodec::toUnicode(answer);
    post(kNotifyLog, QStringLiteral("Parse Answer: ") + text);

    // The CRC sits between the last two ';' and covers everything up to the first of them.
    const int lastSep = int(answer.lastIndexOf(';'));
    const int crcSep = lastSep > 0 ? int(answer.lastIndexOf(';', lastSep - 1)) : -1;
    bool crcOk = false;
    if (crcSep >= 0) {
        bool isHex = false;
        const uint crc = answer.mid(crcSep + 1, lastSep - crcSep - 1).toUInt(&isHex, 16);
        // Digits that are not hexadecimal are a damaged answer like any other.
        crcOk = isHex && crc <= 0x7F && TDeviceCommands::CheckCRC7(quint8(crc), answer, crcSep);
    }
    if (!crcOk) {
        post(kNotifyCrcError, QStringLiteral("Ошибка контрольной суммы!"));
        return;
    }

    const QStringList fields = text.split(QLatin1Char(';'));
    if (fields.size() < 2 || fields.at(1).isEmpty())
        return;
    dispatch(fields.at(1).at(0), fields, answer);
}

void DeviceLinkWorker::dispatch(QChar code, const QStringList& data, const QByteArray& raw)
{
    // Every parser stores its answer in one step under the state's lock; the notification follows.
    TDeviceIR& ir = *m_deviceIR;
    switch (code.unicode()) {
    case '0':
        ir.ParseDeviceInfo(data);
        post(kNotifyDeviceInfo, QString());
        break;
    case '7':
        ir.ParseMeasuring(data);
        post(kNotifyMeasuring, QString());
        post(kNotifyMeasuringUI, QString());
        break;
    case '9':
        ir.ParseAKBState(data);
        post(kNotifyAKBState, QString());
        break;
    case '<':
        ir.ParseCurrentTime(data);
        post(kNotifyCurrentTime, QString());
        break;
    case '=':
        ir.ParseTimeOutOFF(data);
        post(kNotifyTimeOutOFF, QString());
        break;
    case '>':
        ir.ParseTimeRangeReg(data);
        post(kNotifyTimeRangeReg, QString());
        break;
    case 'C':
        ir.ParseTimeSource(data);
        post(kNotifyTimeSource, QString());
        break;
    case 'D':
        ir.ParseMemoryState(data);
        post(kNotifyMemoryState, QString());
        break;
    case 'E':
        ir.ParseRecordParams(data);
        ir.update([](TDeviceIRState& s) { s.FTimeDurationRecord = s.getRecordParamsDateTime(0); });
        post(kNotifyRecordParams, QString());
        break;
    case 'K': {
        ir.ParseModeWork(data);
        const int mode = int(ir.read([](const TDeviceIRState& s) { return s.FModeWork; }));
        post(kNotifyModeWork, QString::number(mode));
        break;
    }
    case 'L':
        ir.ParseResistanceIPP(data);
        post(kNotifyResistanceIPP, QString());
        break;
    case 'M':
        ir.ParseTempDots(data);
        post(kNotifyTempDots, QStringLiteral("0"));
        break;
    case 'P':
    case 'Q':
    case 'R':
    case 'T': {
        const quint16 id = code == QLatin1Char('P')   ? kNotifyIPP_P
                           : code == QLatin1Char('Q') ? kNotifyIPP_Q
                           : code == QLatin1Char('R') ? kNotifyIPP_R
                                                      : kNotifyIPP_T;
        ir.ParseMeasuringIPP(data, id);
        post(id, QString());
        break;
    }
    case 'S':
        ir.ParseMeasuringIPP(data, kNotifyIPP_S);
        post(kNotifyIPP_S, QString());
        break;
    case 'U':
        ir.ParseMeasuringIPP(data, kNotifyIPP_U);
        post(kNotifyIPP_U, QString());
        break;
    case 'W':
        ir.ParserApproximationData(data);
        post(kNotifyApproximation, QString());
        break;
    case 'p':
        ir.ParseButtonRecDurationState(data);
        post(kNotifyButtonRecState, QString());
        break;
    case 'q':
        ir.ParseButtonRecDurationSec(data);
        post(kNotifyButtonRecSec, QString());
        break;
    case 0x7F: {
        int command = -1;
        int subCommand = -1;
        const bool accepted = TDeviceIR::ParseAnswerCommand(raw, command, subCommand);
        post(kNotifyAnswerCommand,
             QStringLiteral("%1#%2#%3").arg(command).arg(subCommand).arg(accepted ? 1 : 0));
        break;
    }
    default:
        break;
    }
}
