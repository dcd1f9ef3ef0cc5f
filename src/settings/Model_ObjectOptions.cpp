/*
 * Converts an object's times, coordinates and remarks into decimal texts and fixed-width byte
 * fields. The setters scale the coordinates to integers on entry, so getTimesStr() only has to
 * print them, while times are converted when they are asked for.
 */
#include "Model_ObjectOptions.h"

#include "AnsiCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// trunc(value) into 64 bits; non-finite gives 0 and out-of-range values saturate.
qint64 truncToInt64(double value)
{
    // NaN fails every comparison below and would reach the cast, whose result is then undefined.
    // Infinities are saturated by the limit checks.
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9.2233720368547758e18; // 2^63
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

QDateTime TObjectOptions::zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

void TObjectOptions::setLatitude(double degrees)
{
    // 90 degrees maps to 2147483647 and 45 to 1073741823, the fraction being cut. Larger angles
    // are not clamped to 90.
    FLatitude = truncToInt64(degrees / 90.0 * 2147483647.0);
}

void TObjectOptions::setLongitude(double degrees)
{
    FLongitude = truncToInt64(degrees / 180.0 * 2147483647.0);
}

QDateTime TObjectOptions::dropSeconds(const QDateTime& value)
{
    if (!value.isValid())
        return value;
    QDateTime result = value;
    const QTime t = value.time();
    // Milliseconds are kept; only the seconds become 0.
    result.setTime(QTime(t.hour(), t.minute(), 0, t.msec()));
    return result;
}

qint64 TObjectOptions::wallClockUnixSeconds(const QDateTime& dt)
{
    // An invalid time counts as 1899-12-30 00:00, which gives -2209161600.
    const QDateTime source = dt.isValid() ? dt : zeroDateTime();
    // The device keeps local wall-clock time; its fields are re-read as UTC, so no zone offset or
    // daylight-saving shift enters the count.
    const QDateTime asUtc(source.date(), source.time(), Qt::UTC);
    return asUtc.toMSecsSinceEpoch() / 1000; // C++ division truncates toward zero
}

QString TObjectOptions::getTimesStr(int index) const
{
    switch (index) {
    case 2:
        return QString::number(wallClockUnixSeconds(FtimeEnd));
    case 3:
        return QString::number(Fperiod);
    case 4:
        return QString::number(FwriteAKB);
    case 5:
        return QString::number(FLatitude);
    case 6:
        return QString::number(FLongitude);
    // Index 1 and any unlisted index give the start time.
    default:
        return QString::number(wallClockUnixSeconds(FtimeStart));
    }
}

QByteArray TObjectOptions::getRemarksFill(int index) const
{
    const QString* remark = nullptr;
    int width = RemarkChannelWidth;
    switch (index) {
    case 0:
        remark = &Fremark0;
        width = RemarkObjectWidth;
        break;
    case 1:
        remark = &Fremark1;
        break;
    case 2:
        remark = &Fremark2;
        break;
    case 3:
        remark = &Fremark3;
        break;
    default:
        // An unknown index gives an empty array, whereas an empty remark gives a full field of
        // blanks.
        return {};
    }
    QByteArray field(width, ' ');
    const QByteArray bytes = AnsiCodec::fromUnicode(*remark);
    // The width counts encoded bytes; a longer remark is cut and no terminator is added.
    std::copy_n(bytes.constData(), std::min<qsizetype>(width, bytes.size()), field.data());
    return field;
}
