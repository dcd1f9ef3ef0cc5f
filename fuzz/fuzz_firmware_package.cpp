// Firmware package files: the header and payload reader, the image extraction and the load checks of the
// firmware window, on arbitrary bytes. Whatever the bytes, reading ends with a verdict or an error text,
// and the image stays in the extraction folder.

#include "FuzzSupport.h"

#include "FirmwarePackage.h"
#include "FirmwarePages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using fuzzing::check;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    const QDir dir(fuzzing::tempDir().path());
    const QString path = dir.filePath(QStringLiteral("input.dizuda"));
    const QString extract = dir.filePath(QStringLiteral("extract"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzzing::fail("cannot write the input");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const FirmwarePackage p = readFirmwarePackage(path, extract);
    check(p.readOk || !p.error.isEmpty(), "a refusal without a reason");
    if (p.readOk && p.deviceMatches) {
        check(QFileInfo(p.imagePath).absolutePath() == QFileInfo(extract).absoluteFilePath(),
              "the image left the extraction folder");
        check(readAll(p.imagePath) == p.image, "the extracted image differs");
        check(p.pages == FirmwarePages::pagesFor(p.firmwareSize), "pages not from the stored size");
        check(p.image.size() <= qsizetype(size), "an image larger than the file");
    }
    for (const bool unknown : {false, true}) {
        const PackageVerdict v =
            checkPackage(p, QStringLiteral("input.dizuda"), QStringLiteral("2.10"), unknown, false, 0);
        if (v.offerWrite) {
            check(p.readOk && p.deviceMatches, "the write offered for a package not read");
            check(v.pages >= 0 && v.pages <= FirmwarePages::kMaxPages, "the write offered beyond the flash");
            check(unknown || p.crcOk, "a damaged image offered to a device of known version");
        }
    }
    return 0;
}
