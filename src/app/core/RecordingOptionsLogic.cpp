#include "RecordingOptionsLogic.h"

#include "AnsiCodec.h"
#include "Model_DeviceIR.h"
#include "ZIVAddons.h"

#include <cmath>
#include <limits>

namespace RecordingOptionsLogic {

namespace {

constexpr char16_t kSTX = 0x02;
constexpr char16_t kETX = 0x03;

// The value with its whole seconds removed, milliseconds kept.
QDateTime withoutSeconds(const QDateTime& value)
{
    QDateTime result = value;
    const QTime t = value.time();
    result.setTime(QTime(t.hour(), t.minute(), 0, t.msec()));
    return result;
}

// A coordinate part of the web answer; NaN when it is no number.
double readCoordinate(const QString& part)
{
    const QString text = part.trimmed();
    if (text.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    return TRDX::StrToFloatSafeDef(text, std::numeric_limits<double>::quiet_NaN());
}

} // namespace

QStringList periodTexts()
{
    return {
        QStringLiteral("0.25 секунд"), QStringLiteral("0.5 секунд"), QStringLiteral("1 секунда"),
        QStringLiteral("2 секунды"),   QStringLiteral("5 секунд"),   QStringLiteral("10 секунд"),
        QStringLiteral("20 секунд"),   QStringLiteral("30 секунд"),  QStringLiteral("1 минута"),
        QStringLiteral("2 минуты"),    QStringLiteral("10 минут"),   QStringLiteral("30 минут"),
        QStringLiteral("60 минут"),
    };
}

qint64 getPeriod(const QString& text)
{
    return TDeviceIRState::getPeriod(text);
}

int getPeriodIndex(const QString& msText)
{
    bool ok = false;
    qint64 ms = msText.trimmed().toLongLong(&ok);
    if (!ok)
        ms = 0;
    const QStringList texts = periodTexts();
    for (int i = 0; i < texts.size(); ++i) {
        if (getPeriod(texts.at(i)) == ms)
            return i;
    }
    return -1;
}

int remarkLimit(int memoTag)
{
    return memoTag == 0 ? kObjectNameLimit : kChannelNameLimit;
}

bool isForbiddenRemarkChar(QChar c)
{
    return c == u';' || c == QChar(kSTX) || c == QChar(kETX);
}

QString storedRemark(const QString& remark)
{
    QString text = remark;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    return text.replace(u'\n', u';');
}

QString remarkFromStored(const QString& stored)
{
    return QString(stored).replace(u';', u'\n');
}

QString refusedCharacterText(QChar c)
{
    const QString shown =
        c.isPrint() ? QString(c) : QStringLiteral("0x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return QStringLiteral("Ввод символа «%1» запрещен!").arg(shown);
}

QString limitText()
{
    return QStringLiteral("Превышен лимит на максимальное количество символов");
}

int ansiByteCount(const QString& text)
{
    return int(AnsiCodec::fromUnicode(text).size());
}

bool remarkFits(const QString& text, int limit)
{
    return ansiByteCount(text) <= limit;
}

KeyVerdict checkKey(const QString& current, const QString& selected, const QString& typed, bool backspace,
                    int limit)
{
    if (backspace)
        return KeyVerdict::Accept;
    for (const QChar c : typed) {
        if (isForbiddenRemarkChar(c))
            return KeyVerdict::RefuseCharacter;
    }
    const int now = ansiByteCount(current);
    if (now >= limit)
        return KeyVerdict::RefuseLimit;
    if (now - ansiByteCount(selected) + ansiByteCount(typed) > limit)
        return KeyVerdict::RefuseLimit;
    return KeyVerdict::Accept;
}

FittedText fitInsertion(const QString& current, const QString& selected, const QString& inserted, int limit)
{
    FittedText result;
    QString clean;
    clean.reserve(inserted.size());
    for (const QChar c : inserted) {
        if (isForbiddenRemarkChar(c)) {
            if (!result.removedForbidden)
                result.firstForbidden = c;
            result.removedForbidden = true;
        } else {
            clean.append(c);
        }
    }
    const int room = limit - (ansiByteCount(current) - ansiByteCount(selected));
    if (ansiByteCount(clean) <= room) {
        result.text = clean;
        return result;
    }
    // Whole characters (a surrogate pair is one) while they fit.
    result.cut = true;
    int used = 0;
    for (int i = 0; i < clean.size();) {
        const int len = (clean.at(i).isHighSurrogate() && i + 1 < clean.size()) ? 2 : 1;
        const QString piece = clean.mid(i, len);
        const int bytes = ansiByteCount(piece);
        if (used + bytes > room)
            break;
        used += bytes;
        result.text.append(piece);
        i += len;
    }
    return result;
}

QString checkTimes(const QDateTime& start, const QDateTime& end)
{
    const QString refused = QStringLiteral("Исправьте значения параметров в полях «Дата регистрация»");
    if (!start.isValid() || !end.isValid())
        return refused;
    if (start <= TObjectOptions::zeroDateTime())
        return refused;
    if (start >= end)
        return refused;
    if (start.msecsTo(end) < 60 * 1000)
        return refused;
    return {};
}

qint64 estimateSize(const QDateTime& start, const QDateTime& end, qint64 periodMs,
                    const QStringList& fourRemarks, int activeChannels, bool writeAKB)
{
    qint64 size = 497;
    for (int i = 0; i < 4 && i < fourRemarks.size(); ++i)
        size += fourRemarks.at(i).trimmed().size();
    const qint64 period = periodMs == 0 ? 1000 : periodMs;
    qint64 span = 0;
    if (start.isValid() && end.isValid())
        span = withoutSeconds(start).msecsTo(withoutSeconds(end));
    const qint64 n = span > 0 && period > 0 ? span / period : 0;
    const qint64 perSample = 1 + 7 * qint64(activeChannels) + (writeAKB ? 5 : 0);
    return size + n * perSample;
}

bool needsMemoryQuestion(qint64 estimate, qint64 freeBytes)
{
    return estimate >= freeBytes;
}

QString memoryQuestionText()
{
    return QStringLiteral(
        "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?");
}

TObjectOptions buildOptions(const QDateTime& start, const QDateTime& end, const QString& periodText,
                            const QStringList& remarks, bool writeAKB, double latitude, double longitude)
{
    TObjectOptions options;
    options.setTimeStart(start);
    options.setTimeEnd(end);
    options.setPeriod(getPeriod(periodText));
    const int index = periodTexts().indexOf(periodText);
    options.setIndexPeriod(index >= 0 ? index : kDefaultPeriodIndex);
    options.setRemark0(remarks.value(0));
    options.setRemark1(remarks.value(1));
    options.setRemark2(remarks.value(2));
    options.setRemark3(remarks.value(3));
    options.setWriteAKB(writeAKB ? 2 : 1);
    options.setLatitude(latitude);
    options.setLongitude(longitude);
    return options;
}

QString stopQuestionText()
{
    return QStringLiteral("Вы хотите остановить запись?");
}

QString syncQuestionText()
{
    return QStringLiteral("Время на приборе и компьютере не синхронизировано.\r\nВыполнить синхронизацию?");
}

QString lastSettingsQuestionText()
{
    return QStringLiteral("Восстановить последние настройки?");
}

ParsedLocation parseCenter(const QString& body)
{
    static const QString marker = QStringLiteral("center=");
    const QString text = body.trimmed();
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype from = at + marker.size();
    const qsizetype amp = text.indexOf(u'&', from);
    if (amp < 0)
        return {};
    const QStringList parts = text.mid(from, amp - from).split(QStringLiteral("%2C"));
    if (parts.size() < 2)
        return {};
    const double latitude = readCoordinate(parts.at(0));
    const double longitude = readCoordinate(parts.at(1));
    if (std::isnan(latitude) || std::isnan(longitude))
        return {};
    if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0)
        return {};
    return {true, latitude, longitude};
}

QString coordinatesText(double latitude, double longitude)
{
    QString text = QStringLiteral("Широта: ") + QString::asprintf("%.6f", latitude) +
                   QStringLiteral("\nДолгота: ") + QString::asprintf("%.6f", longitude);
    return text.replace(u',', u'.');
}

QString locationFoundText(double latitude, double longitude)
{
    return QStringLiteral("Местоположение определено\n") + coordinatesText(latitude, longitude);
}

QString locationUnknownText(const QString& reason)
{
    const QString text = QStringLiteral("Местоположение не определено");
    if (reason.isEmpty())
        return text;
    return text + QStringLiteral("\n(") + reason + u')';
}

QString noSensorsText()
{
    return QStringLiteral("Сенсоры не обнаружены!");
}

QString tryingNetworkText()
{
    return QStringLiteral("Пытаюсь определить\nместоположение на основе сети...");
}

QString requestErrorReason(const QString& code, const QString& errorText, int httpStatus,
                           const QString& reasonPhrase)
{
    QString text = QStringLiteral("Произошла ошибка. Код ошибки %1 (%2)").arg(code, errorText);
    if (httpStatus != 0)
        text += u'\n' + httpStatusReason(httpStatus, reasonPhrase);
    return text;
}

QString httpStatusReason(int httpStatus, const QString& reasonPhrase)
{
    return QStringLiteral("%1 - %2").arg(httpStatus).arg(reasonPhrase);
}

} // namespace RecordingOptionsLogic
