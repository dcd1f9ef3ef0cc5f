/*
 * Turns the semicolon-separated answers of the device into a TDeviceIRState and turns that state
 * into captions, numbers and dates. splitAnswer cuts an answer into fields, and the Parse methods
 * take data from index 2 on and write it under m_mutex, leaving a value as it was when its field
 * is missing. The state holds much of it as raw text, so conversion and range checks happen when a
 * value is read. The TDeviceIRState readers take no lock themselves; the TDeviceIR methods of the
 * same names run them through read(). IPP measurements live in a separate object, m_modeIPP, and
 * pass only their clock back into the state.
 */
#include "Model_DeviceIR.h"

#include "AnsiCodec.h"
#include "ZIVAddons.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// It lies far above the upper limit of the 0.1 to 100 ranges, so getValueMeasureStrFormat reports
// an unreadable value as exceeding the range, without a sign.
constexpr double NotANumber = 4294967295.0; // what an unreadable channel value reads as
constexpr double ShuntVoltage = 0.075;      // a shunt gives 75 mV at its rated current
// In amperes. A shunt smaller than this counts as no shunt, and channel 3 is then labelled in
// volts.
constexpr double MinShunt = 0.001;

// An empty text, a fraction such as "85.5" or a number too big for int gives nullopt. Base 10 is
// fixed, so a clock field "09" reads 9.
std::optional<int> toInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The caller cannot tell an unreadable text from one that really holds def, so def has to be a
// value the reader can live with.
int toIntDef(const QString& text, int def)
{
    return toInt(text).value_or(def);
}

// Needed for memory sizes and for seconds since 1970, which can exceed 32 bits.
qint64 toInt64Def(const QString& text, qint64 def)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : def;
}

double toFloatDef(const QString& text, double def)
{
    return TRDX::StrToFloatSafeDef(text, def);
}

// The payload field at index, or null when the answer is too short: the last two fields are the
// CRC digits and the ETX character, never data.
const QString* payload(const QStringList& fields, qsizetype index)
{
    // With 8 fields the data indices are 2 to 5: indices 0 and 1 come before the data, 6 and 7 are
    // the CRC and ETX. A list of four fields or fewer has no data at all.
    if (index < 2 || index >= fields.size() - 2)
        return nullptr;
    // The pointer goes into the caller's list and is valid only while that list lives unchanged.
    return &fields.at(index);
}

// Grows a list but never shrinks it, so values from earlier answers survive and the parsers can
// index up to size - 1 without a check.
template <typename T> void ensureSize(QList<T>& list, qsizetype size)
{
    if (list.size() < size)
        list.resize(size);
}

// Delphi-style FormatFloat("#.0######"): up to seven decimals, at least one, no leading zero.
QString formatFloatHash(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The sign is left out here and put back last, because the test for a leading "0." below would
    // not match "-0.". For -0.5 the steps are "0.5000000", "0.5", ".5", "-.5".
    QString text = QString::number(std::fabs(value), 'f', 7);
    const qsizetype point = text.indexOf(u'.');
    // The limit of 2 covers the point and one digit, so 300 ends as "300.0" and not as "300.".
    while (text.endsWith(u'0') && text.size() - point > 2)
        text.chop(1);
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    // A tiny negative value that rounds to zero stays ".0" instead of becoming "-.0".
    if (value < 0 && text != QLatin1String(".0"))
        text.prepend(u'-');
    return text;
}

// A number right-aligned in five characters, padded with '0' as the labels show it.
QString padded(double value, int decimals)
{
    // 9.5 with one decimal gives "009.5"; a longer text is not cut. Callers pass the magnitude and
    // add the sign themselves, since the zeros would otherwise land in front of a minus.
    return QString::number(value, 'f', decimals).rightJustified(5, u'0');
}

// Round half to even, as the period captions were always converted; 0 when out of range.
qint64 roundBankers(double value)
{
    // The bound is just below 2^63, beyond which the cast to qint64 would be undefined.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    double rounded = std::round(value);
    // std::round moves halves away from zero, so exact halves are redone: 2.5 gives 2 *
    // round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        rounded = 2.0 * std::round(value / 2.0);
    return static_cast<qint64>(rounded);
}

// Date-time arithmetic on wall-clock values, free of daylight-saving jumps.
QDateTime wallClock(const QDateTime& local)
{
    // The same date and time are relabelled as UTC, not converted, so each day in the arithmetic
    // has exactly 24 hours.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// Accepts only a date and time that exist in the calendar: month 0, 31 February or hour 24 gives
// nullopt.
std::optional<QDateTime> clockFromParts(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 1 || year > 9999)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

qint64 wholeSecondsBetween(const QDateTime& a, const QDateTime& b)
{
    // The order of the arguments does not matter, and the fraction is cut off: 1999 ms count as 1
    // second, so a tolerance of 1 accepts anything under 2 seconds.
    return std::abs(wallClock(a).msecsTo(wallClock(b))) / 1000;
}

// 1 год, 2 года, 5 лет, 11 лет, 21 год, 22 года.
QString wordForm(qint64 n, const QString& one, const QString& few, const QString& many)
{
    // Remainders up to 20 are kept whole so that 11 to 14 fall through to many. For 111 the rest
    // is 11, which gives many; for 121 it is 21, then 1, which gives one.
    qint64 rest = n % 100;
    if (rest > 20)
        rest = n % 10;
    if (rest == 1)
        return one;
    if (rest >= 2 && rest <= 4)
        return few;
    return many;
}

// "%n год" for a count: the Russian source picks one of its three word forms (wordForm); a
// translation brings the plural forms of its own language.
QString countText(qint64 n, const char* numerus, const QString& one, const QString& few, const QString& many)
{
    // Without a translation Qt returns the source text with %n replaced by the number. The
    // comparison below builds that same text to detect the case; Russian then gets its word form
    // from wordForm instead of the fixed one in the source.
    const QString translated =
        QCoreApplication::translate("TDeviceIRState", numerus, nullptr, static_cast<int>(n));
    if (translated != QString::fromUtf8(numerus).replace(QLatin1String("%n"), QString::number(n)))
        return translated;
    return QStringLiteral("%1 %2").arg(n).arg(wordForm(n, one, few, many));
}

// "[1 день 02:03:04]": the time from the device clock to a later recording start; '' otherwise.
QString spanText(const QDateTime& fromLocal, const QDateTime& toLocal)
{
    const QDateTime from = wallClock(fromLocal);
    const QDateTime to = wallClock(toLocal);
    // A start that is already reached or passed gives no span, so the caption loses its brackets
    // once the clock gets there.
    if (!from.isValid() || !to.isValid() || to <= from)
        return QString();

    // Each unit starts from the plain calendar difference, which can be one too high, and is
    // stepped back until it no longer passes the target. From 31.12.2023 10:00 to 01.01.2024 09:00
    // the years, months and days all start at 1 and drop to 0, leaving 23 hours: "[23:00:00]".
    QDateTime t = from;
    qint64 years = to.date().year() - t.date().year();
    while (years > 0 && t.addYears(static_cast<int>(years)) > to)
        --years;
    t = t.addYears(static_cast<int>(years));
    qint64 months = (to.date().year() - t.date().year()) * 12 + to.date().month() - t.date().month();
    while (months > 0 && t.addMonths(static_cast<int>(months)) > to)
        --months;
    // Years and months are added before days because their length depends on where they start.
    // From 31.01.2023 to 01.03.2023, one month lands on 28.02, since Qt clamps to the last day of
    // the month, and one day remains.
    t = t.addMonths(static_cast<int>(months));
    qint64 days = t.date().daysTo(to.date());
    while (days > 0 && t.addDays(days) > to)
        --days;
    t = t.addDays(days);
    // Whole days are already taken out, so this is below 86400 and the QTime used to print it
    // cannot wrap around midnight.
    const qint64 seconds = t.secsTo(to);

    QStringList parts;
    if (years > 0)
        parts << countText(years, QT_TRANSLATE_N_NOOP("TDeviceIRState", "%n год"), QStringLiteral("год"),
                           QStringLiteral("года"), QStringLiteral("лет"));
    if (months > 0)
        parts << countText(months, QT_TRANSLATE_N_NOOP("TDeviceIRState", "%n месяц"), QStringLiteral("месяц"),
                           QStringLiteral("месяца"), QStringLiteral("месяцев"));
    if (days > 0)
        parts << countText(days, QT_TRANSLATE_N_NOOP("TDeviceIRState", "%n день"), QStringLiteral("день"),
                           QStringLiteral("дня"), QStringLiteral("дней"));
    if (seconds > 0)
        parts << QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("hh:mm:ss"));
    // Reached when the two times differ by less than a second.
    if (parts.isEmpty())
        return QString();
    return u'[' + parts.join(u' ') + u']';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDeviceIRState: readers

QString TDeviceIRState::GetNumberDevice(bool isShort) const
{
    const QString number = QString::number(FNumberDevice);
    return isShort ? number : tr("Серийный номер: ") + number;
}

QString TDeviceIRState::GetMonthYearDevice(bool isShort) const
{
    // The month is padded to two digits: month 3 of 2024 gives "03.2024".
    const QString date = QString::asprintf("%.2d.%d", FMonthDevice, FYearDevice);
    return isShort ? date : tr("Дата производства: ") + date;
}

QString TDeviceIRState::GetFirmwareDevice(bool isShort) const
{
    return isShort ? FFirmwareDevice : tr("Версия прошивки: ") + FFirmwareDevice;
}

// The unnamed argument is not read; it only selects this text version over the int one below.
QString TDeviceIRState::GetPercentAKB(const QString&) const
{
    return FPercentAKB + u'%';
}

int TDeviceIRState::GetPercentAKB() const
{
    // Only a whole number counts; an empty or fractional text gives 0.
    return toIntDef(FPercentAKB, 0);
}

QString TDeviceIRState::getVoltAKB() const
{
    return FVoltAKB + tr(" В");
}

QString TDeviceIRState::getVoltPowerAKB() const
{
    return FVoltPowerAKB + tr(" В");
}

QString TDeviceIRState::getTempAKB() const
{
    return FTempAKB + QStringLiteral(" °C");
}

namespace {

// Without conversion the device's own text is returned unchanged, even if it is not a number. With
// conversion, unreadable and negative sizes become 0, because the cast to quint64 would turn -1
// into a huge size.
QString byteText(const QString& text, bool isConvert)
{
    if (!isConvert)
        return text;
    return TRDX::ConvertBytesToMeasure(static_cast<quint64>(std::max<qint64>(0, toInt64Def(text, 0))), true);
}

// Percent of free memory; nullopt when it cannot be computed.
std::optional<int> freePercent(const QString& fullText, const QString& freeText)
{
    // An unreadable total counts as 1, so only a total that really reads 0 takes the nullopt path
    // below.
    const qint64 full = toInt64Def(fullText, 1);
    const qint64 free = toInt64Def(freeText, 0);
    if (full == 0)
        return std::nullopt;
    // Truncated, not rounded: 1 free of 3 gives 33, and getMemoryAlloc then reports 67, so the two
    // add up to 100.
    const double percent = std::trunc(static_cast<double>(free) * 100.0 / static_cast<double>(full));
    // Keeps the cast to int within range when the reported sizes make no sense together.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e9)
        return std::nullopt;
    return static_cast<int>(percent);
}

} // namespace

QString TDeviceIRState::getMemoryFull(bool isConvert) const
{
    return byteText(FMemoryFull, isConvert);
}

QString TDeviceIRState::getMemoryFree(bool isConvert) const
{
    return byteText(FMemoryFree, isConvert);
}

QString TDeviceIRState::getMemoryAlloc(bool isConvert) const
{
    const qint64 full = toInt64Def(FMemoryFull, 0);
    const qint64 free = toInt64Def(FMemoryFree, 0);
    // Counts near the 64-bit limits would overflow the difference; such a device report is nonsense.
    const bool overflow = (free > 0 && full < std::numeric_limits<qint64>::min() + free) ||
                          (free < 0 && full > std::numeric_limits<qint64>::max() + free);
    const qint64 alloc = overflow ? 0 : full - free;
    // The raw number may be negative if the device reports more free than total memory; the
    // converted text shows 0 in that case.
    if (!isConvert)
        return QString::number(alloc);
    return TRDX::ConvertBytesToMeasure(static_cast<quint64>(std::max<qint64>(0, alloc)), true);
}

// Mind the overloads: without an argument this is a percentage, while the bool version returns the
// size as text.
int TDeviceIRState::getMemoryFree() const
{
    return freePercent(FMemoryFull, FMemoryFree).value_or(0);
}

int TDeviceIRState::getMemoryAlloc() const
{
    const std::optional<int> percent = freePercent(FMemoryFull, FMemoryFree);
    // When the total is 0 both percentages are 0, so they do not add up to 100 in that case.
    return percent ? 100 - *percent : 0;
}

QString TDeviceIRState::getValueMeasure(int index) const
{
    if (index < 0 || index >= FValueMeasure.size())
        return QString();
    const QString& value = FValueMeasure.at(index);
    // The space takes the place of a minus so that positive and negative values line up.
    // getValueMeasureStrFormat converts this same text back to a number, leading space included.
    return value.contains(u'-') ? value : u' ' + value;
}

QString TDeviceIRState::getModeMeasure(int index) const
{
    if (index < 0 || index >= FModeMeasure.size())
        return QString();
    QString mode = FModeMeasure.at(index);
    // A decimal comma becomes a point, which the comparisons with "0.1" in the range lookup rely
    // on.
    return mode.replace(u',', u'.');
}

// Gives the position of the channel's range in that channel's own list of choices, or -1 when
// unknown. numberChannel counts from 0, while the comment below counts channels from 1.
int TDeviceIRState::getModeMeasureIndex(int numberChannel) const
{
    if (numberChannel < 0 || numberChannel >= FModeMeasure.size() || FModeMeasure.at(numberChannel).isEmpty())
        return -1;
    static const QStringList ranges = {QStringLiteral("0.1"), QStringLiteral("1"), QStringLiteral("10"),
                                       QStringLiteral("100"), QStringLiteral("0")};
    // The match is on the exact text, so "10.0" is not found and gives -1.
    const qsizetype position = ranges.indexOf(getModeMeasure(numberChannel));
    if (position < 0)
        return -1;
    // Channels 1 and 2 have no 0.1 V range; channel 2 has no 100 V range either and lists "off"
    // after 1 V and 10 V; channel 3 lists "off" after 0.1 V and 1 V.
    if (numberChannel == 1 && position >= 3)
        return position == 4 ? 2 : -1;
    // Dropping "0.1" shifts the list by one: on the first channel "1" gives 0, "10" gives 1, "100"
    // gives 2 and "0" (off) gives 3, while "0.1" becomes -1. On the second channel "1" and "10"
    // arrive here as 0 and 1.
    if (numberChannel < 2)
        return static_cast<int>(position) - 1;
    // For the third channel "0.1" gives 0, "1" gives 1 and "0" gives 2.
    return position == 4 ? 2 : static_cast<int>(position);
}

double TDeviceIRState::getShuntValue() const
{
    return toFloatDef(FShuntValue, 0.0);
}

QString TDeviceIRState::getModeMeasureStrFormat(int numberCh, double valueShunt) const
{
    if (numberCh < 0 || numberCh >= ChannelCount)
        return QString();
    const QString range = getModeMeasure(numberCh);
    if (range == QLatin1String("0"))
        return tr("Отключен");
    // The shunt is named only on the third channel and not on its 1 V range, where the voltage
    // range is shown. Up to 1 A the rating is in milliamperes: 0.3 gives 300.0, while 5 stays 5.0
    // in amperes.
    if (numberCh == 2 && std::fabs(valueShunt) >= MinShunt && range != QLatin1String("1")) {
        const bool small = valueShunt <= 1;
        const QString rating = formatFloatHash(valueShunt * (small ? 1000.0 : 1.0)).replace(u',', u'.');
        return tr("Шунт ") + rating + (small ? tr(" мА") : tr(" А"));
    }
    return tr("Диапазон %1 В").arg(range);
}

QString TDeviceIRState::getValueMeasureStrFormat(int numberCh, double valueShunt) const
{
    if (numberCh < 0 || numberCh >= ChannelCount)
        return QString();
    // A range that is switched off or unreadable gives 0, which makes both limits below 0 as well;
    // then only a reading of exactly 0 gets past the limit test.
    const double r = toFloatDef(getModeMeasure(numberCh), 0.0);
    const double v = toFloatDef(getValueMeasure(numberCh), NotANumber);

    // The device measures up to 10 % beyond the nominal range.
    const double margin = std::fabs(r * 10.0 / 100.0);
    // For the 10 V range the margin is 1, so readings from -11 to 11 are shown and anything
    // outside is reported as exceeded.
    const double lo = -r - margin;
    const double hi = r + margin;
    // A window of width 1 is tested rather than exact equality of doubles. The placeholder is
    // above hi, so without this test it would be shown with a plus sign.
    const bool noNumber = v >= NotANumber && v < NotANumber + 1.0;
    QString sign;
    if (v <= lo)
        sign = QStringLiteral("-");
    if (v >= hi)
        sign = QStringLiteral("+");
    if (noNumber)
        sign.clear();
    if (v < lo || v > hi)
        return sign + tr("Превышение");

    // Set anew for a reading within the limits; the sign found above belongs to the exceeded text
    // only. Zero gets a plus here.
    sign = v < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const double magnitude = std::fabs(v);
    // Truncation makes 0.1 into 0, so the ranges can be compared exactly as 0, 1, 10 and 100. Any
    // other range leaves the label empty.
    const double range = std::trunc(r);
    QString label;
    // A reading of 0.01234 V in the 0.1 V range becomes 12.34 mV, and 0.5 V in the 1 V range
    // becomes 500.0 mV.
    if (range == 0) // 0.1 V, and a switched-off channel
        label = sign + padded(magnitude * 1000.0, 2) + tr(" мВ");
    else if (range == 1)
        label = sign + padded(magnitude * 1000.0, 1) + tr(" мВ");
    else if (range == 10)
        label = sign + padded(magnitude, 3) + tr(" В");
    else if (range == 100)
        label = sign + padded(magnitude, 2) + tr(" В");

    if (numberCh == 2 && range == 0 && std::fabs(valueShunt) >= MinShunt) {
        // Channel 3 on a shunt shows the current; the decimals follow the shunt's own precision.
        const bool small = valueShunt <= 1;
        // The divisor only sets how many decimals are shown, through the digits left after the
        // point. Above 1 A, larger shunts get fewer: 5 / 10000 gives ".0005" and 4 decimals, 50
        // gives ".005" and 3, 100 gives ".01" and 2.
        double divisor = 10000.0;
        if (small) {
            double whole = 0;
            // Up to 1 A the length of the fraction text decides. A shunt of 0.3 gives ".3",
            // divisor 1 and 1 decimal; 0.075 gives ".075", which has 4 characters, so it is
            // divided by 0.1 to ".75" and gets 2 decimals.
            divisor = formatFloatHash(std::modf(valueShunt, &whole)).size() < 4 ? 1.0 : 0.1;
        }
        const QString shuntText = formatFloatHash(valueShunt / divisor).replace(u',', u'.');
        const qsizetype point = shuntText.indexOf(u'.');
        const qsizetype decimals =
            std::clamp<qsizetype>(point < 0 ? shuntText.size() : shuntText.size() - point - 1, 0, 20);
        // The reading's share of the 75 mV is its share of the rated current. For a 0.3 A shunt,
        // 0.0375 V is half, so 0.3 * 0.5 * 1000 = 150, shown as 150.0 mA.
        const double current = valueShunt * (v / ShuntVoltage) * (small ? 1000.0 : 1.0);
        label = QString::number(current, 'f', static_cast<int>(decimals)) + (small ? tr(" мА") : tr(" А"));
        // QString::number already writes the minus, so only the plus is added; a zero current has
        // no sign.
        if (v > 0)
            label.prepend(u'+');
    }
    return label;
}

// True both while recording and while waiting for the start; letter case does not matter.
bool TDeviceIRState::getLogState() const
{
    const QString state = FLogState.toLower();
    return state == QLatin1String("log_on") || state == QLatin1String("log_aw");
}

QString TDeviceIRState::getLogStateRecord() const
{
    QString span;
    // Despite its name, FTimeDurationRecord is a moment: the span runs from the device clock, or
    // the PC clock if the device clock is unreadable, up to it.
    if (FTimeDurationRecord.isValid())
        span = spanText(getDateTimeOnDeviceDT(), FTimeDurationRecord);
    const QString state = FLogState.toLower();
    if (state == QLatin1String("log_on"))
        return tr("Идёт запись...") + span;
    if (state == QLatin1String("log_aw"))
        return tr("Ожидание начала записи...") + span;
    return QString();
}

std::optional<QDateTime> TDeviceIRState::deviceClock() const
{
    // The clock is kept as six texts, and all of them must be numbers. Before the first answer
    // with a clock they are not, and there is no device time.
    const std::array<std::optional<int>, 6> parts = {toInt(FYear), toInt(FMonth), toInt(FDay),
                                                     toInt(FHour), toInt(FMin),   toInt(FSec)};
    for (const auto& part : parts) {
        if (!part)
            return std::nullopt;
    }
    return clockFromParts(*parts[0], *parts[1], *parts[2], *parts[3], *parts[4], *parts[5]);
}

QString TDeviceIRState::getDateTimeOnDevice() const
{
    const std::optional<QDateTime> clock = deviceClock();
    if (!clock)
        return QString();
    return clock->date().toString(QStringLiteral("dd.MM.yyyy")) + u' ' +
           clock->time().toString(QStringLiteral("HH:mm:ss"));
}

// Tells whether the device clock is within sec seconds of the PC clock, in either direction;
// without a readable clock it is false. The version without an argument returns the time as text.
bool TDeviceIRState::getDateTimeOnDevice(int sec) const
{
    const std::optional<QDateTime> clock = deviceClock();
    return clock && wholeSecondsBetween(*clock, QDateTime::currentDateTime()) <= sec;
}

QDateTime TDeviceIRState::getDateTimeOnDeviceDT() const
{
    // The PC time stands in for an unreadable device clock, so the caller cannot tell the two
    // apart; use deviceClock() where that matters.
    return deviceClock().value_or(QDateTime::currentDateTime());
}

double TDeviceIRState::getRecordParams(int index) const
{
    if (index < 0 || index >= FRecordParams.size())
        return 0.0;
    const QString& text = FRecordParams.at(index);
    switch (index) {
    // Indices 0 and 2 are the seconds that getRecordParamsDateTime turns into dates.
    case 0:
    case 2:
        return static_cast<double>(toInt64Def(text, 0));
    case 3: // latitude, scaled to the full 32-bit range
        // The raw value 2147483647 stands for 90 degrees, so 1073741824 is about 45.
        return toFloatDef(text, 0.0) * 90.0 / 2147483647.0;
    case 4: // longitude
        return toFloatDef(text, 0.0) * 180.0 / 2147483647.0;
    default:
        return 0.0;
    }
}

QDateTime TDeviceIRState::getRecordParamsDateTime(int index) const
{
    if ((index != 0 && index != 2) || index >= FRecordParams.size())
        return QDateTime();
    // An unreadable text counts as 0, which is 1970-01-01 00:00:00 and a valid result, not a null
    // date.
    const qint64 seconds = toInt64Def(FRecordParams.at(index), 0);
    // 0001-01-01 .. 9999-12-31 23:59:59
    if (seconds < -62135596800LL || seconds > 253402300799LL)
        return QDateTime();
    // The seconds encode the device's wall clock as if it were UTC. Reading them as UTC and
    // relabelling the result as local keeps the hour: 0 gives midnight of 1970-01-01 in any time
    // zone, without a shift.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

// Returns the same codes that TDeviceCommands::setTimeSource accepts, '?' for the internal RC and
// '>' for the external quartz. The value 1 means the source is not known, and setTimeSource builds
// nothing for it.
int TDeviceIRState::getRTCType() const
{
    if (FRTC_HZ == QLatin1String("I"))
        return '?';
    if (FRTC_HZ == QLatin1String("E"))
        return '>';
    return 1;
}

// Picks the stored value that belongs to the active source; with no known source it is 0, the same
// as an unreadable value.
int TDeviceIRState::getRTCValue() const
{
    if (FRTC_HZ == QLatin1String("I"))
        return FRTC_LSI;
    if (FRTC_HZ == QLatin1String("E"))
        return FRTC_LSE;
    return 0;
}

QString TDeviceIRState::getRTCValueStr() const
{
    if (FRTC_HZ == QLatin1String("E"))
        return tr("Источник тактирования часов: внешний кварцевый резонатор");
    if (FRTC_HZ == QLatin1String("I"))
        return tr("Источник тактирования часов: внутренний RC – генератор");
    return QString();
}

// An empty version counts as old too, so this is also true before any device information has been
// parsed.
bool TDeviceIRState::checkOldFirmwareDevice() const
{
    return FFirmwareDevice.startsWith(QLatin1String("00")) || FFirmwareDevice.trimmed().isEmpty();
}

qint64 TDeviceIRState::getPeriod(const QString& Text)
{
    // Captions name seconds ("секунд", "sec") or minutes ("минут", "min") in Cyrillic or Latin.
    const QString lower = Text.toLower();
    // The number must be the first word, followed by a space; otherwise it reads 0 and so does the
    // period.
    const double number = toFloatDef(Text.section(u' ', 0, 0), 0.0);
    qint64 result = 0;
    // One letter is enough, and it is tested as both the Cyrillic and the Latin character because
    // they look alike but differ in code. "10 sec" gives 10000 ms.
    if (lower.contains(u'с') || lower.contains(u'c') || lower.contains(u's'))
        result = roundBankers(number * 1000.0);
    // Runs second, so minutes win if a caption holds both letters; a new caption must not contain
    // an m unless it means minutes. "5 min" gives 300000 ms.
    if (lower.contains(u'м') || lower.contains(u'm'))
        result = roundBankers(number * 60.0 * 1000.0);
    return result;
}

// ---------------------------------------------------------------------------------------------
// TDeviceIR

TDeviceIR::TDeviceIR() : m_modeIPP(std::make_shared<TModeIPP>()) {}

TDeviceIR::~TDeviceIR() = default;

QStringList TDeviceIR::splitAnswer(const QByteArray& answer)
{
    return splitAnswer(AnsiCodec::toUnicode(answer));
}

// Empty fields keep their place because the parsers go by position: dropping one would shift every
// later value.
QStringList TDeviceIR::splitAnswer(const QString& answer)
{
    return answer.split(u';', Qt::KeepEmptyParts);
}

// The copy is made while the lock is held, so the caller can work on it afterwards without
// blocking the parsers.
TDeviceIRState TDeviceIR::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void TDeviceIR::assign(const TDeviceIRState& state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

// Copies m_state only; the channel 3 text in m_U_I_DATA and the IPP data in m_modeIPP stay those
// of this object.
void TDeviceIR::copyStateFrom(const TDeviceIR& source)
{
    if (&source == this)
        return;
    // The source's lock is released before ours is taken: two copies in opposite directions
    // cannot wait for each other.
    assign(source.snapshot());
}

QString TDeviceIR::U_I_DATA() const
{
    QMutexLocker lock(&m_mutex);
    return m_U_I_DATA;
}

void TDeviceIR::ParseDeviceInfo(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2))
        m_state.FNumberDevice = toIntDef(*f, 0);
    if (const QString* f = payload(fields, 3))
        m_state.FMonthDevice = toIntDef(*f, 0);
    if (const QString* f = payload(fields, 4))
        // Two digits on the wire; a wild value must not overflow past the calendar.
        m_state.FYearDevice =
            int(std::clamp<qint64>(qint64(toIntDef(*f, 0)) + 2000, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max()));
    if (const QString* f = payload(fields, 5))
        m_state.FFirmwareDevice = *f;
}

// Fields 2 to 4 are the channels, 5 the shunt, 6 to 11 the clock from year to second, and 12 the
// log state.
void TDeviceIR::ParseMeasuring(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    ensureSize(m_state.FValueMeasure, TDeviceIRState::ChannelCount);
    ensureSize(m_state.FModeMeasure, TDeviceIRState::ChannelCount);
    // Every measurement answer starts it afresh: one without a third channel leaves it empty.
    m_U_I_DATA.clear();
    for (int k = 0; k < TDeviceIRState::ChannelCount; ++k) {
        const QString* f = payload(fields, 2 + k);
        if (!f)
            break;
        // "0.01234(0.1)": the value, then the range in parentheses. Either part that cannot be
        // found keeps its previous text.
        const qsizetype lastOpen = f->lastIndexOf(u'(');
        if (lastOpen >= 0)
            m_state.FValueMeasure[k] = f->left(lastOpen);
        // In "0.01234(0.1)" the parentheses are at 7 and 11, so 11 - 7 - 1 = 3 characters from
        // position 8 give "0.1".
        const qsizetype firstOpen = f->indexOf(u'(');
        const qsizetype lastClose = f->lastIndexOf(u')');
        if (firstOpen >= 0 && lastClose > firstOpen)
            m_state.FModeMeasure[k] = f->mid(firstOpen + 1, lastClose - firstOpen - 1);
        // Built from the stored texts, so a part that could not be found in this answer appears
        // with its earlier value.
        if (k == 2)
            m_U_I_DATA =
                m_state.FValueMeasure.at(2) + QStringLiteral(" (") + m_state.FModeMeasure.at(2) + u')';
    }
    // The order of this table is the order on the wire: entry i takes field 5 + i. The pointers
    // lead into m_state and are used only while the lock is held.
    QString* targets[] = {&m_state.FShuntValue, &m_state.FYear, &m_state.FMonth, &m_state.FDay,
                          &m_state.FHour,       &m_state.FMin,  &m_state.FSec,   &m_state.FLogState};
    for (qsizetype i = 0; i < qsizetype(std::size(targets)); ++i) {
        if (const QString* f = payload(fields, 5 + i))
            *targets[i] = *f;
    }
}

// A field that is present but unreadable is stored as -1, while a missing one keeps the last
// value, or 0 if there was none.
void TDeviceIR::ParseMeasuringADC(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    ensureSize(m_state.FADCValue, TDeviceIRState::ChannelCount);
    for (int k = 0; k < TDeviceIRState::ChannelCount; ++k) {
        if (const QString* f = payload(fields, 2 + k))
            m_state.FADCValue[k] = toIntDef(*f, -1);
    }
}

void TDeviceIR::ParseMeasuringStoredADC(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    ensureSize(m_state.FADCStoredValue, TDeviceIRState::ChannelCount);
    for (int k = 0; k < TDeviceIRState::ChannelCount; ++k) {
        if (const QString* f = payload(fields, 2 + k))
            m_state.FADCStoredValue[k] = toIntDef(*f, -1);
    }
}

void TDeviceIR::ParseAKBState(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2)) {
        // A letter outside the known set leaves the previous value in place; the same holds for
        // the two enums below.
        if (*f == QLatin1String("B"))
            m_state.FSourcePower = TSourcePower::B;
        else if (*f == QLatin1String("U"))
            m_state.FSourcePower = TSourcePower::U;
        else if (*f == QLatin1String("A"))
            m_state.FSourcePower = TSourcePower::A;
    }
    if (const QString* f = payload(fields, 3)) {
        if (*f == QLatin1String("C"))
            m_state.FAKBState = TAKBState::C;
        else if (*f == QLatin1String("D"))
            m_state.FAKBState = TAKBState::D;
    }
    if (const QString* f = payload(fields, 4)) {
        if (*f == QLatin1String("E"))
            m_state.FUSBPower = TUSBPower::USB_E;
        else if (*f == QLatin1String("D"))
            m_state.FUSBPower = TUSBPower::USB_D;
    }
    QString* targets[] = {&m_state.FVoltAKB, &m_state.FPercentAKB, &m_state.FVoltPowerAKB, &m_state.FTempAKB};
    for (qsizetype i = 0; i < qsizetype(std::size(targets)); ++i) {
        if (const QString* f = payload(fields, 5 + i))
            *targets[i] = *f;
    }
}

void TDeviceIR::ParseMemoryState(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2))
        m_state.FMemoryFull = *f;
    if (const QString* f = payload(fields, 3))
        m_state.FMemoryFree = *f;
}

// Stores the clock as text without checking it; deviceClock() judges it when it is read.
void TDeviceIR::ParseCurrentTime(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    QString* targets[] = {&m_state.FYear, &m_state.FMonth, &m_state.FDay,
                          &m_state.FHour, &m_state.FMin,   &m_state.FSec};
    for (qsizetype i = 0; i < qsizetype(std::size(targets)); ++i) {
        if (const QString* f = payload(fields, 2 + i))
            *targets[i] = *f;
    }
}

// Compares the clock in the answer with the PC clock and stores only the verdict, not the clock
// itself.
void TDeviceIR::ParseCurrentTime(const QStringList& fields, int sec)
{
    // Missing fields stay 0, and a month or day of 0 is no date, so a short answer ends as not
    // equal.
    std::array<int, 6> parts{};
    for (qsizetype i = 0; i < qsizetype(parts.size()); ++i) {
        if (const QString* f = payload(fields, 2 + i))
            parts[i] = toIntDef(*f, 0);
    }
    const std::optional<QDateTime> clock =
        clockFromParts(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    // The comparison is done before the lock is taken, as it needs nothing from the shared state.
    const bool equal = clock && wholeSecondsBetween(*clock, QDateTime::currentDateTime()) <= sec;
    QMutexLocker lock(&m_mutex);
    m_state.FisTimeEqual = equal;
}

// Judges the clock already stored. If it is unreadable, the flag keeps its last value, unlike in
// the version above, which sets it to false.
void TDeviceIR::ParseCurrentTime(int sec)
{
    QMutexLocker lock(&m_mutex);
    if (const std::optional<QDateTime> clock = m_state.deviceClock())
        m_state.FisTimeEqual = wholeSecondsBetween(*clock, QDateTime::currentDateTime()) <= sec;
}

void TDeviceIR::ParseTimeOutOFF(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    // The 600 applies to a field that is present but unreadable; a missing field keeps the earlier
    // timeout. The other defaults in these parsers work the same way.
    if (const QString* f = payload(fields, 2))
        m_state.FTimeOutOFF = toIntDef(*f, 600);
}

void TDeviceIR::ParseTimeRangeReg(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2))
        m_state.FTimeRangeReg = toIntDef(*f, 1000);
}

void TDeviceIR::ParseTimeSource(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2))
        m_state.FRTC_LSE = toIntDef(*f, 0);
    if (const QString* f = payload(fields, 3))
        m_state.FRTC_LSI = toIntDef(*f, 0);
    // The letter here, "E" or "I", decides which of the two numbers above getRTCValue returns.
    if (const QString* f = payload(fields, 4))
        m_state.FRTC_HZ = *f;
}

// Kept as raw text because each index has its own meaning and scale; getRecordParams and
// getRecordParamsDateTime convert on reading.
void TDeviceIR::ParseRecordParams(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    ensureSize(m_state.FRecordParams, TDeviceIRState::RecordParamCount);
    for (int i = 0; i < TDeviceIRState::RecordParamCount; ++i) {
        if (const QString* f = payload(fields, 2 + i))
            m_state.FRecordParams[i] = *f;
    }
}

void TDeviceIR::ParseModeWork(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2)) {
        // The codes match those of TDeviceCommands::setModeWork. Any other text is an explicit
        // unknown mode, so an old mode does not linger.
        if (*f == QLatin1String("1"))
            m_state.FModeWork = TModeWork::REGISTRATOR;
        else if (*f == QLatin1String("4"))
            m_state.FModeWork = TModeWork::IPP;
        else
            m_state.FModeWork = TModeWork::UNKNOWNMODE;
    }
}

void TDeviceIR::ParseResistanceIPP(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    if (const QString* f = payload(fields, 2))
        m_state.FResistanceIPP = toIntDef(*f, 7);
}

void TDeviceIR::ParseTempDots(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    // An answer without any point is no answer; otherwise the points it lacks read 0.
    if (!payload(fields, 2))
        return;
    // A fresh list replaces the old one as a whole, so points from two answers are never mixed.
    QList<int> dots(TDeviceIRState::TempDotCount, 0);
    for (int i = 0; i < TDeviceIRState::TempDotCount; ++i) {
        if (const QString* f = payload(fields, 2 + i))
            dots[i] = toIntDef(*f, 0);
    }
    m_state.FTempDots = dots;
}

// m_modeIPP stores the measurement and returns the clock found in the answer; m_mutex is taken
// only to copy that clock into the state. A code outside the listed ones is ignored.
void TDeviceIR::ParseMeasuringIPP(const QStringList& fields, int commandoCode)
{
    TIPPAnswerTime time;
    switch (commandoCode) {
    case 1185:
    case 1186:
    case 1187:
    case 1188:
        time = m_modeIPP->addVoltsAmpere(commandoCode, fields);
        break;
    case 1189:
        time = m_modeIPP->addToListData(fields);
        break;
    case 1190:
        time = m_modeIPP->addToListValues(fields);
        break;
    default:
        return;
    }
    // An answer too short to carry its clock leaves the device clock as it was.
    if (!time.complete)
        return;
    QMutexLocker lock(&m_mutex);
    // These are the same texts that ParseMeasuring and ParseCurrentTime fill, so the clock readers
    // see whichever answer came last.
    m_state.FYear = time.Year;
    m_state.FMonth = time.Month;
    m_state.FDay = time.Day;
    m_state.FHour = time.Hour;
    m_state.FMin = time.Min;
    m_state.FSec = time.Sec;
}

// The chart number is in field 3, not 2, and without a readable one nothing is changed.
void TDeviceIR::ParserApproximationData(const QStringList& fields)
{
    const QString* chart = payload(fields, 3);
    if (!chart)
        return;
    const std::optional<int> numberChart = toInt(*chart);
    if (!numberChart)
        return;
    // A missing coefficient is passed on as nullopt and an unreadable one as 0.0, so the receiver
    // can tell an absent value from a given one.
    std::optional<double> a;
    std::optional<double> b;
    if (const QString* f = payload(fields, 4))
        a = toFloatDef(*f, 0.0);
    if (const QString* f = payload(fields, 5))
        b = toFloatDef(*f, 0.0);
    m_modeIPP->setApproximation(numberChart, a, b);
}

void TDeviceIR::ParseButtonRecDurationState(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    // Only the number 1 means on; an unreadable field counts as off.
    if (const QString* f = payload(fields, 2))
        m_state.FButtonRecDurationState = toIntDef(*f, -1) == 1;
}

void TDeviceIR::ParseButtonRecDurationSec(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    // -1 marks a field that was present but unreadable.
    if (const QString* f = payload(fields, 2))
        m_state.FButtonRecDurationSec = toInt64Def(*f, -1);
}

// Works on the raw bytes, not on split fields: the leading values are one byte each, so they sit
// at the even offsets with ';' between them.
bool TDeviceIR::ParseAnswerCommand(const QByteArray& data, int& Commands, int& Code)
{
    // STX ';' 0x7F ';' command ';' sub-command ';' status ...
    if (data.size() > 6) {
        // The cast matters where char is signed: a byte 0xFF would otherwise become -1, the mark
        // for an answer that is too short.
        Commands = static_cast<quint8>(data.at(4));
        Code = static_cast<quint8>(data.at(6));
    } else {
        Commands = -1;
        Code = -1;
    }
    // Commands and Code are filled in even when the result is false, so the caller can still see
    // which request was answered. An answer that ends before the status byte gives false.
    return data.size() > 8 && static_cast<quint8>(data.at(8)) == 0x04;
}

// ---------------------------------------------------------------------------------------------
// TDeviceIR: readers on one consistent state

QString TDeviceIR::GetNumberDevice(bool isShort) const
{
    // Two calls in a row may see different states, as a parser can run in between. Values that
    // have to match should be read from one snapshot().
    return read([&](const TDeviceIRState& s) { return s.GetNumberDevice(isShort); });
}

QString TDeviceIR::GetMonthYearDevice(bool isShort) const
{
    return read([&](const TDeviceIRState& s) { return s.GetMonthYearDevice(isShort); });
}

QString TDeviceIR::GetFirmwareDevice(bool isShort) const
{
    return read([&](const TDeviceIRState& s) { return s.GetFirmwareDevice(isShort); });
}

QString TDeviceIR::GetPercentAKB(const QString& S) const
{
    return read([&](const TDeviceIRState& s) { return s.GetPercentAKB(S); });
}

int TDeviceIR::GetPercentAKB() const
{
    return read([&](const TDeviceIRState& s) { return s.GetPercentAKB(); });
}

QString TDeviceIR::getVoltAKB() const
{
    return read([&](const TDeviceIRState& s) { return s.getVoltAKB(); });
}

QString TDeviceIR::getVoltPowerAKB() const
{
    return read([&](const TDeviceIRState& s) { return s.getVoltPowerAKB(); });
}

QString TDeviceIR::getTempAKB() const
{
    return read([&](const TDeviceIRState& s) { return s.getTempAKB(); });
}

QString TDeviceIR::getMemoryFull(bool isConvert) const
{
    return read([&](const TDeviceIRState& s) { return s.getMemoryFull(isConvert); });
}

QString TDeviceIR::getMemoryFree(bool isConvert) const
{
    return read([&](const TDeviceIRState& s) { return s.getMemoryFree(isConvert); });
}

QString TDeviceIR::getMemoryAlloc(bool isConvert) const
{
    return read([&](const TDeviceIRState& s) { return s.getMemoryAlloc(isConvert); });
}

int TDeviceIR::getMemoryFree() const
{
    return read([&](const TDeviceIRState& s) { return s.getMemoryFree(); });
}

int TDeviceIR::getMemoryAlloc() const
{
    return read([&](const TDeviceIRState& s) { return s.getMemoryAlloc(); });
}

QString TDeviceIR::getValueMeasure(int index) const
{
    return read([&](const TDeviceIRState& s) { return s.getValueMeasure(index); });
}

QString TDeviceIR::getModeMeasure(int index) const
{
    return read([&](const TDeviceIRState& s) { return s.getModeMeasure(index); });
}

int TDeviceIR::getModeMeasureIndex(int numberChannel) const
{
    return read([&](const TDeviceIRState& s) { return s.getModeMeasureIndex(numberChannel); });
}

double TDeviceIR::getShuntValue() const
{
    return read([&](const TDeviceIRState& s) { return s.getShuntValue(); });
}

QString TDeviceIR::getModeMeasureStrFormat(int numberCh, double valueShunt) const
{
    return read([&](const TDeviceIRState& s) { return s.getModeMeasureStrFormat(numberCh, valueShunt); });
}

QString TDeviceIR::getValueMeasureStrFormat(int numberCh, double valueShunt) const
{
    return read([&](const TDeviceIRState& s) { return s.getValueMeasureStrFormat(numberCh, valueShunt); });
}

bool TDeviceIR::getLogState() const
{
    return read([&](const TDeviceIRState& s) { return s.getLogState(); });
}

QString TDeviceIR::getLogStateRecord() const
{
    // One state for the whole call matters here, since the caption combines the log state, the
    // device clock and the start time.
    return read([&](const TDeviceIRState& s) { return s.getLogStateRecord(); });
}

QString TDeviceIR::getDateTimeOnDevice() const
{
    return read([&](const TDeviceIRState& s) { return s.getDateTimeOnDevice(); });
}

bool TDeviceIR::getDateTimeOnDevice(int sec) const
{
    return read([&](const TDeviceIRState& s) { return s.getDateTimeOnDevice(sec); });
}

QDateTime TDeviceIR::getDateTimeOnDeviceDT() const
{
    return read([&](const TDeviceIRState& s) { return s.getDateTimeOnDeviceDT(); });
}

double TDeviceIR::getRecordParams(int index) const
{
    return read([&](const TDeviceIRState& s) { return s.getRecordParams(index); });
}

QDateTime TDeviceIR::getRecordParamsDateTime(int index) const
{
    return read([&](const TDeviceIRState& s) { return s.getRecordParamsDateTime(index); });
}

int TDeviceIR::getRTCType() const
{
    return read([&](const TDeviceIRState& s) { return s.getRTCType(); });
}

int TDeviceIR::getRTCValue() const
{
    return read([&](const TDeviceIRState& s) { return s.getRTCValue(); });
}

QString TDeviceIR::getRTCValueStr() const
{
    return read([&](const TDeviceIRState& s) { return s.getRTCValueStr(); });
}

bool TDeviceIR::checkOldFirmwareDevice() const
{
    return read([&](const TDeviceIRState& s) { return s.checkOldFirmwareDevice(); });
}

QString TDeviceIR::getMeasuringIPP(int commandoCode, const QString& unitMeasure) const
{
    // IPP results come from m_modeIPP and not from m_state, so a snapshot() does not contain them
    // and m_mutex does not guard them.
    return m_modeIPP->getMeasuringIPP(commandoCode, unitMeasure);
}

bool TDeviceIR::getMeasuringIPPDone(int commandoCode) const
{
    return m_modeIPP->getMeasuringIPPDone(commandoCode);
}

TIPPModeState TDeviceIR::getIPPModeState() const
{
    return m_modeIPP->IPPModeState();
}

void TDeviceIR::setIPPModeState(TIPPModeState state)
{
    m_modeIPP->setIPPModeState(state);
}

void TDeviceIR::clearAllIPP()
{
    // Touches m_modeIPP only; the device clock that ParseMeasuringIPP copied into the state stays.
    m_modeIPP->clearAllIPP();
}
