#include "CalibrationRun.h"

QString TCalibrationOutcome::partyText(int party)
{
    switch (party) {
    case 1:
        return QStringLiteral("Переключатель");
    case 2:
        return QStringLiteral("Калибратор");
    default:
        return QStringLiteral("ROZU");
    }
}

QString TCalibrationOutcome::errorBoxText() const
{
    const QString text = !exceptionText.isEmpty() ? exceptionText : LastErrorDesc;
    if (text.isEmpty())
        return QString();
    return QStringLiteral("Произошла ошибка:") + QStringLiteral("\r\n") + text + QStringLiteral("\r\n(") +
           partyText(CurrentComPort) + QLatin1Char(')');
}

TCalibrationRun::TCalibrationRun(QObject* parent) : QObject(parent) {}

TCalibrationRun::~TCalibrationRun() = default;

void TCalibrationRun::start(const Config& config)
{
    Q_UNUSED(config);
    TCalibrationOutcome outcome;
    outcome.LastErrorDesc = QStringLiteral("not implemented yet");
    Q_EMIT finished(outcome);
}

void TCalibrationRun::stop() {}

bool TCalibrationRun::isRunning() const
{
    return false;
}

void TCalibrationRun::answerWriteNumber(const TWriteNumberAnswer& answer)
{
    Q_UNUSED(answer);
}
