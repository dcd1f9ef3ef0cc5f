/*
 * Turns the way a bench run ended into the message its window shows, naming the party where the
 * error arose.
 */
#include "BenchRun.h"

QString TBenchOutcome::partyText(int party)
{
    switch (party) {
    case 0:
        return QStringLiteral("ROZU");
    case 1:
        return tr("Переключатель");
    case 2:
        return tr("Калибратор");
    default:
        return QString();
    }
}

QString TBenchOutcome::errorBox(const QString& partyName, bool partyFirst) const
{
    const QString party =
        partyName.isEmpty() ? QString() : QStringLiteral("\r\n(") + partyName + QLatin1Char(')');
    const QString head = tr("Произошла ошибка:");
    // A failure outside the steps takes precedence over LastErrorDesc and ignores partyFirst,
    // giving heading, text, then the party in brackets.
    if (!exceptionText.isEmpty())
        return head + QStringLiteral("\r\n") + exceptionText + party;
    if (LastErrorDesc.isEmpty())
        return QString();
    return partyFirst ? head + party + QStringLiteral("\r\n") + LastErrorDesc
                      : head + QStringLiteral("\r\n") + LastErrorDesc + party;
}
