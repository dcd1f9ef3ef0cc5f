/*
 * Collects descriptions of the system's ports and of the factory's registered names, picks out
 * those that look like the device and reduces them to names that can be opened. Registered names
 * are described so that they pass the same test as real hardware. The matching functions work on
 * the list they are given, while those without parameters scan the system at each call.
 */
#include "DevicePorts.h"

#include "DevicePort.h"
#include "TrafficLog.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>

QStringList FindDevicePorts(const QList<TPortDescription>& ports, const QString& VidPid)
{
    // The id is escaped to match literally, and the word boundaries keep PID_5740 from matching
    // inside PID_57401, yet accept a following "&REV_0200".
    const QRegularExpression idRe(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(VidPid)),
                                  QRegularExpression::CaseInsensitiveOption);
    // Needs digits after COM: in "Virtual COM Port (COM7)" the first COM is passed over and COM7
    // is found.
    static const QRegularExpression comRe(QStringLiteral("COM\\s?\\d+"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString deviceDescription = QString::fromLatin1(kDeviceDescription);

    QStringList result;
    for (const TPortDescription& port : ports) {
        const bool describedAsDevice = port.description.contains(deviceDescription, Qt::CaseInsensitive);
        const bool idMatches = idRe.match(port.hardwareId).hasMatch();
        // The description is enough alone; a matching id counts only together with the USB
        // capabilities value.
        if (!describedAsDevice && !(idMatches && port.capabilities == kUsbDeviceCapabilities))
            continue;
        QString name;
        const QRegularExpressionMatch com = comRe.match(port.friendlyName);
        // A friendly name without a COM number leaves name empty, and the port is skipped;
        // portName serves only when there is no friendly name.
        if (com.hasMatch())
            name = com.captured(0).trimmed();
        else if (port.friendlyName.isEmpty())
            name = port.portName;
        if (!name.isEmpty())
            result.append(name);
    }
    return result;
}

QString DetectDevicePort(const QList<TPortDescription>& ports)
{
    // Two matches, such as a plugged-in device beside a registered emulator, give an empty string
    // just as no match does.
    const QStringList found = FindDevicePorts(ports);
    return found.size() == 1 ? found.first() : QString();
}

QList<TPortDescription> systemPortDescriptions()
{
    QList<TPortDescription> result;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        TPortDescription port;
        port.portName = info.portName();
        port.description = info.description();
        // Ports lacking either id keep an empty hardwareId and zero capabilities, so only their
        // description can match.
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            // Four hex digits with leading zeros, as the id pattern expects: vendor 0x483 becomes
            // VID_0483.
            port.hardwareId = QStringLiteral("USB\\VID_%1&PID_%2")
                                  .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                  .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                  .toUpper();
            port.capabilities = kUsbDeviceCapabilities;
        }
        result.append(port);
    }
    return result;
}

QList<TPortDescription> registeredPortDescriptions()
{
    QList<TPortDescription> result;
    const QStringList registered = DevicePortFactory::registeredNames();
    for (const QString& name : registered) {
        TPortDescription port;
        port.portName = name;
        port.hardwareId = QStringLiteral("USB\\%1").arg(QLatin1String(kDeviceVidPid));
        port.description = QString::fromLatin1(kDeviceDescription);
        port.capabilities = kUsbDeviceCapabilities;
        result.append(port);
    }
    return result;
}

QList<TPortDescription> availablePortDescriptions()
{
    return systemPortDescriptions() + registeredPortDescriptions();
}

QStringList portNames(const QList<TPortDescription>& ports)
{
    QStringList names;
    names.reserve(ports.size());
    for (const TPortDescription& port : ports)
        names.append(port.portName);
    return names;
}

QStringList FillListComPorts()
{
    return portNames(availablePortDescriptions());
}

QString DMDetectNameOfComPortByVidPid()
{
    return DetectDevicePort(availablePortDescriptions());
}

QString resolvePortName(const QString& name, const QString& currentFolder)
{
    // Tested before the path rules, since a replay name may contain '/' and would be rewritten as
    // a path.
    if (name.isEmpty() || name.startsWith(QLatin1String(TrafficLog::kReplayPrefix)))
        return name;
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    // With currentFolder "/home/u", "../dev/x" becomes "/home/dev/x"; a bare "ttyUSB0" meets
    // neither condition and stays a port name.
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(name));
    return name;
}
