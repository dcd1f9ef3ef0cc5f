/*
 * Converts gadgets to JSON text and back by walking their Qt properties. Both directions sort each
 * value into one of three kinds, gadget, registered list or scalar, and recurse through the first
 * two. Lists are recognised by a process-wide registry guarded by a read-write lock, so a list
 * type has to be registered before it is converted. Writing appends to one byte array, while
 * reading checks the text first and then fills the existing gadget property by property, stopping
 * at the first error with the path of the value at fault.
 */
#include "JsonMapper.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMetaProperty>
#include <QReadWriteLock>
#include <QVariant>

#include <cmath>
#include <limits>

namespace JsonMapper {

namespace {

struct Registry
{
    QReadWriteLock lock;
    QHash<int, QMetaSequence> sequences; // by the list's meta type id
};

template <typename T> void addList(QHash<int, QMetaSequence>& sequences)
{
    sequences.insert(QMetaType::fromType<QList<T>>().id(), QMetaSequence::fromContainer<QList<T>>());
}

// The instance is created once, on first use, and deliberately never deleted, so conversions that
// run during static destruction still find it.
Registry& registry()
{
    static Registry* instance = [] {
        auto* r = new Registry;
        addList<QString>(r->sequences);
        addList<int>(r->sequences);
        addList<uint>(r->sequences);
        addList<qint64>(r->sequences);
        addList<double>(r->sequences);
        addList<float>(r->sequences);
        addList<bool>(r->sequences);
        return r;
    }();
    return *instance;
}

// Returns a copy, so the caller can go on using the sequence after the lock is released, even if
// another thread registers types meanwhile.
std::optional<QMetaSequence> sequenceOf(QMetaType type)
{
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    const auto it = r.sequences.constFind(type.id());
    if (it == r.sequences.constEnd())
        return std::nullopt;
    return *it;
}

// Pointers to gadgets carry a different flag and give null here, so they are not followed.
const QMetaObject* gadgetOf(QMetaType type)
{
    return (type.flags() & QMetaType::IsGadget) ? type.metaObject() : nullptr;
}

// Must list the same types as scalarValue() and readScalar(). A type added only here would be
// written as null, and reading it would report success without storing anything.
bool isScalar(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

// For lists the element type decides, at any nesting up to the limit: eight lists around a scalar
// pass, nine do not. A gadget is accepted without looking at its properties, because these are
// tested one by one when it is converted.
bool isSupported(QMetaType type, int depth = 0)
{
    if (!type.isValid() || depth > 8)
        return false;
    if (isScalar(type) || gadgetOf(type))
        return true;
    if (const auto sequence = sequenceOf(type))
        return isSupported(sequence->valueMetaType(), depth + 1);
    return false;
}

// ---- writing ----

// One scalar as JSON text, escaped and formatted by Qt's own writer.
QByteArray scalarText(const QJsonValue& value)
{
    // QJsonDocument takes only arrays and objects at the top, hence the wrapping: the text a"b
    // becomes ["a\"b"], and cutting one byte at each end leaves the escaped string. NaN and
    // infinity come out as null.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2); // without the array's brackets
}

QJsonValue scalarValue(QMetaType type, const void* data)
{
    switch (type.id()) {
    case QMetaType::Bool:
        return *static_cast<const bool*>(data);
    case QMetaType::Int:
        return *static_cast<const int*>(data);
    case QMetaType::UInt:
        // Widened to 64 bits, because 4294967295 would turn negative in an int.
        return qint64(*static_cast<const uint*>(data));
    case QMetaType::LongLong:
        return *static_cast<const qint64*>(data);
    case QMetaType::Double:
        return *static_cast<const double*>(data);
    case QMetaType::Float:
        // The widened value shows the float's real content: 0.1f is written as 0.10000000149011612
        // and reads back as the same float.
        return double(*static_cast<const float*>(data));
    case QMetaType::QString:
        return *static_cast<const QString*>(data);
    default:
        return QJsonValue();
    }
}

// Declared ahead because writeGadget() and writeValue() call each other.
void writeValue(QByteArray& out, QMetaType type, const void* data, int depth);

void writeGadget(QByteArray& out, const QMetaObject& metaObject, const void* gadget, int depth)
{
    out += '{';
    bool first = true;
    for (int i = 0; i < metaObject.propertyCount(); ++i) {
        const QMetaProperty property = metaObject.property(i);
        if (!property.isReadable() || !isSupported(property.metaType()))
            continue;
        // A gadget property below the deepest level is left out together with its key. The reader
        // accepts objects down to this same depth.
        if (depth >= kMaxDepth && gadgetOf(property.metaType()))
            continue;
        const QVariant value = property.readOnGadget(gadget);
        // The comma depends on what was written, not on the index, since skipped properties must
        // not leave a stray one.
        if (!first)
            out += ',';
        first = false;
        out += scalarText(keyOf(property.name()));
        out += ':';
        writeValue(out, value.metaType(), value.constData(), depth + 1);
    }
    out += '}';
}

void writeValue(QByteArray& out, QMetaType type, const void* data, int depth)
{
    if (const QMetaObject* gadget = gadgetOf(type)) {
        writeGadget(out, *gadget, data, depth);
    } else if (const auto sequence = sequenceOf(type)) {
        const QMetaType valueType = sequence->valueMetaType();
        // One buffer of the element type serves the whole list; valueAtIndex() overwrites it on
        // each pass.
        QVariant item(valueType);
        out += '[';
        const qsizetype count = sequence->size(data);
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                out += ',';
            sequence->valueAtIndex(data, i, item.data());
            // The depth is passed on unchanged: only gadgets count as levels, here as in the
            // reader.
            writeValue(out, valueType, item.constData(), depth);
        }
        out += ']';
    } else {
        out += scalarText(scalarValue(type, data));
    }
}

// ---- reading ----

class Reader
{
public:
    explicit Reader(QString* error) : m_error(error) {}

    bool readGadget(const QMetaObject& metaObject, void* gadget, const QJsonObject& object,
                    const QString& path, int depth)
    {
        if (depth > kMaxDepth)
            return fail(path, QStringLiteral("nested too deeply"));
        // Exact names first, so a property "FValue" is not taken by the key "value" of a property "Value".
        QHash<QString, int> byName;
        // The second pass overwrites the first. With properties Value (0) and FValue (1), this
        // pass stores fvalue→0 and ffvalue→1, the next one value→0 and fvalue→1. If FValue did not
        // exist, the key "FValue" would still reach Value.
        for (int i = 0; i < metaObject.propertyCount(); ++i)
            byName.insert(QStringLiteral("f") + QString::fromLatin1(metaObject.property(i).name()).toLower(),
                          i);
        for (int i = 0; i < metaObject.propertyCount(); ++i)
            byName.insert(QString::fromLatin1(metaObject.property(i).name()).toLower(), i);

        // The JSON keys drive the loop, so properties without a key keep their values, as do those
        // whose key holds null. Unknown keys are ignored.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const auto found = byName.constFind(it.key().toLower());
            if (found == byName.constEnd() || it.value().isNull() || it.value().isUndefined())
                continue;
            const QMetaProperty property = metaObject.property(*found);
            if (!property.isWritable() || !isSupported(property.metaType()))
                continue;
            const QString keyPath = path.isEmpty() ? it.key() : path + u'.' + it.key();
            // Starting from the current value lets a nested object change some fields and keep the
            // others. If reading gives another type, a default value replaces it, because
            // readValue() writes through an untyped pointer and needs exactly the property's type.
            QVariant value = property.readOnGadget(gadget);
            if (value.metaType() != property.metaType())
                value = QVariant(property.metaType());
            // On failure the property at fault is not written, since the work was done on a copy,
            // but those set earlier in the loop keep their new values.
            if (!readValue(property.metaType(), it.value(), value.data(), keyPath, depth))
                return false;
            property.writeOnGadget(gadget, value);
        }
        return true;
    }

private:
    // Returns false in every case, so callers can report and leave in one statement. A full
    // message looks like "items[2].name": a text expected.
    bool fail(const QString& path, const QString& what)
    {
        if (m_error)
            *m_error = path.isEmpty() ? what : QStringLiteral("\"%1\": %2").arg(path, what);
        return false;
    }

    bool readValue(QMetaType type, const QJsonValue& json, void* data, const QString& path, int depth)
    {
        if (const QMetaObject* gadget = gadgetOf(type)) {
            if (!json.isObject())
                return fail(path, QStringLiteral("an object expected"));
            return readGadget(*gadget, data, json.toObject(), path, depth + 1);
        }
        if (const auto sequence = sequenceOf(type)) {
            if (!json.isArray())
                return fail(path, QStringLiteral("an array expected"));
            const QJsonArray array = json.toArray();
            // A list is replaced as a whole, unlike a nested object, which is merged into the
            // existing value.
            sequence->clear(data);
            const QMetaType valueType = sequence->valueMetaType();
            for (qsizetype i = 0; i < array.size(); ++i) {
                QVariant item(valueType); // the element type's constructor values
                if (!readValue(valueType, array.at(i), item.data(), path + QStringLiteral("[%1]").arg(i),
                               depth))
                    return false;
                sequence->addValueAtEnd(data, item.constData());
            }
            return true;
        }
        return readScalar(type, json, data, path);
    }

    bool readInteger(const QJsonValue& json, double low, double high, qint64* result, const QString& path)
    {
        if (!json.isDouble())
            return fail(path, QStringLiteral("a whole number expected"));
        const QVariant variant = json.toVariant();
        // Whole numbers held as 64-bit integers are taken directly, because a detour through
        // double would round above 2^53: 9007199254740993 would become 9007199254740992.
        if (variant.metaType().id() == QMetaType::LongLong) {
            *result = variant.toLongLong();
            if (double(*result) < low || double(*result) > high)
                return fail(path, QStringLiteral("the number is out of range"));
            return true;
        }
        const double d = json.toDouble();
        // Wholeness is tested before the range, so 0.5 is reported as not whole and 1e300 as out
        // of range. The range test has to precede the cast below, which is undefined for a double
        // that does not fit.
        if (!std::isfinite(d) || d != std::trunc(d))
            return fail(path, QStringLiteral("a whole number expected"));
        if (d < low || d > high)
            return fail(path, QStringLiteral("the number is out of range"));
        *result = qint64(d);
        return true;
    }

    bool readScalar(QMetaType type, const QJsonValue& json, void* data, const QString& path)
    {
        qint64 whole = 0;
        switch (type.id()) {
        case QMetaType::Bool:
            if (!json.isBool())
                return fail(path, QStringLiteral("true or false expected"));
            *static_cast<bool*>(data) = json.toBool();
            return true;
        case QMetaType::Int:
            if (!readInteger(json, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &whole,
                             path))
                return false;
            *static_cast<int*>(data) = int(whole);
            return true;
        case QMetaType::UInt:
            if (!readInteger(json, 0, std::numeric_limits<uint>::max(), &whole, path))
                return false;
            *static_cast<uint*>(data) = uint(whole);
            return true;
        case QMetaType::LongLong:
            // 2^63 is the first double past the range; doubles below it convert exactly.
            if (!readInteger(json, -9223372036854775808.0, 9223372036854774784.0, &whole, path))
                return false;
            *static_cast<qint64*>(data) = whole;
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            // isDouble() is true for every JSON number, so 3 is accepted here as well as 3.0.
            if (!json.isDouble())
                return fail(path, QStringLiteral("a number expected"));
            if (type.id() == QMetaType::Double)
                *static_cast<double*>(data) = json.toDouble();
            else
                *static_cast<float*>(data) = float(json.toDouble());
            return true;
        case QMetaType::QString:
            if (!json.isString())
                return fail(path, QStringLiteral("a text expected"));
            *static_cast<QString*>(data) = json.toString();
            return true;
        default:
            return true; // not reached: unsupported properties are skipped before
        }
    }

    QString* m_error;
};

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString notAnObjectText()
{
    return QStringLiteral("The input value is not a valid Object");
}

// Only the first letter changes: "FileName" gives "fileName" and "ID" gives "iD". The reader
// ignores case and therefore finds either again.
QString keyOf(const char* propertyName)
{
    QString key = QString::fromLatin1(propertyName);
    if (!key.isEmpty())
        key[0] = key[0].toLower();
    return key;
}

// Registering a list type again replaces its entry. Until a type is registered, properties of it
// are skipped silently in both directions. The element type must itself be supported.
void registerSequence(QMetaType listType, const QMetaSequence& sequence)
{
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    r.sequences.insert(listType.id(), sequence);
}

// The pointer is untyped, so it must point to an object of the class that metaObject describes.
QByteArray toJson(const QMetaObject& metaObject, const void* gadget)
{
    QByteArray out;
    writeGadget(out, metaObject, gadget, 0);
    return out;
}

bool fromJson(const QMetaObject& metaObject, void* gadget, const QByteArray& utf8, QString* error)
{
    if (utf8.size() > kMaxInputBytes) {
        setError(error, QStringLiteral("The input is too large: %1 bytes (at most %2)")
                            .arg(utf8.size())
                            .arg(kMaxInputBytes));
        return false;
    }
    // Blank input is caught here to give the "not an object" text instead of a parser message with
    // an offset.
    if (utf8.trimmed().isEmpty()) {
        setError(error, notAnObjectText());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A lone string or number is valid JSON that Qt's document parser refuses: not an object either.
        QJsonParseError wrappedError;
        // The input 5 becomes [5], which parses, so the text was valid but no object. A broken
        // {"a": stays broken inside the brackets, and the error of the first attempt is reported,
        // whose offset refers to the original input.
        QJsonDocument::fromJson('[' + utf8 + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError)
            setError(error, notAnObjectText());
        else
            setError(error,
                     QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
        return false;
    }
    // Catches valid documents of another kind, such as [1,2].
    if (!document.isObject()) {
        setError(error, notAnObjectText());
        return false;
    }
    return Reader(error).readGadget(metaObject, gadget, document.object(), QString(), 0);
}

bool fromJson(const QMetaObject& metaObject, void* gadget, const QString& text, QString* error)
{
    // Checked before the conversion, so a huge text is not copied first (UTF-8 takes at least one byte
    // per UTF-16 unit).
    if (text.size() > kMaxInputBytes) {
        setError(error, QStringLiteral("The input is too large: %1 characters (at most %2 bytes)")
                            .arg(text.size())
                            .arg(kMaxInputBytes));
        return false;
    }
    // The byte limit is tested again there: Cyrillic letters take two bytes each, so a text that
    // passes the check above can still be too large.
    return fromJson(metaObject, gadget, text.toUtf8(), error);
}

} // namespace JsonMapper
