#pragma once
// The version-1 payload of a firmware package for the DADO device: the image file's name, its stored size
// and CRC-32, the image bytes, a comment and the device firmware versions that may take it (one a line,
// CR LF between lines), in that order.
//
// Reading takes the header through TBase::ReadFromStream and CopyHeaderFrom, then ParseRawData decodes
// the payload and writes the image into the extraction folder given to the constructor (a private folder
// of the caller's, created when missing). The image file name from the package is reduced to its last
// path part, so the image never lands outside that folder; an empty name, "." or ".." is refused.

#include "Model_Base.h"

#include <QByteArray>
#include <QString>

class TORNAV1 : public TBase
{
    Q_OBJECT
    Q_PROPERTY(QString Comment READ Comment WRITE setComment)
    Q_PROPERTY(QString AllowDeviceFirmware READ AllowDeviceFirmware WRITE setAllowDeviceFirmware)

public:
    static constexpr quint16 kFormatVersion = 1;

    // extractFolder: where ParseRawData writes the image.
    explicit TORNAV1(const QString& extractFolder = QString(), QObject* parent = nullptr);
    ~TORNAV1() override;

    QString Comment() const { return FComment; }
    void setComment(const QString& v) { FComment = v; }
    QString AllowDeviceFirmware() const { return FAllowDeviceFirmware; }
    void setAllowDeviceFirmware(const QString& v) { FAllowDeviceFirmware = v; }

    // The writing side: the image from the file at path (its bytes, size, CRC-32 and file name).
    bool SetData(const QString& path, QString* error = nullptr);
    // The same from bytes in memory, under the given file name.
    void SetImage(const QByteArray& image, const QString& name);

    // Writes the payload into RawData, then the header and RawData into stream.
    bool SaveToStream(QIODevice& stream, QString* error = nullptr) override;
    // Decodes RawData as ReadFromStream left it (payload length first), writes the image file and takes
    // its CRC-32.
    bool ParseRawData(QString* error = nullptr) override;

    QString GetFirmwarePath() const { return FirmwarePath; }
    // The size stored in the package, not the image's length.
    quint32 GetFirmwareSize() const { return FFirmwareSize; }
    bool CheckFirmwareCRC32() const { return FFirmwareCRC32 == CalcFirmwareCRC32; }

    QByteArray Firmware() const { return FFirmware; }
    QString FirmwareName() const { return FFirmwareName; }
    quint32 FirmwareCRC32() const { return FFirmwareCRC32; }
    quint32 CalculatedFirmwareCRC32() const { return CalcFirmwareCRC32; }

    // The CRC-32 of zlib and IEEE 802.3 (reflected 0xEDB88320, start 0xFFFFFFFF, final complement), the
    // same as TRDX::FileCRC32 gives for a file holding these bytes.
    static quint32 Crc32(const QByteArray& bytes);
    // The last path part of a stored image name ('/' and '\' both separate); empty when nothing usable
    // is left (empty, "." or "..").
    static QString SafeImageName(const QString& name);

protected:
    QByteArray FFirmware;
    quint32 FFirmwareSize = 0;
    QString FAllowDeviceFirmware;
    QString FComment;
    quint32 FFirmwareCRC32 = 0;
    QString FFirmwareName;
    QString TempPath;
    QString FirmwarePath;
    quint32 CalcFirmwareCRC32 = 0;
};
