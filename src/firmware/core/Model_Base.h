#pragma once
// The common header of a firmware package file and the field reader and writer every field goes through.
//
// All integers are little-endian. A string is a 32-bit byte count N and N bytes of UTF-16LE text (no byte
// order mark, no terminator); a byte array is a 32-bit byte count and the bytes. The header is
//   extension (string), version (16-bit), device (string), deviceFull (string), firmwareVersion (string),
//   RawData (byte array: payload length P, then P bytes)
// and the payload ends the file. ReadFromStream keeps every byte after firmwareVersion as RawData, so after
// reading RawData begins with the 4-byte payload length; a payload model (TORNAV1) decodes it.
//
// Reading never throws: a truncated or malformed file gives false and an error text. A length field is
// checked against the bytes left before anything is allocated, and a stream larger than kMaxPackageBytes
// is refused outright.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

class QIODevice;

class TBase : public QObject
{
    Q_OBJECT
    // In this order: what a payload model takes over from the header it was read with (CopyHeaderFrom).
    Q_PROPERTY(QString device READ device WRITE setDevice)
    Q_PROPERTY(QString deviceFull READ deviceFull WRITE setDeviceFull)
    Q_PROPERTY(quint16 version READ version WRITE setVersion)
    Q_PROPERTY(QString firmwareVersion READ firmwareVersion WRITE setFirmwareVersion)
    Q_PROPERTY(QString extension READ extension WRITE setExtension)
    Q_PROPERTY(QByteArray RawData READ RawData WRITE setRawData)

public:
    // The package field codes: how ReadField decodes a field.
    enum FieldCode : int
    {
        FieldUInt16 = 18,  // 2 bytes
        FieldUInt32 = 19,  // 4 bytes
        FieldString = 258, // 4-byte byte count + UTF-16LE
        FieldBytes = 8209, // 4-byte byte count + bytes
        FieldRest = 1,     // every remaining byte of the stream, no count (read only)
    };

    // A package file larger than this is refused before it is read: the largest image is 128 KiB.
    static constexpr qint64 kMaxPackageBytes = 16 * 1024 * 1024;

    explicit TBase(QObject* parent = nullptr);
    ~TBase() override;

    QString device() const { return FDevice; }
    void setDevice(const QString& v) { FDevice = v; }
    QString deviceFull() const { return FDeviceFull; }
    void setDeviceFull(const QString& v) { FDeviceFull = v; }
    quint16 version() const { return FVersion; }
    void setVersion(quint16 v) { FVersion = v; }
    QString firmwareVersion() const { return FFirmwareVersion; }
    void setFirmwareVersion(const QString& v) { FFirmwareVersion = v; }
    QString extension() const { return FExtension; }
    void setExtension(const QString& v) { FExtension = v; }
    QByteArray RawData() const { return FRawData; }
    void setRawData(const QByteArray& v) { FRawData = v; }

    // Writes the header from position 0, RawData last as a byte array. false with *error when the stream
    // does not take the bytes.
    virtual bool SaveToStream(QIODevice& stream, QString* error = nullptr);
    // Reads the header from position 0 and every byte after it into RawData.
    virtual bool ReadFromStream(QIODevice& stream, QString* error = nullptr);
    // Decodes RawData into a payload model's own fields; a bare header has no payload model and refuses.
    virtual bool ParseRawData(QString* error = nullptr);

    // Every readable and writable property TBase declares (the six above), read from source and written to
    // this object, which may be of a derived class.
    void CopyHeaderFrom(const TBase& source);

    // Writes value by its type (quint16, quint32, QString, QByteArray); any other type writes nothing.
    // Returns the stream position after writing, or -1 when the stream did not take the bytes.
    static qint64 WriteField(QIODevice& stream, const QVariant& value);
    // Reads one field encoded as code into target, which must hold (or be an empty QVariant for) the type
    // the code decodes to: QString for FieldString, quint16, quint32, QByteArray for FieldBytes and
    // FieldRest; another type is an invalid cast. Returns the stream position after reading, or -1 with
    // *error for a truncated field, a count beyond the bytes left, an unknown code or an invalid cast.
    static qint64 ReadField(QIODevice& stream, QVariant& target, int code, QString* error = nullptr);

    // Typed forms of ReadField: false with *error as above.
    static bool ReadString(QIODevice& stream, QString* value, QString* error);
    static bool ReadUInt16(QIODevice& stream, quint16* value, QString* error);
    static bool ReadUInt32(QIODevice& stream, quint32* value, QString* error);
    static bool ReadBytes(QIODevice& stream, QByteArray* value, QString* error);

protected:
    QString FDevice;
    quint16 FVersion = 0;
    QString FExtension;
    QString FFirmwareVersion;
    QString FDeviceFull;
    QByteArray FRawData;
};
