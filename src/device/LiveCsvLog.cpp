/*
 * Writes device states to a CSV file, one unbuffered write per row. open() creates the file and
 * its header; append() then takes a state through rowFields() for the texts, line() for quoting
 * and encoding and writeLine() for the disk, and counts the row only once it is written whole. The
 * format is read anew for each line, so it has to be set before open() if the header and the rows
 * are to match. A failed write closes the file, and append() then keeps returning false with that
 * first error until open() is called again.
 */
#include "LiveCsvLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A shunt gives 75 mV at its rated current; below this rating channel 3 counts as having none.
constexpr double kShuntVoltage = 0.075;
constexpr double kMinShunt = 0.001;
// Decimals of a written number: nanovolts, far below what the device resolves.
constexpr int kDecimals = 9;

// A number as the device writes it: '.' or ',' as decimal mark, blanks around it ignored.
std::optional<double> deviceNumber(const QString& text)
{
    // The comma is turned into a point before parsing, so "0,5" reads as 0.5 and is not taken for
    // digit grouping. A text with both marks, such as "1,234.5", becomes "1.234.5" and gives no
    // number.
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    // Infinity and NaN count as no number, so rowFields() writes the device's own text for them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A plain number: no exponent, no trailing zeros, the chosen decimal mark.
QString plainNumber(double value, QChar decimalPoint)
{
    // The fixed decimals guarantee a point, which stops the loop before it eats zeros of the whole
    // part: 100 goes from "100.000000000" to "100." and then "100".
    QString text = QString::number(value, 'f', kDecimals);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // A tiny negative value rounds to "-0.000000000" and is cut to "-0"; the sign is dropped.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    // The mark is swapped last because the steps above look for '.'.
    if (decimalPoint != u'.')
        text.replace(u'.', decimalPoint);
    return text;
}

// Channel 3 in its 0.1 V range with a shunt measures current, as the window shows it.
bool measuresCurrent(const TDeviceIRState& state, int channel, double range)
{
    // Channels count from 0, so 2 is channel 3. A range of 0.1 truncates to 0 and passes, 1 does
    // not; a range text that is no number arrives as 0.0 and passes too.
    return channel == 2 && std::trunc(range) == 0 && std::fabs(state.getShuntValue()) >= kMinShunt;
}

QString deviceTime(const TDeviceIRState& s)
{
    if (const std::optional<QDateTime> clock = s.deviceClock())
        return clock->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const QStringList parts{s.FYear, s.FMonth, s.FDay, s.FHour, s.FMin, s.FSec};
    // With all six parts blank the field stays empty instead of holding bare punctuation.
    if (std::all_of(parts.begin(), parts.end(), [](const QString& p) { return p.trimmed().isEmpty(); }))
        return QString();
    // All parts go in with one arg() call, so a '%' sent by the device is not taken for a place
    // marker.
    return QStringLiteral("%1-%2-%3T%4:%5:%6").arg(s.FYear, s.FMonth, s.FDay, s.FHour, s.FMin, s.FSec);
}

QString recordingState(const TDeviceIRState& s)
{
    const QString state = s.FLogState.trimmed().toLower();
    if (state == QLatin1String("log_on") || state == QLatin1String("log_aw"))
        return state;
    // An empty or unknown state also counts as off.
    return QStringLiteral("off");
}

} // namespace

LiveCsvLog::Format LiveCsvLog::formatFor(const QLocale& locale)
{
    return formatForDecimalPoint(locale.decimalPoint() == QLatin1String(",") ? u',' : u'.');
}

LiveCsvLog::Format LiveCsvLog::formatForDecimalPoint(QChar decimalPoint)
{
    return decimalPoint == u',' ? Format{u';', u','} : Format{u',', u'.'};
}

QString LiveCsvLog::formatProblem(const Format& format)
{
    // The setters and open() accept any format, so a caller with a chosen one should ask here
    // first. Only the first problem found is returned.
    if (format.decimalPoint != u'.' && format.decimalPoint != u',')
        return QStringLiteral("the decimal mark must be '.' or ','");
    if (format.separator == u'"' || format.separator == u'\r' || format.separator == u'\n' ||
        format.separator.isNull())
        return QStringLiteral("the separator cannot be a quote, a line break or nothing");
    if (format.separator == format.decimalPoint)
        return QStringLiteral("the separator and the decimal mark must differ");
    return QString();
}

LiveCsvLog::LiveCsvLog() : m_format(formatFor(QLocale())) {}

LiveCsvLog::~LiveCsvLog()
{
    close();
}

QStringList LiveCsvLog::header()
{
    // The order must match rowFields(): the two times, the values, the ranges, then the recording
    // state. Nothing in the code ties the two lists together.
    return {QStringLiteral("pc_time"), QStringLiteral("device_time"), QStringLiteral("ch1"),
            QStringLiteral("ch2"),     QStringLiteral("ch3"),         QStringLiteral("range1"),
            QStringLiteral("range2"),  QStringLiteral("range3"),      QStringLiteral("recording")};
}

QStringList LiveCsvLog::rowFields(const TDeviceIRState& state, const QDateTime& pcTime) const
{
    QStringList values;
    QStringList ranges;
    for (int ch = 0; ch < TDeviceIRState::ChannelCount; ++ch) {
        const QString rangeText = state.getModeMeasure(ch).trimmed();
        // An empty range text means the state is unknown and leaves both fields empty; "0" means
        // switched off and is written as "off".
        if (rangeText.isEmpty() || rangeText == QLatin1String("0")) {
            values << QString();
            ranges << (rangeText.isEmpty() ? QString() : QStringLiteral("off"));
            continue;
        }
        const double range = deviceNumber(rangeText).value_or(0.0);
        const QString valueText = state.FValueMeasure.value(ch).trimmed();
        const std::optional<double> volts = deviceNumber(valueText);
        if (measuresCurrent(state, ch, range)) {
            // The shunt's rated current belongs to 0.075 V, so the reading scales linearly: a 75 A
            // shunt at 0.0375 V gives 75 * 0.0375 / 0.075 = 37.5 A.
            const double shunt = state.getShuntValue();
            values << (volts ? plainNumber(shunt * *volts / kShuntVoltage, m_format.decimalPoint)
                             : valueText);
            // The label keeps '.' whatever the chosen decimal mark, so it reads the same in every
            // file.
            ranges << QStringLiteral("shunt %1 A").arg(plainNumber(shunt, u'.'));
        } else {
            values << (volts ? plainNumber(*volts, m_format.decimalPoint) : valueText);
            ranges << rangeText + QStringLiteral(" V");
        }
    }
    return QStringList{pcTime.toString(Qt::ISODateWithMs), deviceTime(state)} + values + ranges +
           QStringList{recordingState(state)};
}

QByteArray LiveCsvLog::line(const QStringList& fields) const
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) {
        // A field a"b goes out as "a""b": inner quotes are doubled, then the whole is wrapped. The
        // copy is needed because replace() changes the string in place.
        const bool needsQuotes = field.contains(m_format.separator) || field.contains(u'"') ||
                                 field.contains(u'\r') || field.contains(u'\n');
        if (needsQuotes)
            quoted << u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            quoted << field;
    }
    return (quoted.join(m_format.separator) + QStringLiteral("\r\n")).toUtf8();
}

QString LiveCsvLog::sessionFilePath(const QString& folder, const QDateTime& at)
{
    // Only a name is chosen here; the file is created by open(), so two calls for the same second
    // before that give the same path.
    const QDir dir(folder);
    const QString stem = QStringLiteral("zorivurid-%1").arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = dir.filePath(stem + QStringLiteral(".csv"));
    // Two sessions within one second (a quick reconnect) each keep their own file.
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir.filePath(QStringLiteral("%1-%2.csv").arg(stem).arg(n));
    return path;
}

bool LiveCsvLog::open(const QString& path)
{
    // The old file must be closed before setFileName(), which is not meant for an open file.
    close();
    m_error.clear();
    m_rows = 0;
    const QFileInfo info(path);
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(info.absolutePath())) {
        m_error =
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    m_file.setFileName(path);
    // Unbuffered: each row goes to the system in one write, nothing of it waits in the program.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    return writeLine(line(header()));
}

void LiveCsvLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool LiveCsvLog::append(const TDeviceIRState& state, const QDateTime& pcTime)
{
    if (!m_file.isOpen()) {
        // An earlier failure's text is kept, as it says why the file was closed.
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not open");
        return false;
    }
    if (!writeLine(line(rowFields(state, pcTime))))
        return false;
    ++m_rows;
    return true;
}

bool LiveCsvLog::writeLine(const QByteArray& bytes)
{
    // Remembers where the row starts, so that a partial write can be cut off again.
    const qint64 before = m_file.pos();
    if (m_file.write(bytes) == bytes.size())
        return true;
    // A write the system took only in part reports no error of its own.
    m_error = m_file.error() == QFileDevice::NoError ? QStringLiteral("the row was written only in part")
                                                     : m_file.errorString();
    // A row cut short (a full disk) is taken back, so the file still ends with a whole row.
    m_file.resize(before);
    // With the file closed, later append() calls fail at once, so no row follows the lost one.
    // m_error was taken before resize() and close() because both can change the file's own error
    // state.
    m_file.close();
    return false;
}
