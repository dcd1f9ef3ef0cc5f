/*
 * Supplies the rules, lists and texts behind the device parameter dialogs as free functions, and
 * runs the read, edit and verify exchange in TParameterFlow. The flow keeps one independent record
 * per parameter kind and reaches its owner through signals. start() arms a record and asks for a
 * reading, the first onReply() stores the device state and asks for the edit, submit() writes, and
 * the next onReply() compares the device's value with the one sent. The free functions keep no
 * changing state; the flow takes its codes, texts and clock write format from them.
 */
#include "ParameterDialogsLogic.h"

#include "ZIVAddons.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParameterDialogsLogic {

namespace {

// Bounds and step in seconds. The text lists, timeOutIndexFor() and timeOutSecondsAt() are all
// computed from these three, so a change here moves them together; (1800 - 600) / 300 = 4 is the
// last index.
constexpr int kTimeOutFirst = 600;
constexpr int kTimeOutLast = 1800;
constexpr int kTimeOutStep = 300;
// In minutes, unlike the three constants above; both users multiply it by 60.
constexpr int kDefaultTimeOutMinutes = 10;
// Stays untranslated because timeOutSecondsOf() removes exactly this text, leading space included.
const QString kMinutesSuffix = QStringLiteral(" мин");

// The registration periods; their texts are translated where shown.
struct PeriodEntry
{
    // UTF-8 source text: the key for the translator and, untranslated, the text
    // registrationPeriodMs() compares with.
    const char* text;
    qint64 ms;
};
// The row order is the list index. Both text lists and both index functions follow it, so a
// position picked in the translated list can be looked up here directly. QT_TRANSLATE_NOOP only
// marks a text for extraction and leaves it as written.
constexpr PeriodEntry kPeriods[] = {
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "0.25 секунд"), 250},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "0.5 секунд"), 500},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "1 секунда"), 1000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "2 секунды"), 2000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "5 секунд"), 5000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "10 секунд"), 10000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "20 секунд"), 20000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "30 секунд"), 30000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "1 минута"), 60000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "2 минуты"), 120000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "10 минут"), 600000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "30 минут"), 1800000},
    {QT_TRANSLATE_NOOP("ParameterDialogsLogic", "60 минут"), 3600000},
};

// Doubles step whole numbers exactly only below 2^53.
constexpr double kLargestSteppable = 9007199254740992.0;

constexpr QChar kBackspace = u'\b';

// The enumerator's value is the position in m_flows, so the kinds must run from 0 without gaps and
// stay below kParameterKindCount.
int kindIndex(TParameterKind kind)
{
    return static_cast<int>(kind);
}

} // namespace

// The tests run in order and the first hit wins: "%d" gives d, "%.2f" has no "d" and gives n, an
// empty text gives s. A text holding both "d" and "f" is therefore an integer format.
TValue DetectFormat(const QString& formats, bool formatType)
{
    if (formatType)
        return TValue::data;
    const QString lower = formats.toLower();
    if (lower.contains(u'd'))
        return TValue::d;
    if (lower.contains(u'g') || lower.contains(u'e') || lower.contains(u'f'))
        return TValue::n;
    return TValue::s;
}

// Judges the key alone, without the text already entered, so a minus sign is refused and no range
// or length is checked here.
std::optional<QChar> DKeyPress(QChar key)
{
    if (key == kBackspace || (key >= u'0' && key <= u'9'))
        return key;
    return std::nullopt;
}

std::optional<QChar> NKeyPress(const QString& text, QChar key, QChar decimalSeparator)
{
    if (key == kBackspace || (key >= u'0' && key <= u'9'))
        return key;
    // Both keys lead to the one separator the caller uses: with ',' as separator, '.' typed after
    // "1" inserts ',', and typed after "1,5" it is refused.
    if (key == u'.' || key == u',') {
        if (text.contains(decimalSeparator))
            return std::nullopt;
        return decimalSeparator;
    }
    return std::nullopt;
}

// Whole numbers are stepped as 64-bit integers, which stays exact; other text goes through double
// and is written back with its own number of decimals. When no step is possible the text comes
// back as it was, untrimmed.
QString stepNumber(const QString& text, bool up)
{
    const QString trimmed = text.trimmed();
    bool isInteger = false;
    const qlonglong integer = trimmed.toLongLong(&isInteger);
    // Empty text takes the integer path as 0: Up gives "1", Down leaves it empty.
    if (isInteger || trimmed.isEmpty()) {
        const qlonglong value = isInteger ? integer : 0;
        // The largest value is tested before adding, because signed overflow is undefined.
        if (up)
            return value == std::numeric_limits<qlonglong>::max() ? text : QString::number(value + 1);
        // Whole numbers stop at 1 on the way down: "2" becomes "1" and "1" stays. This test also
        // keeps the subtraction away from the lower limit of the type.
        return value <= 1 ? text : QString::number(value - 1);
    }
    // NaN as the default tells unreadable text apart from a real 0.
    const double number = TRDX::StrToFloatSafeDef(trimmed, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(number)) {
        // No number at all counts as 0.
        return up ? QStringLiteral("1") : text;
    }
    // From 2^53 on, neighbouring doubles lie 2 apart, so adding 1 could change nothing or the
    // wrong amount.
    if (!std::isfinite(number) || std::fabs(number) >= kLargestSteppable)
        return text;
    // The test looks at the value before the step, so "1.5" still goes down to "0.5", which then
    // stays.
    if (!up && number <= 1)
        return text;
    // The fraction keeps its length and its separator.
    const qsizetype separatorAt = std::max(trimmed.lastIndexOf(u'.'), trimmed.lastIndexOf(u','));
    const QChar separator = separatorAt >= 0 ? trimmed.at(separatorAt) : u'.';
    // For "2,50" the separator is at 1 and the length is 4, so decimals is 4 - 1 - 1 = 2 and Up
    // gives "3,50".
    const int decimals = separatorAt >= 0 ? static_cast<int>(trimmed.size() - separatorAt - 1) : 0;
    QString result = QString::number(up ? number + 1 : number - 1, 'f', decimals);
    // QString::number() writes '.' whatever the locale, so the user's separator has to be put
    // back.
    result.replace(u'.', separator);
    return result;
}

// The untranslated form, which timeOutSecondsOf() can read back: 600 / 60 gives "10 мин". The last
// time-out is included.
QStringList timeOutTexts()
{
    QStringList texts;
    for (int seconds = kTimeOutFirst; seconds <= kTimeOutLast; seconds += kTimeOutStep)
        texts << QString::asprintf("%d", seconds / 60) + kMinutesSuffix;
    return texts;
}

// Runs the same loop as timeOutTexts(), so the positions agree. A translated suffix is not what
// timeOutSecondsOf() removes; a choice from this list is resolved by its index with
// timeOutSecondsAt().
QStringList shownTimeOutTexts()
{
    const QString suffix = QCoreApplication::translate("ParameterDialogsLogic", " мин");
    QStringList texts;
    for (int seconds = kTimeOutFirst; seconds <= kTimeOutLast; seconds += kTimeOutStep)
        texts << QString::asprintf("%d", seconds / 60) + suffix;
    return texts;
}

int timeOutIndexFor(int seconds)
{
    // The range has to be tested besides the remainder: 0 leaves no remainder either and would
    // give index -2. Within the range 900 gives 1, while 1000 leaves 100 and gives -1.
    if (seconds < kTimeOutFirst || seconds > kTimeOutLast || (seconds - kTimeOutFirst) % kTimeOutStep != 0)
        return -1;
    return (seconds - kTimeOutFirst) / kTimeOutStep;
}

// "15 мин" loses its suffix, reads as 15 and gives 900. Values need not be in the list: 0 and 1440
// minutes are still taken, while negative or larger ones fall back to the default.
int timeOutSecondsOf(const QString& text)
{
    QString rest = text;
    rest.remove(kMinutesSuffix);
    bool ok = false;
    int minutes = rest.trimmed().toInt(&ok);
    // Minutes beyond a day are no time-out of this device; they would overflow the seconds.
    if (!ok || minutes < 0 || minutes > 24 * 60)
        minutes = kDefaultTimeOutMinutes;
    return minutes * 60;
}

int timeOutSecondsAt(int index)
{
    // The highest index follows from the constants, (1800 - 600) / 300 = 4, so -1 from
    // timeOutIndexFor() and an index of 5 both end in the default.
    if (index < 0 || index > (kTimeOutLast - kTimeOutFirst) / kTimeOutStep)
        return kDefaultTimeOutMinutes * 60;
    return kTimeOutFirst + index * kTimeOutStep;
}

const QList<TRegistrationPeriod>& registrationPeriods()
{
    // Built once on the first call and kept until the program ends, so callers may hold the
    // returned reference.
    static const QList<TRegistrationPeriod> periods = [] {
        QList<TRegistrationPeriod> list;
        for (const PeriodEntry& entry : kPeriods)
            list.append({QString::fromUtf8(entry.text), entry.ms});
        return list;
    }();
    return periods;
}

QStringList registrationPeriodTexts()
{
    QStringList texts;
    for (const TRegistrationPeriod& period : registrationPeriods())
        texts << period.text;
    return texts;
}

// Walks kPeriods itself because translate() needs the raw source text as its key. It translates on
// each call, so a language change takes effect with the next list.
QStringList shownRegistrationPeriodTexts()
{
    QStringList texts;
    for (const PeriodEntry& entry : kPeriods)
        texts << QCoreApplication::translate("ParameterDialogsLogic", entry.text);
    return texts;
}

// Only an exact match counts: 1000 gives index 2, 1500 gives -1.
int registrationPeriodIndexFor(qint64 ms)
{
    const QList<TRegistrationPeriod>& periods = registrationPeriods();
    for (qsizetype i = 0; i < periods.size(); ++i) {
        if (periods.at(i).ms == ms)
            return static_cast<int>(i);
    }
    return -1;
}

// Compares with the untranslated texts; a choice from the translated list belongs to
// registrationPeriodMsAt().
qint64 registrationPeriodMs(const QString& text)
{
    for (const TRegistrationPeriod& period : registrationPeriods()) {
        if (period.text == text)
            return period.ms;
    }
    return 0;
}

qint64 registrationPeriodMsAt(int index)
{
    const QList<TRegistrationPeriod>& periods = registrationPeriods();
    return index >= 0 && index < periods.size() ? periods.at(index).ms : 0;
}

// 300 becomes 255 and -300 becomes -255. submit() applies the same bounds itself, on the 64-bit
// value before narrowing it.
int clampClockValue(int value)
{
    return std::clamp(value, kClockValueMin, kClockValueMax);
}

// The letter decides alone and is matched exactly, so a lower-case "e" falls through to the last
// case. The value of the source that was not chosen is ignored.
TClockSource clockSourceFor(const QString& letter, int lse, int lsi)
{
    if (letter == QLatin1String("E"))
        return {lse,
                QCoreApplication::translate("ParameterDialogsLogic",
                                            "Источник тактирования часов: внешний кварцевый резонатор"),
                62};
    if (letter == QLatin1String("I"))
        return {lsi,
                QCoreApplication::translate("ParameterDialogsLogic",
                                            "Источник тактирования часов: внутренний RC – генератор"),
                63};
    return {0, QString(), 1};
}

TClockSource clockSource(const TDeviceIRState& state)
{
    return clockSourceFor(state.FRTC_HZ, state.FRTC_LSE, state.FRTC_LSI);
}

// A value of -12 with type 62 gives "-12;62".
QString clockWriteText(int value, int typeCode)
{
    return QString::asprintf("%d;%d", value, typeCode);
}

std::optional<TDuration> splitDuration(qint64 seconds)
{
    if (seconds < 0)
        return std::nullopt;
    const qint64 hours = seconds / 3600;
    TDuration duration;
    // Limited before the cast, so a huge number of seconds gives the largest int instead of a
    // wrapped value.
    duration.hours = static_cast<int>(std::min<qint64>(hours, std::numeric_limits<int>::max()));
    // Evaluated from left to right: for 3725 s, 3725 % 3600 = 125 and 125 / 60 = 2, so the result
    // is 1 h 2 min 5 s.
    duration.minutes = static_cast<int>(seconds % 3600 / 60);
    duration.seconds = static_cast<int>(seconds % 60);
    return duration;
}

// The fields are limited one by one and nothing carries over: 0 h 75 min 80 s becomes 0:59:59, not
// 1:16:20. With 48 hours the minutes and seconds are still kept.
TDuration clampDuration(const TDuration& duration)
{
    auto limit = [](int value, int max) {
        return value < 0 ? 0 : std::min(value, max);
    };
    return {limit(duration.hours, kMaxDurationHours), limit(duration.minutes, 59),
            limit(duration.seconds, 59)};
}

qint64 durationSeconds(const TDuration& duration)
{
    // Widened before multiplying, since hours from splitDuration() can be as large as an int holds
    // and times 3600 would overflow. The fields are not limited here.
    return qint64(duration.hours) * 3600 + qint64(duration.minutes) * 60 + duration.seconds;
}

QString writeNumberString(const QString& number, const QDate& date, bool rename, bool charge, bool clear,
                          bool sync)
{
    auto flag = [](bool on) {
        return on ? QStringLiteral("1") : QStringLiteral("0");
    };
    // The semicolons come out of the date format along with month and two-digit year, ";05;24;"
    // for May 2024. The date must be valid: an invalid one formats to an empty text, and the
    // number would run straight into the first flag.
    return number + date.toString(QStringLiteral(";MM;yy;")) + flag(rename) + u';' + flag(charge) + u';' +
           flag(clear) + u';' + flag(sync);
}

QDateTime writeNumberMaxDate()
{
    return QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59));
}

QDateTime writeNumberShownDate(const QDateTime& stored, const QDateTime& now)
{
    // A missing or invalid stored date is shown as now too, so the dialog starts from a valid
    // value whenever now is valid.
    return !stored.isValid() || stored > now ? now : stored;
}

QString emptyNumberWarning()
{
    return QCoreApplication::translate("ParameterDialogsLogic", "Заполните поле номер прибора!");
}

QString productionDateText(int month, int year)
{
    return QString::asprintf("%.2d.%d", month, year);
}

QString memoryRowText(const QString& converted, const QString& bytes)
{
    // Both values are filled in by one arg() call, so a percent sign inside the first is not taken
    // for a marker of the second.
    return QCoreApplication::translate("ParameterDialogsLogic", "%1 (%2 байт)").arg(converted, bytes);
}

std::array<QString, 3> memoryRows(const TDeviceIRState& state)
{
    return {memoryRowText(state.getMemoryFull(true), state.getMemoryFull(false)),
            memoryRowText(state.getMemoryFree(true), state.getMemoryFree(false)),
            memoryRowText(state.getMemoryAlloc(true), state.getMemoryAlloc(false))};
}

int memoryUsedPercent(const TDeviceIRState& state)
{
    // Limited because the reported share is used as it arrives; 103 would be shown as 100.
    return std::clamp(state.getMemoryAlloc(), 0, 100);
}

QString clearMemoryRefusal()
{
    return QCoreApplication::translate("ParameterDialogsLogic",
                                       "Выполняется запись, очистка памяти запрещена!");
}

QString clearMemoryQuestion()
{
    return QCoreApplication::translate("ParameterDialogsLogic",
                                       "Будут удалены все данные с устройства, стереть память?");
}

QString modeWorkRefusal()
{
    return QCoreApplication::translate("ParameterDialogsLogic", "Выполняется запись, операция запрещена!");
}

int modeWorkRequestValue(int modeTag)
{
    switch (modeTag) {
    case 1:
        return 4;
    case 2:
        return 1;
    default:
        return 0;
    }
}

// One reply code serves a flow twice, for the first reading and for the verifying one;
// TParameterFlow tells them apart by its flags.
TFlowCodes flowCodes(TParameterKind kind)
{
    switch (kind) {
    case TParameterKind::TimeOut:
        return {1170, 1045, 1171};
    case TParameterKind::RegistrationPeriod:
        return {1172, 1046, 1173};
    case TParameterKind::Clock:
        return {1174, 1047, 1175};
    case TParameterKind::ResistanceIPP:
        return {1183, 1051, 1184};
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind lacks its codes.
    return {};
}

// Searches flowCodes() in reverse so the numbers are kept in one place: 1047 gives Clock, while
// 1174, a read code, gives nothing. A new kind must be added to this loop too, or its replies are
// ignored.
std::optional<TParameterKind> kindOfReply(int code)
{
    for (TParameterKind kind : {TParameterKind::TimeOut, TParameterKind::RegistrationPeriod,
                                TParameterKind::Clock, TParameterKind::ResistanceIPP}) {
        if (flowCodes(kind).reply == code)
            return kind;
    }
    return std::nullopt;
}

QString refusalText(TParameterKind kind)
{
    switch (kind) {
    case TParameterKind::TimeOut:
        return QCoreApplication::translate(
            "ParameterDialogsLogic", "Выполняется запись, запуск настроек таймаута отключения запрещен!");
    case TParameterKind::RegistrationPeriod:
        return QCoreApplication::translate(
            "ParameterDialogsLogic",
            "Выполняется запись, запуск настроек периода регистрации при старте с кнопки запрещен!");
    case TParameterKind::Clock:
        return QCoreApplication::translate(
            "ParameterDialogsLogic",
            "Выполняется запись, запуск настроек источника тактирования часов запрещен!");
    case TParameterKind::ResistanceIPP:
        return QCoreApplication::translate(
            "ParameterDialogsLogic", "Выполняется запись, запуск настроек сопротивления реле ИПП запрещен!");
    }
    return {};
}

QString balloonText(TParameterKind kind)
{
    switch (kind) {
    case TParameterKind::TimeOut:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Выполняется запуск настроек таймаута отключения...");
    case TParameterKind::RegistrationPeriod:
        return QCoreApplication::translate(
            "ParameterDialogsLogic",
            "Выполняется запуск настроек периода регистрации при старте с кнопки...");
    case TParameterKind::Clock:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Выполняется запуск настроек источника тактирования часов...");
    case TParameterKind::ResistanceIPP:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Выполняется запуск настроек сопротивления реле ИПП...");
    }
    return {};
}

QString successText(TParameterKind kind)
{
    switch (kind) {
    case TParameterKind::TimeOut:
        return QCoreApplication::translate("ParameterDialogsLogic", "Таймаут отключения установлен успешно!");
    case TParameterKind::RegistrationPeriod:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Период регистрации при старте с кнопки установлен успешно!");
    case TParameterKind::Clock:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Значение для источника тактирования часов установлено успешно!");
    case TParameterKind::ResistanceIPP:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Сопротивление реле ИПП установлен успешно!");
    }
    return {};
}

// onReply() takes this text when the device reports a value other than the one submitted.
QString errorText(TParameterKind kind)
{
    switch (kind) {
    case TParameterKind::TimeOut:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Не удалось установить таймаут отключения!");
    case TParameterKind::RegistrationPeriod:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Не удалось установить период регистрации при старте с кнопки!");
    case TParameterKind::Clock:
        return QCoreApplication::translate(
            "ParameterDialogsLogic", "Не удалось установить значение для источника тактирования часов!");
    case TParameterKind::ResistanceIPP:
        return QCoreApplication::translate("ParameterDialogsLogic",
                                           "Не удалось установить сопротивления реле ИПП!");
    }
    return {};
}

// Brings the differing fields to one 64-bit type for the comparison in onReply(). The clock goes
// through clockSource(), so if the device has changed its source, the other source's value is
// compared.
qint64 deviceValue(TParameterKind kind, const TDeviceIRState& state)
{
    switch (kind) {
    case TParameterKind::TimeOut:
        return state.FTimeOutOFF;
    case TParameterKind::RegistrationPeriod:
        return state.FTimeRangeReg;
    case TParameterKind::Clock:
        return clockSource(state).value;
    case TParameterKind::ResistanceIPP:
        return state.FResistanceIPP;
    }
    return 0;
}

} // namespace ParameterDialogsLogic

using namespace ParameterDialogsLogic;

TParameterFlow::TParameterFlow(QObject* parent) : QObject(parent) {}

// Hands out the record itself, so the callers' changes stay. The index is not checked; kind must
// be one of the enumerators.
TParameterFlow::Flow& TParameterFlow::flow(Kind kind)
{
    return m_flows[static_cast<size_t>(kindIndex(kind))];
}

const TParameterFlow::Flow& TParameterFlow::flow(Kind kind) const
{
    return m_flows[static_cast<size_t>(kindIndex(kind))];
}

QString TParameterFlow::start(Kind kind, bool recording)
{
    if (recording)
        return refusalText(kind);
    Flow& f = flow(kind);
    // Pressing the button again in the middle of a flow starts it over: an open edit or an awaited
    // verification is dropped. lastValue and the stored state keep their old contents until the
    // next submit() and first reply.
    f.active = true;
    f.isResult = false;
    f.writePending = false;
    Q_EMIT balloon(balloonText(kind), kReadBalloonMs);
    // Sent last, with the flags already set, because a directly connected receiver may answer
    // through onReply() before this call returns.
    Q_EMIT sendRequest(flowCodes(kind).read, QVariant());
    return QString();
}

bool TParameterFlow::onReply(int code, const TDeviceIRState& state)
{
    const std::optional<Kind> kind = kindOfReply(code);
    if (!kind)
        return false;
    // Each kind has its own record, so flows of different kinds can run side by side without
    // mixing their replies.
    Flow& f = flow(*kind);
    if (!f.active)
        return false;
    if (!f.isResult) {
        f.isResult = true;
        // Stored before the signal, since the receiver reads editState() and may call submit()
        // while the signal is still being delivered.
        f.state = state;
        Q_EMIT editRequested(*kind);
        return true;
    }
    // A reading that comes while the user still edits verifies nothing and must not end the edit.
    if (!f.writePending)
        return false;
    // The flow is closed before verified() goes out, so the receiver may call start() for the same
    // kind at once without its flags being cleared afterwards.
    f.isResult = false;
    f.active = false;
    f.writePending = false;
    // An exact comparison with the value after limiting, as submit() kept it.
    const bool ok = deviceValue(*kind, state) == f.lastValue;
    Q_EMIT verified(*kind, ok, ok ? successText(*kind) : errorText(*kind));
    return true;
}

bool TParameterFlow::submit(Kind kind, qint64 value)
{
    Flow& f = flow(kind);
    // Only an edit the first reply asked for writes anything.
    if (!f.active || !f.isResult || f.writePending)
        return false;
    const TFlowCodes codes = flowCodes(kind);
    QVariant lParam;
    switch (kind) {
    case Kind::TimeOut:
        lParam = static_cast<int>(value);
        break;
    case Kind::RegistrationPeriod:
        // Sent as a 64-bit number, while the time-out and the resistance go as int.
        lParam = value;
        break;
    case Kind::Clock:
        // The limited value replaces the argument and is also what lastValue keeps. For 300 the
        // device is sent 255, and verification expects 255; comparing with 300 would report an
        // error.
        value = std::clamp<qint64>(value, kClockValueMin, kClockValueMax);
        // The type code comes from the state of the first reply, so the value is written for the
        // source the user was editing.
        lParam = clockWriteText(static_cast<int>(value), clockSource(f.state).typeCode);
        break;
    case Kind::ResistanceIPP:
        value = std::clamp<qint64>(value, kResistanceMin, kResistanceMax);
        lParam = static_cast<int>(value);
        break;
    }
    // Recorded before the request is sent: a reply delivered during the signal would otherwise
    // find no pending write and be ignored.
    f.lastValue = value;
    f.writePending = true;
    Q_EMIT sendRequest(codes.write, lParam);
    return true;
}

void TParameterFlow::cancelEdit(Kind kind)
{
    Flow& f = flow(kind);
    // The mark stays set; only the button clears it.
    f.writePending = false;
    // With active cleared, both onReply() and submit() turn away this kind until start() is
    // called, whatever the result mark says.
    f.active = false;
}

bool TParameterFlow::isResult(Kind kind) const
{
    return flow(kind).isResult;
}

// The value after limiting; 0 before the first submit(), and not reset by start().
qint64 TParameterFlow::lastValue(Kind kind) const
{
    return flow(kind).lastValue;
}

// Returns a copy. The verifying reply does not update it, so after a write it still shows the
// device as it was before the edit.
TDeviceIRState TParameterFlow::editState(Kind kind) const
{
    return flow(kind).state;
}
