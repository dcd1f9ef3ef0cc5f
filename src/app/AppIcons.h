#pragma once
// The program's icons, painted as vectors at whatever size and pixel ratio they are asked for, so they
// stay sharp on high-DPI screens and no image file can go missing. One flat style for every role.

#include <QIcon>

enum class AppIcon
{
    // The small status icons, in the order the status bar refers to them (0..8).
    MainsAdapter,
    UsbPlug,
    BatterySource,
    Charging,
    NotCharging,
    Memory,
    BatteryLevel,
    Synchronise,
    Settings,

    // Button images.
    Usb,
    Bluetooth,
    Record,
    Stop,
    TimeSync,
    FileList,
    ModeWork,
    MemoryInfo,
    DeviceInfo,
    Power,
    MemoryClear,
    TimeOut,
    ClockSource,
    Period,
    TempDots,
    DurationRec,
    Proxy,
    Log,
    WriteNumber,
    Calibration,
    Check,
    Resistance,
    Board,
    InputBoard,
    Firmware,
    ModeU,
    ModeI,
    About,
    ExeUpdate,
    Connect,
    Disconnect,
    Refresh,
    RecordOptions,
    Chart,
    Repeat,
    Application,
};

namespace AppIcons {

QIcon icon(AppIcon role);
// The status bar's small icons by their index 0..8; an empty icon for any other index.
QIcon smallIcon(int index);
// The record button's images: 9 record, 10 stop; the connect button's: 4 connect, 5 disconnect.
QIcon recordButtonIcon(int imageIndex);
QIcon connectButtonIcon(int imageIndex);

} // namespace AppIcons
