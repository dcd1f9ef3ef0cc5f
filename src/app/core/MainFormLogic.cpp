/*
 * Turns device and link states into what the main window shows and permits: texts, colours,
 * request codes and yes-or-no answers. The functions keep no state of their own and touch no
 * widget; they work from their arguments and, for translated texts, the installed translation. The
 * action functions share the TTagAction values, so a new tag has to be considered in each of them.
 * fileListRefusal builds on firmwareVersionCode, and batteryHint on the two name functions.
 */
#include "MainFormLogic.h"

#include "DeviceLinkCodes.h"
#include "ZIVAddons.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace MainFormLogic {

QString formatLogLine(const QString& text, const QDateTime& now)
{
    // Works on a copy, because the replacement changes the length: each NUL makes the line nine
    // characters longer, so "a", NUL, "b" becomes "aNULLSYMBOLb".
    QString line = text;
    line.replace(QChar(u'\0'), QStringLiteral("NULLSYMBOL"));
    return now.toString(QStringLiteral("[dd.MM.yyyy HH:mm:ss:zzz]: ")) + line;
}

// A coordinate on an edge belongs to the panel on its right: with widths 130, 130 and 220, x = 129
// gives 0, x = 130 gives 1 and x = 600 gives 2, the last panel. A negative x gives 0.
int statusPanelAt(const QList<int>& widths, int x)
{
    if (widths.isEmpty())
        return -1;
    int edge = 0;
    for (int i = 0; i < widths.size(); ++i) {
        edge += widths.at(i);
        if (edge > x)
            return i;
    }
    return int(widths.size()) - 1;
}

// Panel 2, the device time, has no request of its own, and the -1 of statusPanelAt also ends in 0.
int statusPanelRequest(int index)
{
    switch (index) {
    case 0:
        return kLinkAKBState;
    case 1:
        return kLinkMemoryState;
    case 3:
    case 4:
    case 5:
        return kLinkVersion;
    default:
        return 0;
    }
}

QColor linkStateColor(DeviceSession::State state)
{
    switch (state) {
    case DeviceSession::State::Connected:
        return QColor(0x2e, 0x7d, 0x32);
    case DeviceSession::State::Connecting:
    case DeviceSession::State::Lent:
        return QColor(0xef, 0x6c, 0x00);
    case DeviceSession::State::Error:
        return QColor(0xc6, 0x28, 0x28);
    case DeviceSession::State::Disconnected:
        break;
    }
    return QColor(0x61, 0x61, 0x61);
}

QColor levelColor(int percent)
{
    // The tests build on each other: 18 fails the first and passes the second, 19 fails both.
    // Nothing is clamped, so a negative percent is red.
    if (percent < 11)
        return QColor(Qt::red);
    if (percent < 19)
        return TRDXGraphics::HexToColor(QStringLiteral("f57f17"));
    return TRDXGraphics::HexToColor(QStringLiteral("0d47a1"));
}

QString sourcePowerName(TSourcePower source)
{
    switch (source) {
    case TSourcePower::B:
        return QCoreApplication::translate("MainFormLogic", "Блок питания");
    case TSourcePower::U:
        return QStringLiteral("USB");
    case TSourcePower::A:
        return QCoreApplication::translate("MainFormLogic", "Аккумулятор");
    }
    // Reached for a value outside the enumerators; batteryHint then shows the label with nothing
    // after it.
    return QString();
}

QString akbStateName(TAKBState state)
{
    switch (state) {
    case TAKBState::C:
        return QCoreApplication::translate("MainFormLogic", "Зарядка АКБ");
    case TAKBState::D:
        return QCoreApplication::translate("MainFormLogic", "Разрядка АКБ");
    }
    return QString();
}

QString batteryHint(const TDeviceIRState& state)
{
    const QStringList lines{
        QCoreApplication::translate("MainFormLogic", "Источник питания: ") +
            sourcePowerName(state.FSourcePower),
        QCoreApplication::translate("MainFormLogic", "Состояние аккумулятора: ") +
            akbStateName(state.FAKBState),
        QCoreApplication::translate("MainFormLogic", "Напряжение АКБ: %1").arg(state.getVoltAKB()),
        QCoreApplication::translate("MainFormLogic", "Уровень заряда: %1")
            .arg(state.GetPercentAKB(QString())),
        QCoreApplication::translate("MainFormLogic", "Напряжение питания: %1").arg(state.getVoltPowerAKB()),
        QCoreApplication::translate("MainFormLogic", "Температура: %1").arg(state.getTempAKB()),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString memoryHint(const TDeviceIRState& state)
{
    // The two-argument arg() fills %1 and %2 in one pass, so a value that itself contains such a
    // marker is not filled again. getMemoryFree() without an argument is taken as the free share
    // in percent: 30 free gives 70 used.
    const QStringList lines{
        QCoreApplication::translate("MainFormLogic", "Полный объем: %1 (%2 байт)")
            .arg(state.getMemoryFull(true), state.getMemoryFull(false)),
        QCoreApplication::translate("MainFormLogic", "Свободно: %1 (%2 байт)")
            .arg(state.getMemoryFree(true), state.getMemoryFree(false)),
        QCoreApplication::translate("MainFormLogic", "Занято: %1 (%2 байт)")
            .arg(state.getMemoryAlloc(true), state.getMemoryAlloc(false)),
        QCoreApplication::translate("MainFormLogic", "Использовано: %1%").arg(100 - state.getMemoryFree()),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// Both board checks share the general text of the default branch.
QString stopTransferText(int tagAction)
{
    switch (tagAction) {
    case TagCalibration:
        return QCoreApplication::translate(
            "MainFormLogic", "Выполняется отключение передачи данных (измерений) перед юстировкой...");
    case TagCheck:
        return QCoreApplication::translate(
            "MainFormLogic", "Выполняется отключение передачи данных (измерений) перед калибровкой...");
    case TagFirmware:
        return QCoreApplication::translate("MainFormLogic",
                                           "Выполняется отключение передачи данных перед прошивкой...");
    default:
        return QCoreApplication::translate("MainFormLogic", "Выполняется отключение передачи данных...");
    }
}

QString actionOwnerName(int tagAction)
{
    switch (tagAction) {
    case TagCalibration:
        return QCoreApplication::translate("MainFormLogic", "Юстировка");
    case TagCheck:
        return QCoreApplication::translate("MainFormLogic", "Калибровка");
    case TagFirmware:
        return QCoreApplication::translate("MainFormLogic", "Прошивка");
    case TagBoardCheck:
        return QCoreApplication::translate("MainFormLogic", "Проверка платы");
    case TagInputBoardCheck:
        return QCoreApplication::translate("MainFormLogic", "Проверка входной платы");
    default:
        return QString();
    }
}

bool reconnectsAfter(int tagAction)
{
    return tagAction == TagCalibration || tagAction == TagCheck || tagAction == TagBoardCheck ||
           tagAction == TagInputBoardCheck;
}

// A range test: it holds while the tags run without gaps from 0 to 4, so a further window's tag
// must extend the upper bound.
bool actionWindowAvailable(int tagAction)
{
    return tagAction >= TagCalibration && tagAction <= TagInputBoardCheck;
}

int firmwareVersionCode(const QString& firmware)
{
    const double value = TRDX::StrToFloatSafeDef(firmware.trimmed(), 0);
    // 2.04 * 100 is 203.99999999999997 in binary floating point: a plain truncation would refuse the very
    // version that is required. Truncate the decimal number, not its binary approximation.
    const double scaled = value * 100.0;
    // Converting a double outside the range of int is undefined, so infinities, NaN and anything
    // beyond 1e9 in size give 0 first.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e9)
        return 0;
    // The small step away from zero bridges the rounding error without rounding up real fractions:
    // 2.04 gives 204, 2.039 gives 203 and -2.04 gives -204.
    return int(std::trunc(scaled + (scaled >= 0 ? 1e-7 : -1e-7)));
}

// The first reason that applies is returned, so a running recording hides the firmware reasons. An
// unreadable version counts as 0 and is refused like any other below 204.
QString fileListRefusal(const TDeviceIRState& state)
{
    if (state.getLogState())
        return QCoreApplication::translate("MainFormLogic",
                                           "Выполняется запись, загрузка списка файлов запрещена!");
    if (state.checkOldFirmwareDevice())
        return QCoreApplication::translate("MainFormLogic", "Загрузка файлов недоступна!");
    if (firmwareVersionCode(state.GetFirmwareDevice(true)) < 204)
        return QCoreApplication::translate(
            "MainFormLogic", "Загрузка файлов недоступна!\r\nТребуется версия прошивка 2.04 и выше");
    return QString();
}

QString recordButtonCaption(bool recording)
{
    return recording ? QCoreApplication::translate("MainFormLogic", "Остановить запись")
                     : QCoreApplication::translate("MainFormLogic", "Начать запись");
}

int recordButtonImage(bool recording)
{
    return recording ? 10 : 9;
}

QString modeWorkCaption(TModeWork mode)
{
    switch (mode) {
    case TModeWork::UNKNOWNMODE:
        return QCoreApplication::translate("MainFormLogic", "Не определён");
    case TModeWork::REGISTRATOR:
        return QCoreApplication::translate("MainFormLogic", "Регистратор");
    case TModeWork::IPP:
        return QCoreApplication::translate("MainFormLogic", "ИПП");
    }
    // A mode outside the enumerators gives an empty caption.
    return QString();
}

} // namespace MainFormLogic
