/*
 * Turns one row of the calibration table into the texts of its cells, and its channel and nominal
 * value into a range index and a character code. The text methods share formatG for nominal values
 * and roundHalfEven for readings. The ignore flags blank the cells of rows that should not repeat
 * a caption.
 */
#include "Table_dado_kalib_consts.h"

#include <cmath>

char TTable_dado_kalib_consts::getUorI() const
{
    // "mA" gives 'I'; a unit without the letter a, even an empty one, gives 'U'.
    return FMeasureUnit.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? 'I' : 'U';
}

QString TTable_dado_kalib_consts::getMeasureUnitCorrect() const
{
    QString unit = FMeasureUnit.toUpper();
    // "ma" becomes "MA" and then "mA", while "V" stays a capital; the size test also keeps an
    // empty unit from being indexed.
    if (unit.size() > 1)
        unit[0] = unit[0].toLower();
    return unit;
}

QString TTable_dado_kalib_consts::getUnitName() const
{
    return FMeasureUnit.compare(QLatin1String("mA"), Qt::CaseInsensitive) == 0 ? QStringLiteral("мА")
                                                                               : QStringLiteral("В");
}

QString TTable_dado_kalib_consts::getChannelName() const
{
    if (FignoreDC)
        return QString();
    return QString::asprintf("%d DC", Fch_number);
}

QString TTable_dado_kalib_consts::getRangeName() const
{
    if (FignoreCH)
        return QString();
    return formatG(Fpred) + QLatin1Char(' ') + getUnitName();
}

QString TTable_dado_kalib_consts::getDotName() const
{
    // A negative value brings its own minus from formatG, and zero gets no sign.
    const QString sign = FDot > 0 ? QStringLiteral("+") : QString();
    return sign + formatG(FDot) + QLatin1Char(' ') + getUnitName();
}

QString TTable_dado_kalib_consts::getACPName() const
{
    return QString::number(roundHalfEven(FACP));
}

// Old value first: 2.5 and 3.5 give "2 / 4".
static QString pairText(double oldValue, double newValue)
{
    return QString::number(TTable_dado_kalib_consts::roundHalfEven(oldValue)) + QStringLiteral(" / ") +
           QString::number(TTable_dado_kalib_consts::roundHalfEven(newValue));
}

QString TTable_dado_kalib_consts::getMinus() const
{
    return pairText(FMinus_Old, FMinus_New);
}

QString TTable_dado_kalib_consts::getZero() const
{
    return pairText(FZero_Old, FZero_New);
}

QString TTable_dado_kalib_consts::getPlus() const
{
    return pairText(FPlus_Old, FPlus_New);
}

QString TTable_dado_kalib_consts::getPredValue(int index) const
{
    if (FignoreCH)
        return QString();
    switch (index) {
    case 0:
        return getMinus();
    case 1:
        return getZero();
    case 2:
        return getPlus();
    default:
        return QString();
    }
}

// The ranges by channel and tenths of the nominal value. Channels outside 1..3 have no range.
int TTable_dado_kalib_consts::getIndex() const
{
    const double scaled = std::trunc(Fpred * 10);
    // The range is checked before the cast because converting NaN or a too large double to an
    // integer is undefined; -1 matches none of the cases below.
    const qint64 k = std::isfinite(scaled) && std::fabs(scaled) < 1e15 ? qint64(scaled) : -1;
    switch (Fch_number) {
    case 1:
        return k == 10 ? 0 : k == 100 ? 1 : 2;
    case 2:
        return k == 10 ? 0 : k == 100 ? 1 : 2;
    case 3:
        // Nominals 0.1, 1 and 30 give k = 1, 10 and 300, hence 0, 1 and 3; others give 2. Index 3
        // is also the answer for an unknown channel.
        return k == 1 ? 0 : k == 10 ? 1 : k == 300 ? 3 : 2;
    default:
        return 3;
    }
}

// Returns the character's code as a number. Unlike getIndex, a nominal value that is not listed
// has no fallback and gives 0.
int TTable_dado_kalib_consts::getCode() const
{
    const double scaled = std::trunc(Fpred * 10);
    const qint64 k = std::isfinite(scaled) && std::fabs(scaled) < 1e15 ? qint64(scaled) : -1;
    switch (Fch_number) {
    case 1:
        return k == 10 ? '1' : k == 100 ? '2' : k == 1000 ? 'J' : 0;
    case 2:
        // For nominal 10 on channel 2 the row's id decides: row 30 gets its own code.
        return k == 10 ? '3' : k == 100 ? (Fid_dado_kalib_consts == 30 ? 'V' : '4') : 0;
    case 3:
        return k == 1 ? '5' : k == 10 ? '6' : k == 300 ? 'H' : 0;
    default:
        return 0;
    }
}

qint64 TTable_dado_kalib_consts::roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Beyond 2^62 the table has nothing sensible to show; keep the conversion defined.
    constexpr double limit = 4611686018427387904.0;
    if (value >= limit)
        return qint64(limit);
    if (value <= -limit)
        return -qint64(limit);
    const double floorValue = std::floor(value);
    const double fraction = value - floorValue;
    double result = floorValue;
    // An exact half goes to the even neighbour: 2.5 stays at 2 and 3.5 becomes 4. It holds below
    // zero too, as floor(-2.5) is -3, which is odd, so the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floorValue, 2.0) != 0))
        result += 1;
    return qint64(result);
}

// Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 shows as 0.3, and trailing
// zeros are dropped.
QString TTable_dado_kalib_consts::formatG(double value)
{
    // asprintf formats in the C locale, so the decimal separator is always a point.
    return QString::asprintf("%.15g", value);
}
