// The main window's IPP panel: repeating a measurement, recording a finished cycle in the device, the
// decay chart and the time points. Every device operation is a request to the connection frame; the
// dialogs open window-modal without waiting and act when closed.
#include "UnitMain.h"

#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "DialogParts.h"
#include "FormChartIPPUnit.h"
#include "FormObjectOptionsIPPUnit.h"
#include "FormTempDotsUnit.h"
#include "FrameComUnit.h"
#include "IppDialogsLogic.h"
#include "IppPanelLogic.h"
#include "TrayBalloon.h"
#include "ZIVAddons.h"

#include <QGraphicsColorizeEffect>
#include <QToolButton>

namespace {

constexpr int kBalloonInformation = 2;

using DialogParts::openOwned;

} // namespace

// Wires the four panel buttons to their handlers and gives the record button the effect that
// stepIppRecordBlend later looks up and drives. Run it once per window: a second call would
// connect each slot again, so one click would run its handler twice.
void TMainForm::bindIppActions()
{
    connect(ButtonIPPRepeatMeasures, &QToolButton::clicked, this, &TMainForm::onIppRepeatClick);
    connect(ButtonRecordIPP, &QToolButton::clicked, this, &TMainForm::onIppRecordClick);
    connect(ButtonChartIPP, &QToolButton::clicked, this, &TMainForm::onIppChartClick);
    connect(ButtonTempDots, &QToolButton::clicked, this, &TMainForm::onTempDotsClick);
    // The record button blinks with a red tint whose strength follows the blend level.
    auto* tint = new QGraphicsColorizeEffect(ButtonRecordIPP);
    tint->setColor(QColor(0xd0, 0x20, 0x20));
    tint->setStrength(0);
    // A disabled effect leaves the button drawn normally; stepIppRecordBlend enables it once the
    // level rises above 0.
    tint->setEnabled(false);
    // The button takes ownership of the effect, so no pointer to it is kept and later code reaches
    // it through graphicsEffect().
    ButtonRecordIPP->setGraphicsEffect(tint);
    ButtonRecordIPP->setProperty("blendLevel", 0);
}

// Returns true only for a reply handled here, so false tells the caller that the code is still
// open. The reply's value is ignored: openTempDots reads the points from the shared device state
// instead.
bool TMainForm::ippReply(int code, const QVariant&)
{
    switch (code) {
    case kReplyTempDotsRead:
        openTempDots();
        return true;
    default:
        return false;
    }
}

// Without a mode object there is nothing being recorded, so the answer is false.
bool TMainForm::ippRecordingNow() const
{
    return LastModeIPP && LastModeIPP->checkRecordMode();
}

// Advances the blinking by one step: the next level comes from the current one and from whether a
// recording is running. An unchanged level returns early and leaves the button untouched.
void TMainForm::stepIppRecordBlend()
{
    const int level = IppPanelLogic::nextBlendLevel(m_ippRecordBlend, ippRecordingNow());
    if (level == m_ippRecordBlend)
        return;
    m_ippRecordBlend = level;
    ButtonRecordIPP->setProperty("blendLevel", level);
    if (auto* tint = qobject_cast<QGraphicsColorizeEffect*>(ButtonRecordIPP->graphicsEffect())) {
        // The level is a percentage: 40 becomes strength 0.4. Dividing by an integer 100 would
        // give 0 for every level below 100.
        tint->setStrength(level / 100.0);
        tint->setEnabled(level > 0);
    }
}

// Repeat --------------------------------------------------------------------------------------------

void TMainForm::onIppRepeatClick()
{
    using IppPanelLogic::RepeatAction;
    // A missing mode object is passed on as false together with the unknown state, so the choice
    // of action needs no pointer.
    const TIPPModeState state = LastModeIPP ? LastModeIPP->IPPModeState() : IPPModeState_Unknown;
    switch (IppPanelLogic::repeatAction(bool(LastModeIPP), state)) {
    case RepeatAction::Start:
        startIppMeasurement(false);
        break;
    case RepeatAction::RefuseRecording:
        TRDX::MessageDialog(IppPanelLogic::recordingRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
        break;
    case RepeatAction::AskRestart:
        // Any answer but Yes leaves the collected data and the device as they are.
        if (TRDX::MessageDialog(IppPanelLogic::restartQuestion(), TRDX::ICONQUESTION, TRDX::YESNO) ==
            TRDX::mrYes)
            startIppMeasurement(true);
        break;
    }
}

// Starts a measurement from an empty state. cancelFirst is true only after the user has confirmed
// a restart; the cancel request has to precede the start request, or it would apply to the
// measurement just asked for.
void TMainForm::startIppMeasurement(bool cancelFirst)
{
    // Old results go before any request is sent, so clearing cannot discard data of the new cycle.
    if (LastModeIPP)
        LastModeIPP->clearAllIPP();
    if (cancelFirst)
        SendDeviceLink(kLinkCancelIPP);
    SendDeviceLink(kLinkStartIPP);
}

// Record --------------------------------------------------------------------------------------------

void TMainForm::onIppRecordClick()
{
    // Set before the clock check, so that code run from that call already finds the value.
    RecordButtonID = 1;
    checkClockBeforeRecording();
}

// Opens the options dialog with the free memory and the measurement length taken at this moment.
// The length is 0 when there is no mode object. The recording request is sent only on acceptance,
// with the options read then; a cancelled dialog sends nothing.
void TMainForm::startIppRecordingFlow()
{
    DeviceMemoryFree = memoryFreeBytes();
    auto* dialog = new TFormObjectOptionsIPP(this);
    dialog->setFreeMemory(DeviceMemoryFree);
    dialog->lenMeasures = LastModeIPP ? IppDialogsLogic::lenMeasures(LastModeIPP->snapshot()) : 0;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        SendDeviceLink(kLinkStartIPPRecording, QVariant::fromValue(dialog->options()));
    });
    openOwned(dialog);
}

// Chart ---------------------------------------------------------------------------------------------

void TMainForm::onIppChartClick()
{
    auto* chart = new TFormChartIPP(this);
    chart->ModeIPP = LastModeIPP;
    openOwned(chart);
}

// Time points ---------------------------------------------------------------------------------------

void TMainForm::onTempDotsClick()
{
    // A recording of either kind blocks the reading. Otherwise the request is sent and the handler
    // returns; the dialog opens later, when ippReply receives kReplyTempDotsRead.
    if (recordingNow() || ippRecordingNow()) {
        TRDX::MessageDialog(IppPanelLogic::recordingRefusal(), TRDX::ICONINFORMATION, TRDX::OK);
        return;
    }
    ShowTrayBalloon(tr("Информация"), IppPanelLogic::tempDotsBalloon(), kBalloonInformation,
                    IppPanelLogic::kTempDotsBalloonMs);
    SendDeviceLink(kLinkTempDotsRead);
}

// Ends the reading begun in onTempDotsClick: takes down its balloon, then shows the points now
// held in the device state for editing.
void TMainForm::openTempDots()
{
    m_notifier->hideBalloon();
    auto* dialog = new TFormTempDots(this);
    dialog->setDotsValue(m_sharedDeviceIR->snapshot().FTempDots);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The device state holds the new points before they are written.
        const QList<int> dots = dialog->dotsValue();
        m_sharedDeviceIR->update([&dots](TDeviceIRState& s) { s.FTempDots = dots; });
        // The same list goes to the state and to the request, so the two cannot differ.
        SendDeviceLink(kLinkTempDotsWrite, QVariant::fromValue(dots));
    });
    openOwned(dialog, ButtonTempDots->text());
}
