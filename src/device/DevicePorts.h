#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// What the system tells about one serial port, enough to recognise the device's port.
struct TPortDescription
{
    QString portName;    // name to open: "COM7", "ttyACM0", "EMULATOR"
    QString hardwareId;  // hardware id text, e.g. "USB\VID_0483&PID_5740&REV_0200"
    QString description; // bus-reported device description
    QString
        friendlyName; // e.g. "STMicroelectronics Virtual COM Port (COM7)"; empty where the system has none
    // Device capabilities flags as Windows reports them. On other systems a port whose VID/PID come
    // from the USB bus is a removable, surprise-removable USB function: it gets the same value.
    quint32 capabilities = 0;

    friend bool operator==(const TPortDescription&, const TPortDescription&) = default;
};

// The device's USB identity and the description its firmware reports.
inline constexpr char kDeviceVidPid[] = "VID_0483&PID_5740";
inline constexpr char kDeviceDescription[] = "DADO Virtual ComPort";
inline constexpr quint32 kUsbDeviceCapabilities = 0x94;

// Names of the ports among `ports` that belong to a device with the hardware id fragment VidPid.
// A port matches when VidPid is a whole word of its hardware id and it reports the device's description
// or the USB capabilities value; a port whose description is the device's own matches as well.
// The name is the "COM n" found in the friendly name, else the port name.
QStringList FindDevicePorts(const QList<TPortDescription>& ports,
                            const QString& VidPid = QString::fromLatin1(kDeviceVidPid));

// The device's port when exactly one is present, else an empty string.
QString DetectDevicePort(const QList<TPortDescription>& ports);

// The serial ports the system has now (QSerialPortInfo). A full scan: on Linux it walks every tty
// in sysfs, some thousands of file opens; keep it off timers (PortWatcher scans when ports change).
QList<TPortDescription> systemPortDescriptions();
// The names registered with the port factory, described as the device (the emulator).
QList<TPortDescription> registeredPortDescriptions();
// The system's ports followed by the registered names.
QList<TPortDescription> availablePortDescriptions();

// The names of the ports, in their order.
QStringList portNames(const QList<TPortDescription>& ports);

// The port a name means, as the user gave it: a path (one with '/' or starting with '.') made absolute
// against currentFolder and cleaned, an absolute path cleaned; port names ("ttyUSB0", "COM7",
// "EMULATOR") and replay names ("REPLAY:<file>") as given.
QString resolvePortName(const QString& name, const QString& currentFolder);

// Port names for the port lists, in the system's order (a fresh scan).
QStringList FillListComPorts();
// The device's port among the present ones, or empty (a fresh scan).
QString DMDetectNameOfComPortByVidPid();
