#pragma once
// What the recording-options dialog decides without widgets: the period list, the remark limits and
// refused characters, the time check, the size estimate and the memory question, the option record a
// confirmed dialog gives, and the texts of the location lookup. The command line shares all of it.

#include "Model_ObjectOptions.h"

#include <QChar>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

struct TDeviceIRState;

namespace RecordingOptionsLogic {

// ---- period ----

// "0.25 секунд" .. "60 минут", in the order of the period list: the texts getPeriod reads.
QStringList periodTexts();
// The same list as the dialog shows it, in the interface language (never read back).
QStringList shownPeriodTexts();
// The entry of periodTexts() at index; empty for an index out of the list.
QString periodTextAt(int index);
// "1 секунда".
inline constexpr int kDefaultPeriodIndex = 2;

// Milliseconds of a period text: with "с", "c" or "s" (any case) its first word x 1000, with "м" or
// "m" the first word x 60000 instead (rounded); 0 without any of these letters.
qint64 getPeriod(const QString& text);
// Index of the first list entry whose period equals msText read as a decimal number (anything else
// counts as 0); -1 when none does.
int getPeriodIndex(const QString& msText);

// ---- remarks ----

// ANSI bytes of the object name (remark0) and of each channel name (remark1..remark3).
inline constexpr int kObjectNameLimit = 48;
inline constexpr int kChannelNameLimit = 22;
// The limit of the memo with this tag: 0 the object name, anything else a channel name.
int remarkLimit(int memoTag);

// ';' separates the fields of a device packet, STX (0x02) and ETX (0x03) frame it: a remark must
// hold none of them.
bool isForbiddenRemarkChar(QChar c);
// A remark as kept in the dialog's settings file, and back. A settings line cannot hold a line break, and a
// remark cannot hold ';': its line breaks are kept as ';'.
QString storedRemark(const QString& remark);
QString remarkFromStored(const QString& stored);
// "Ввод символа «;» запрещен!"; a control character is shown by its code ("0x02").
QString refusedCharacterText(QChar c);
// "Превышен лимит на максимальное количество символов".
QString limitText();
// How long the two balloons stay, in ms.
inline constexpr int kRefusedCharacterBalloonMs = 1500;
inline constexpr int kLimitBalloonMs = 2000;

// Bytes of the text in the device code page.
int ansiByteCount(const QString& text);
// Whether the text's bytes fit in limit.
bool remarkFits(const QString& text, int limit);

// What a typed character does to a remark.
enum class KeyVerdict
{
    Accept,
    RefuseCharacter, // a forbidden character: refusedCharacterText
    RefuseLimit,     // the remark is full: limitText
};
// The typed text (one key's text) into a remark holding `current`, of which `selected` is replaced.
// Backspace is always accepted; a forbidden character is refused; with the text already at or above
// the limit every other key is refused, and so is one whose bytes would take the text past it.
KeyVerdict checkKey(const QString& current, const QString& selected, const QString& typed, bool backspace,
                    int limit);

// Inserted text (paste, drop, input method) made fit: forbidden characters removed, then cut at whole
// characters so that `current` without `selected` plus the result stays within limit.
struct FittedText
{
    QString text;
    bool removedForbidden = false;
    QChar firstForbidden;
    bool cut = false; // something was left out to keep the limit
};
FittedText fitInsertion(const QString& current, const QString& selected, const QString& inserted, int limit);

// ---- times, size, memory ----

// Empty when start and end can be used: start valid and after 1899-12-30 00:00, before end, and at
// least one whole minute (60 s, seconds included) before it. Otherwise
// "Исправьте значения параметров в полях «Дата регистрация»".
QString checkTimes(const QDateTime& start, const QDateTime& end);

// Recording size in bytes: 497 + the character counts of the four trimmed remarks + n x (1 + 7 x a + b),
// n = (end - start, both with their whole seconds removed, in ms) / period (1000 for 0), truncated and
// never below 0; a the active channels, b 5 when the battery voltage is recorded.
qint64 estimateSize(const QDateTime& start, const QDateTime& end, qint64 periodMs,
                    const QStringList& fourRemarks, int activeChannels, bool writeAKB);

// Whether the estimate reaches the free memory (ask before going on).
bool needsMemoryQuestion(qint64 estimate, qint64 freeBytes);
// "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?"
QString memoryQuestionText();

// ---- recording planner ----

// The three parts of estimateSize: the fixed part (497 + the character counts of the four trimmed
// remarks), the bytes of one sample (1 + 7 x a + b, a below 0 counted as 0) and the samples of a span
// (whole seconds removed, divided by the period, 1000 for a period of 0; none for a negative period or
// an end not after the start).
qint64 headerSize(const QStringList& fourRemarks);
qint64 bytesPerSample(int activeChannels, bool writeAKB);
qint64 sampleCount(const QDateTime& start, const QDateTime& end, qint64 periodMs);
// The period the size counts with: 1000 for 0, else periodMs.
qint64 countedPeriod(qint64 periodMs);
// The period in ms of the list entry at index; 0 outside the list.
qint64 periodAt(int index);

// A free memory the device has not told.
inline constexpr qint64 kUnknownFreeMemory = -1;
// The free memory of the device state's free-memory text: its bytes, or kUnknownFreeMemory when the
// text is empty, no whole number or negative.
qint64 freeMemoryOf(const QString& memoryFreeText);
// The latest end a picker can take (the calendar's end); a memory that fills only later never stops
// a recording that can be chosen.
QDateTime latestPlannableEnd();

struct RecordingPlanInput
{
    QDateTime start;
    QDateTime end;
    qint64 periodMs = 1000;
    QStringList remarks; // the four remarks
    int activeChannels = 0;
    bool writeAKB = false;
    qint64 freeBytes = kUnknownFreeMemory; // negative: unknown
};

// What the free memory holds for a recording of these settings.
enum class PlanMemory
{
    Unknown, // the device has not told its free memory: nothing is guessed
    NoRoom,  // even a recording without samples reaches the free memory
    Room,
};

// Whether the chosen end keeps the recording below the free memory (the same test as the question on
// OK: fits while the estimate is below the free memory).
enum class PlanEnd
{
    Unknown,  // free memory unknown
    BadTimes, // the times do not pass checkTimes
    Fits,
    DoesNotFit,
};

struct RecordingPlan
{
    PlanMemory memory = PlanMemory::Unknown;
    PlanEnd end = PlanEnd::Unknown;
    qint64 headerBytes = 0;
    qint64 bytesPerSample = 0;
    qint64 periodMs = 0; // as counted: 1000 for 0
    qint64 freeBytes = kUnknownFreeMemory;
    // estimateSize of the chosen times, and its share of the free memory (1.0 = all of it; negative
    // when the free memory is unknown or 0).
    qint64 chosenSize = 0;
    double shareOfFree = -1.0;
    // Room only: the most samples whose estimate stays below the free memory; the time from the start
    // (seconds removed) until the next sample no longer fits, saturated at the 64-bit limit; that
    // moment; and the latest whole-minute end that fits.
    qint64 samplesThatFit = 0;
    qint64 msUntilFull = 0;
    QDateTime fullAt;
    QDateTime latestEnd;
    // Room only: the memory fills only after latestPlannableEnd() (fullAt and latestEnd invalid then;
    // every end that can be chosen fits).
    bool beyondRange = false;
    // The end does not fit and moving it to latestEnd gives times that pass checkTimes.
    bool canAdjustEnd = false;
};

RecordingPlan planRecording(const RecordingPlanInput& input);

// A span as days, hours and minutes, truncated to the minute, zero parts left out: "3 сут 4 ч 12 мин",
// "2 ч", "менее 1 мин" below a minute, "более 100 лет" beyond 36500 days.
QString durationText(qint64 ms);
// The planner's lines: "Размер записи: …", "Памяти хватит на: …", "Заполнится: …",
// "Выбранное окончание: …".
QString planSizeText(const RecordingPlan& plan);
QString planDurationText(const RecordingPlan& plan);
QString planFullAtText(const RecordingPlan& plan);
QString planEndText(const RecordingPlan& plan);
// The battery as the status bar shows it: "АКБ: 85% (4.05 В) · Зарядка АКБ · Блок питания", or
// "АКБ: нет данных" before the device has told it.
QString batteryText(const TDeviceIRState& state);
// The battery percent the text colour goes by; -1 before the device has told it.
int batteryPercent(const TDeviceIRState& state);

// The record of a confirmed dialog: times (seconds dropped by the record), period of periodText,
// remarks 0..3 (missing ones empty), battery flag 2 or 1, position in degrees.
TObjectOptions buildOptions(const QDateTime& start, const QDateTime& end, const QString& periodText,
                            const QStringList& remarks, bool writeAKB, double latitude, double longitude);

// ---- start and stop ----

// "Вы хотите остановить запись?"
QString stopQuestionText();
// "Время на приборе и компьютере не синхронизировано.\r\nВыполнить синхронизацию?"
QString syncQuestionText();
// "Восстановить последние настройки?"
QString lastSettingsQuestionText();

// ---- location ----

struct ParsedLocation
{
    bool ok = false;
    double latitude = 0.0;
    double longitude = 0.0;
};

// The position in a web map answer: the first text between "center=" and the next "&", split at "%2C";
// the trimmed first part is the latitude, the second the longitude (point or comma decimals; further
// parts are ignored). Not ok without a marker, without a second part, with an unreadable number or with
// a value out of range (|latitude| > 90, |longitude| > 180).
ParsedLocation parseCenter(const QString& body);

// "Широта: 55.751244\nДолгота: 37.618423" (always a decimal point).
QString coordinatesText(double latitude, double longitude);
// "Местоположение определено\n" + coordinatesText.
QString locationFoundText(double latitude, double longitude);
// "Местоположение не определено", and "\n(" reason ")" when a reason is given.
QString locationUnknownText(const QString& reason = QString());
// "Сенсоры не обнаружены!"
QString noSensorsText();
// "Пытаюсь определить\nместоположение на основе сети..."
QString tryingNetworkText();
// The reason of a failed request: "Произошла ошибка. Код ошибки <code> (<error text>)", with
// "\n<status> - <reason phrase>" when an HTTP status came.
QString requestErrorReason(const QString& code, const QString& errorText, int httpStatus,
                           const QString& reasonPhrase);
// The reason of an answer with a status other than 200: "<status> - <reason phrase>".
QString httpStatusReason(int httpStatus, const QString& reasonPhrase);

} // namespace RecordingOptionsLogic

Q_DECLARE_METATYPE(RecordingOptionsLogic::ParsedLocation)
