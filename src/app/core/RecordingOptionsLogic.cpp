/*
 * Holds the rules for setting up a recording: the period list, the checks on typed and pasted
 * remarks, the size forecast against the device's free memory, and the texts for the results.
 * planRecording() combines header size, bytes per sample and sample count into a RecordingPlan,
 * which the plan text functions turn into lines without counting again. buildOptions() packs the
 * chosen settings into a TObjectOptions, and parseCenter() reads coordinates out of a web answer.
 * The functions share no changing state, and trouble is reported through their return values.
 */
#include "RecordingOptionsLogic.h"

#include "AnsiCodec.h"
#include "MainFormLogic.h"
#include "Model_DeviceIR.h"
#include "ZIVAddons.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace RecordingOptionsLogic {

namespace {

constexpr char16_t kSTX = 0x02;
constexpr char16_t kETX = 0x03;

// The period list; its texts are translated where shown.
constexpr const char* kPeriodTexts[] = {
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "0.25 секунд"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "0.5 секунд"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "1 секунда"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "2 секунды"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "5 секунд"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "10 секунд"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "20 секунд"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "30 секунд"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "1 минута"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "2 минуты"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "10 минут"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "30 минут"),
    QT_TRANSLATE_NOOP("RecordingOptionsLogic", "60 минут"),
};

// The value with its whole seconds removed, milliseconds kept.
QDateTime withoutSeconds(const QDateTime& value)
{
    // 10:15:42.300 becomes 10:15:00.300. An invalid value stays invalid, so callers can test the
    // result.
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
    // 0 would not do as the mark for unreadable text, since it is a real latitude and longitude.
    return TRDX::StrToFloatSafeDef(text, std::numeric_limits<double>::quiet_NaN());
}

// Also stands for a recording that never fills the memory, in msUntilFull.
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

// a + b and a x b of counts (both at least 0), held at the 64-bit limit instead of wrapping.
qint64 saturatedSum(qint64 a, qint64 b)
{
    // The test subtracts instead of adding, because a + b itself could overflow before it was
    // compared.
    return a > kInt64Max - b ? kInt64Max : a + b;
}

qint64 saturatedProduct(qint64 a, qint64 b)
{
    // Covers counts of nothing and also keeps the division below away from zero.
    if (a <= 0 || b <= 0)
        return 0;
    return a > kInt64Max / b ? kInt64Max : a * b;
}

// The value at the start of its minute.
QDateTime wholeMinute(const QDateTime& value)
{
    // Drops the milliseconds as well, unlike withoutSeconds().
    QDateTime result = value;
    result.setTime(QTime(value.time().hour(), value.time().minute()));
    return result;
}

} // namespace

// The untranslated texts, the form buildOptions() looks up to find the period's index.
QStringList periodTexts()
{
    QStringList texts;
    for (const char* text : kPeriodTexts)
        texts << QString::fromUtf8(text);
    return texts;
}

// Same order as periodTexts(), so a position in the shown list can be passed to periodTextAt() or
// periodAt().
QStringList shownPeriodTexts()
{
    QStringList texts;
    for (const char* text : kPeriodTexts)
        texts << QCoreApplication::translate("RecordingOptionsLogic", text);
    return texts;
}

QString periodTextAt(int index)
{
    // value() gives an empty text for an index outside the list, negative ones included.
    return periodTexts().value(index);
}

qint64 getPeriod(const QString& text)
{
    return TDeviceIRState::getPeriod(text);
}

// Runs each list text through getPeriod() and compares milliseconds, so no second table of numbers
// has to be kept in step. Text that cannot be read is searched for as 0.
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
    // storedRemark() writes line breaks as ';', so a semicolon typed by the user would come back
    // from remarkFromStored() as a line break.
    return c == u';' || c == QChar(kSTX) || c == QChar(kETX);
}

QString storedRemark(const QString& remark)
{
    QString text = remark;
    // The pair goes first: "a\r\nb" must give "a;b", whereas replacing '\r' and '\n' separately
    // would give "a;;b".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    return text.replace(u'\n', u';');
}

QString remarkFromStored(const QString& stored)
{
    // Works on a copy, because replace() changes the string it is called on.
    return QString(stored).replace(u';', u'\n');
}

QString refusedCharacterText(QChar c)
{
    // A character that cannot be shown is named by its code, at least two hexadecimal digits wide:
    // STX appears as "0x02".
    const QString shown =
        c.isPrint() ? QString(c) : QStringLiteral("0x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return QCoreApplication::translate("RecordingOptionsLogic", "Ввод символа «%1» запрещен!").arg(shown);
}

QString limitText()
{
    return QCoreApplication::translate("RecordingOptionsLogic",
                                       "Превышен лимит на максимальное количество символов");
}

// The remark limits are compared with this encoded size, not with the number of characters in the
// QString.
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
    // Accepted before any other test, so a text that is full or too long can still be shortened.
    if (backspace)
        return KeyVerdict::Accept;
    for (const QChar c : typed) {
        if (isForbiddenRemarkChar(c))
            return KeyVerdict::RefuseCharacter;
    }
    const int now = ansiByteCount(current);
    // A field already at its limit refuses typing even over a selection.
    if (now >= limit)
        return KeyVerdict::RefuseLimit;
    // The selection's bytes are released by the typed text. With a limit of 10 and 9 bytes
    // present, a character of 2 bytes makes 11 and is refused; with 1 byte selected it makes 10
    // and is accepted.
    if (now - ansiByteCount(selected) + ansiByteCount(typed) > limit)
        return KeyVerdict::RefuseLimit;
    return KeyVerdict::Accept;
}

// For text inserted as a whole: forbidden characters are dropped, and the rest is cut to the room
// left instead of being refused. The result says what happened, so the caller can give the
// matching message.
FittedText fitInsertion(const QString& current, const QString& selected, const QString& inserted, int limit)
{
    FittedText result;
    QString clean;
    clean.reserve(inserted.size());
    for (const QChar c : inserted) {
        if (isForbiddenRemarkChar(c)) {
            // Only the first dropped character is remembered, for a message that names one.
            if (!result.removedForbidden)
                result.firstForbidden = c;
            result.removedForbidden = true;
        } else {
            clean.append(c);
        }
    }
    // The selection is replaced, so its bytes count as free: limit 20, current 18 and selected 5
    // leave 20 - 13 = 7. When there is no room, nothing of the inserted text is kept.
    const int room = limit - (ansiByteCount(current) - ansiByteCount(selected));
    if (ansiByteCount(clean) <= room) {
        result.text = clean;
        return result;
    }
    // Whole characters (a surrogate pair is one) while they fit.
    result.cut = true;
    int used = 0;
    for (int i = 0; i < clean.size();) {
        // Cutting a surrogate pair in half would leave an invalid character, so both halves are
        // measured and added together.
        const int len = (clean.at(i).isHighSurrogate() && i + 1 < clean.size()) ? 2 : 1;
        const QString piece = clean.mid(i, len);
        const int bytes = ansiByteCount(piece);
        // Stops at the first character that does not fit, even if a smaller one follows, so the
        // result remains an unbroken beginning of the cleaned text.
        if (used + bytes > room)
            break;
        used += bytes;
        result.text.append(piece);
        i += len;
    }
    return result;
}

// An empty result means the times are acceptable; planRecording() relies on that. The refusals
// share one text, whatever the cause.
QString checkTimes(const QDateTime& start, const QDateTime& end)
{
    const QString refused = QCoreApplication::translate(
        "RecordingOptionsLogic", "Исправьте значения параметров в полях «Дата регистрация»");
    if (!start.isValid() || !end.isValid())
        return refused;
    if (start <= TObjectOptions::zeroDateTime())
        return refused;
    if (start >= end)
        return refused;
    // From 10:00:00 an end at 10:00:59 is refused and one at 10:01:00 accepted. The seconds count
    // here, though sampleCount() leaves them out.
    if (start.msecsTo(end) < 60 * 1000)
        return refused;
    return {};
}

// One hour at 1000 ms is 3600 samples. Two channels without battery data take 15 bytes each, so
// with empty remarks the estimate is 497 + 54000 = 54497. Huge spans stop at the 64-bit limit
// instead of turning negative.
qint64 estimateSize(const QDateTime& start, const QDateTime& end, qint64 periodMs,
                    const QStringList& fourRemarks, int activeChannels, bool writeAKB)
{
    return saturatedSum(headerSize(fourRemarks), saturatedProduct(sampleCount(start, end, periodMs),
                                                                  bytesPerSample(activeChannels, writeAKB)));
}

bool needsMemoryQuestion(qint64 estimate, qint64 freeBytes)
{
    // An estimate equal to the free memory already counts as too large; planRecording() keeps one
    // byte back for the same reason.
    return estimate >= freeBytes;
}

QString memoryQuestionText()
{
    return QCoreApplication::translate(
        "RecordingOptionsLogic",
        "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?");
}

qint64 headerSize(const QStringList& fourRemarks)
{
    qint64 size = 497;
    // At most four remarks count, each by its trimmed length in characters; a shorter list simply
    // adds less.
    for (int i = 0; i < 4 && i < fourRemarks.size(); ++i)
        size += fourRemarks.at(i).trimmed().size();
    return size;
}

qint64 bytesPerSample(int activeChannels, bool writeAKB)
{
    // Two channels with battery data take 1 + 14 + 5 = 20 bytes. The result is at least 1, so
    // planRecording() can divide by it.
    return 1 + 7 * qint64(std::max(activeChannels, 0)) + (writeAKB ? 5 : 0);
}

// A period of 0 is counted as one second. Negative values pass through unchanged, and
// sampleCount() turns them into no samples.
qint64 countedPeriod(qint64 periodMs)
{
    return periodMs == 0 ? 1000 : periodMs;
}

qint64 sampleCount(const QDateTime& start, const QDateTime& end, qint64 periodMs)
{
    const qint64 period = countedPeriod(periodMs);
    qint64 span = 0;
    // From 10:00:30 to 10:01:10 counts as 10:00 to 10:01, which is 60000 ms or 240 samples at 250
    // ms. An incomplete last period is not counted.
    if (start.isValid() && end.isValid())
        span = withoutSeconds(start).msecsTo(withoutSeconds(end));
    return span > 0 && period > 0 ? span / period : 0;
}

qint64 periodAt(int index)
{
    const QStringList texts = periodTexts();
    // An index outside the list gives 0, which countedPeriod() then takes as one second.
    return index >= 0 && index < texts.size() ? getPeriod(texts.at(index)) : 0;
}

qint64 freeMemoryOf(const QString& memoryFreeText)
{
    bool ok = false;
    const qint64 bytes = memoryFreeText.trimmed().toLongLong(&ok);
    // A reported 0 is kept as a full memory, different from a text that is missing, unreadable or
    // negative.
    return ok && bytes >= 0 ? bytes : kUnknownFreeMemory;
}

QDateTime latestPlannableEnd()
{
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
}

// Fills the plan in stages and returns as soon as the next stage has nothing to work on: unknown
// memory, no room for the header, no valid start, or a moment beyond the calendar. Fields not
// reached keep their defaults, so readers must look at memory, end and beyondRange first.
RecordingPlan planRecording(const RecordingPlanInput& input)
{
    RecordingPlan plan;
    plan.headerBytes = headerSize(input.remarks);
    plan.bytesPerSample = bytesPerSample(input.activeChannels, input.writeAKB);
    plan.periodMs = countedPeriod(input.periodMs);
    plan.chosenSize = estimateSize(input.start, input.end, input.periodMs, input.remarks,
                                   input.activeChannels, input.writeAKB);
    const bool timesOk = checkTimes(input.start, input.end).isEmpty();
    if (input.freeBytes < 0) {
        plan.end = timesOk ? PlanEnd::Unknown : PlanEnd::BadTimes;
        return plan;
    }
    plan.freeBytes = input.freeBytes;
    // With no free memory the share keeps its default, which avoids dividing by zero.
    if (plan.freeBytes > 0)
        plan.shareOfFree = double(plan.chosenSize) / double(plan.freeBytes);
    // Faulty times come before the question of fitting, since the size computed from them says
    // nothing useful.
    if (!timesOk)
        plan.end = PlanEnd::BadTimes;
    else
        plan.end = needsMemoryQuestion(plan.chosenSize, plan.freeBytes) ? PlanEnd::DoesNotFit : PlanEnd::Fits;
    // Equality means no room, as in needsMemoryQuestion(). It also keeps the numerator of
    // samplesThatFit from going negative.
    if (plan.headerBytes >= plan.freeBytes) {
        plan.memory = PlanMemory::NoRoom;
        return plan;
    }

    // The estimate stays below the free memory while header + n x bytesPerSample <= free - 1.
    plan.memory = PlanMemory::Room;
    // With 10000 bytes free, a header of 497 and 15 bytes per sample, 9502 / 15 gives 633 samples.
    // They end at 9992 bytes; one more would reach 10007.
    plan.samplesThatFit = (plan.freeBytes - plan.headerBytes - 1) / plan.bytesPerSample;
    // A span of (n + 1) periods holds the first sample that does not fit. A negative period counts no
    // samples: such a recording never fills the memory.
    plan.msUntilFull =
        input.periodMs < 0 ? kInt64Max : saturatedProduct(plan.samplesThatFit + 1, plan.periodMs);

    // Rounded as in sampleCount(), so the moments below agree with the estimate.
    const QDateTime base = withoutSeconds(input.start);
    if (!base.isValid())
        return plan;
    // Compared before anything is added to the date, because msUntilFull may be the 64-bit limit,
    // which no date can take.
    if (plan.msUntilFull > base.msecsTo(latestPlannableEnd())) {
        plan.beyondRange = true;
        if (plan.end == PlanEnd::DoesNotFit) // an end past the calendar's, which no picker gives
            plan.end = PlanEnd::Fits;
        return plan;
    }
    plan.fullAt = base.addMSecs(plan.msUntilFull);
    // One millisecond is taken off before rounding down. If the memory fills at 10:10:00 exactly,
    // an end at 10:10 would already include the sample that does not fit, so 10:09 is the latest.
    plan.latestEnd = wholeMinute(base.addMSecs(plan.msUntilFull - 1));
    // The proposed end must itself pass the time check; when memory lasts under a minute after the
    // start there is no end to offer.
    plan.canAdjustEnd = plan.end == PlanEnd::DoesNotFit && checkTimes(input.start, plan.latestEnd).isEmpty();
    return plan;
}

// Seconds are dropped and parts that are zero left out: 93780000 ms gives 1 day, 2 hours and 3
// minutes. The first test guarantees at least one part, so the text is never empty.
QString durationText(qint64 ms)
{
    constexpr qint64 minute = 60 * 1000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    if (ms < minute)
        return QCoreApplication::translate("RecordingOptionsLogic", "менее 1 мин");
    const qint64 days = ms / day;
    if (days > 36500)
        return QCoreApplication::translate("RecordingOptionsLogic", "более 100 лет");
    const qint64 hours = ms % day / hour;
    const qint64 minutes = ms % hour / minute;
    QStringList parts;
    if (days > 0)
        parts << QCoreApplication::translate("RecordingOptionsLogic", "%1 сут").arg(days);
    if (hours > 0)
        parts << QCoreApplication::translate("RecordingOptionsLogic", "%1 ч").arg(hours);
    if (minutes > 0)
        parts << QCoreApplication::translate("RecordingOptionsLogic", "%1 мин").arg(minutes);
    return parts.join(u' ');
}

QString planSizeText(const RecordingPlan& plan)
{
    // Limited to 0 first, because a negative number converted to unsigned would become enormous.
    const QString size = TRDX::ConvertBytesToMeasure(quint64(std::max<qint64>(plan.chosenSize, 0)), true);
    if (plan.freeBytes < 0)
        return QCoreApplication::translate("RecordingOptionsLogic",
                                           "Размер записи: %1 (свободная память прибора неизвестна)")
            .arg(size);
    if (plan.freeBytes == 0)
        return QCoreApplication::translate("RecordingOptionsLogic",
                                           "Размер записи: %1 (свободной памяти нет)")
            .arg(size);
    const double percent = plan.shareOfFree * 100.0;
    if (percent < 1.0)
        return QCoreApplication::translate("RecordingOptionsLogic",
                                           "Размер записи: %1 (менее 1% свободной памяти)")
            .arg(size);
    // Rounded down, so 99.9 percent is not shown as 100 while the recording still fits. A
    // recording larger than the memory gives more than 100.
    return QCoreApplication::translate("RecordingOptionsLogic", "Размер записи: %1 (%2% свободной памяти)")
        .arg(size, QString::number(std::floor(percent), 'f', 0));
}

QString planDurationText(const RecordingPlan& plan)
{
    switch (plan.memory) {
    case PlanMemory::Unknown:
        return QCoreApplication::translate(
            "RecordingOptionsLogic", "Памяти хватит на: неизвестно (прибор не сообщил свободную память)");
    case PlanMemory::NoRoom:
        return QCoreApplication::translate(
            "RecordingOptionsLogic", "Памяти хватит на: свободной памяти не хватит даже на начало записи");
    case PlanMemory::Room:
        break;
    }
    return QCoreApplication::translate("RecordingOptionsLogic", "Памяти хватит на: %1")
        .arg(durationText(plan.msUntilFull));
}

QString planFullAtText(const RecordingPlan& plan)
{
    switch (plan.memory) {
    case PlanMemory::Unknown:
        return QCoreApplication::translate("RecordingOptionsLogic", "Заполнится: неизвестно");
    case PlanMemory::NoRoom:
        return QCoreApplication::translate("RecordingOptionsLogic", "Заполнится: сразу");
    case PlanMemory::Room:
        break;
    }
    // Tested before fullAt, which planRecording() leaves unset in this case.
    if (plan.beyondRange)
        return QCoreApplication::translate("RecordingOptionsLogic",
                                           "Заполнится: позже любого возможного окончания");
    // Reached when the start is invalid: the memory has room, but there is no moment to count
    // from.
    if (!plan.fullAt.isValid())
        return QCoreApplication::translate("RecordingOptionsLogic", "Заполнится: неизвестно");
    return QCoreApplication::translate("RecordingOptionsLogic", "Заполнится: %1")
        .arg(plan.fullAt.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
}

QString planEndText(const RecordingPlan& plan)
{
    switch (plan.end) {
    case PlanEnd::Unknown:
        return QCoreApplication::translate("RecordingOptionsLogic",
                                           "Выбранное окончание: неизвестно, поместится ли запись");
    case PlanEnd::BadTimes:
        return QCoreApplication::translate("RecordingOptionsLogic",
                                           "Выбранное окончание: сначала исправьте время начала и окончания");
    case PlanEnd::Fits:
        return QCoreApplication::translate("RecordingOptionsLogic", "Выбранное окончание: помещается");
    case PlanEnd::DoesNotFit:
        break;
    }
    return QCoreApplication::translate(
        "RecordingOptionsLogic",
        "Выбранное окончание: не помещается — запись остановится при заполнении памяти");
}

// -1 keeps a missing reading apart from a battery at 0 percent.
int batteryPercent(const TDeviceIRState& state)
{
    return state.FPercentAKB.trimmed().isEmpty() ? -1 : state.GetPercentAKB();
}

QString batteryText(const TDeviceIRState& state)
{
    if (batteryPercent(state) < 0)
        return QCoreApplication::translate("RecordingOptionsLogic", "АКБ: нет данных");
    const QString percent = state.GetPercentAKB(QString());
    const QString charging = MainFormLogic::akbStateName(state.FAKBState);
    const QString source = MainFormLogic::sourcePowerName(state.FSourcePower);
    // The voltage has its own bracket in the text, so without a reading a shorter pattern is used
    // instead of empty brackets.
    if (state.FVoltAKB.trimmed().isEmpty())
        return QCoreApplication::translate("RecordingOptionsLogic", "АКБ: %1 · %2 · %3")
            .arg(percent, charging, source);
    return QCoreApplication::translate("RecordingOptionsLogic", "АКБ: %1 (%2) · %3 · %4")
        .arg(percent, state.getVoltAKB(), charging, source);
}

// periodText must be the untranslated list text. Any other text is not found by the index search
// and gets the default index, while the period itself still comes from getPeriod(). Nothing is
// checked here; the times and remarks are stored as given.
TObjectOptions buildOptions(const QDateTime& start, const QDateTime& end, const QString& periodText,
                            const QStringList& remarks, bool writeAKB, double latitude, double longitude)
{
    TObjectOptions options;
    options.setTimeStart(start);
    options.setTimeEnd(end);
    options.setPeriod(getPeriod(periodText));
    const int index = periodTexts().indexOf(periodText);
    options.setIndexPeriod(index >= 0 ? index : kDefaultPeriodIndex);
    // value() gives an empty text for a missing entry, so the list may hold fewer than four
    // remarks.
    options.setRemark0(remarks.value(0));
    options.setRemark1(remarks.value(1));
    options.setRemark2(remarks.value(2));
    options.setRemark3(remarks.value(3));
    // On is written as 2 and off as 1, not as 1 and 0.
    options.setWriteAKB(writeAKB ? 2 : 1);
    options.setLatitude(latitude);
    options.setLongitude(longitude);
    return options;
}

QString stopQuestionText()
{
    return QCoreApplication::translate("RecordingOptionsLogic", "Вы хотите остановить запись?");
}

QString syncQuestionText()
{
    return QCoreApplication::translate(
        "RecordingOptionsLogic",
        "Время на приборе и компьютере не синхронизировано.\r\nВыполнить синхронизацию?");
}

QString lastSettingsQuestionText()
{
    return QCoreApplication::translate("RecordingOptionsLogic", "Восстановить последние настройки?");
}

// Takes the first "center=" in the answer: "center=55.75%2C37.61&zoom=9" gives latitude 55.75 and
// longitude 37.61.
ParsedLocation parseCenter(const QString& body)
{
    static const QString marker = QStringLiteral("center=");
    const QString text = body.trimmed();
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype from = at + marker.size();
    const qsizetype amp = text.indexOf(u'&', from);
    // The closing '&' is required, so an answer that breaks off inside a number is rejected
    // instead of being read as a shorter number.
    if (amp < 0)
        return {};
    // "%2C" is the comma in URL encoding. Parts after the second are ignored.
    const QStringList parts = text.mid(from, amp - from).split(QStringLiteral("%2C"));
    if (parts.size() < 2)
        return {};
    const double latitude = readCoordinate(parts.at(0));
    const double longitude = readCoordinate(parts.at(1));
    if (std::isnan(latitude) || std::isnan(longitude))
        return {};
    // Numbers outside the range of the globe are treated as not found; exactly 90 and 180 are
    // still accepted.
    if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0)
        return {};
    return {true, latitude, longitude};
}

QString coordinatesText(double latitude, double longitude)
{
    QString text = QCoreApplication::translate("RecordingOptionsLogic", "Широта: ") +
                   QString::asprintf("%.6f", latitude) +
                   QCoreApplication::translate("RecordingOptionsLogic", "\nДолгота: ") +
                   QString::asprintf("%.6f", longitude);
    // Gives the numbers a point as decimal separator. It runs over the whole text, so a comma in a
    // translated label would change too.
    return text.replace(u',', u'.');
}

QString locationFoundText(double latitude, double longitude)
{
    return QCoreApplication::translate("RecordingOptionsLogic", "Местоположение определено\n") +
           coordinatesText(latitude, longitude);
}

QString locationUnknownText(const QString& reason)
{
    const QString text = QCoreApplication::translate("RecordingOptionsLogic", "Местоположение не определено");
    if (reason.isEmpty())
        return text;
    return text + QStringLiteral("\n(") + reason + u')';
}

QString noSensorsText()
{
    return QCoreApplication::translate("RecordingOptionsLogic", "Сенсоры не обнаружены!");
}

QString tryingNetworkText()
{
    return QCoreApplication::translate("RecordingOptionsLogic",
                                       "Пытаюсь определить\nместоположение на основе сети...");
}

QString requestErrorReason(const QString& code, const QString& errorText, int httpStatus,
                           const QString& reasonPhrase)
{
    QString text =
        QCoreApplication::translate("RecordingOptionsLogic", "Произошла ошибка. Код ошибки %1 (%2)")
            .arg(code, errorText);
    // Status 0 means there is no HTTP status to report, so the second line is left out.
    if (httpStatus != 0)
        text += u'\n' + httpStatusReason(httpStatus, reasonPhrase);
    return text;
}

QString httpStatusReason(int httpStatus, const QString& reasonPhrase)
{
    // The number is filled in first and the phrase last, so a percent marker inside the phrase is
    // left as it is.
    return QStringLiteral("%1 - %2").arg(httpStatus).arg(reasonPhrase);
}

} // namespace RecordingOptionsLogic
