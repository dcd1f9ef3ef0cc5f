#pragma once
// What the channel settings dialog decides without widgets: the range lists of the three channels, the
// shunt list and its texts, which shunt entry a device's shunt selects, and the options the dialog's
// choice turns into.

#include "Model_ChannelOption.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ChannelSettingsLogic {

inline constexpr int kChannelCount = 3;

// "Настройка диапазонов".
QString caption();
// "Канал 1" .. "Канал 3" for numberCh 0..2.
QString channelTitle(int numberCh);
// The range list of channel numberCh (0..2); "Отключить измерения на канале" is the last entry. Empty for
// any other channel.
QStringList rangeTexts(int numberCh);

// The nominal shunt currents in amperes, in list order (26 entries, 0 first).
const QList<double>& shuntCurrents();
// An entry's text: below 1 A (and not vanishing at 0.01 mA) in milliamperes "7.5 мA", otherwise in amperes
// "0 A", "2500 A"; '%g' with ',' shown as '.'.
QString shuntText(double amperes);
// The texts of every entry of shuntCurrents().
QStringList shuntTexts();
// The entry a device's shunt (amperes) selects: the last one within 0.001 A, else 0.
int shuntIndexFor(double deviceShunt);
// The current of entry index; 0 for an index out of the list.
double shuntCurrentAt(int index);
// "Напряжение шунта 75 мВ".
QString shuntNote();

// The shunt list is usable exactly while channel 3 measures in its first range ("0.1 В").
bool shuntEnabledFor(int ch3Index);

// The three options, channel 1 first: the range indexes as chosen, the shunt on channel 3 only while the
// shunt list is enabled (otherwise 0).
QList<TChannelOption> buildOptions(int index1, int index2, int index3, bool shuntEnabled, double shunt);

// "Выполняется запись, доступ к настройкам запрещен!"
QString recordingRefusal();

} // namespace ChannelSettingsLogic
