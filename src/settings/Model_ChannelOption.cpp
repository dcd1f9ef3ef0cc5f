/*
 * Turns a channel's range index and shunt current into the character code and decimal text meant
 * for the device.
 */
#include "Model_ChannelOption.h"

#include <cmath>
#include <limits>

int TChannelOption::getCodeRange(int numberCh) const
{
    if (numberCh == 2) {
        switch (FindexRange) {
        case 0:
            return '4';
        case 2:
            return '0';
        case 3:
            return '5';
        default:
            return '1';
        }
    }
    // The index that switches off differs by channel. Otherwise the code is '1' plus the index, so
    // index 1 gives '2'.
    if ((FindexRange == 3 && numberCh == 0) || (FindexRange == 2 && numberCh == 1))
        return '0';
    // Out-of-range indexes wrap instead of overflowing; the dialogs only give 0..3.
    return static_cast<int>(static_cast<unsigned>('1') + static_cast<unsigned>(FindexRange));
}

QString TChannelOption::getValueShuntStr() const
{
    const double scaled = FvalueShunt * 10000.0;
    if (!std::isfinite(scaled))
        return QStringLiteral("0");
    // Ties go to the even neighbour, independent of the floating-point environment.
    double rounded = std::round(scaled);
    // std::round() takes ties away from zero: 2.5 gives 3, while 2 * round(1.25) gives the even 2.
    if (std::fabs(scaled - std::trunc(scaled)) == 0.5)
        rounded = 2.0 * std::round(scaled / 2.0);
    constexpr double limit = 9.2233720368547758e18; // 2^63
    // 2^63 itself does not fit into qint64 but -2^63 does, hence >= here and < below.
    if (rounded >= limit)
        return QString::number(std::numeric_limits<qint64>::max());
    if (rounded < -limit)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(static_cast<qint64>(rounded));
}
