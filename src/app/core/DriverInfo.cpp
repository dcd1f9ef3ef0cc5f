/*
 * Lists the driver libraries in a folder as lines of text for display. DriverListLines finds the
 * files with the platform's name patterns, asks ReadDriverVersionInfo for the details of each one
 * and appends five lines per library. Nothing is kept between calls, and a library whose details
 * cannot be read is still listed, with empty texts after the labels.
 */
#include "DriverInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QStringList DriverFileFilters()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("*.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("*.dylib")};
#else
    return {QStringLiteral("*.so")};
#endif
}

TDriverVersionInfo ReadDriverVersionInfo(const QString& libraryPath)
{
    TDriverVersionInfo info;
    QFile file(libraryPath + QStringLiteral(".json"));
    // A missing file has size 0, passes the size test and is then turned away by open().
    if (file.size() > kMaxDriverInfoSize || !file.open(QIODevice::ReadOnly))
        return info;
    // The read is capped as well, so a file that grows after the size check still costs at most 64
    // KiB.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxDriverInfoSize));
    if (!document.isObject())
        return info;
    const QJsonObject object = document.object();
    info.ProductName = object.value(QLatin1String("ProductName")).toString();
    info.FileVersion = object.value(QLatin1String("FileVersion")).toString();
    info.FileDescription = object.value(QLatin1String("FileDescription")).toString();
    return info;
}

QStringList DriverListLines(const QString& folder)
{
    QStringList lines;
    // An empty text would be the working folder.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return lines;
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(DriverFileFilters(), QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        const TDriverVersionInfo info = ReadDriverVersionInfo(file.absoluteFilePath());
        lines << file.fileName()
              << QCoreApplication::translate("DriverInfo", "\tНазвание: ") + info.ProductName
              << QCoreApplication::translate("DriverInfo", "\tВерсия: ") + info.FileVersion
              << QCoreApplication::translate("DriverInfo", "\tОписание: ") + info.FileDescription
              << QString();
    }
    return lines;
}
