/*
 * Chooses what the repeat button does, steps the blinking of the record button and supplies the
 * panel's texts. The functions keep no state, so the caller holds the blend level between ticks
 * and carries out the chosen RepeatAction.
 */
#include "IppPanelLogic.h"

#include <QCoreApplication>

namespace IppPanelLogic {

RepeatAction repeatAction(bool hasModel, TIPPModeState state)
{
    // Without a cycle the state has no meaning, so it is not looked at.
    if (!hasModel)
        return RepeatAction::Start;
    switch (state) {
    case IPPModeState_Recording:
        return RepeatAction::RefuseRecording;
    case IPPModeState_Measuring:
        return RepeatAction::AskRestart;
    // Finished and cancelled cycles end up here: no measurement runs that would have to be stopped
    // first.
    default:
        return RepeatAction::Start;
    }
}

QString recordingRefusal()
{
    return QCoreApplication::translate("IppPanelLogic", "Выполняется запись, операция запрещена!");
}

QString restartQuestion()
{
    return QCoreApplication::translate("IppPanelLogic",
                                       "Продолжить текущее измерение или начать новое измерение?\r\n") +
           QStringLiteral("(%1)").arg(
               QCoreApplication::translate("IppPanelLogic", "Да - начать новое измерение, Нет - продолжить"));
}

QString cancelBalloonTitle()
{
    return QCoreApplication::translate("IppPanelLogic", "Выполняется отмена измерений...");
}

QString startBalloonTitle()
{
    return QCoreApplication::translate("IppPanelLogic", "Выполняется запуск измерений...");
}

int nextBlendLevel(int level, bool recording)
{
    if (!recording)
        return 0;
    const int next = level + 25;
    // 50 + 25 reaches 75 and wraps to 0, so the level goes no higher than 50.
    return next >= 75 ? 0 : next;
}

QString tempDotsBalloon()
{
    return QCoreApplication::translate("IppPanelLogic",
                                       "Выполняется запуск настроек временных точек для расчета ИПП...");
}

} // namespace IppPanelLogic
