// The main window's device settings and recording: the channel ranges, the recording's start, options
// and stop, the clock, the parameter dialogs and their read-edit-verify flows. Every device operation is
// a request to the connection frame; the dialogs open without waiting (window-modal) and act when closed.
// Also the "Вид" tab's live values journal and device traffic capture and replay.
#include "UnitMain.h"

#include "AddChangeValueUnit.h"
#include "AppIcons.h"
#include "ButtonRecUnit.h"
#include "ChannelSettingsLogic.h"
#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "DevicePort.h"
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
#include "TrafficLog.h"
#include "TrayBalloon.h"
#include "WriteNumberUnit.h"
#include "ZIVAddons.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QToolButton>

#include <cstdlib>

using ParameterDialogsLogic::TParameterKind;

namespace {

// The kind that ShowTrayBalloon takes for an information balloon; this file passes no other kind,
// since failures go to showError or a message box.
constexpr int kBalloonInformation = 2;
// The device clock counts as the PC's within this many whole seconds.
constexpr qint64 kClockToleranceSec = 10;

using DialogParts::openOwned;

} // namespace

// The state comes from the active frame's controller. Without a frame the answer is false, so the
// guards built on it let the click through, and the request behind them is then dropped for lack
// of a frame.
bool TMainForm::recordingNow() const
{
    const TFrameCom* frame = activeFrame();
    return frame && frame->controller()->recording();
}

// Text that is empty, not a whole decimal number or negative gives 0, so a caller cannot tell an
// unknown amount from a full memory. For example " 1048576 " is trimmed and gives 1048576, while
// "12 MB" gives 0.
qint64 TMainForm::memoryFreeBytes() const
{
    // The free-memory text as the device sent it, in bytes.
    bool ok = false;
    const qint64 bytes = m_sharedDeviceIR->snapshot().FMemoryFree.trimmed().toLongLong(&ok);
    return ok && bytes > 0 ? bytes : 0;
}

// Meant to run once, after the controls exist: nearly all the connections are lambdas, which Qt
// cannot recognise as duplicates, so a second call would make each click act twice.
void TMainForm::bindDeviceActions()
{
    m_parameterFlow = new TParameterFlow(this);
    // The flow's requests are posted, so the frame handles them from the event loop, after the
    // flow has returned from emitting its signal.
    connect(m_parameterFlow, &TParameterFlow::sendRequest, this,
            [this](int code, const QVariant& lParam) { PostDeviceLink(code, lParam); });
    connect(m_parameterFlow, &TParameterFlow::balloon, this, [](const QString& text, int ms) {
        ShowTrayBalloon(tr("Информация"), text, kBalloonInformation, ms);
    });
    // The button belonging to the parameter supplies the caption for the edit dialog. The last
    // branch takes every kind not named before it, so a new kind needs its own branch or it will
    // carry the ResistanceIPP caption.
    connect(m_parameterFlow, &TParameterFlow::editRequested, this, [this](TParameterKind kind) {
        QToolButton* button = kind == TParameterKind::TimeOut              ? ButtonTimeOutOFF
                              : kind == TParameterKind::RegistrationPeriod ? ButtonTimeRegistration
                              : kind == TParameterKind::Clock              ? ButtonClockSource
                                                                           : ButtonResistanceIPP;
        TFormAUValue::openForFlow(m_parameterFlow, kind, button->text(), this);
    });
    // The final verdict of a read-edit-verify run: success is a passing balloon, failure goes
    // through showError. attachDeviceFlows skips the same four write codes so that the verdict
    // appears once.
    connect(m_parameterFlow, &TParameterFlow::verified, this,
            [this](TParameterKind, bool ok, const QString& text) {
                if (ok)
                    ShowTrayBalloon(tr("Информация"), text, kBalloonInformation,
                                    ParameterDialogsLogic::kSuccessBalloonMs);
                else
                    showError(text);
            });
    // An empty string from start() means the flow has begun; otherwise the string is the reason to
    // show. The lambda is copied into each click handler below, because this local is gone when
    // the function returns.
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
        // The tag is set before the request goes out, because SendDeviceLink handles it at once.
        // deviceReply opens the view of the running recording only when it finds this tag at 1,
        // and then clears it.
        setTag(ButtonRecord, 1);
        SendDeviceLink(kLinkReadRecordOptions);
    });
    connect(ButtonTimeSynch, &QToolButton::clicked, this, [this] {
        if (recordingNow())
            TRDX::MessageDialog(tr("Выполняется запись, синхронизация запрещена!"), TRDX::ICONINFORMATION,
                                TRDX::OK);
        else
            SendDeviceLink(kLinkTimeSync);
    });
    connect(ButtonDurationRec, &QToolButton::clicked, this, [this] {
        if (recordingNow()) {
            TRDX::MessageDialog(
                tr("Выполняется запись, запуск настроек длительности записи с кнопки запрещен!"),
                TRDX::ICONINFORMATION, TRDX::OK);
            return;
        }
        // The balloon covers the wait for the device's answer; deviceReply hides it when the
        // kLinkButtonRecRead reply arrives, before the dialog opens.
        ShowTrayBalloon(tr("Информация"), tr("Выполняется запуск настроек длительности записи с кнопки..."),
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
        // The string is read from the dialog at the moment of acceptance, and the write itself is
        // posted, so it runs after the dialog's own signal handling has finished.
        connect(dialog, &QDialog::accepted, this,
                [this, dialog] { PostDeviceLink(kLinkWriteNumber, dialog->resultString()); });
        openOwned(dialog, ButtonWriteNumber->text());
    });
}

void TMainForm::attachDeviceFlows(DeviceLinkController* c)
{
    // The connection is queued, so the verdict is shown from the event loop and not inside the
    // controller's emit. It joins a lambda, which cannot be a unique connection, so this may run
    // only once for each controller or verdicts would show twice.
    connect(
        c, &DeviceLinkController::requestVerified, this,
        [this](int code, bool ok, const QString& text) {
            // The edited settings show their verdict through their own flow.
            if (code == kLinkTimeOutWrite || code == kLinkTimeRangeWrite || code == kLinkTimeSourceWrite ||
                code == kLinkResistanceWrite || text.isEmpty())
                return;
            if (ok)
                ShowTrayBalloon(tr("Информация"), text, kBalloonInformation, 2000);
            else
                showError(text);
        },
        Qt::QueuedConnection);
}

// The reply code chooses the dialog or flow, but the data comes from the shared state's snapshot,
// so the answer has to be stored there before the reply is passed on. Only kReplyTimeEqual looks
// at lParam. True means the reply is dealt with, even when nothing was opened for it.
bool TMainForm::deviceReply(int code, const QVariant& lParam)
{
    switch (code) {
    case kLinkAKBState: {
        auto* dialog = new TFormInfoPower(this);
        dialog->fill(m_sharedDeviceIR->snapshot());
        // Accepting sends the USB charging choice as 1 or 0, whether or not it was changed;
        // closing the dialog otherwise sends nothing.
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
        // These replies go to the parameter flow that startFlow began, together with the state as
        // it is now; the edit dialog is opened from the flow's editRequested signal, not here.
        m_parameterFlow->onReply(code, m_sharedDeviceIR->snapshot());
        return true;
    case kReplyRecordOptions:
        // Only the options button's request opens the view; a read of another flow does not.
        if (tagOf(ButtonRecord) == 1) {
            // Cleared before the dialog opens, so one press of the options button opens one view
            // and a later read for another purpose opens none.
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
            // The on/off state is written first and the duration only when the function is on.
            // Ticked with 30 seconds, the dialog sends state 1 and then 30; unticked, it sends
            // state 0 alone and leaves the duration on the device unwritten.
            const bool on = dialog->CB->isChecked();
            SendDeviceLink(kLinkButtonRecStateWrite, on ? 1 : 0);
            if (on)
                SendDeviceLink(kLinkButtonRecSecWrite, QVariant(dialog->DurationSec));
        });
        openOwned(dialog, ButtonDurationRec->text());
        return true;
    }
    case kReplyTimeEqual:
        // The end of the synchronisation that checkClockBeforeRecording requested. The value 1
        // resumes the recording flow that was waiting; any other value shows the balloon and the
        // flow ends there, so the user has to press the record button again.
        if (lParam.toInt() == 1) {
            continueRecordingFlow();
        } else {
            ShowTrayBalloon(tr("Информация"),
                            tr("Произошла ошибка при выполнении синхронизации, попробуйте еще раз!"),
                            kBalloonInformation, 3000);
        }
        return true;
    default:
        return false;
    }
}

// The dialog works on a copy of the state taken at opening, so answers that arrive while it is
// open do not change what it was given.
void TMainForm::openChannelSettings()
{
    if (recordingNow()) {
        TRDX::MessageDialog(ChannelSettingsLogic::recordingRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
        return;
    }
    auto* dialog = new TFormSettingChannel(m_sharedDeviceIR->snapshot(), this);
    // The options are taken from the sender handed to the callback, so the lambda does not need to
    // hold the dialog's pointer.
    dialog->ProcButtonClick = [this](TFormSettingChannel* sender) {
        SendDeviceLink(kLinkSetChannels, QVariant::fromValue(sender->options()));
    };
    openOwned(dialog);
}

// What the click does follows the state the button shows: 1 asks about stopping, while 0 and the
// not yet set -1 lead to a start. RecordButtonID 0 marks the ordinary recording, so that
// continueRecordingFlow later picks startRecordingFlow.
void TMainForm::onRecordClick()
{
    RecordButtonID = 0;
    if (m_recordButtonState == 1) {
        if (TRDX::MessageDialog(tr("Вы хотите остановить запись?"), TRDX::ICONWARNING, TRDX::YESNO) ==
            TRDX::mrYes)
            SendDeviceLink(kLinkStopRecording);
        return;
    }
    checkClockBeforeRecording();
}

// The first step of both kinds of recording. The answer comes through a callback, and
// m_clockCheckRunning makes further presses do nothing until then. From there the flow either goes
// on, asks for a synchronisation and waits for kReplyTimeEqual, or ends.
void TMainForm::checkClockBeforeRecording()
{
    TFrameCom* frame = activeFrame();
    if (!frame || m_clockCheckRunning)
        return;
    // The clock is read now rather than taken from the last answer; one that cannot be read counts as
    // different.
    m_clockCheckRunning = true;
    // The answer may come after the window has been destroyed, so the callback holds a QPointer,
    // which turns null then, and not a bare this.
    frame->controller()->checkClock([self = QPointer<TMainForm>(this)](bool known, qint64 offsetMs) {
        if (!self)
            return;
        // Cleared ahead of the other exits; if the flag stayed set after a lost link, later
        // presses of the record buttons would be ignored.
        self->m_clockCheckRunning = false;
        // The link ended meanwhile: its own message says so, and there is nothing to start.
        if (!self->isConnected())
            return;
        // The offset counts alike in both directions, and the division drops the milliseconds:
        // 10999 ms gives 10 and is in step, 11000 ms gives 11 and is not.
        const bool inSync = known && std::llabs(offsetMs) / 1000 <= kClockToleranceSec;
        if (inSync) {
            self->continueRecordingFlow();
            return;
        }
        // Answering no ends the flow without a recording. Answering yes only posts the request;
        // the recording dialog opens later, from deviceReply.
        if (TRDX::MessageDialog(
                tr("Время на приборе и компьютере не синхронизировано.\r\nВыполнить синхронизацию?"),
                TRDX::ICONQUESTION, TRDX::YESNO) == TRDX::mrYes)
            self->PostDeviceLink(kLinkTimeSyncBeforeRecord);
    });
}

// Reached directly when the clocks agree and from deviceReply after a synchronisation.
// RecordButtonID is read only here, so it has to keep the value set by the button pressed until
// the answer arrives.
void TMainForm::continueRecordingFlow()
{
    if (RecordButtonID == 0)
        startRecordingFlow();
    else
        startIppRecordingFlow();
}

void TMainForm::startRecordingFlow()
{
    // This field holds 0 when the amount is unknown, whereas the dialog below gets its figure from
    // freeMemoryOf, which keeps unknown apart from zero.
    DeviceMemoryFree = memoryFreeBytes();
    const TDeviceIRState state = m_sharedDeviceIR->snapshot();
    auto* dialog = new TFormObjectOptions(this);
    // A free memory the device has not told stays unknown for the planner; the check on OK asks then,
    // as with no free memory.
    dialog->setFreeMemory(RecordingOptionsLogic::freeMemoryOf(state.FMemoryFree));
    dialog->setActiveChannels(activeChannels());
    dialog->setPowerState(state);
    // Nothing is sent to the device until the dialog is accepted; the options are read at that
    // moment.
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { SendDeviceLink(kLinkStartRecording, QVariant::fromValue(dialog->options())); });
    openOwned(dialog);
}

// The buttons switch between two modes: REGISTRATOR shown requests 4, IPP shown requests 1. Any
// other tag sends nothing.
void TMainForm::onModeWorkClick()
{
    // Both buttons act on the mode ButtonModeWork shows.
    switch (tagOf(ButtonModeWork)) {
    case int(TModeWork::REGISTRATOR):
        if (recordingNow()) {
            TRDX::MessageDialog(ParameterDialogsLogic::modeWorkRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
            return;
        }
        // Empties the four IPP readings before the switch, so figures from an earlier measurement
        // do not stand there as if they were new.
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

// The live values journal and the device traffic ------------------------------------------------------

QString TMainForm::valuesCsvFile() const
{
    // An empty result also serves openValuesCsv as its test that no file is being written.
    return m_valuesCsv && m_valuesCsv->isOpen() ? m_valuesCsv->fileName() : QString();
}

void TMainForm::bindJournalActions()
{
    // Only the path is put together here; no folder is created on disk by this step.
    m_valuesCsvFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                            .filePath(QStringLiteral("Zorivurid/Logs"));
    ButtonValuesCsvFolder->setToolTip(QDir::toNativeSeparators(m_valuesCsvFolder));
    // The window's links can have their traffic captured while they run.
    DevicePortFactory::setCaptureReady(true);
    // Ticking the box during a live link starts a file at once. Without a link openValuesCsv
    // returns and the tick takes effect when the session becomes Connected.
    connect(CheckBoxValuesCsv, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            openValuesCsv();
        else
            closeValuesCsv();
    });
    connect(ButtonValuesCsvFolder, &QToolButton::clicked, this, &TMainForm::onValuesCsvFolderClick);
    connect(ButtonTrafficCapture, &QToolButton::clicked, this, &TMainForm::onTrafficCaptureClick);
    connect(ButtonTrafficReplay, &QToolButton::clicked, this, &TMainForm::onTrafficReplayClick);
    updateTrafficCaptureButton();
}

// Called with a controller, and may be called again for a later frame. Qt::UniqueConnection works
// only with member function pointers, so these two must not become lambdas: a repeated connection
// would write each measurement twice.
void TMainForm::attachJournal(DeviceLinkController* c)
{
    c->setLogClockOffset(true);
    // The session and its link outlive the frames: each is followed once.
    connect(m_session, &DeviceSession::stateChanged, this, &TMainForm::onJournalSessionState,
            Qt::UniqueConnection);
    connect(c->DeviceUSB(), &TDeviceUSB::notified, this, &TMainForm::onValuesCsvAnswer, Qt::UniqueConnection);
}

void TMainForm::endJournal()
{
    closeValuesCsv();
    // A capture belongs to the whole program, so only one started from this window is stopped with
    // it; one started elsewhere goes on.
    if (m_captureStarted)
        TrafficLog::stopCapture();
    m_captureStarted = false;
    DevicePortFactory::setCaptureReady(false);
}

// Every state other than Connected closes the file, which does nothing when none is open. A
// repeated Connected does not start a second file, because openValuesCsv returns while one is
// being written.
void TMainForm::onJournalSessionState(DeviceSession::State state)
{
    // A file per link: from its first answer to its end (the port lent to a window ends it too).
    if (state == DeviceSession::State::Connected)
        openValuesCsv();
    else
        closeValuesCsv();
}

void TMainForm::onValuesCsvAnswer(const DeviceNotification& n)
{
    // Only measuring notifications that carry a state become rows; all others pass by, as does
    // everything while no file is open.
    if (n.id != kNotifyMeasuring || !n.state || !m_valuesCsv || !m_valuesCsv->isOpen())
        return;
    if (!m_valuesCsv->append(*n.state))
        failValuesCsv(m_valuesCsv->fileName(), m_valuesCsv->errorString());
}

// Called from both the check box and the session's state change, in either order. A file is opened
// only when the box is ticked, the link is live and no file is open yet, so whichever condition
// comes last starts it.
void TMainForm::openValuesCsv()
{
    if (!CheckBoxValuesCsv->isChecked() || !m_session || !m_session->isLive() || !valuesCsvFile().isEmpty())
        return;
    m_valuesCsv = std::make_unique<LiveCsvLog>();
    // The folder is taken at this moment, which is why a newly chosen folder applies from the next
    // file on.
    const QString path = LiveCsvLog::sessionFilePath(m_valuesCsvFolder, QDateTime::currentDateTime());
    if (!m_valuesCsv->open(path)) {
        // failValuesCsv also destroys the LiveCsvLog just made, so no journal that failed to open
        // is left behind.
        failValuesCsv(path, m_valuesCsv->errorString());
        return;
    }
    Log(QStringLiteral("Live values CSV: %1").arg(QDir::toNativeSeparators(path)));
}

void TMainForm::closeValuesCsv()
{
    if (!m_valuesCsv)
        return;
    // The row count has to be read before the reset below. A journal object that is not open is
    // dropped without a log line.
    if (m_valuesCsv->isOpen())
        Log(QStringLiteral("Live values CSV closed: %1 (%2 rows)")
                .arg(QDir::toNativeSeparators(m_valuesCsv->fileName()))
                .arg(m_valuesCsv->rows()));
    m_valuesCsv.reset();
}

// Serves a failed open and a failed append alike. Both arguments are read again after the journal
// object is destroyed, so they must not refer to strings kept inside it.
void TMainForm::failValuesCsv(const QString& path, const QString& error)
{
    Log(QStringLiteral("Live values CSV failed: %1: %2").arg(QDir::toNativeSeparators(path), error));
    // The reset comes before the box is unticked: unticking fires toggled, which calls
    // closeValuesCsv, and that must find no journal, or it would log an ordinary close after the
    // failure.
    m_valuesCsv.reset();
    // The journal stops; the link and everything else go on.
    CheckBoxValuesCsv->setChecked(false);
    const QString text = tr("Не удалось записать журнал значений в файл %1 (%2). Запись значений в CSV "
                            "выключена.")
                             .arg(QDir::toNativeSeparators(path), error);
    // A failed append happens in the middle of handling a device answer, so the message waits for
    // the event loop. The text is copied into the lambda, and with this as context the call is
    // dropped if the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, text] { showError(text); }, Qt::QueuedConnection);
}

void TMainForm::onValuesCsvFolderClick()
{
    const QString folder = Prompter::instance().chooseFolder(tr("Папка журнала значений"), m_valuesCsvFolder);
    // An empty string means the choice was cancelled; the folder stays as it was.
    if (folder.isEmpty())
        return;
    // The file of a link already running stays where it is; the next link writes into the new folder.
    m_valuesCsvFolder = folder;
    ButtonValuesCsvFolder->setToolTip(QDir::toNativeSeparators(folder));
    Log(QStringLiteral("Live values CSV folder: %1").arg(QDir::toNativeSeparators(folder)));
}

// One button both starts and stops. A non-empty capture path means a capture is running, and the
// click then stops it, whoever started it.
void TMainForm::onTrafficCaptureClick()
{
    const QString running = TrafficLog::capturePath();
    if (!running.isEmpty()) {
        TrafficLog::stopCapture();
        m_captureStarted = false;
        Log(QStringLiteral("Traffic capture stopped: %1").arg(QDir::toNativeSeparators(running)));
        updateTrafficCaptureButton();
        return;
    }
    const QString path = Prompter::instance().chooseSaveFile(tr("Записать обмен в файл"), m_valuesCsvFolder,
                                                             tr("Журнал обмена (*.log);;Все файлы (*)"));
    QString error;
    // Three outcomes: a cancelled choice gives an empty path and does nothing, a start that fails
    // shows its error, and a start that succeeds is noted in m_captureStarted so that endJournal
    // will stop it.
    if (!path.isEmpty() && !TrafficLog::startCapture(path, &error)) {
        showError(tr("Не удалось начать запись обмена с прибором: %1").arg(error));
    } else if (!path.isEmpty()) {
        m_captureStarted = true;
        // The open link's port records from now on; a link that starts later records from its start.
        const QString from =
            isConnected() ? QStringLiteral("the open link") : QStringLiteral("the next connect");
        Log(QStringLiteral("Traffic capture started: %1 (from %2)")
                .arg(QDir::toNativeSeparators(path), from));
    }
    // Also runs after a cancelled choice or a failed start, so that the button's pressed look
    // follows the capture and not the click.
    updateTrafficCaptureButton();
}

void TMainForm::onTrafficReplayClick()
{
    TFrameCom* frame = activeFrame();
    if (!frame)
        return;
    const QString path = Prompter::instance().chooseOpenFile(
        tr("Воспроизвести обмен из файла"), m_valuesCsvFolder, tr("Журнал обмена (*.log);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    // The session's state is read after the file has been chosen, because it can change while the
    // chooser is open. A port lent to another window cannot be taken back here, so the replay is
    // refused and that window is named.
    if (m_session->state() == DeviceSession::State::Lent) {
        showError(tr("Порт передан окну «%1»: воспроизведение обмена невозможно.").arg(m_session->lentTo()));
        return;
    }
    Log(QStringLiteral("Replaying the traffic of %1").arg(QDir::toNativeSeparators(path)));
    // A running link ends the normal way first; the replay connects once its end has been handled.
    if (frame->isConnected())
        frame->ButtonDeviceConnectClick();
    // The replay is addressed like a port: the prefix followed by the file's path is handed to
    // connectThrough in place of a port name.
    const QString port = QString::fromLatin1(TrafficLog::kReplayPrefix) + path;
    QMetaObject::invokeMethod(
        this,
        [this, port] {
            // The frame is looked up again and not captured, since the one present at the click
            // may be gone by the time this runs; without a frame the replay is dropped.
            if (TFrameCom* f = activeFrame())
                f->connectThrough(port);
        },
        Qt::QueuedConnection);
}

// The look comes from TrafficLog and not from m_captureStarted, so a capture started elsewhere is
// shown too. The tooltip names the file being written and is empty when no capture runs.
void TMainForm::updateTrafficCaptureButton()
{
    const QString running = TrafficLog::capturePath();
    ButtonTrafficCapture->setChecked(!running.isEmpty());
    ButtonTrafficCapture->setText(running.isEmpty() ? tr("Записать обмен в файл…")
                                                    : tr("Остановить запись обмена"));
    ButtonTrafficCapture->setIcon(AppIcons::icon(running.isEmpty() ? AppIcon::Record : AppIcon::Stop));
    ButtonTrafficCapture->setToolTip(QDir::toNativeSeparators(running));
}
