#pragma once
// A folder playing /dev for a port watcher: each file named tty* is a port, which the system describes
// as the device; other files are no ports.
#include "DevicePorts.h"
#include "PortWatcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class DeviceFolder
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    PortWatcher::Scanner scanner() const
    {
        return [dir = m_dir.path()] {
            QList<TPortDescription> result;
            const QStringList entries =
                QDir(dir).entryList({QStringLiteral("tty*")}, QDir::Files, QDir::Name);
            for (const QString& entry : entries) {
                TPortDescription port;
                port.portName = entry;
                port.description = QString::fromLatin1(kDeviceDescription);
                result.append(port);
            }
            return result;
        };
    }

    bool add(const QString& name)
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly);
    }
    bool remove(const QString& name) { return QFile::remove(m_dir.filePath(name)); }
    bool removeAll() { return m_dir.remove(); }

private:
    QTemporaryDir m_dir;
};
