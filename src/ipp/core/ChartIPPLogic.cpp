/*
 * Turns one cycle's text samples and model coefficients into chart points, panel texts, an RMS
 * deviation and CSV rows. The sample index is the common coordinate: time is its distance from the
 * switch-off index valuePP, or from the start of the recording when that is unknown, at 0.4 ms per
 * sample. sampleValue and approximationAt return nothing for unusable input, and their callers
 * decide what that means: build plots an unreadable sample as 0, csv leaves the field empty and
 * rmsDeviation skips the pair.
 */
#include "ChartIPPLogic.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ChartIPPLogic {

namespace {

// Shortest text that reads back to the same double, always with '.'.
QByteArray numberText(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// (i - origin) / 2.5 in ms with one decimal, from integers so no rounding shows up in the text.
QByteArray timeText(qint64 sampleIndex, qint64 origin)
{
    // With origin 100, index 103 gives 12 tenths and the text "1.2".
    const qint64 tenths = (sampleIndex - origin) * 4; // 0.4 ms per sample
    const qint64 whole = tenths / 10;
    const qint64 fraction = std::abs(tenths % 10);
    QByteArray text;
    // Index 99 with origin 100 gives -4 tenths: whole is 0 and has lost the sign, so it is added
    // here for "-0.4". At -12 tenths whole is -1 and carries the sign itself.
    if (tenths < 0 && whole == 0)
        text += '-';
    text += QByteArray::number(whole);
    text += '.';
    text += QByteArray::number(fraction);
    return text;
}

double xOf(qint64 sampleIndex, qint64 origin)
{
    return double(sampleIndex - origin) / SamplesPerMs;
}

} // namespace

std::optional<double> sampleValue(const QString& text)
{
    // Read straight from the text: a series has up to a million samples, and a copy, a replace and
    // QString::toDouble per sample made building the chart ten times slower.
    const QStringView view = QStringView(text).trimmed();
    char buffer[64];
    if (view.isEmpty())
        return std::nullopt;
    if (view.size() >= qsizetype(sizeof buffer)) { // no device sends these; read them the slow way
        bool ok = false;
        const double value = view.toString().replace(u',', u'.').toDouble(&ok);
        return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    qsizetype length = 0;
    for (const QChar c : view) {
        const char16_t u = c.unicode();
        // Rejected before the cast to char, which keeps only the low byte: U+0131 would turn into
        // 0x31, the digit 1.
        if (u >= 0x80)
            return std::nullopt;
        buffer[length++] = u == u',' ? '.' : char(u);
    }
    const char* begin = buffer;
    if (*begin == '+') // strtod's sign, which from_chars does not take
        ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, buffer + length, value);
    // The whole text has to be used up, or "12abc" would pass as 12. from_chars also accepts "inf"
    // and "nan", which the finite test turns away.
    if (error != std::errc() || end != buffer + length || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool hasApproximation(const TModeIPPData& data)
{
    return data.valuePP != TModeIPPData::UnknownValuePP &&
           data.coefficientA != TModeIPPData::UnknownCoefficient &&
           data.coefficientB != TModeIPPData::UnknownCoefficient &&
           data.numberChart != TModeIPPData::UnknownChart;
}

std::optional<double> approximationAt(const TModeIPPData& data, qint64 j)
{
    if (!hasApproximation(data))
        return std::nullopt;
    // Both ends of the span belong to it. The sum is made in 64 bits, so a large valuePP cannot
    // overflow it.
    if (j < data.valuePP || j > qint64(data.valuePP) + ApproximationSpan)
        return std::nullopt;
    // The model takes an int, so an index beyond that is refused before the cast below.
    if (j > std::numeric_limits<int>::max())
        return std::nullopt;
    if (j == 0 && data.numberChart >= 6) // the hyperbolic models divide by j
        return std::nullopt;
    const double value = data.approximation(int(j));
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

ChartData build(const TModeIPPData& data)
{
    ChartData chart;
    chart.switchOffKnown = data.valuePP != TModeIPPData::UnknownValuePP;
    chart.origin = chart.switchOffKnown ? data.valuePP : 0;

    const qsizetype count = data.listData.size();
    chart.measured.reserve(count);
    // An unreadable sample is plotted as 0 instead of being dropped, so a point's place in the
    // list stays equal to its sample index.
    for (qsizetype i = 0; i < count; ++i)
        chart.measured.append(QPointF(xOf(i, chart.origin), sampleValue(data.listData.at(i)).value_or(0.0)));

    if (hasApproximation(data)) {
        chart.approximation.reserve(ApproximationSpan + 1);
        const qint64 first = data.valuePP;
        // The loop is not bounded by the number of samples, so the approximation can run on past
        // the end of the recording.
        for (qint64 j = first; j <= first + ApproximationSpan; ++j) {
            if (const auto value = approximationAt(data, j))
                chart.approximation.append(QPointF(xOf(j, chart.origin), *value));
        }
    }

    // x grows with the index, so the first and the last point bound the axis.
    const QList<QPointF>& span = chart.measured.isEmpty() ? chart.approximation : chart.measured;
    // The approximation sets the range only when there are no samples. The increment divides by
    // the number of points: five samples over 0..1.6 ms give 0.32.
    if (!span.isEmpty()) {
        chart.axisMin = span.first().x();
        chart.axisMax = span.last().x();
        chart.axisIncrement = (chart.axisMax - chart.axisMin) / double(span.size());
    }

    // The measured points are still returned with this text, timed from index 0. An empty
    // recording sets no error.
    if (!chart.switchOffKnown && count > 0)
        chart.error = noSwitchOffError();
    return chart;
}

QString pointLabel(qint64 sampleIndex)
{
    // Counts from the start of the recording, not from the switch-off: index 110 gives "44000
    // мкс".
    return QString::number(sampleIndex * 400) + QCoreApplication::translate("ChartIPPLogic", " мкс");
}

qint64 sampleIndexAt(double x, int origin)
{
    // Reverses xOf and picks the nearest sample when x lies between two: x = 4.1 with origin 100
    // gives 10.25, rounded to 10, so index 110.
    return qint64(std::llround(x * SamplesPerMs)) + origin;
}

QString panelName(const TModeIPPData& data, int index)
{
    return QCoreApplication::translate("ChartIPPLogic", "Uпп[%1]").arg(data.getUppNameByIndex(index));
}

QString panelValue(const TModeIPPData& data, int index)
{
    return data.getUppValueByIndex(index, QCoreApplication::translate("ChartIPPLogic", " В"));
}

std::optional<double> rmsDeviation(const TModeIPPData& data)
{
    if (!hasApproximation(data))
        return std::nullopt;
    // Keeps the loop to indexes inside both the list and the span: with 500 samples last is at
    // most 499. A switch-off beyond the last sample makes first larger than last, so nothing is
    // summed and the result is empty.
    const qint64 first = std::max<qint64>(data.valuePP, 0);
    const qint64 last = std::min<qint64>(qint64(data.valuePP) + ApproximationSpan, data.listData.size() - 1);
    double sum = 0;
    qint64 used = 0;
    for (qint64 j = first; j <= last; ++j) {
        const auto measured = sampleValue(data.listData.at(j));
        const auto approximated = approximationAt(data, j);
        // A skipped pair is left out of the divisor too, so unreadable samples do not pull the
        // result towards 0.
        if (!measured || !approximated)
            continue;
        const double difference = *measured - *approximated;
        sum += difference * difference;
        ++used;
    }
    if (used == 0)
        return std::nullopt;
    // Differences of 3 and 4 give sqrt(25 / 2), about 3.54. The squares can overflow to infinity,
    // hence the test that follows.
    const double rms = std::sqrt(sum / double(used));
    if (!std::isfinite(rms))
        return std::nullopt;
    return rms;
}

QString rmsText(std::optional<double> rms)
{
    if (!rms)
        return QCoreApplication::translate("ChartIPPLogic",
                                           "СКО аппроксимации от измерений: нет данных для расчёта");
    // Four significant digits: 0.0123456 is shown as 0.01235.
    return QCoreApplication::translate("ChartIPPLogic", "СКО аппроксимации от измерений: %1 В")
        .arg(QString::number(*rms, 'g', 4));
}

QString rmsText(const TModeIPPData& data)
{
    return rmsText(rmsDeviation(data));
}

QString noSwitchOffError()
{
    return QCoreApplication::translate(
        "ChartIPPLogic", "Не известен момент отключения тока: время отсчитано от начала записи, "
                         "аппроксимация не построена");
}

QString errorMessage(const QString& message)
{
    return QCoreApplication::translate("ChartIPPLogic", "Произошла ошибка!\r\n(%1)").arg(message);
}

double tickInterval(const ChartData& chart, int maxTicks)
{
    const double range = chart.axisMax - chart.axisMin;
    // Written as a negation so that NaN is caught as well; 0 means there is no usable step.
    if (!(range > 0) || !std::isfinite(range) || maxTicks < 1)
        return 0;
    // The larger value wins, so neither maxTicks nor the sample increment is undercut. A range of
    // 130 with maxTicks 10 and a small increment wants 13: the magnitude is 10, factor 1 is too
    // small and factor 2 gives a step of 20.
    const double wanted = std::max(chart.axisIncrement, range / maxTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        const double step = factor * magnitude;
        // A relative tolerance keeps 2.0000000001 x 10^n from jumping to the next step.
        if (step >= wanted * (1 - 1e-9))
            return step;
    }
    return 10 * magnitude;
}

QByteArray csvHeader()
{
    return QByteArrayLiteral("time_ms,measured_V,approximation_V\n");
}

QByteArray csv(const TModeIPPData& data)
{
    const bool known = data.valuePP != TModeIPPData::UnknownValuePP;
    const qint64 origin = known ? data.valuePP : 0;
    QByteArray out = csvHeader();
    // An estimate of the row length that saves repeated growing; longer rows still fit.
    out.reserve(out.size() + data.listData.size() * 40);
    for (qsizetype i = 0; i < data.listData.size(); ++i) {
        out += timeText(i, origin);
        out += ',';
        // The commas are written regardless, so a row without a readable sample keeps its three
        // columns, as in "1.2,,0.5".
        if (const auto measured = sampleValue(data.listData.at(i)))
            out += numberText(*measured);
        out += ',';
        // Empty before the switch-off and after the span, where the model gives no value.
        if (const auto approximated = approximationAt(data, i))
            out += numberText(*approximated);
        out += '\n';
    }
    return out;
}

bool writeCsv(const QString& path, const TModeIPPData& data, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QCoreApplication::translate("ChartIPPLogic", "Не удалось сохранить файл %1: %2")
                         .arg(shown, reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QCoreApplication::translate("ChartIPPLogic", "не указано имя файла"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = csv(data);
    // A short write counts as a failure. Returning before commit() discards the temporary file, so
    // an existing CSV stays whole.
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

QList<QPointF> decimate(const QList<QPointF>& points, int buckets)
{
    const qsizetype count = points.size();
    // With 2000 buckets up to 4002 points come back unchanged. Beyond that every run below holds
    // at least two points.
    if (buckets < 1 || count <= 2 * qsizetype(buckets) + 2)
        return points;
    QList<QPointF> out;
    out.reserve(2 * buckets + 2);
    out.append(points.first());
    // The inner points 1 .. count - 2 in `buckets` runs; the first and last are kept on their own.
    const qsizetype inner = count - 2;
    for (int b = 0; b < buckets; ++b) {
        // Multiplying before dividing spreads the remainder over the runs, without gaps or
        // overlaps: 10 inner points in 4 runs give 1..2, 3..5, 6..7 and 8..10.
        const qsizetype begin = 1 + inner * b / buckets;
        const qsizetype end = 1 + inner * (b + 1) / buckets;
        if (begin >= end)
            continue;
        qsizetype low = begin;
        qsizetype high = begin;
        for (qsizetype k = begin + 1; k < end; ++k) {
            const double y = points.at(k).y();
            if (y < points.at(low).y())
                low = k;
            if (y > points.at(high).y())
                high = k;
        }
        // Keeping both extremes preserves narrow peaks that an average would flatten. The lower
        // index goes first so that x keeps growing and the line does not run backwards; in a flat
        // run low equals high and one point stands for it.
        out.append(points.at(std::min(low, high)));
        if (low != high)
            out.append(points.at(std::max(low, high)));
    }
    out.append(points.last());
    return out;
}

} // namespace ChartIPPLogic
