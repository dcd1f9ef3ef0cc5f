#pragma once
// A firmware package file as the firmware window and the command line use it: read and checked in one
// call, and the decision whether the image may be written to the device.

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a package file held.
struct FirmwarePackage
{
    bool readOk = false; // false: the file could not be read, error says why
    QString error;
    QString device, deviceFull, firmwareVersion, extension;
    quint16 version = 0;
    bool deviceMatches = false; // device is "DADO" exactly; nothing past the header is decoded otherwise
    QString firmwareName;
    quint32 firmwareSize = 0, storedCrc = 0, calcCrc = 0;
    bool crcOk = false;
    QByteArray image;
    QString imagePath; // the image as extracted into the folder given
    QString comment, allowDeviceFirmware;
    QStringList allowedVersions; // the lines of allowDeviceFirmware
    qint64 pages = 0;            // FirmwarePages::pagesFor(firmwareSize)
};

namespace FirmwarePackageTexts {
QString wrongDevice(); // "Прошивка не предназначена для данной модели прибора!"
QString tooLarge(int maxPages); // "Превышен максимальный размер файла (%d стр.)"
QString damaged();              // "Прошивка повреждена!"
QString unknownVersion();       // the device's firmware version is not known
} // namespace FirmwarePackageTexts

// Reads the package at path; a package for this device has its image written into extractFolder (a
// private folder of the caller's). Never throws: a file that cannot be read gives readOk false and error.
FirmwarePackage readFirmwarePackage(const QString& path, const QString& extractFolder);

// Writes a package for this device through QSaveFile: the image under imageName (its last path part),
// the allowed device firmware versions one a line with CR LF between them. false with *error otherwise.
bool writeFirmwarePackage(const QString& path, const QByteArray& image, const QString& imageName,
                          const QString& firmwareVersion, const QString& comment, const QStringList& allowed,
                          QString* error);

// Whether the write is offered for a loaded package, with the status and path texts of the window.
struct PackageVerdict
{
    bool offerWrite = false;
    QString status;
    QString pathText; // "%s (%d стр.)": the package's file name and its pages
    int maxPages = 0;
    int pages = 0; // the pages to write (the previous package's when this one was not for this device)
    bool showTutorial = false;
};

// deviceFirmware: the version the device runs (empty when unknown); isUnknownVersion: the write goes
// straight to the bootloader; oldFirmwareDevice: the device's firmware predates the version request;
// previousPages: the page count of the package loaded before (0 for none).
// A package for another device keeps the device-type message and is never offered, whatever the version
// and the previous package.
PackageVerdict checkPackage(const FirmwarePackage& p, const QString& packageFileName,
                            const QString& deviceFirmware, bool isUnknownVersion, bool oldFirmwareDevice,
                            int previousPages);

// Whether deviceFirmware is one of the allowed lines, whole line, letter case ignored.
bool versionAllowed(const QStringList& allowed, const QString& deviceFirmware);
