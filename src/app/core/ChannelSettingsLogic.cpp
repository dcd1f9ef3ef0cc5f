/*
 * Supplies the texts, choices and conversions for setting the ranges of three channels, numbered
 * from 0. Shunt values, their texts and their indexes share the order of one fixed list: a
 * device's shunt becomes an index, and an index becomes a current again. buildOptions then joins
 * the three range indexes and the shunt into the options.
 */
#include "ChannelSettingsLogic.h"

#include <QCoreApplication>

#include <cmath>

namespace ChannelSettingsLogic {

namespace {

// How far a device's shunt may lie from a list entry and still select it, in amperes.
constexpr double kShuntTolerance = 0.001;

} // namespace

QString caption()
{
    return QCoreApplication::translate("ChannelSettingsLogic", "Настройка диапазонов");
}

QString channelTitle(int numberCh)
{
    return QCoreApplication::translate("ChannelSettingsLogic", "Канал %1").arg(numberCh + 1);
}

// The position in the list is the range index, and the last entry switches the channel off: index
// 3 for channel 0, index 2 for channels 1 and 2. Another channel number gives an empty list.
QStringList rangeTexts(int numberCh)
{
    const QString off = QCoreApplication::translate("ChannelSettingsLogic", "Отключить измерения на канале");
    const QString v1 = QCoreApplication::translate("ChannelSettingsLogic", "1 В");
    const QString v10 = QCoreApplication::translate("ChannelSettingsLogic", "10 В");
    switch (numberCh) {
    case 0:
        return {v1, v10, QCoreApplication::translate("ChannelSettingsLogic", "100 В"), off};
    case 1:
        return {v1, v10, off};
    case 2:
        return {QCoreApplication::translate("ChannelSettingsLogic", "0.1 В"), v1, off};
    default:
        return {};
    }
}

// Built on first use and kept until the program ends, so the returned reference stays valid.
// Reordering or inserting entries changes what an existing index means.
const QList<double>& shuntCurrents()
{
    static const QList<double> currents = {0,   0.0075, 0.075, 0.15, 5,    10,   20,   25,  30,
                                           40,  50,     60,    75,   100,  150,  200,  250, 300,
                                           400, 500,    600,   750,  1000, 1500, 2000, 2500};
    return currents;
}

QString shuntText(double amperes)
{
    // Currents below 1 A are shown in thousandths unless they are practically zero: 0.0075 gives
    // 7.5 with the small unit, while 0 truncates to 0 and stays "0 A".
    const bool milli = amperes < 1 && std::trunc(amperes * 100000.0) != 0;
    const double value = milli ? amperes * 1000.0 : amperes;
    // "мA": a Cyrillic м with a Latin A, as the device's documents write it.
    const QString unit =
        milli ? QCoreApplication::translate("ChannelSettingsLogic", "мA") : QStringLiteral("A");
    return QString::asprintf("%g ", value).replace(u',', u'.') + unit;
}

QStringList shuntTexts()
{
    QStringList texts;
    for (double current : shuntCurrents())
        texts << shuntText(current);
    return texts;
}

// Finds the entry within the tolerance: 0.0755 selects 0.075 at index 2. The entries lie at least
// 0.0075 apart, so no more than one can match. A value near none of them, such as 7, falls back to
// index 0, the zero entry.
int shuntIndexFor(double deviceShunt)
{
    const QList<double>& currents = shuntCurrents();
    for (qsizetype i = currents.size() - 1; i >= 0; --i) {
        if (std::fabs(currents.at(i) - deviceShunt) <= kShuntTolerance)
            return static_cast<int>(i);
    }
    return 0;
}

// An index outside the list, such as -1 for no selection, gives 0 instead of reading past the
// ends.
double shuntCurrentAt(int index)
{
    const QList<double>& currents = shuntCurrents();
    return index >= 0 && index < currents.size() ? currents.at(index) : 0.0;
}

QString shuntNote()
{
    return QCoreApplication::translate("ChannelSettingsLogic", "Напряжение шунта 75 мВ");
}

// Index 0 of the third channel is its 0.1 V range, the only one that uses a shunt; this depends on
// the order in rangeTexts.
bool shuntEnabledFor(int ch3Index)
{
    return ch3Index == 0;
}

// Only the third channel carries a shunt. With shuntEnabled false a passed 75 is stored as 0, so a
// leftover selection does not get into the options.
QList<TChannelOption> buildOptions(int index1, int index2, int index3, bool shuntEnabled, double shunt)
{
    return {TChannelOption(index1, 0.0), TChannelOption(index2, 0.0),
            TChannelOption(index3, shuntEnabled ? shunt : 0.0)};
}

QString recordingRefusal()
{
    return QCoreApplication::translate("ChannelSettingsLogic",
                                       "Выполняется запись, доступ к настройкам запрещен!");
}

} // namespace ChannelSettingsLogic
