#include "DeviceLinkController.h"

#include "DeviceLinkCodes.h"
#include "DevicePorts.h"

#include <QPointer>
#include <QTimer>

namespace {
const QString kInfoTitle = QStringLiteral("Информация");

int toIntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}
} // namespace

DeviceLinkController::DeviceLinkController(std::shared_ptr<TDeviceIR> sharedDeviceIR, QObject* parent)
    : QObject(parent), m_shared(std::move(sharedDeviceIR)), m_deviceUSB(std::make_unique<TDeviceUSB>())
{
    if (!m_shared)
        m_shared = std::make_shared<TDeviceIR>();
    connect(m_deviceUSB.get(), &TDeviceUSB::notification, this, &DeviceLinkController::onNotification);
    connect(m_deviceUSB.get(), &TDeviceUSB::workerFinished, this, &DeviceLinkController::onWorkerFinished);
    m_lastBlink.start();
}

DeviceLinkController::~DeviceLinkController()
{
    m_deviceUSB->disconnect(this);
    m_deviceUSB->Stop(0);
}

QString DeviceLinkController::detectPort() const
{
    return m_detector ? m_detector() : DMDetectNameOfComPortByVidPid();
}

QString DeviceLinkController::statusPanel(int index) const
{
    if (index < 0 || index >= StatusPanelCount)
        return QString();
    return m_statusPanels.at(size_t(index));
}

void DeviceLinkController::setStatusPanel(int index, const QString& text)
{
    if (index < 0 || index >= StatusPanelCount)
        return;
    m_statusPanels.at(size_t(index)) = text;
    Q_EMIT statusPanelChanged(index, text);
}

void DeviceLinkController::ButtonDeviceConnectClick()
{
    if (!m_connected) {
        SetLinkState(0);
        const QString port = m_autoDetect ? detectPort() : m_comPort;
        m_comPort = port;
        m_deviceUSB->Start(port);
    } else {
        SetLinkState(1);
        m_deviceUSB->Stop(100);
    }
}

void DeviceLinkController::disconnectDevice()
{
    SetLinkState(1);
    m_deviceUSB->Stop(100);
}

void DeviceLinkController::SetLinkState(int current)
{
    const bool connected = (1 - current) == 1;
    m_connected = connected;
    m_modeWorkKnown = false;
    if (!connected) {
        m_recordPanelVisible = false;
        m_recording = false;
    }
    Q_EMIT linkStateChanged(connected);
}

void DeviceLinkController::onWorkerFinished(const QString& lastError)
{
    SetLinkState(1);
    m_deviceUSB->Stop(100);
    Q_EMIT log(QStringLiteral("Thread completed"));
    if (!lastError.isEmpty())
        Q_EMIT errorMessage(QStringLiteral("Произошла ошибка:\n%1").arg(lastError));
}

void DeviceLinkController::CopyState()
{
    m_shared->copyStateFrom(*m_deviceUSB->DeviceIR());
}

void DeviceLinkController::runSteps(QList<QPair<int, std::function<void()>>> steps)
{
    if (steps.isEmpty())
        return;
    auto step = steps.takeFirst();
    auto go = [self = QPointer<DeviceLinkController>(this), fn = step.second, rest = steps]() mutable {
        if (!self)
            return;
        fn();
        self->runSteps(std::move(rest));
    };
    const int delay = int(step.first * m_pauseScale);
    if (delay <= 0 && step.first == 0)
        go();
    else
        QTimer::singleShot(delay, this, std::move(go));
}

void DeviceLinkController::request(int code, const QVariant& lParam)
{
    TDeviceUSB& usb = *m_deviceUSB;
    if (code == kLinkReconnect) {
        ButtonDeviceConnectClick();
        return;
    }
    if (!usb.ComsState())
        return;

    switch (code) {
    case kLinkAKBState:
        usb.ComsGetAKBState();
        Q_EMIT reply(kLinkAKBState, 0);
        break;
    case kLinkVersion:
        usb.ComsGetVersion();
        Q_EMIT reply(kLinkVersion, lParam.isValid() ? lParam : QVariant(0));
        break;
    case kLinkMemoryState:
        usb.ComsGetMemoryState();
        Q_EMIT reply(kLinkMemoryState, 0);
        break;
    case kLinkSetChargeUSB: {
        const bool allowed = lParam.toInt() == 1;
        runSteps({{0,
                   [this, allowed] {
                       m_deviceUSB->ComsSetAKBState(allowed);
                   }},
                  {2000, [this] {
                       m_deviceUSB->ComsGetAKBState();
                       Q_EMIT reply(kLinkSetChargeUSB, 0);
                   }}});
        break;
    }
    case kLinkFileListRelease:
        if (m_connected) {
            const QString port = m_autoDetect ? QString() : m_comPort;
            disconnectDevice();
            Q_EMIT reply(kLinkFileListRelease, port);
        }
        break;
    case kLinkButtonRecRead:
        runSteps({{0,
                   [this] {
                       m_deviceUSB->ComsGetDurationRecByButtonState();
                       m_deviceUSB->ComsGetDurationRecByButton();
                   }},
                  {2000, [this] {
                       Q_EMIT reply(kLinkButtonRecRead, 0);
                   }}});
        break;
    case kLinkProductionRelease:
        if (m_connected) {
            disconnectDevice();
            Q_EMIT reply(kReplyPortReleased, 0);
        }
        break;
    case kLinkSetChannels: {
        const QList<TChannelOption> list = lParam.value<QList<TChannelOption>>();
        usb.CopyListChannelOption(&list);
        usb.ComsSetChangeChannelParam();
        break;
    }
    case kLinkStartRecording: {
        const TObjectOptions options = lParam.value<TObjectOptions>();
        usb.CopyObjectOptions(&options);
        usb.ComsStartStopRecording(true);
        break;
    }
    case kLinkStopRecording:
        usb.ComsStartStopRecording(false);
        break;
    case kLinkTimeSync:
        Q_EMIT balloon(kInfoTitle, QStringLiteral("Выполняется синхронизация..."), false, 3000);
        usb.ComsSetCurrentTime();
        break;
    case kLinkTimeSyncBeforeRecord:
        Q_EMIT balloon(kInfoTitle, QStringLiteral("Выполняется синхронизация..."), false, 3000);
        runSteps({{0,
                   [this] {
                       m_deviceUSB->ComsSetCurrentTime();
                   }},
                  {1000, [this] {
                       m_deviceUSB->ExportTaskSendCommand(QString(), kNotifyTimeSync);
                   }}});
        break;
    case kLinkReadRecordOptions:
        Q_EMIT balloon(kInfoTitle, QStringLiteral("Выполняется чтение параметров..."), false, 3000);
        usb.ComsGetRecordingInfo();
        break;
    case kLinkMemoryClear:
        Q_EMIT balloon(kInfoTitle, QStringLiteral("Выполняется очистка памяти..."), false, 3000);
        runSteps({{0,
                   [this] {
                       m_deviceUSB->ComsGetMemoryClear();
                   }},
                  {1000, [this] {
                       m_deviceUSB->ComsGetMemoryState();
                   }}});
        break;
    case kLinkWriteNumber: {
        Q_EMIT balloon(kInfoTitle, QStringLiteral("Выполняется запись номера и даты производства..."), false,
                       3000);
        QStringList f = lParam.toString().split(QLatin1Char(';'));
        while (f.size() < 7)
            f.append(QString());
        const int number = toIntOr(f.at(0), 0);
        const int month = toIntOr(f.at(1), 0);
        const int year = toIntOr(f.at(2), 0);
        const bool rename = toIntOr(f.at(3), 0) == 1;
        const bool charge = toIntOr(f.at(4), 0) == 1;
        const bool clear = toIntOr(f.at(5), 0) == 1;
        const bool syncTime = toIntOr(f.at(6), 0) == 1;
        QList<QPair<int, std::function<void()>>> steps;
        steps.append({0, [this, number, month, year] {
                          m_deviceUSB->ComsWriteSN(number, month, year);
                      }});
        int pause = 1000;
        if (syncTime) {
            steps.append({pause, [this] {
                              m_deviceUSB->ComsSetCurrentTime();
                          }});
            pause = 1000;
        }
        steps.append({pause, [this, charge] {
                          m_deviceUSB->ComsGetVersion();
                          m_deviceUSB->ComsSetAKBState(charge);
                      }});
        steps.append({1000, [this] {
                          m_deviceUSB->ComsGetAKBState();
                      }});
        pause = 0;
        if (clear) {
            steps.append({0, [this] {
                              m_deviceUSB->ComsGetMemoryClear();
                          }});
            steps.append({1000, [this] {
                              m_deviceUSB->ComsGetMemoryState();
                          }});
        }
        if (rename)
            steps.append({0, [this] {
                              m_deviceUSB->ComsBluetoothRename();
                          }});
        runSteps(steps);
        break;
    }
    case kLinkTimeOutRead:
        usb.ComsGetTimeOutOFF();
        Q_EMIT reply(kLinkTimeOutRead, 0);
        break;
    case kLinkTimeOutWrite:
        usb.ComsSetTimeOutOFF(lParam.toInt());
        usb.ComsGetTimeOutOFF();
        break;
    case kLinkTimeRangeRead:
        usb.ComsGetTimeRangeReg();
        Q_EMIT reply(kLinkTimeRangeRead, 0);
        break;
    case kLinkTimeRangeWrite:
        usb.ComsSetTimeRangeReg(lParam.toInt());
        usb.ComsGetTimeRangeReg();
        break;
    case kLinkTimeSourceRead:
        usb.ComsGetTimeSource();
        Q_EMIT reply(kLinkTimeSourceRead, 0);
        break;
    case kLinkTimeSourceWrite: {
        QStringList f = lParam.toString().split(QLatin1Char(';'));
        while (f.size() < 2)
            f.append(QString());
        const int value = toIntOr(f.at(0), 0);
        const int sourceCode = toIntOr(f.at(1), 1);
        // A code outside the byte range can never be a clock source; it builds nothing.
        usb.ComsSetTimeSource(value, sourceCode >= 0 && sourceCode < 256 ? char(sourceCode) : char(1));
        usb.ComsGetTimeSource();
        break;
    }
    case kLinkSetModeWork: {
        const int mode = lParam.toInt();
        const QString text = mode == 1 ? QStringLiteral("Выполняется переключение в режим «Регистратор»...")
                             : mode == 4 ? QStringLiteral("Выполняется переключение в режим «ИПП»...")
                                         : QString();
        Q_EMIT balloon(kInfoTitle, text, false, 3000);
        if (mode == 1 || mode == 4)
            usb.ComsSetModeWork(mode);
        if (mode == 4)
            usb.ComsStartMeasureIPP();
        break;
    }
    case kLinkResistanceRead:
        usb.ComsGetResistanceIPP();
        Q_EMIT reply(kLinkResistanceRead, 0);
        break;
    case kLinkResistanceWrite:
        usb.ComsSetResistanceIPP(lParam.toInt());
        usb.ComsGetResistanceIPP();
        break;
    case kLinkCancelIPP:
        Q_EMIT balloon(QStringLiteral("Выполняется отмена измерений..."), QString(), false, 3000);
        usb.ComsCancelMeasureIPP();
        m_shared->clearAllIPP();
        break;
    case kLinkStartIPP:
        Q_EMIT balloon(QStringLiteral("Выполняется запуск измерений..."), QString(), false, 3000);
        usb.ComsStartMeasureIPP();
        break;
    case kLinkStartIPPRecording: {
        usb.DeviceIR()->setIPPModeState(IPPModeState_Recording);
        m_ippRecordEnabled = false;
        Q_EMIT ippRecordEnabledChanged(false);
        const TObjectOptions options = lParam.value<TObjectOptions>();
        usb.CopyObjectOptions(&options);
        usb.ComsStartRecordingIPP();
        break;
    }
    case kLinkTempDotsRead:
        usb.ComsGetTempDots();
        break;
    case kLinkTempDotsWrite:
        usb.ComsSetTempDots(m_shared->snapshot().FTempDots);
        break;
    case kLinkModeUI:
        usb.ComsSetModeWork_U_I(lParam.toInt());
        break;
    case kLinkButtonRecStateWrite:
        usb.ComsSetDurationRecByButtonState(lParam.toInt() == 1);
        break;
    case kLinkButtonRecSecWrite:
        usb.ComsSetDurationRecByButton(lParam.toLongLong());
        break;
    default:
        break;
    }
}

void DeviceLinkController::onNotification(quint16 id, const QString& text)
{
    TDeviceIR& shared = *m_shared;
    switch (id) {
    case kNotifyLog:
        Q_EMIT log(text);
        break;
    case kNotifyCrcError:
        Q_EMIT balloon(QStringLiteral("Ошибка"), text, true, 5000);
        Q_EMIT fileListIdle();
        break;
    case kNotifyDeviceInfo:
        CopyState();
        setStatusPanel(3, shared.GetNumberDevice(false));
        setStatusPanel(4, shared.GetMonthYearDevice(false));
        setStatusPanel(5, shared.GetFirmwareDevice(false));
        break;
    case kNotifyAKBState:
        CopyState();
        setStatusPanel(0, shared.GetPercentAKB(QString()));
        break;
    case kNotifyMemoryState:
        CopyState();
        setStatusPanel(1, QStringLiteral("%1%").arg(shared.getMemoryFree()));
        break;
    case kNotifyMeasuring: {
        CopyState();
        setStatusPanel(2, QStringLiteral("Время на приборе: %1").arg(shared.getDateTimeOnDevice()));
        UpdateRecordState(shared.getLogState()); // copies the state again after its own changes
        updateChannelLabels();
        break;
    }
    case kNotifyTimeSync:
        CopyState();
        shared.ParseCurrentTime(10);
        Q_EMIT reply(kReplyTimeEqual, shared.snapshot().FisTimeEqual ? 1 : 0);
        break;
    case kNotifyRecordParams:
        CopyState();
        Q_EMIT reply(kReplyRecordOptions, 0);
        break;
    case kNotifyTimeOutOFF:
        CopyState();
        Q_EMIT reply(kReplyTimeOutRead, 0);
        break;
    case kNotifyTimeRangeReg:
        CopyState();
        Q_EMIT reply(kReplyTimeRangeRead, 0);
        break;
    case kNotifyTimeSource:
        CopyState();
        Q_EMIT reply(kReplyTimeSourceRead, 0);
        break;
    case kNotifyModeWork:
        CopyState();
        m_modeWork = shared.snapshot().FModeWork;
        m_modeWorkKnown = true;
        Q_EMIT modeWorkChanged(m_modeWork);
        break;
    case kNotifyCurrentTime:
        CopyState();
        setStatusPanel(2, QStringLiteral("Время на приборе: %1").arg(shared.getDateTimeOnDevice()));
        if (!shared.checkOldFirmwareDevice()) {
            bool enable = m_developerPage;
            if (m_modeWork == TModeWork::REGISTRATOR)
                enable = enable && !m_recording;
            if (m_modeWork == TModeWork::IPP)
                enable = enable && m_connected;
            if (enable)
                Q_EMIT productionButtonsEnabled(true);
        }
        break;
    case kNotifyAnswerCommand: {
        const QStringList parts = text.split(QLatin1Char('#'));
        const int command = parts.size() > 0 ? toIntOr(parts.at(0), -1) : -1;
        if (command == 'C') {
            m_ippRecordEnabled = true;
            Q_EMIT ippRecordEnabledChanged(true);
            m_deviceUSB->DeviceIR()->setIPPModeState(IPPModeState_Done);
            CopyState();
        }
        break;
    }
    case kNotifyResistanceIPP:
        CopyState();
        Q_EMIT reply(kReplyResistanceRead, 0);
        break;
    case kNotifyIPP_P:
    case kNotifyIPP_Q:
    case kNotifyIPP_R:
    case kNotifyIPP_T:
        CopyState();
        setStatusPanel(2, QStringLiteral("Время на приборе: %1").arg(shared.getDateTimeOnDevice()));
        updateIPPLabels();
        break;
    case kNotifyIPP_S: {
        CopyState();
        const QString error = m_deviceUSB->DeviceIR()->getModeIPP()->valuePPError();
        if (!error.isEmpty())
            Q_EMIT ippError(error);
        break;
    }
    case kNotifyIPP_U:
        CopyState();
        m_deviceUSB->ComsGetApproximationData();
        break;
    case kNotifyApproximation:
        CopyState();
        break;
    case kNotifyTempDots:
        CopyState();
        Q_EMIT reply(kReplyTempDotsRead, 0);
        break;
    case kNotifyMeasuringUI:
        CopyState();
        m_ippLabels[2] = m_deviceUSB->DeviceIR()->U_I_DATA();
        Q_EMIT ippLabelsChanged();
        break;
    case kNotifyButtonRecState:
    case kNotifyButtonRecSec:
        CopyState();
        break;
    default:
        break;
    }
}

void DeviceLinkController::UpdateRecordState(bool recording)
{
    TDeviceIR& link = *m_deviceUSB->DeviceIR();
    if (!recording) {
        link.update([](TDeviceIRState& s) { s.FTimeDurationRecord = QDateTime(); });
    } else if (!link.read([](const TDeviceIRState& s) { return s.FTimeDurationRecord.isValid(); })) {
        // The start of a running recording becomes known from its parameters.
        m_deviceUSB->ComsGetRecordingInfo();
    }
    if (m_recordPanelVisible && !recording)
        m_deviceUSB->ComsGetMemoryState(); // a recording has just ended
    if (recording) {
        link.update([](TDeviceIRState& s) {
            s.FMemoryFull.clear();
            s.FMemoryFree.clear();
        });
    }
    if (recording)
        setStatusPanel(1, QString());
    Q_EMIT productionButtonsEnabled(!recording && m_developerPage);

    m_recording = recording;
    m_recordPanelVisible = recording;
    CopyState();
    m_recordLine = m_shared->getLogStateRecord();
    if (recording && m_lastBlink.elapsed() >= 250) {
        m_recordLabelVisible = !m_recordLabelVisible;
        m_lastBlink.restart();
    } else if (!recording) {
        m_recordLabelVisible = true;
    }
    Q_EMIT recordStateChanged(recording, m_recordLine, m_recordLabelVisible);
}

void DeviceLinkController::updateChannelLabels()
{
    const TDeviceIR& shared = *m_shared;
    const double shunt = shared.getShuntValue();
    const QStringList modes = shared.snapshot().FModeMeasure;
    int active = 0;
    for (int ch = 0; ch < 3; ++ch) {
        m_rangeLabels.at(size_t(ch)) = shared.getModeMeasureStrFormat(ch, shunt);
        m_valueLabels.at(size_t(ch)) = shared.getValueMeasureStrFormat(ch, shunt);
        if (modes.value(ch) != QStringLiteral("0"))
            ++active;
        Q_EMIT channelLabelsChanged(ch, m_rangeLabels.at(size_t(ch)), m_valueLabels.at(size_t(ch)));
    }
    m_activeChannels = active;
}

void DeviceLinkController::updateIPPLabels()
{
    const TModeIPPData ipp = m_deviceUSB->DeviceIR()->getModeIPP()->snapshot();
    static const QString units[4] = {QStringLiteral(" В"), QStringLiteral(" В"), QStringLiteral(" мА"),
                                     QStringLiteral(" В")};
    for (int i = 0; i < 4; ++i) {
        const int code = kNotifyIPP_P + i;
        m_ippLabels.at(size_t(i)) = ipp.getMeasuringIPP(code, units[i]);
        m_ippWaiting.at(size_t(i)) = !ipp.getMeasuringIPPDone(code);
    }
    if (ipp.getMeasuringIPPDone(kNotifyIPP_T)) {
        m_ippRecordEnabled = true;
        Q_EMIT ippRecordEnabledChanged(true);
    }
    Q_EMIT ippStagesChanged();
    Q_EMIT ippLabelsChanged();
}
