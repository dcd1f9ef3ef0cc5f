#pragma once
// The list of instrument driver plug-ins in a folder, as the options dialog shows it.
//
// Version information of a plug-in comes from a JSON file beside it, named after the library with
// ".json" appended ("calibrator.so.json", "calibrator.dll.json"), with the string keys "ProductName",
// "FileVersion" and "FileDescription". A Windows version resource cannot be read through Qt and ELF
// libraries have none, so the same small file serves every platform; a missing file or key gives an
// empty text.

#include <QString>
#include <QStringList>

struct TDriverVersionInfo
{
    QString ProductName;
    QString FileVersion;
    QString FileDescription;
};

// The largest version file read, in bytes; a larger one is ignored.
inline constexpr qint64 kMaxDriverInfoSize = 64 * 1024;

// Name patterns of driver plug-ins on this platform: "*.dll" on Windows, "*.dylib" on macOS, else "*.so".
QStringList DriverFileFilters();

// The version information of the library at libraryPath (from its ".json" companion).
TDriverVersionInfo ReadDriverVersionInfo(const QString& libraryPath);

// For every plug-in in the folder, by name: the file name, "\tНазвание: " + product name,
// "\tВерсия: " + file version, "\tОписание: " + description, and an empty line.
// Empty when the folder is empty text or does not exist.
QStringList DriverListLines(const QString& folder);
