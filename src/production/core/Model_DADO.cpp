/*
 * Turns a JSON check file into a flat list of table rows and lets each row judge and format its
 * own readings. readCheckFile loads and parses the file, then buildCheckRows walks tables, ranges
 * and points in order and copies the table and range captions into every point. Those copies
 * matter, because the TDotsClass methods work out channel, range and unit from the row's own texts
 * on each call. Results count as missing while they sit at kNoResult, and the formatting methods
 * print a dash then. The number of decimals follows from the texts of the limits or the nominal
 * value.
 */
#include "Model_DADO.h"

#include "JsonMapper.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace Model_DADO {

namespace {

// The characters a number is read from.
const QString keptSigned = QStringLiteral("+,-.0123456789"); // values and limits
// Without the signs, captions such as "+10 V" and "-10 V" both read as 10.
const QString keptRange = QStringLiteral(",.0123456789");    // range captions: no sign

// Two results at "no result yet".
bool isNoResult(double value)
{
    // The tolerance allows for rounding in the stored number, so a real reading within 0.001 of
    // kNoResult would also count as missing.
    return std::abs(value - kNoResult) < 0.001;
}

// A float as the shortest general text of up to 15 significant digits, the decimal separator a point
// and an exponent written as "E-5" / "E20" (no "+", no leading zeros): the text whose digits the result
// formats count.
QString floatText(double value)
{
    // Infinity and NaN have no digits to count, so they are treated as zero.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3", where 17 digits would
    // yield a long tail and far too many decimals.
    QString text = QString::number(value, 'g', 15);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    const bool negative = exponent.startsWith(QLatin1Char('-'));
    if (exponent.startsWith(QLatin1Char('+')) || negative)
        exponent.remove(0, 1);
    // Stops at the last digit so that the exponent never becomes empty: "1e-05" turns into "1E-5".
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

// Digits after the last decimal separator of the text, or its whole length when it has none.
int decimalsOf(const QString& text)
{
    // Either separator counts, whichever comes last. "9.985" gives 3, while "10" has none and
    // gives its length, 2; a minus sign is part of that length.
    const qsizetype separator =
        std::max(text.lastIndexOf(QLatin1Char('.')), text.lastIndexOf(QLatin1Char(',')));
    return int(separator < 0 ? text.size() : text.size() - separator - 1);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void registerLists()
{
    // The static initialiser runs the registrations once, on the first call, and the language
    // makes that safe across threads. toJson and fromJson both call this before they use the
    // mapper, so no caller has to register the list types.
    static const bool once = [] {
        JsonMapper::registerList<TDotsClass>();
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

// Text is a QString or, for FromJsonBytes, a QByteArray; both go to the mapper unconverted.
template <typename T, typename Text> std::optional<T> fromJson(const Text& text, QString* error)
{
    registerLists();
    return JsonMapper::fromJsonString<T>(text, error);
}

} // namespace

// Bits above the lowest 24 are ignored: 0x00FF0000 gives pure blue.
QColor toQColor(int tcolor)
{
    // TColor keeps red in the low byte and blue in the high one.
    return QColor(tcolor & 0xFF, (tcolor >> 8) & 0xFF, (tcolor >> 16) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// TDotsClass: numbers and units

double TDotsClass::numberIn(const QString& text, const QString& kept)
{
    QString number;
    number.reserve(text.size());
    // Characters outside the kept set are dropped, not treated as an end, so digits on both sides
    // of them join up: "10 V 5" reads as 105. Pass a text that holds one number only.
    for (const QChar c : text) {
        if (kept.contains(c))
            number.append(c);
    }
    number = number.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    // Text without a readable number gives 0, so a caller cannot tell it from a real zero.
    return ok && std::isfinite(value) ? value : 0.0;
}

// Looks for letters anywhere in the value text, Latin or Cyrillic, in either case. Voltage is
// tested before current, so a text with letters of both gives volts; with neither, the unit is
// empty.
QString TDotsClass::GetMeasure() const
{
    const QString v = FValue.toLower();
    const bool milli = v.contains(QLatin1Char('m')) || v.contains(QChar(0x043C));                  // "м"
    if (v.contains(QLatin1Char('b')) || v.contains(QChar(0x0432)) || v.contains(QLatin1Char('v'))) // "в"
        return milli ? QStringLiteral("mV") : QStringLiteral("V");
    if (v.contains(QChar(0x0430)) || v.contains(QLatin1Char('a'))) // "а"
        return milli ? QStringLiteral("mA") : QStringLiteral("A");
    return QString();
}

double TDotsClass::GetDot() const
{
    return numberIn(FValue, keptSigned);
}

double TDotsClass::GetDotVoltSupport() const
{
    const double dot = GetDot();
    // Only millivolts are scaled: "100 mV" gives 0.1, whereas "5 mA" stays 5.
    return GetMeasure().compare(QLatin1String("mV"), Qt::CaseInsensitive) == 0 ? dot / 1000.0 : dot;
}

double TDotsClass::getPred() const
{
    // The number comes from the range caption but the unit from the point's value, through
    // GetMeasure. A caption of "100 mV" therefore becomes 0.1 only when FValue is in millivolts
    // too.
    const double pred = numberIn(FChRange, keptRange);
    return GetMeasure().compare(QLatin1String("mV"), Qt::CaseInsensitive) == 0 ? pred / 1000.0 : pred;
}

// Joins all digits of the channel name, so "Канал 2" gives 2. No digits, or a number too large for
// int, gives 0, which getIndex treats as a case of its own.
int TDotsClass::GetCHNumber() const
{
    QString digits;
    for (const QChar c : FChName) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok ? number : 0;
}

// Leaves what remains once digits, signs and separators are gone: "10 mV" gives "mV". Blanks
// inside the rest are kept.
QString TDotsClass::getMeasureStr(const QString& text)
{
    static const QString removed = QStringLiteral("+,-.0123456789:;");
    QString unit;
    unit.reserve(text.size());
    for (const QChar c : text) {
        if (!removed.contains(c))
            unit.append(c);
    }
    return unit.trimmed();
}

void TDotsClass::SetMeasureUnit(const QString& text)
{
    QString t = text;
    // Cyrillic "м" in either case becomes a Latin "m" first, so that the prefix taken below is the
    // same for both alphabets.
    t.replace(QChar(0x043C), QLatin1Char('m')); // "м"
    t.replace(QChar(0x041C), QLatin1Char('m')); // "М"
    QString unit = QStringLiteral("U");
    if (t.contains(QLatin1Char('a'), Qt::CaseInsensitive) || t.contains(QChar(0x0430), Qt::CaseInsensitive))
        unit = QStringLiteral("A");
    // A text of more than one character is taken to start with a prefix: "mV" gives "mU" and "mA"
    // stays "mA", while a lone "V" gives "U" and an empty text also "U".
    if (t.size() > 1)
        unit.prepend(t.at(0));
    FMeasureUnit = unit;
}

QString TDotsClass::getUorI() const
{
    // Whatever is not recognised as current counts as voltage, an empty unit included;
    // checkMeasureVolt relies on this.
    const bool ampere = FMeasureUnit.contains(QLatin1Char('a'), Qt::CaseInsensitive) ||
                        FMeasureUnit.contains(QChar(0x0430), Qt::CaseInsensitive);
    return ampere ? QStringLiteral("I") : QStringLiteral("U");
}

bool TDotsClass::checkMeasureVolt() const
{
    return getUorI() == QLatin1String("U");
}

QString TDotsClass::getMeasureUnitCorrect() const
{
    return FMeasureUnit.toUpper();
}

int TDotsClass::getIndex() const
{
    // Scaling by ten makes the 0.1 range a whole number that can be compared exactly: ranges 0.1,
    // 1, 10 and 100 give 1, 10, 100 and 1000. On channel 3, 0.1 maps to 0, 1 to 1 and the rest to
    // 2; on the others, 1, 10 and 100 map to 0, 1 and 2.
    const double k = std::trunc(getPred() * 10.0);
    const int channel = GetCHNumber();
    if (channel == 3)
        return k == 1 ? 0 : k == 10 ? 1 : 2;
    if (k == 10)
        return 0;
    if (k == 100)
        return 1;
    if (k == 1000)
        return 2;
    return channel == 0 ? 3 : 2;
}

QString TDotsClass::GetValue() const
{
    // A frequency of 0 means the point has none, so only the value is shown.
    if (FHZ == 0)
        return FValue;
    return QStringLiteral("%1; %2 Гц").arg(FValue).arg(FHZ);
}

QString TDotsClass::getChannelName() const
{
    // buildCheckRows sets the flag on all rows of a channel but the middle one, so the caption
    // appears once per group.
    return FignoreDC ? QString() : FChName;
}

QString TDotsClass::getRangeName() const
{
    return FignoreCH ? QString() : FChRange;
}

// ---------------------------------------------------------------------------------------------
// TDotsClass: judging and formatting

bool TDotsClass::hasResult() const
{
    return !isNoResult(FResultMin) || !isNoResult(FResultMax);
}

QString TDotsClass::GetResultCompare(bool isInputR)
{
    // The limits may be stored in either order, so they are sorted before use. ListMinMax is
    // refreshed even when there is no result yet.
    ListMinMax = {numberIn(FDotMin, keptSigned), numberIn(FDotMax, keptSigned)};
    std::sort(ListMinMax.begin(), ListMinMax.end());
    // Leaves before the verdict and colour fields are touched; they keep their earlier values.
    if (isNoResult(FResultMax) && isNoResult(FResultMin))
        return QString();
    const double lo = ListMinMax.at(0);
    const double hi = ListMinMax.at(1);
    // Both the smallest and the largest reading must lie within the limits, and a reading equal to
    // a limit passes.
    bool pass = lo <= FResultMin && FResultMin <= hi && lo <= FResultMax && FResultMax <= hi;
    if (isInputR)
        pass = lo < FResultMin; // only the smallest reading counts
    FResultCompare = pass;
    FRangeColor = pass ? kColorPass : kColorFail;
    FRangeColorBool = pass;
    // A reading within 0.000001 of its limit gets its own colour and sets FRangeColorBool, but
    // FResultCompare and the returned mark keep the verdict from above.
    if (std::abs(FResultMin - lo) < 0.000001 || std::abs(FResultMax - hi) < 0.000001) {
        FRangeColor = kColorOnLimit;
        FRangeColorBool = true;
    }
    return pass ? QString(QChar(0x2713)) : QStringLiteral("X");
}

namespace {

// Digits after the point of the results: from the lower limit's text, or for an input resistance point
// |c - 4| with c the zeros in the nominal value's text.
int resultDecimals(const TDotsClass& dot)
{
    // A nominal value of 1000000 has six zeros and gives 2 decimals; 10000 has four and gives
    // none.
    if (dot.isR())
        return int(std::abs(floatText(dot.GetDot()).count(QLatin1Char('0')) - 4));
    const double lo = std::min(TDotsClass::numberIn(dot.FDotMin, keptSigned),
                               TDotsClass::numberIn(dot.FDotMax, keptSigned));
    // The limit is read as a number and written again, so trailing zeros in the file do not count:
    // "9.950" gives 2 decimals, not 3.
    return decimalsOf(floatText(lo));
}

} // namespace

QString TDotsClass::GetResultMin() const
{
    return isNoResult(FResultMin) ? QStringLiteral("-") : fixed(FResultMin, resultDecimals(*this));
}

QString TDotsClass::GetResultMax() const
{
    return isNoResult(FResultMax) ? QStringLiteral("-") : fixed(FResultMax, resultDecimals(*this));
}

QString TDotsClass::GetResultMaxMin() const
{
    if (!hasResult())
        return QStringLiteral("- / -");
    const int n = resultDecimals(*this);
    return fixed(FResultMin, n) + QStringLiteral(" / ") + fixed(FResultMax, n);
}

QString TDotsClass::GetMID() const
{
    // The mean is not tested itself; whether it is shown depends on the minimum and maximum, and
    // the same holds for the dispersion and deviation below.
    return hasResult() ? fixed(FMID, resultDecimals(*this)) : QStringLiteral("-");
}

QString TDotsClass::GetDispersion() const
{
    return hasResult() ? fixed(FDispersion, resultDecimals(*this)) : QStringLiteral("-");
}

QString TDotsClass::GetDeviation() const
{
    return hasResult() ? fixed(FDeviation, resultDecimals(*this)) : QStringLiteral("-");
}

double TDotsClass::GetDeltaMinMax(int index) const
{
    switch (index) {
    case 0:
        // Compares magnitudes, so the sign of the point does not matter: -10 with a limit of
        // -10.05 gives 0.05. Indexes 1 and 2 return the limits as stored, not sorted.
        return std::abs(std::abs(GetDot()) - std::abs(numberIn(FDotMin, keptSigned)));
    case 1:
        return numberIn(FDotMin, keptSigned);
    case 2:
        return numberIn(FDotMax, keptSigned);
    default:
        return 0;
    }
}

QString TDotsClass::GetDeltaRMinMax(int index, bool useConst) const
{
    const double pred = getPred();
    const int channel = GetCHNumber();
    // The factor lowers only the bound at index 0; the other bound is used unscaled. Two range and
    // channel pairs replace the default.
    double factor = 0.9757;
    if (std::abs(pred - 100.0) < 0.001 && channel == 1)
        factor = 0.5;
    else if (std::abs(pred - 30.0) < 0.001 && channel == 3)
        factor = 0.4;
    double value;
    if (useConst)
        value = index == 0 ? factor * GetDot() : GetDot();
    else
        value = index == 0 ? factor * FResultMin : FResultMax;
    // For a nominal value of 1000000 with useConst, index 0 gives 975700 with |6 - 4| = 2
    // decimals, shown as "+975700.00". Negative values bring their own sign, so only the plus is
    // added.
    const int decimals = int(std::abs(floatText(GetDot()).count(QLatin1Char('0')) - 4));
    return (value >= 0 ? QStringLiteral("+") : QString()) + fixed(value, decimals);
}

// ---------------------------------------------------------------------------------------------
// JSON

QString TDotsClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TDotsClass> TDotsClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TDotsClass>(text, error);
}

QString TChannelRangesClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TChannelRangesClass> TChannelRangesClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TChannelRangesClass>(text, error);
}

int TTablesClass::GetCountDC() const
{
    int count = 0;
    for (const TChannelRangesClass& range : FChannelRanges)
        count += int(range.FDots.size());
    return count;
}

QString TTablesClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TTablesClass> TTablesClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TTablesClass>(text, error);
}

QString TORNAClass::ToJsonString() const
{
    return toJson(*this);
}

std::optional<TORNAClass> TORNAClass::FromJsonString(const QString& text, QString* error)
{
    return fromJson<TORNAClass>(text, error);
}

std::optional<TORNAClass> TORNAClass::FromJsonBytes(const QByteArray& utf8, QString* error)
{
    return fromJson<TORNAClass>(utf8, error);
}

// ---------------------------------------------------------------------------------------------
// Files and rows

QString checkFileName(TCheckKind kind)
{
    switch (kind) {
    case TCheckKind::Board:
        return QStringLiteral("DADO_board_check.json");
    case TCheckKind::InputBoard:
        return QStringLiteral("DADO_input_board_check.json");
    case TCheckKind::Device:
    default:
        return QStringLiteral("DADO_check.json");
    }
}

QString TCheckRows::keyOf(const TDotsClass& row)
{
    // Built from the captions alone, so tables that share a channel name and range share one key.
    // Both fields must be filled in first, as buildCheckRows does.
    return row.FChName + QLatin1Char(' ') + row.FChRange;
}

namespace {

// The middle row of each group shows the caption: groups end at the given boundaries; a group of c rows
// beginning at b has its middle at b + c / 2, one less when c is even.
QSet<int> middleRows(const QList<int>& ends)
{
    // The ends are exclusive and must not decrease. Ends 3 and 7 describe rows 0-2 and 3-6, whose
    // middles are 1 and 3 + 2 - 1 = 4. A repeated end is an empty group and gets no caption.
    QSet<int> middles;
    int begin = 0;
    for (const int end : ends) {
        const int count = end - begin;
        if (count > 0)
            middles.insert(begin + count / 2 - (count % 2 == 0 ? 1 : 0));
        begin = end;
    }
    return middles;
}

} // namespace

TCheckRows buildCheckRows(const TORNAClass& file)
{
    TCheckRows result;
    QSet<QString> seen;
    for (qsizetype t = 0; t < file.FTables.size(); ++t) {
        const TTablesClass& table = file.FTables.at(t);
        for (const TChannelRangesClass& range : table.FChannelRanges) {
            for (const TDotsClass& dot : range.FDots) {
                // Works on a copy, so the captions and numbers set here never reach the caller's
                // file.
                TDotsClass row = dot;
                row.FChName = table.FChannelName;
                row.FChRange = range.FChannelRange;
                row.SetMeasureUnit(TDotsClass::getMeasureStr(range.FChannelRange));
                // Rows are numbered from 1 across all tables; the size is read before this row is
                // appended, hence the + 1.
                row.SetNumber(int(result.rows.size()) + 1);
                row.SetCHNumber(int(t) + 1);
                row.FTableNumber = table.FTable;
                row.FTableTypeTE = table.FTableType;
                const QString key = TCheckRows::keyOf(row);
                // keys and keyTags grow together and stay parallel, in order of first appearance.
                // A key met again keeps the tag of the table that brought it in first.
                if (!seen.contains(key)) {
                    seen.insert(key);
                    result.keys.append(key);
                    result.keyTags.append(table.FTableType == QLatin1String("HZ")  ? 1
                                          : table.FTableType == QLatin1String("R") ? 2
                                                                                   : 0);
                }
                result.rows.append(row);
            }
            // Records the row count so far as the exclusive end of this range. An empty range
            // repeats the previous end, which middleRows skips.
            result.rowCH.append(int(result.rows.size()));
        }
        result.rowDC.append(int(result.rows.size()));
    }
    // Has to wait until all rows exist, because the middle of a group is known only once its end
    // is.
    const QSet<int> channelCaptions = middleRows(result.rowDC);
    const QSet<int> rangeCaptions = middleRows(result.rowCH);
    for (int i = 0; i < result.rows.size(); ++i) {
        result.rows[i].FignoreDC = !channelCaptions.contains(i);
        result.rows[i].FignoreCH = !rangeCaptions.contains(i);
    }
    return result;
}

std::optional<TORNAClass> readCheckFile(const QString& path, QString* error)
{
    // Fills in the message only if the caller passed a pointer, and returns nullopt so that each
    // failure is a single return statement.
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("The check file %1 does not exist").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("The check file %1 is not a file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read the check file %1: %2").arg(path, file.errorString()));
    // No more than the file holds, and one byte past the limit at most to tell a file that is too large.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), JsonMapper::kMaxInputBytes) + 1);
    // A read that breaks off can still return some bytes, so the error state is checked before the
    // data is judged by size or parsed.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read the check file %1: %2").arg(path, file.errorString()));
    if (bytes.size() > JsonMapper::kMaxInputBytes)
        return fail(QStringLiteral("The check file %1 is too large (more than %2 bytes)")
                        .arg(path, QString::number(JsonMapper::kMaxInputBytes)));
    QString reason;
    // The parser's reason is collected separately so that the message to the caller can also name
    // the file.
    std::optional<TORNAClass> checks = TORNAClass::FromJsonBytes(bytes, &reason);
    if (!checks)
        return fail(QStringLiteral("The check file %1 is not valid: %2").arg(path, reason));
    return checks;
}

} // namespace Model_DADO
