/*
 * Turns a package header into bytes and back through a QIODevice, one field at a time. The stream
 * carries no type marks, so WriteField picks the encoding from the type inside the QVariant, while
 * ReadField has to be told a field code. The typed readers are thin wrappers over ReadField, and
 * the local helpers below it check lengths and convert byte order. SaveToStream and ReadFromStream
 * hold the field order, so a change to one needs the same change in the other.
 */
#include "Model_Base.h"

#include <QIODevice>
#include <QMetaProperty>
#include <QtEndian>

namespace {

// A sequential device has no size to subtract from, so what has arrived so far counts as what is
// left.
qint64 bytesLeft(const QIODevice& stream)
{
    return stream.isSequential() ? stream.bytesAvailable() : stream.size() - stream.pos();
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString truncatedText(qint64 offset, qint64 wanted, qint64 left)
{
    return QStringLiteral("The package is truncated or damaged: the field at offset %1 needs %2 bytes, "
                          "%3 are left")
        .arg(offset)
        .arg(wanted)
        .arg(left);
}

// Exactly n bytes, checked against the bytes left before anything is allocated.
bool readExactly(QIODevice& stream, qint64 n, QByteArray* out, QString* error, qint64 fieldOffset)
{
    // The FieldRest case passes bytesLeft itself as n, which goes negative when the position lies
    // past the end, so both bounds are tested.
    const qint64 left = bytesLeft(stream);
    if (n < 0 || n > left) {
        setError(error, truncatedText(fieldOffset, n, left));
        return false;
    }
    QByteArray bytes = stream.read(n);
    // The length check cannot foresee a device error, so a short read is refused as well; out
    // keeps its old value on either failure.
    if (bytes.size() != n) {
        setError(error, QStringLiteral("The package could not be read at offset %1: %2")
                            .arg(fieldOffset)
                            .arg(stream.errorString()));
        return false;
    }
    *out = std::move(bytes);
    return true;
}

template <typename T> bool readInteger(QIODevice& stream, T* value, QString* error)
{
    const qint64 at = stream.pos();
    QByteArray bytes;
    if (!readExactly(stream, qint64(sizeof(T)), &bytes, error, at))
        return false;
    *value = qFromLittleEndian<T>(bytes.constData());
    return true;
}

// A 32-bit byte count and that many bytes.
bool readCounted(QIODevice& stream, QByteArray* out, QString* error)
{
    // Taken before the count is read, so an error about the data names the start of the whole
    // field. With the count at offset 6 and the data at 10, the message says 6.
    const qint64 at = stream.pos();
    quint32 count = 0;
    if (!readInteger(stream, &count, error))
        return false;
    // Widening to qint64 keeps a count of 0xFFFFFFFF positive, so it fails against the bytes left
    // and does not wrap to a negative number.
    return readExactly(stream, qint64(count), out, error, at);
}

bool writeAll(QIODevice& stream, const QByteArray& bytes)
{
    return stream.write(bytes) == bytes.size();
}

template <typename T> QByteArray littleEndian(T value)
{
    QByteArray bytes(qsizetype(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Works on UTF-16 code units, two bytes each, low byte first: "AB" becomes 41 00 42 00. A
// character outside the basic plane is two units and takes four bytes.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian(text.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

// The division would drop an odd last byte silently; ReadField refuses an odd count before it
// calls this.
QString fromUtf16le(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    return text;
}

QString typeName(const QVariant& v)
{
    return v.isValid() ? QString::fromLatin1(v.metaType().name()) : QStringLiteral("nothing");
}

} // namespace

TBase::TBase(QObject* parent) : QObject(parent) {}

TBase::~TBase() = default;

qint64 TBase::WriteField(QIODevice& stream, const QVariant& value)
{
    QByteArray bytes;
    // Integers must arrive with exactly these types. A plain int matches no case, which is why
    // callers wrap numbers with QVariant::fromValue.
    switch (value.metaType().id()) {
    case QMetaType::UShort:
        bytes = littleEndian<quint16>(value.value<quint16>());
        break;
    case QMetaType::UInt:
        bytes = littleEndian<quint32>(value.value<quint32>());
        break;
    case QMetaType::QString: {
        const QByteArray text = utf16le(value.toString());
        // The count is in bytes, not characters: "DADO" is written as the count 8 and 8 bytes of
        // text, 12 bytes in all.
        bytes = littleEndian<quint32>(quint32(text.size())) + text;
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        bytes = littleEndian<quint32>(quint32(data.size())) + data;
        break;
    }
    default:
        return stream.pos(); // a value of another type writes nothing
    }
    if (!writeAll(stream, bytes))
        return -1;
    // A sequential stream reports position 0 here, so callers must test for a negative result, not
    // for a zero one.
    return stream.pos();
}

qint64 TBase::ReadField(QIODevice& stream, QVariant& target, int code, QString* error)
{
    const qint64 at = stream.pos();
    QVariant decoded;
    switch (code) {
    case FieldUInt16: {
        quint16 v = 0;
        if (!readInteger(stream, &v, error))
            return -1;
        decoded = QVariant::fromValue(v);
        break;
    }
    case FieldUInt32: {
        quint32 v = 0;
        if (!readInteger(stream, &v, error))
            return -1;
        decoded = QVariant::fromValue(v);
        break;
    }
    case FieldString: {
        QByteArray bytes;
        if (!readCounted(stream, &bytes, error))
            return -1;
        if (bytes.size() % 2) {
            setError(error, QStringLiteral("The package is damaged: the text at offset %1 has an odd byte "
                                           "count (%2)")
                                .arg(at)
                                .arg(bytes.size()));
            return -1;
        }
        decoded = fromUtf16le(bytes);
        break;
    }
    case FieldBytes: {
        QByteArray bytes;
        if (!readCounted(stream, &bytes, error))
            return -1;
        decoded = bytes;
        break;
    }
    case FieldRest: {
        QByteArray bytes;
        // With nothing left this reads zero bytes and succeeds with an empty array.
        if (!readExactly(stream, bytesLeft(stream), &bytes, error, at))
            return -1;
        decoded = bytes;
        break;
    }
    default:
        setError(error, QStringLiteral("Unknown package field code %1").arg(code));
        return -1;
    }
    // Compared after decoding, so on a mismatch the field's bytes are already consumed, while
    // target is still unchanged. An empty QVariant skips the check and takes whatever type the
    // code gives.
    if (target.isValid() && target.metaType() != decoded.metaType()) {
        setError(error, QStringLiteral("Invalid cast: the field at offset %1 is %2, the target is %3")
                            .arg(at)
                            .arg(typeName(decoded), typeName(target)));
        return -1;
    }
    target = decoded;
    return stream.pos();
}

bool TBase::ReadString(QIODevice& stream, QString* value, QString* error)
{
    // Starting from a QString makes the variant valid, so the type check in ReadField applies; the
    // other typed readers do the same with their own types.
    QVariant v = QString();
    if (ReadField(stream, v, FieldString, error) < 0)
        return false;
    *value = v.toString();
    return true;
}

bool TBase::ReadUInt16(QIODevice& stream, quint16* value, QString* error)
{
    QVariant v = QVariant::fromValue(quint16(0));
    if (ReadField(stream, v, FieldUInt16, error) < 0)
        return false;
    *value = v.value<quint16>();
    return true;
}

bool TBase::ReadUInt32(QIODevice& stream, quint32* value, QString* error)
{
    QVariant v = QVariant::fromValue(quint32(0));
    if (ReadField(stream, v, FieldUInt32, error) < 0)
        return false;
    *value = v.value<quint32>();
    return true;
}

bool TBase::ReadBytes(QIODevice& stream, QByteArray* value, QString* error)
{
    QVariant v = QByteArray();
    if (ReadField(stream, v, FieldBytes, error) < 0)
        return false;
    *value = v.toByteArray();
    return true;
}

bool TBase::SaveToStream(QIODevice& stream, QString* error)
{
    // A random-access stream is rewound to its start; a sequential one cannot seek and is written
    // from where it stands.
    if (!stream.isSequential() && !stream.seek(0)) {
        setError(error, QStringLiteral("The package could not be written: %1").arg(stream.errorString()));
        return false;
    }
    // FRawData goes last as a byte array, so the count WriteField puts before it becomes the
    // payload length of the format.
    const QVariant fields[] = {
        FExtension, QVariant::fromValue(FVersion), FDevice, FDeviceFull, FFirmwareVersion, FRawData};
    for (const QVariant& field : fields) {
        if (WriteField(stream, field) < 0) {
            setError(error, QStringLiteral("The package could not be written: %1").arg(stream.errorString()));
            return false;
        }
    }
    return true;
}

bool TBase::ReadFromStream(QIODevice& stream, QString* error)
{
    if (!stream.isSequential()) {
        if (stream.size() > kMaxPackageBytes) {
            setError(error, QStringLiteral("The package is too large: %1 bytes, at most %2")
                                .arg(stream.size())
                                .arg(kMaxPackageBytes));
            return false;
        }
        if (!stream.seek(0)) {
            setError(error, QStringLiteral("The package could not be read: %1").arg(stream.errorString()));
            return false;
        }
    } else if (stream.bytesAvailable() > kMaxPackageBytes) {
        // Covers only the bytes that have arrived by now, since a sequential stream does not know
        // its total.
        setError(error, QStringLiteral("The package is too large: more than %1 bytes").arg(kMaxPackageBytes));
        return false;
    }
    // Everything is decoded into locals first, so a failure halfway leaves the members as they
    // were.
    QString extension, device, deviceFull, firmwareVersion;
    quint16 version = 0;
    QVariant rest = QByteArray();
    // The || chain fixes the reading order and stops at the first failure, so the error text is
    // that of the field that broke.
    if (!ReadString(stream, &extension, error) || !ReadUInt16(stream, &version, error) ||
        !ReadString(stream, &device, error) || !ReadString(stream, &deviceFull, error) ||
        !ReadString(stream, &firmwareVersion, error) || ReadField(stream, rest, FieldRest, error) < 0)
        return false;
    FExtension = extension;
    FVersion = version;
    FDevice = device;
    FDeviceFull = deviceFull;
    FFirmwareVersion = firmwareVersion;
    // Begins with the 4-byte payload length, unlike the value SaveToStream expects: a payload of
    // 100 bytes gives 104 bytes here.
    FRawData = rest.toByteArray();
    return true;
}

bool TBase::ParseRawData(QString* error)
{
    setError(error, QStringLiteral("The package header has no payload model"));
    return false;
}

void TBase::CopyHeaderFrom(const TBase& source)
{
    // The static meta-object of TBase, not metaObject(), keeps a derived class's own properties
    // out of the copy, and propertyOffset skips those inherited from QObject. RawData is among the
    // copied ones, so ParseRawData can follow at once.
    const QMetaObject& meta = TBase::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.isReadable() && property.isWritable())
            property.write(this, property.read(&source));
    }
}
