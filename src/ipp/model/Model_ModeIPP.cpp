/*
 * Collects the device's answers for one IPP cycle, already split into text fields, and serves them
 * to readers under one mutex. Each adding method starts with beginAnswer, which moves the state
 * on, settles the cycle's packet number and finds where data and clock lie. Values from a
 * different packet are stored as stale markers instead of being dropped, so list positions keep
 * their meaning. The first field of the sample series gives the switch-off index. The methods of
 * TModeIPPData take no lock themselves: they run on a snapshot or under the lock held by TModeIPP.
 */
#include "Model_ModeIPP.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <list>

namespace {

std::optional<int> toInt(const QString& text)
{
    // Qt returns 0 for unreadable text, so ok is needed to tell a real 0 from a failure.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The code is the number left of a marker such as "[E3]"; codes outside 1..4 get the general
// measurement error.
QString switchOffErrorText(int code)
{
    switch (code) {
    case 1:
        return QCoreApplication::translate("TModeIPP", "Превышение защитного потенциала без ВЭ");
    case 2:
        return QCoreApplication::translate("TModeIPP", "Превышение защитного потенциала с ВЭ");
    case 3:
        return QCoreApplication::translate("TModeIPP", "Превышение тока поляризации");
    case 4:
        return QCoreApplication::translate("TModeIPP", "Ошибка измерения поляризационного потенциала");
    default:
        return QCoreApplication::translate("TModeIPP", "Ошибка измерения");
    }
}

// Answers with these command codes carry one value each. The same codes are listed in
// ippValueCells(), so a change here has to be matched there.
constexpr int FirstSingleValueCode = 1185;
constexpr int LastSingleValueCode = 1188;
constexpr int PolarisationPotentialCode = 1188;
// A switch-off before this sample (80 ms into the series) means the relay failed.
constexpr int MinSwitchOffSample = 200;

} // namespace

// Where the parts of one IPP answer lie in its fields.
struct TModeIPP::Answer
{
    bool current = false; // carries the packet number of the current cycle
    // Fields 0 to 2 are the header, with the packet number in field 2. Equal begin and end mean an
    // answer without data.
    qsizetype dataBegin = 3;
    qsizetype dataEnd = 3; // exclusive
    TIPPAnswerTime time;
};

// Keeps digits, point, comma and minus and drops the rest, so " -0,853 В" becomes "-0,853". It
// filters characters without checking the form: "1-2" passes unchanged, and text without such
// characters gives an empty string.
QString TModeIPP::cleanValue(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || u == u'.' || u == u',' || u == u'-')
            result.append(c);
    }
    return result;
}

// Common start of the three adding operations; called with the lock held.
TModeIPP::Answer TModeIPP::beginAnswer(const QStringList& fields)
{
    // Cancelling is sticky: late answers are still stored but do not revive the cycle. From every
    // other state, Done included, an answer leads back to Measuring.
    if (d.ippModeState != IPPModeState_Canceled)
        d.ippModeState = IPPModeState_Measuring;

    Answer a;
    // The text after the last ';' (the ETX character) is not part of the answer.
    const qsizetype n = fields.isEmpty() ? 0 : fields.size() - 1;
    if (n >= 3) {
        const int packet = toInt(fields.at(2)).value_or(TModeIPPData::UnknownPacket);
        // Only an answer that carries a packet number may open the cycle's series.
        if (d.numberReceivedPacket == TModeIPPData::UnknownPacket)
            d.numberReceivedPacket = packet;
        // The first packet number seen fixes the cycle; answers with a different one are stale
        // until clearAllIPP() resets the number.
        a.current = packet == d.numberReceivedPacket;
    }

    // The six fields before the checksum are the clock; they never reach back into the header.
    QString* parts[6] = {&a.time.Year, &a.time.Month, &a.time.Day, &a.time.Hour, &a.time.Min, &a.time.Sec};
    for (qsizetype i = 0; i < 6; ++i) {
        // With n = 12 the clock takes fields 5 to 10, field 11 is the checksum and the data are
        // fields 3 and 4. With n = 8 the indexes run from 1 to 6, so Year and Month fall into the
        // header and stay unset.
        const qsizetype index = n - 7 + i;
        if (index >= 3)
            *parts[i] = cleanValue(fields.at(index));
    }
    a.time.complete = n - 7 >= 3;
    // In an answer too short for a full clock n - 7 lies below 3; the maximum then makes the data
    // range empty instead of reversed.
    a.dataEnd = std::max<qsizetype>(a.dataBegin, n - 7);
    return a;
}

TModeIPPData TModeIPP::snapshot() const
{
    // The copy is one consistent state. Getters called one after another lock separately, so an
    // answer arriving in between can mix old and new values.
    QMutexLocker lock(&m_mutex);
    return d;
}

void TModeIPP::clearAllIPP()
{
    QMutexLocker lock(&m_mutex);
    // Resets everything together: the lists, the packet number, the switch-off index and a
    // cancelled state. The next answer with a packet number then opens a new cycle.
    d = TModeIPPData();
}

void TModeIPP::cancelMeasuringIPP()
{
    QMutexLocker lock(&m_mutex);
    d.ippModeState = IPPModeState_Canceled;
}

bool TModeIPP::checkRecordMode() const
{
    QMutexLocker lock(&m_mutex);
    return d.checkRecordMode();
}

TIPPAnswerTime TModeIPP::addVoltsAmpere(int commandoCode, const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    const Answer a = beginAnswer(fields);
    // Other codes still update the state and return their clock, but no value is stored for them.
    if (commandoCode >= FirstSingleValueCode && commandoCode <= LastSingleValueCode) {
        const QString value = a.dataBegin < a.dataEnd ? cleanValue(fields.at(a.dataBegin)) : staleMarker();
        d.listVoltsAmpere.insert(commandoCode, a.current ? value : staleMarker());
    }
    // A cancelled cycle stays cancelled until it is cleared.
    if (commandoCode == PolarisationPotentialCode && d.ippModeState == IPPModeState_Measuring)
        d.ippModeState = IPPModeState_Done;
    return a.time;
}

TIPPAnswerTime TModeIPP::addToListData(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    const Answer a = beginAnswer(fields);
    for (qsizetype i = a.dataBegin; i < a.dataEnd; ++i) {
        const QString& field = fields.at(i);
        // This test runs for each field, so the switch-off index is taken once per cycle and later
        // answers add samples only. The field is consumed here and does not become sample 0. It is
        // read whether or not the packet is current.
        if (d.valuePP == TModeIPPData::UnknownValuePP) {
            // The first field of the series is the sample index of the switch-off, "[812]", or an
            // error code such as "[E3]".
            d.valuePPError.clear();
            // Takes the text between the brackets: "[812]" becomes "812", which is sample 812, or
            // 324.8 ms into the series. A missing bracket leaves that side uncut.
            QString text = field;
            const qsizetype open = text.indexOf(u'[');
            if (open >= 0)
                text = text.mid(open + 1);
            const qsizetype close = text.indexOf(u']');
            if (close >= 0)
                text.truncate(close);
            if (const std::optional<int> sample = toInt(text)) {
                d.valuePP = *sample;
                // A too early index is kept along with the error text, so a known valuePP does not
                // by itself mean a good measurement.
                if (*sample < MinSwitchOffSample)
                    d.valuePPError =
                        QCoreApplication::translate("TModeIPP", "Ошибка измерения поляризационного "
                                                                "потенциала (ошибка реле).\r\nОбратитесь к "
                                                                "производителю");
            } else {
                // "E3" is no integer, so its digits are taken and valuePP becomes 3. In this
                // branch valuePP holds an error code, not a sample index; the non-empty
                // valuePPError marks the case.
                d.valuePP = toInt(cleanValue(text)).value_or(TModeIPPData::UnknownValuePP);
                d.valuePPError = switchOffErrorText(d.valuePP);
            }
            continue;
        }
        if (d.listData.size() >= MaxSamples)
            break;
        // A stale sample still takes its place, because a sample's index is its time: skipping one
        // would shift all later samples by 400 us.
        d.listData.append(a.current ? cleanValue(field) : staleMarker());
    }
    return a.time;
}

TIPPAnswerTime TModeIPP::addToListValues(const QStringList& fields)
{
    QMutexLocker lock(&m_mutex);
    const Answer a = beginAnswer(fields);
    // beginAnswer has just set Measuring unless the cycle was cancelled, so the time points finish
    // the cycle and a cancelled one stays cancelled.
    if (d.ippModeState == IPPModeState_Measuring)
        d.ippModeState = IPPModeState_Done;
    for (qsizetype i = a.dataBegin; i < a.dataEnd && d.listValues.size() < MaxTimePoints; ++i) {
        if (!a.current) {
            d.listValues.append({staleMarker(), staleMarker()});
            continue;
        }
        // The time point is named in brackets; the value is what stands before any parenthesis.
        const QString& field = fields.at(i);
        // The name stays empty when a bracket is missing. From "-0.95([200])" the name is "200"
        // and the value "-0.95".
        QString name;
        const qsizetype open = field.indexOf(u'[');
        if (open >= 0) {
            const qsizetype close = field.indexOf(u']', open + 1);
            if (close >= 0)
                name = field.mid(open + 1, close - open - 1);
        }
        const qsizetype paren = field.indexOf(u'(');
        d.listValues.append({name, cleanValue(paren >= 0 ? field.left(paren) : field)});
    }
    return a.time;
}

void TModeIPP::setApproximation(std::optional<int> numberChart, std::optional<double> coefficientA,
                                std::optional<double> coefficientB)
{
    // All three change under one lock, so a reader does not see a new model with old coefficients.
    // An argument without a value leaves the stored one as it was.
    QMutexLocker lock(&m_mutex);
    if (numberChart)
        d.numberChart = *numberChart;
    if (coefficientA)
        d.coefficientA = *coefficientA;
    if (coefficientB)
        d.coefficientB = *coefficientB;
}

QString TModeIPP::getMeasuringIPP(int commandoCode, const QString& unitMeasure) const
{
    QMutexLocker lock(&m_mutex);
    return d.getMeasuringIPP(commandoCode, unitMeasure);
}

bool TModeIPP::getMeasuringIPPDone(int commandoCode) const
{
    QMutexLocker lock(&m_mutex);
    return d.getMeasuringIPPDone(commandoCode);
}

QStringList TModeIPP::getChartDataMeasuringIPP() const
{
    QMutexLocker lock(&m_mutex);
    return d.listData;
}

QString TModeIPP::getUppNameByIndex(int index) const
{
    QMutexLocker lock(&m_mutex);
    return d.getUppNameByIndex(index);
}

QString TModeIPP::getUppValueByIndex(int index, const QString& unitMeasure) const
{
    QMutexLocker lock(&m_mutex);
    return d.getUppValueByIndex(index, unitMeasure);
}

int TModeIPP::numberReceivedPacket() const
{
    QMutexLocker lock(&m_mutex);
    return d.numberReceivedPacket;
}

int TModeIPP::valuePP() const
{
    QMutexLocker lock(&m_mutex);
    return d.valuePP;
}

void TModeIPP::setValuePP(int value)
{
    QMutexLocker lock(&m_mutex);
    d.valuePP = value;
}

TIPPModeState TModeIPP::IPPModeState() const
{
    QMutexLocker lock(&m_mutex);
    return d.ippModeState;
}

void TModeIPP::setIPPModeState(TIPPModeState state)
{
    QMutexLocker lock(&m_mutex);
    d.ippModeState = state;
}

double TModeIPP::coefficientA() const
{
    QMutexLocker lock(&m_mutex);
    return d.coefficientA;
}

void TModeIPP::setCoefficientA(double value)
{
    QMutexLocker lock(&m_mutex);
    d.coefficientA = value;
}

double TModeIPP::coefficientB() const
{
    QMutexLocker lock(&m_mutex);
    return d.coefficientB;
}

void TModeIPP::setCoefficientB(double value)
{
    QMutexLocker lock(&m_mutex);
    d.coefficientB = value;
}

int TModeIPP::numberChart() const
{
    QMutexLocker lock(&m_mutex);
    return d.numberChart;
}

void TModeIPP::setNumberChart(int value)
{
    QMutexLocker lock(&m_mutex);
    d.numberChart = value;
}

QString TModeIPP::valuePPError() const
{
    QMutexLocker lock(&m_mutex);
    return d.valuePPError;
}

QString TModeIPPData::getMeasuringIPP(int commandoCode, const QString& unitMeasure) const
{
    const auto it = listVoltsAmpere.constFind(commandoCode);
    if (it == listVoltsAmpere.constEnd())
        return QStringLiteral("-");
    return it.value() + unitMeasure;
}

bool TModeIPPData::getMeasuringIPPDone(int commandoCode) const
{
    // Code 1185 counts as done once 1186 has a value; any other code waits for 1188, the value
    // that ends the measurement. A stale marker does not count.
    const int key =
        commandoCode == FirstSingleValueCode ? FirstSingleValueCode + 1 : PolarisationPotentialCode;
    const auto it = listVoltsAmpere.constFind(key);
    return it != listVoltsAmpere.constEnd() && it.value() != QLatin1String(" - ");
}

QString TModeIPPData::getUppNameByIndex(int index) const
{
    if (index < 0 || index >= listValues.size())
        return QStringLiteral("-");
    return listValues.at(index).first;
}

QString TModeIPPData::getUppValueByIndex(int index, const QString& unitMeasure) const
{
    if (index < 0 || index >= listValues.size())
        return QStringLiteral("-");
    return listValues.at(index).second + unitMeasure;
}

// coefficientA is the logarithm of the amplitude, and the result is zero or negative for finite
// input. With A = 0, B = -0.01 and j = 100 the exponential form gives -exp(-1), about -0.368.
// Neither the model number nor the coefficients are checked for being known, so callers must do
// that first.
double TModeIPPData::approximation(int j) const
{
    // Models below 6 decay exponentially with the sample index, the others hyperbolically.
    if (numberChart < 6)
        return -std::exp(coefficientA) * std::exp(coefficientB * j);
    // The division is in floating point, so j = 0 does not trap: a positive B gives an infinite
    // result. For large j the value approaches -exp(A).
    return -std::exp(coefficientA) * std::exp(coefficientB / j);
}

const QList<TIPPValueCell>& ippValueCells()
{
    // The macro only marks the texts for translation; the lookup happens below on each call, with
    // the same context name.
    static const struct
    {
        int code;
        const char* title;
        const char* unit;
    } kCells[] = {
        {1185, QT_TRANSLATE_NOOP("TModeIPP", "U защитный без ВЭ"), QT_TRANSLATE_NOOP("TModeIPP", " В")},
        {1186, QT_TRANSLATE_NOOP("TModeIPP", "U защитный с ВЭ"), QT_TRANSLATE_NOOP("TModeIPP", " В")},
        {1187, QT_TRANSLATE_NOOP("TModeIPP", "Iпп"), QT_TRANSLATE_NOOP("TModeIPP", " мА")},
        {1188, QT_TRANSLATE_NOOP("TModeIPP", "Uпп"), QT_TRANSLATE_NOOP("TModeIPP", " В")},
    };
    QList<TIPPValueCell> cells;
    for (const auto& cell : kCells) {
        cells.append({cell.code, QCoreApplication::translate("TModeIPP", cell.title),
                      QCoreApplication::translate("TModeIPP", cell.unit)});
    }
    // The titles and units are shown, so they follow the interface language. The list of every
    // language met is kept (there are only a few), so a reference handed out before the language
    // changed stays valid.
    static QMutex mutex;
    // A std::list does not move its elements when it grows, which the returned references rely on;
    // a QList here could reallocate and leave them dangling.
    static std::list<QList<TIPPValueCell>> languages;
    QMutexLocker lock(&mutex);
    for (const QList<TIPPValueCell>& known : languages) {
        if (known == cells)
            return known;
    }
    languages.push_back(std::move(cells));
    return languages.back();
}
