// The main window's device settings and recording: the channel ranges, the recording's start, options
// and stop, the clock, the parameter dialogs and their read-edit-verify flows. Every device operation is
// a request to the connection frame; the dialogs open without waiting (window-modal) and act when closed.
#include "UnitMain.h"

#include "AddChangeValueUnit.h"
#include "ButtonRecUnit.h"
#include "ChannelSettingsLogic.h"
#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "DialogParts.h"
#include "FormObjectOptionsUnit.h"
#include "FormSettingChannelUnit.h"
#include "FrameComUnit.h"
#include "InfoDeviceUnit.h"
#include "InfoPowerUnit.h"
#include "MainWidgets.h"
#include "MemoryInfoUnit.h"
#include "ParameterDialogsLogic.h"
#include "RecordingOptionsLogic.h"
#include "TrayBalloon.h"
#include "WriteNumberUnit.h"
#include "ZIVAddons.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <cstdlib>

using ParameterDialogsLogic::TParameterKind;

namespace {

const QString kInfoTitle = QStringLiteral("Информация");
constexpr int kBalloonInformation = 2;
// The device clock counts as the PC's within this many whole seconds.
constexpr qint64 kClockToleranceSec = 10;

using DialogParts::openOwned;

} // namespace

bool TMainForm::recordingNow() const
{
    const TFrameCom* frame = activeFrame();
    return frame && frame->controller()->recording();
}

qint64 TMainForm::memoryFreeBytes() const
{
    // The free-memory text as the device sent it, in bytes.
    bool ok = false;
    const qint64 bytes = m_sharedDeviceIR->snapshot().FMemoryFree.trimmed().toLongLong(&ok);
    return ok && bytes > 0 ? bytes : 0;
}

void TMainForm::bindDeviceActions()
{
    m_parameterFlow = new TParameterFlow(this);
    connect(m_parameterFlow, &TParameterFlow::sendRequest, this,
            [this](int code, const QVariant& lParam) { PostDeviceLink(code, lParam); });
    connect(m_parameterFlow, &TParameterFlow::balloon, this,
            [](const QString& text, int ms) { ShowTrayBalloon(kInfoTitle, text, kBalloonInformation, ms); });
    connect(m_parameterFlow, &TParameterFlow::editRequested, this, [this](TParameterKind kind) {
        QToolButton* button = kind == TParameterKind::TimeOut              ? ButtonTimeOutOFF
                              : kind == TParameterKind::RegistrationPeriod ? ButtonTimeRegistration
                              : kind == TParameterKind::Clock              ? ButtonClockSource
                                                                           : ButtonResistanceIPP;
        TFormAUValue::openForFlow(m_parameterFlow, kind, button->text(), this);
    });
    connect(m_parameterFlow, &TParameterFlow::verified, this,
            [this](TParameterKind, bool ok, const QString& text) {
                if (ok)
                    ShowTrayBalloon(kInfoTitle, text, kBalloonInformation,
                                    ParameterDialogsLogic::kSuccessBalloonMs);
                else
                    showError(text);
            });
    const auto startFlow = [this](TParameterKind kind) {
        const QString refusal = m_parameterFlow->start(kind, recordingNow());
        if (!refusal.isEmpty())
            TRDX::MessageDialog(refusal, TRDX::ICONINFORMATION, TRDX::OK);
    };
    connect(ButtonTimeOutOFF, &QToolButton::clicked, this,
            [startFlow] { startFlow(TParameterKind::TimeOut); });
    connect(ButtonTimeRegistration, &QToolButton::clicked, this,
            [startFlow] { startFlow(TParameterKind::RegistrationPeriod); });
    connect(ButtonClockSource, &QToolButton::clicked, this,
            [startFlow] { startFlow(TParameterKind::Clock); });
    connect(ButtonResistanceIPP, &QToolButton::clicked, this,
            [startFlow] { startFlow(TParameterKind::ResistanceIPP); });

    for (TClickPanel* panel : PanelCH)
        connect(panel, &TClickPanel::clicked, this, &TMainForm::openChannelSettings);
    connect(ButtonRecord, &QToolButton::clicked, this, &TMainForm::onRecordClick);
    connect(ButtonRecordOption, &QToolButton::clicked, this, [this] {
        setTag(ButtonRecord, 1);
        SendDeviceLink(kLinkReadRecordOptions);
    });
    connect(ButtonTimeSynch, &QToolButton::clicked, this, [this] {
        if (recordingNow())
            TRDX::MessageDialog(QStringLiteral("Выполняется запись, синхронизация запрещена!"),
                                TRDX::ICONINFORMATION, TRDX::OK);
        else
            SendDeviceLink(kLinkTimeSync);
    });
    connect(ButtonDurationRec, &QToolButton::clicked, this, [this] {
        if (recordingNow()) {
            TRDX::MessageDialog(
                QStringLiteral("Выполняется запись, запуск настроек длительности записи с кнопки запрещен!"),
                TRDX::ICONINFORMATION, TRDX::OK);
            return;
        }
        ShowTrayBalloon(kInfoTitle,
                        QStringLiteral("Выполняется запуск настроек длительности записи с кнопки..."),
                        kBalloonInformation, 1500);
        SendDeviceLink(kLinkButtonRecRead);
    });
    connect(ButtonMemoryClear, &QToolButton::clicked, this, [this] {
        if (recordingNow()) {
            TRDX::MessageDialog(ParameterDialogsLogic::clearMemoryRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
            return;
        }
        if (TRDX::MessageDialog(ParameterDialogsLogic::clearMemoryQuestion(), TRDX::ICONWARNING,
                                TRDX::OKCANCEL) != TRDX::mrCancel)
            SendDeviceLink(kLinkMemoryClear);
    });
    for (QToolButton* button : {ButtonModeWork, ButtonModeWorkGeneral})
        connect(button, &QToolButton::clicked, this, &TMainForm::onModeWorkClick);
    connect(ButtonWriteNumber, &QToolButton::clicked, this, [this] {
        auto* dialog = new TFormWriteNumber(this);
        connect(dialog, &QDialog::accepted, this,
                [this, dialog] { PostDeviceLink(kLinkWriteNumber, dialog->resultString()); });
        openOwned(dialog, ButtonWriteNumber->text());
    });
}

void TMainForm::attachDeviceFlows(DeviceLinkController* c)
{
    connect(
        c, &DeviceLinkController::requestVerified, this,
        [this](int code, bool ok, const QString& text) {
            // The edited settings show their verdict through their own flow.
            if (code == kLinkTimeOutWrite || code == kLinkTimeRangeWrite || code == kLinkTimeSourceWrite ||
                code == kLinkResistanceWrite || text.isEmpty())
                return;
            if (ok)
                ShowTrayBalloon(kInfoTitle, text, kBalloonInformation, 2000);
            else
                showError(text);
        },
        Qt::QueuedConnection);
}

bool TMainForm::deviceReply(int code, const QVariant& lParam)
{
    switch (code) {
    case kLinkAKBState: {
        auto* dialog = new TFormInfoPower(this);
        dialog->fill(m_sharedDeviceIR->snapshot());
        connect(dialog, &QDialog::accepted, this,
                [this, dialog] { PostDeviceLink(kLinkSetChargeUSB, dialog->chargeUSB() ? 1 : 0); });
        openOwned(dialog, ButtonAKBDevice->text());
        return true;
    }
    case kLinkVersion: {
        auto* dialog = new TFormInfoDevice(this);
        dialog->fill(m_sharedDeviceIR->snapshot());
        openOwned(dialog, ButtonVersion->text());
        return true;
    }
    case kLinkMemoryState: {
        auto* dialog = new TFormMemoryInfo(this);
        dialog->fill(m_sharedDeviceIR->snapshot());
        openOwned(dialog, ButtonMemoryState->text());
        return true;
    }
    case kReplyTimeOutRead:
    case kReplyTimeRangeRead:
    case kReplyTimeSourceRead:
    case kReplyResistanceRead:
        m_parameterFlow->onReply(code, m_sharedDeviceIR->snapshot());
        return true;
    case kReplyRecordOptions:
        // Only the options button's request opens the view; a read of another flow does not.
        if (tagOf(ButtonRecord) == 1) {
            setTag(ButtonRecord, 0);
            auto* dialog = new TFormObjectOptions(this);
            dialog->showRunning(m_sharedDeviceIR->snapshot(), ButtonRecordOption->text());
            openOwned(dialog);
        }
        return true;
    case kLinkButtonRecRead: {
        m_notifier->hideBalloon();
        const TDeviceIRState state = m_sharedDeviceIR->snapshot();
        auto* dialog = new TFormButtonRec(this);
        dialog->CB->setChecked(state.FButtonRecDurationState);
        dialog->SetDurationSec(state.FButtonRecDurationSec);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            const bool on = dialog->CB->isChecked();
            SendDeviceLink(kLinkButtonRecStateWrite, on ? 1 : 0);
            if (on)
                SendDeviceLink(kLinkButtonRecSecWrite, QVariant(dialog->DurationSec));
        });
        openOwned(dialog, ButtonDurationRec->text());
        return true;
    }
    case kReplyTimeEqual:
        if (lParam.toInt() == 1) {
            continueRecordingFlow();
        } else {
            ShowTrayBalloon(
                kInfoTitle,
                QStringLiteral("Произошла ошибка при выполнении синхронизации, попробуйте еще раз!"),
                kBalloonInformation, 3000);
        }
        return true;
    default:
        return false;
    }
}

void TMainForm::openChannelSettings()
{
    if (recordingNow()) {
        TRDX::MessageDialog(ChannelSettingsLogic::recordingRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
        return;
    }
    auto* dialog = new TFormSettingChannel(m_sharedDeviceIR->snapshot(), this);
    dialog->ProcButtonClick = [this](TFormSettingChannel* sender) {
        SendDeviceLink(kLinkSetChannels, QVariant::fromValue(sender->options()));
    };
    openOwned(dialog);
}

void TMainForm::onRecordClick()
{
    RecordButtonID = 0;
    if (m_recordButtonState == 1) {
        if (TRDX::MessageDialog(QStringLiteral("Вы хотите остановить запись?"), TRDX::ICONWARNING,
                                TRDX::YESNO) == TRDX::mrYes)
            SendDeviceLink(kLinkStopRecording);
        return;
    }
    checkClockBeforeRecording();
}

void TMainForm::checkClockBeforeRecording()
{
    TFrameCom* frame = activeFrame();
    if (!frame || m_clockCheckRunning)
        return;
    // The clock is read now rather than taken from the last answer; one that cannot be read counts as
    // different.
    m_clockCheckRunning = true;
    frame->controller()->checkClock([self = QPointer<TMainForm>(this)](bool known, qint64 offsetMs) {
        if (!self)
            return;
        self->m_clockCheckRunning = false;
        // The link ended meanwhile: its own message says so, and there is nothing to start.
        if (!self->isConnected())
            return;
        const bool inSync = known && std::llabs(offsetMs) / 1000 <= kClockToleranceSec;
        if (inSync) {
            self->continueRecordingFlow();
            return;
        }
        if (TRDX::MessageDialog(
                QStringLiteral(
                    "Время на приборе и компьютере не синхронизировано.\r\nВыполнить синхронизацию?"),
                TRDX::ICONQUESTION, TRDX::YESNO) == TRDX::mrYes)
            self->PostDeviceLink(kLinkTimeSyncBeforeRecord);
    });
}

void TMainForm::continueRecordingFlow()
{
    if (RecordButtonID == 0)
        startRecordingFlow();
    else
        startIppRecordingFlow();
}

void TMainForm::startRecordingFlow()
{
    DeviceMemoryFree = memoryFreeBytes();
    auto* dialog = new TFormObjectOptions(this);
    dialog->setFreeMemory(DeviceMemoryFree);
    dialog->setActiveChannels(activeChannels());
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { SendDeviceLink(kLinkStartRecording, QVariant::fromValue(dialog->options())); });
    openOwned(dialog);
}

void TMainForm::onModeWorkClick()
{
    // Both buttons act on the mode ButtonModeWork shows.
    switch (tagOf(ButtonModeWork)) {
    case int(TModeWork::REGISTRATOR):
        if (recordingNow()) {
            TRDX::MessageDialog(ParameterDialogsLogic::modeWorkRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
            return;
        }
        for (QLabel* label : LabelIPPValue)
            label->clear();
        SendDeviceLink(kLinkSetModeWork, 4);
        break;
    case int(TModeWork::IPP):
        SendDeviceLink(kLinkSetModeWork, 1);
        break;
    default:
        break;
    }
}
