/*
 * Packs a firmware image with its name, size, checksum and notes into the payload of a package,
 * and unpacks it again to a file on disk. For writing, SetData or SetImage fills the image fields
 * and SaveToStream encodes them into FRawData before the base class writes the header around it.
 * For reading, FRawData must first hold what the base reader left there; ParseRawData then decodes
 * it and extracts the image. The field lists in SaveToStream and ParseRawData must match in order
 * and type.
 */
#include "Model_FUORNA.h"

#include "ZIVAddons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

TORNAV1::TORNAV1(const QString& extractFolder, QObject* parent) : TBase(parent)
{
    FVersion = kFormatVersion;
    FDevice = QStringLiteral("DADO");
    FDeviceFull = QStringLiteral("ROZU «Zorivurid»");
    FExtension = QStringLiteral("dizuda");
    // Without a folder TempPath stays empty, which lets an object serve for writing only:
    // ParseRawData then refuses to extract. Otherwise the path ends in one slash, so a file name
    // can be appended directly.
    if (!extractFolder.isEmpty()) {
        TempPath = QDir::cleanPath(extractFolder) + QLatin1Char('/');
        QDir().mkdir(TempPath); // one folder level; a failure shows when the image is written
    }
}

TORNAV1::~TORNAV1() = default;

quint32 TORNAV1::Crc32(const QByteArray& bytes)
{
    // Built once, on the first call: entry n is the remainder of the single byte n after eight
    // shift steps, so the loop below handles a whole byte per lookup. Empty input gives 0, as the
    // start value and the final complement cancel out.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char b : bytes)
        crc = table[(crc ^ quint8(b)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QString TORNAV1::SafeImageName(const QString& name)
{
    QString last = name;
    // A separator that is not found gives -1, so the maximum is the last one of either kind:
    // "a/b\c.bin" is cut after the backslash and leaves "c.bin".
    const qsizetype cut = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        last = last.mid(cut + 1);
    // A drive prefix ("C:name") names a folder on Windows too.
    const qsizetype colon = last.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        last = last.mid(colon + 1);
    // A name ending in a separator or colon arrives here empty. A zero character is refused
    // because C-style file calls end the name there.
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") ||
        last.contains(QChar(0)))
        return QString();
    return last;
}

bool TORNAV1::SetData(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    if (file.size() > kMaxPackageBytes) {
        setError(error, QStringLiteral("The image %1 is too large: %2 bytes").arg(path).arg(file.size()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    // The members change only after the whole file has been read, so a failed call keeps the
    // previous image. The size limit above also keeps the cast to 32 bits exact.
    FFirmware = bytes;
    FFirmwareSize = quint32(bytes.size());
    FFirmwareCRC32 = TRDX::FileCRC32(path);
    FFirmwareName = QFileInfo(path).fileName();
    return true;
}

void TORNAV1::SetImage(const QByteArray& image, const QString& name)
{
    FFirmware = image;
    FFirmwareSize = quint32(image.size());
    FFirmwareCRC32 = Crc32(image);
    // Stored as given; a folder part is removed only on reading, by SafeImageName.
    FFirmwareName = name;
}

bool TORNAV1::SaveToStream(QIODevice& stream, QString* error)
{
    QBuffer payload;
    payload.open(QIODevice::WriteOnly);
    const QVariant fields[] = {FFirmwareName,
                               QVariant::fromValue(FFirmwareSize),
                               QVariant::fromValue(FFirmwareCRC32),
                               FFirmware,
                               FComment,
                               FAllowDeviceFirmware};
    for (const QVariant& field : fields)
        WriteField(payload, field);
    // Holds the fields without a leading length, since the base class adds the count while
    // writing. ParseRawData expects that count, so it works on RawData from a read, not on this
    // one.
    FRawData = payload.data();
    return TBase::SaveToStream(stream, error);
}

bool TORNAV1::ParseRawData(QString* error)
{
    QBuffer raw(&FRawData);
    raw.open(QIODevice::ReadOnly);
    quint32 payloadLength = 0;
    QString name, comment, allow;
    quint32 size = 0, crc = 0;
    QByteArray image;
    if (!ReadUInt32(raw, &payloadLength, error) || !ReadString(raw, &name, error) ||
        !ReadUInt32(raw, &size, error) || !ReadUInt32(raw, &crc, error) || !ReadBytes(raw, &image, error) ||
        !ReadString(raw, &comment, error) || !ReadString(raw, &allow, error))
        return false;
    // Set before the name and folder are checked, so after a refusal further down these fields
    // already describe the new package.
    FFirmwareName = name;
    FFirmwareSize = size;
    FFirmwareCRC32 = crc;
    FFirmware = image;
    FComment = comment;
    FAllowDeviceFirmware = allow;

    const QString safe = SafeImageName(name);
    if (safe.isEmpty()) {
        setError(error, QStringLiteral("The package names no usable image file (\"%1\")").arg(name));
        return false;
    }
    if (TempPath.isEmpty()) {
        setError(error, QStringLiteral("No folder to extract the image into"));
        return false;
    }
    FirmwarePath = TempPath + safe;
    QFile file(FirmwarePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(FFirmware) != FFirmware.size()) {
        setError(error,
                 QStringLiteral("Cannot write the image to %1: %2").arg(FirmwarePath, file.errorString()));
        return false;
    }
    // The checksum is taken from the file by its path, so buffered bytes have to be written out
    // first.
    file.close();
    CalcFirmwareCRC32 = TRDX::FileCRC32(FirmwarePath);
    // A checksum mismatch does not make this false; the caller learns of it from
    // CheckFirmwareCRC32.
    return true;
}
