/*
 * Converts the calibration layout between JSON text and value types, and reads it from disk. The
 * public conversions all go through the templates toJson and fromJson, which register the nested
 * list types before the mapper sees a value. readCalibrationLayout checks the path, reads a
 * bounded number of bytes and hands them to FromJsonBytes; its failures leave through one lambda
 * that stores the reason and yields nothing.
 */
#include "Model_DADO_CA.h"

#include "DataPaths.h"
#include "JsonMapper.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Model_DADO_CA {

namespace {

// The mapper reads the nested lists through their registered element types.
void registerLists()
{
    // The initialiser of a local static runs once, and concurrent first callers wait for it, so no
    // separate start-up call is needed before a conversion.
    static const bool once = [] {
        JsonMapper::registerList<TChannelRangesClass>();
        JsonMapper::registerList<TTablesClass>();
        return true;
    }();
    Q_UNUSED(once);
}

template <typename T> QString toJson(const T& value)
{
    registerLists();
    return JsonMapper::toJsonString(value);
}

// Text is deduced, so QString and UTF-8 QByteArray input share this path; T appears only in the
// result and must be named by the caller.
template <typename T, typename Text> std::optional<T> fromJson(const Text& text, QString* error)
{
    registerLists();
    return JsonMapper::fromJsonString<T>(text, error);
}

} // namespace

QString TChannelRangesClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TChannelRangesClass> TChannelRangesClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TChannelRangesClass>(text, error);
}

QString TTablesClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TTablesClass> TTablesClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TTablesClass>(text, error);
}

QString TORNACAClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TORNACAClass> TORNACAClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TORNACAClass>(text, error);
}

std::optional<TORNACAClass> TORNACAClass::FromJsonBytes(const QByteArray& utf8, QString* error)
{
    return fromJson<TORNACAClass>(utf8, error);
}

} // namespace Model_DADO_CA

// The name is appended without a separator, so templatesFolder() has to end with one.
QString calibrationLayoutPath()
{
    return TDataPaths().templatesFolder() + QStringLiteral("DADO_calibration.json");
}

std::optional<TORNACAClass> readCalibrationLayout(const QString& path, QString* error)
{
    // Accepts a null error pointer; the returned nullopt converts to the empty optional at each
    // return.
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("The layout file %1 does not exist").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("The layout file %1 is not a file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read the layout file %1: %2").arg(path, file.errorString()));
    // Read no more than the file holds (a read reserves what it is asked for) and one byte past the limit
    // at most, which tells a file that is too large even when it grows while being read.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), JsonMapper::kMaxInputBytes) + 1);
    // Checked before parsing, because a read that broke off can still return bytes that would pass
    // for a shorter file.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read the layout file %1: %2").arg(path, file.errorString()));
    // A file of exactly the limit gives that many bytes and passes; one byte more makes the read
    // return limit + 1, which is refused here.
    if (bytes.size() > JsonMapper::kMaxInputBytes)
        return fail(QStringLiteral("The layout file %1 is too large (more than %2 bytes)")
                        .arg(path, QString::number(JsonMapper::kMaxInputBytes)));
    // Collected locally so that the caller's message also names the path, and so that parsing does
    // not depend on error being set.
    QString reason;
    std::optional<TORNACAClass> layout = TORNACAClass::FromJsonBytes(bytes, &reason);
    if (!layout)
        return fail(QStringLiteral("The layout file %1 is not valid: %2").arg(path, reason));
    return layout;
}
