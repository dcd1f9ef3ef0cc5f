#include "IppPanelLogic.h"

namespace IppPanelLogic {

RepeatAction repeatAction(bool hasModel, TIPPModeState state)
{
    if (!hasModel)
        return RepeatAction::Start;
    switch (state) {
    case IPPModeState_Recording:
        return RepeatAction::RefuseRecording;
    case IPPModeState_Measuring:
        return RepeatAction::AskRestart;
    default:
        return RepeatAction::Start;
    }
}

QString recordingRefusal()
{
    return QStringLiteral("Выполняется запись, операция запрещена!");
}

QString restartQuestion()
{
    return QStringLiteral("Продолжить текущее измерение или начать новое измерение?\r\n") +
           QStringLiteral("(%1)").arg(QStringLiteral("Да - начать новое измерение, Нет - продолжить"));
}

QString cancelBalloonTitle()
{
    return QStringLiteral("Выполняется отмена измерений...");
}

QString startBalloonTitle()
{
    return QStringLiteral("Выполняется запуск измерений...");
}

int nextBlendLevel(int level, bool recording)
{
    if (!recording)
        return 0;
    const int next = level + 25;
    return next >= 75 ? 0 : next;
}

QString tempDotsBalloon()
{
    return QStringLiteral("Выполняется запуск настроек временных точек для расчета ИПП...");
}

} // namespace IppPanelLogic
