#pragma once
// What the main window decides without widgets: the debug log's line format and limit, the status bar's
// geometry, colours and hints, the texts of the stop-then-open flow and the file list's gate.

#include "DeviceSession.h"
#include "Model_DeviceIR.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>

namespace MainFormLogic {

// The debug log is emptied once it holds more characters than this.
inline constexpr int kLogCharLimit = 524288;

// "[dd.MM.yyyy HH:mm:ss:zzz]: " + text, every #0 shown as "NULLSYMBOL".
QString formatLogLine(const QString& text, const QDateTime& now);

// Widths of the status bar's panels: battery, memory, device time, serial number, production date, firmware.
inline constexpr std::array<int, 6> kStatusPanelWidths{{130, 130, 220, 150, 180, 180}};

// The panel under x: the first whose right edge (sum of the widths from the left) lies beyond x; past the
// last edge the last panel. -1 without panels.
int statusPanelAt(const QList<int>& widths, int x);

// The request a click on a status panel sends (battery 1027, memory 1029, identity panels 1028), 0 for none.
int statusPanelRequest(int index);

// Text colour of the battery and memory panels by percent: below 11 red, 11 to 18 "f57f17", 19 and above
// "0d47a1".
QColor levelColor(int percent);
// The colour the connection indicator is shown in: green on the link, orange while connecting or lent,
// red after an error, grey without a link.
QColor linkStateColor(DeviceSession::State state);

// "Блок питания", "USB", "Аккумулятор".
QString sourcePowerName(TSourcePower source);
// "Зарядка АКБ", "Разрядка АКБ".
QString akbStateName(TAKBState state);

// Hints of the battery panel (six lines) and of the memory panel (four lines), joined by CR LF.
QString batteryHint(const TDeviceIRState& state);
QString memoryHint(const TDeviceIRState& state);

// The pending action of the stop-then-open flow.
enum TTagAction : int
{
    TagNone = -1,
    TagCalibration = 0,
    TagCheck = 1,
    TagFirmware = 2,
    TagBoardCheck = 3,
    TagInputBoardCheck = 4,
};

// The balloon shown while the data transfer is stopped before the window of the action opens.
QString stopTransferText(int tagAction);
// The name of the action's window, which borrows the device port.
QString actionOwnerName(int tagAction);
// Whether the link is reopened after the action's window has closed (not after a firmware update).
bool reconnectsAfter(int tagAction);
// Whether the action has a window in this build: the calibration, the device check, the firmware update
// and the two board checks all have. A tag outside them only shows the notice and leaves the connection
// as it was.
bool actionWindowAvailable(int tagAction);

// The calibration button's tag after SetButtonCalibrationTag(Tag): |Tag - 1|.
inline int calibrationTag(int tag)
{
    return tag >= 1 ? tag - 1 : 1 - tag;
}

// Why the file list cannot be opened now, or an empty text when it can.
QString fileListRefusal(const TDeviceIRState& state);
// The firmware version text as a number times 100, truncated ("2.04" -> 204); 0 when unreadable.
int firmwareVersionCode(const QString& firmware);

// "Начать запись" / "Остановить запись" and the record button's image (9 / 10).
QString recordButtonCaption(bool recording);
int recordButtonImage(bool recording);

// "Не определён", "Регистратор", "ИПП".
QString modeWorkCaption(TModeWork mode);

// The clock faces of the waiting marks turn through 183..194.
inline constexpr quint32 kFirstTimeChar = 183;
inline constexpr quint32 kLastTimeChar = 194;
inline quint32 nextTimeCharIcon(quint32 current)
{
    return current >= kLastTimeChar || current < kFirstTimeChar ? kFirstTimeChar : current + 1;
}

} // namespace MainFormLogic
