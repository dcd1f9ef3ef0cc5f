#pragma once
// What the IPP panel of the main window decides without widgets: the repeat button's choice, the
// recording button's blinking and the panel's refusals and questions.

#include "Model_ModeIPP.h"

#include <QString>

namespace IppPanelLogic {

// What the repeat button does with the cycle now shown.
enum class RepeatAction
{
    Start,           // a fresh start, without cancelling anything
    RefuseRecording, // the device records the cycle: recordingRefusal()
    AskRestart,      // a measurement runs: restartQuestion(); Yes cancels it and starts afresh
};
// hasModel: the window holds a cycle at all.
RepeatAction repeatAction(bool hasModel, TIPPModeState state);

// "Выполняется запись, операция запрещена!"
QString recordingRefusal();
// "Продолжить текущее измерение или начать новое измерение?\r\n(Да - начать новое измерение, Нет -
// продолжить)"
QString restartQuestion();
// The balloon titles of the cancel and start requests.
QString cancelBalloonTitle();
QString startBalloonTitle();
inline constexpr int kStartBalloonMs = 3000;

// The record button's blend level on the next tick: 25, 50, 0, 25, ... while the device records the
// cycle, 0 otherwise.
int nextBlendLevel(int level, bool recording);

// The balloon before the time points are read.
QString tempDotsBalloon();
inline constexpr int kTempDotsBalloonMs = 1500;

} // namespace IppPanelLogic
