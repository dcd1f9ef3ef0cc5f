/*
 * Reads and writes package files through the TBase and TORNAV1 models and decides whether a loaded
 * package may go to the device. Reading decodes the header first and goes on to the image only
 * when the device type matches; the result is a plain struct that carries its own error text.
 * checkPackage works on that struct and on what is known of the device, and picks a translated
 * text as the status. Writing goes the other way, filling a model and saving it.
 */
#include "FirmwarePackage.h"

#include "FirmwarePages.h"
#include "Model_FUORNA.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace FirmwarePackageTexts {

QString wrongDevice()
{
    return QCoreApplication::translate("FirmwarePackage",
                                       "Прошивка не предназначена для данной модели прибора!");
}

QString tooLarge(int maxPages)
{
    return QCoreApplication::translate("FirmwarePackage", "Превышен максимальный размер файла (%1 стр.)")
        .arg(maxPages);
}

QString damaged()
{
    return QCoreApplication::translate("FirmwarePackage", "Прошивка повреждена!");
}

QString unknownVersion()
{
    return QCoreApplication::translate(
        "FirmwarePackage",
        "Не удалось определить версию прошивки.\r\nВозможно данная прошивка не предназначена "
        "для данной модели прибора!\r\nЧтобы получить подробную информацию, обратитесь к "
        "производителю.");
}

} // namespace FirmwarePackageTexts

namespace {

const QString kDevice = QStringLiteral("DADO");

// The lines of a memo's text: CR LF, LF or CR end a line; a final line break adds no empty line.
QStringList memoLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    // CR LF stands first in the pattern, or the pair would be split twice and leave an empty line
    // between. "A\r\nB\n" splits into A, B and an empty last part, which is removed below.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

FirmwarePackage readFirmwarePackage(const QString& path, const QString& extractFolder)
{
    // readOk starts false, so an early return counts as a failed read unless it sets the flag
    // itself.
    FirmwarePackage p;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        p.error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return p;
    }
    TBase header;
    if (!header.ReadFromStream(file, &p.error))
        return p;
    file.close();
    p.device = header.device();
    p.deviceFull = header.deviceFull();
    p.firmwareVersion = header.firmwareVersion();
    p.extension = header.extension();
    p.version = header.version();
    p.deviceMatches = p.device == kDevice;
    if (!p.deviceMatches) {
        p.readOk = true; // the header is all a package for another device gives
        return p;
    }

    TORNAV1 model(extractFolder);
    // The file is already closed: the model takes over the decoded header instead of reading the
    // package again, so this has to come before ParseRawData.
    model.CopyHeaderFrom(header);
    if (!model.ParseRawData(&p.error))
        return p;
    p.readOk = true;
    p.firmwareName = model.FirmwareName();
    p.firmwareSize = model.GetFirmwareSize();
    p.storedCrc = model.FirmwareCRC32();
    p.calcCrc = model.CalculatedFirmwareCRC32();
    p.crcOk = model.CheckFirmwareCRC32();
    p.image = model.Firmware();
    p.imagePath = model.GetFirmwarePath();
    p.comment = model.Comment();
    p.allowDeviceFirmware = model.AllowDeviceFirmware();
    p.allowedVersions = memoLines(p.allowDeviceFirmware);
    p.pages = FirmwarePages::pagesFor(p.firmwareSize);
    return p;
}

bool writeFirmwarePackage(const QString& path, const QByteArray& image, const QString& imageName,
                          const QString& firmwareVersion, const QString& comment, const QStringList& allowed,
                          QString* error)
{
    const QString name = TORNAV1::SafeImageName(imageName);
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("The image needs a file name (\"%1\" is none)").arg(imageName);
        return false;
    }
    if (image.size() > TBase::kMaxPackageBytes / 2) {
        if (error)
            *error = QStringLiteral("The image is too large: %1 bytes").arg(image.size());
        return false;
    }
    TORNAV1 model;
    model.SetImage(image, name);
    model.setFirmwareVersion(firmwareVersion);
    model.setComment(comment);
    // The same CR LF that memoLines splits at, so entries without line breaks of their own come
    // back line for line when the package is read.
    model.setAllowDeviceFirmware(allowed.join(QStringLiteral("\r\n")));

    // QSaveFile writes to a temporary file and puts it in place of path at commit(), so a package
    // already there survives a failed save.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!model.SaveToStream(file, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool versionAllowed(const QStringList& allowed, const QString& deviceFirmware)
{
    return allowed.contains(deviceFirmware, Qt::CaseInsensitive);
}

PackageVerdict checkPackage(const FirmwarePackage& p, const QString& packageFileName,
                            const QString& deviceFirmware, bool isUnknownVersion, bool oldFirmwareDevice,
                            int previousPages)
{
    PackageVerdict v;
    v.showTutorial = oldFirmwareDevice;
    // Both early returns below keep this 112-page limit and the previous page count; the package's
    // own figures count only once its device type matches.
    v.maxPages = FirmwarePages::kMaxPagesUnknownDevice;
    v.pages = previousPages;
    if (!p.readOk) {
        v.status = p.error;
        return v;
    }
    if (!p.deviceMatches) {
        // Nothing was extracted: the device-type message stands, and there is nothing to write.
        v.status = FirmwarePackageTexts::wrongDevice();
        return v;
    }

    bool failed = false;
    // This default text doubles as the message for a version missing from the allowed list, which
    // sets only the flag below.
    QString error = FirmwarePackageTexts::wrongDevice();
    v.maxPages = FirmwarePages::kMaxPages;
    const qint64 pages = p.pages;
    if (pages > v.maxPages) {
        error = FirmwarePackageTexts::tooLarge(v.maxPages);
        failed = true;
    }
    v.pages = int(pages); // at most 2^32 / 128
    v.pathText =
        QCoreApplication::translate("FirmwarePackage", "%1 (%2 стр.)").arg(packageFileName).arg(pages);
    if (!p.crcOk) {
        // Replaces a too-large text set above; the last check of the function puts that one back.
        error = FirmwarePackageTexts::damaged();
        failed = true;
    }
    if (!versionAllowed(p.allowedVersions, deviceFirmware))
        failed = true;

    if (!failed) {
        v.offerWrite = true;
        return v;
    }
    v.status = error;
    if (isUnknownVersion) {
        v.offerWrite = true;
        v.status = FirmwarePackageTexts::unknownVersion();
    }
    // Runs last because it outranks the offer: 131073 bytes make 1025 pages against 1024, so the
    // write is withdrawn even with an unknown version.
    if (v.pages == 0 || v.pages > v.maxPages) {
        v.status = FirmwarePackageTexts::tooLarge(v.maxPages);
        v.offerWrite = false;
    }
    return v;
}
