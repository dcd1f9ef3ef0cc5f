#pragma once
// What the device parameter dialogs decide without widgets: the generic value editor's format and key
// rules, the lists of the switch-off time-out and the registration period, the clock source, the
// record-by-button duration, the serial number string, the texts of the information dialogs, and the
// read-edit-verify flow of the time-out, registration period and clock settings (TParameterFlow).

#include "Model_DeviceIR.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

namespace ParameterDialogsLogic {
Q_NAMESPACE

// ---- Generic value editor

// What the editor's format text asks for: integer, number, free text, date.
enum class TValue
{
    d,
    n,
    s,
    data,
};
Q_ENUM_NS(TValue)

// data when formatType is set; else d when the text contains "d", n when it contains "g", "e" or "f",
// otherwise s (letter case ignored).
TValue DetectFormat(const QString& formats, bool formatType);

// The key filters of the text field. Each returns the character to insert, or nothing when the key is
// refused. Backspace is '\b'.
// d: Backspace and the digits 0 to 9.
std::optional<QChar> DKeyPress(QChar key);
// n: Backspace, digits, '.' and ','; a '.' or ',' becomes decimalSeparator and is refused when text already
// holds that separator.
std::optional<QChar> NKeyPress(const QString& text, QChar key, QChar decimalSeparator);

// The key Up (up true) adds 1 to the number in text, the key Down subtracts 1 unless it is 1 or less. Text
// that is no number counts as 0; a number too large to step stays as it is. Fractions keep their digits
// and the decimal separator they are written with.
QString stepNumber(const QString& text, bool up);

// ---- Switch-off time-out (seconds)

// "10 мин", "15 мин", .. "30 мин": the time-outs 600 to 1800 s in steps of 300 s.
QStringList timeOutTexts();
// The same list as the editor shows it, in the interface language.
QStringList shownTimeOutTexts();
// The list entry of a device time-out in seconds, -1 when none matches.
int timeOutIndexFor(int seconds);
// The seconds of an entry of timeOutTexts(): " мин" removed, the rest read as whole minutes (10 when
// unreadable).
int timeOutSecondsOf(const QString& text);
// The seconds of list entry index; 600 (10 min) for an index out of the list.
int timeOutSecondsAt(int index);

// ---- Registration period when recording by the button (ms)

struct TRegistrationPeriod
{
    QString text;
    qint64 ms = 0;
};
// The 13 periods from "0.25 секунд" (250 ms) to "60 минут" (3600000 ms).
const QList<TRegistrationPeriod>& registrationPeriods();
QStringList registrationPeriodTexts();
// The same list as the editor shows it, in the interface language.
QStringList shownRegistrationPeriodTexts();
// The entry of a device period in ms, -1 when none matches.
int registrationPeriodIndexFor(qint64 ms);
// The period of an entry text of registrationPeriodTexts() in ms; 0 for a text that is not in the list.
qint64 registrationPeriodMs(const QString& text);
// The period of list entry index in ms; 0 for an index out of the list.
qint64 registrationPeriodMsAt(int index);

// ---- Clock calibration

inline constexpr int kClockValueMin = -255;
inline constexpr int kClockValueMax = 255;
// The clock value the device is sent: limited to kClockValueMin..kClockValueMax.
int clampClockValue(int value);

// The active clock source of a device state: the value shown and edited, the editor's caption and the
// type code sent with a new value.
struct TClockSource
{
    int value = 0;
    QString caption;
    int typeCode = 1;
};
// letter "E" (external crystal, lse; type 62), "I" (internal RC oscillator, lsi; type 63), anything else
// value 0, no caption, type 1.
TClockSource clockSourceFor(const QString& letter, int lse, int lsi);
TClockSource clockSource(const TDeviceIRState& state);
// The write request's text "value;typeCode".
QString clockWriteText(int value, int typeCode);

// ---- Record-by-button duration

inline constexpr int kMaxDurationHours = 48;

struct TDuration
{
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    friend bool operator==(const TDuration&, const TDuration&) = default;
};
// Seconds split into hours, minutes and seconds; nothing for a negative value. Hours are not limited here.
std::optional<TDuration> splitDuration(qint64 seconds);
// Each field in its range: negatives 0, hours above 48 become 48, minutes and seconds of 60 or more 59.
TDuration clampDuration(const TDuration& duration);
qint64 durationSeconds(const TDuration& duration);

// ---- Serial number and production date

// number, then ";MM;yy;" of date, then the flags as 0/1 in this order, separated by ';':
// "7;05;24;0;0;0;0".
QString writeNumberString(const QString& number, const QDate& date, bool rename, bool charge, bool clear,
                          bool sync);
// The latest production date the dialog accepts: 31.12.2099 23:59:59.
QDateTime writeNumberMaxDate();
// A stored production date as the dialog shows it: one later than now becomes now.
QDateTime writeNumberShownDate(const QDateTime& stored, const QDateTime& now);
// "Заполните поле номер прибора!"
QString emptyNumberWarning();

// ---- Information dialogs

// "%.2d.%d": "05.2024".
QString productionDateText(int month, int year);
// "%s (%s байт)": "1,5 МБ (1572864 байт)".
QString memoryRowText(const QString& converted, const QString& bytes);
// The three memory rows of a device state: full, free, used.
std::array<QString, 3> memoryRows(const TDeviceIRState& state);
// The used share of the memory in percent, 0..100.
int memoryUsedPercent(const TDeviceIRState& state);

// ---- Clear memory and mode of work

// "Выполняется запись, очистка памяти запрещена!"
QString clearMemoryRefusal();
// "Будут удалены все данные с устройства, стереть память?"
QString clearMemoryQuestion();
// "Выполняется запись, операция запрещена!"
QString modeWorkRefusal();
// The value the mode switch request carries for the reported mode (the mode button's tag): from the
// recorder (1) to IPP 4, from IPP (2) to the recorder 1; 0 (nothing to send) for anything else.
int modeWorkRequestValue(int modeTag);

// ---- Read-edit-verify flows

enum class TParameterKind
{
    TimeOut,
    RegistrationPeriod,
    Clock,
    ResistanceIPP, // the IPP relay's resistance, 1..30
};
Q_ENUM_NS(TParameterKind)
inline constexpr int kParameterKindCount = 4;
// The IPP relay resistance the editor offers.
inline constexpr int kResistanceMin = 1;
inline constexpr int kResistanceMax = 30;

struct TFlowCodes
{
    int read = 0;  // request that reads the value
    int reply = 0; // the reply posted when the value has arrived
    int write = 0; // request that writes the edited value
};
// time-out 1170/1045/1171, registration period 1172/1046/1173, clock 1174/1047/1175, IPP relay
// resistance 1183/1051/1184.
TFlowCodes flowCodes(TParameterKind kind);
// The flow a reply code belongs to.
std::optional<TParameterKind> kindOfReply(int code);

// The texts of a flow: refused while recording, the balloon while reading, the verdicts.
QString refusalText(TParameterKind kind);
QString balloonText(TParameterKind kind);
QString successText(TParameterKind kind);
QString errorText(TParameterKind kind);
// The value the device reports for a flow: the time-out in seconds, the period in ms, the active clock
// source's value.
qint64 deviceValue(TParameterKind kind, const TDeviceIRState& state);

inline constexpr int kReadBalloonMs = 1500;
inline constexpr int kSuccessBalloonMs = 2000;

} // namespace ParameterDialogsLogic

// The read-edit-verify flow of the time-out, registration period and clock settings, without device I/O:
// it asks for requests by signal and is told the replies. start() reads the value; the first reply asks for
// the edit; submit() writes the edited value; the reply that follows is compared with it.
class TParameterFlow : public QObject
{
    Q_OBJECT
public:
    using Kind = ParameterDialogsLogic::TParameterKind;

    explicit TParameterFlow(QObject* parent = nullptr);

    // The button: while recording returns the refusal (nothing is sent); otherwise shows the balloon,
    // clears the flow's result mark and sends the read request, and returns an empty text.
    QString start(Kind kind, bool recording);
    // A posted reply with the device state as it is now. Replies of no flow, of a flow that was not
    // started, and those arriving while the edit is still open are ignored (false). Otherwise the result
    // mark flips: from false the edit is asked for, from true the written value is verified.
    bool onReply(int code, const TDeviceIRState& state);
    // The edited value (time-out in seconds, period in ms, clock value): remembered and sent with the write
    // request. The clock value (limited to -255..255) goes with the type code of the source the edit
    // started from. Refused (false, nothing sent) unless the flow waits for its edit.
    bool submit(Kind kind, qint64 value);
    // The user cancelled the edit: nothing is written and the result mark stays set until the button is
    // pressed again; the flow has ended, so a reply arriving meanwhile is ignored.
    void cancelEdit(Kind kind);

    // The result mark (set between the first reply and the verifying one, and after a cancelled edit).
    bool isResult(Kind kind) const;
    // The value last submitted.
    qint64 lastValue(Kind kind) const;
    // The device state of the first reply; the editor starts from it.
    TDeviceIRState editState(Kind kind) const;

Q_SIGNALS:
    // A request to the connection frame (read or write; lParam empty, seconds, ms or "value;type").
    void sendRequest(int code, const QVariant& lParam);
    // An information balloon.
    void balloon(const QString& text, int durationMs);
    // The first reply: open the editor for kind, starting from editState(kind).
    void editRequested(ParameterDialogsLogic::TParameterKind kind);
    // The verifying reply: ok with the success balloon text (shown for kSuccessBalloonMs), or not with the
    // error message (error icon).
    void verified(ParameterDialogsLogic::TParameterKind kind, bool ok, const QString& text);

private:
    struct Flow
    {
        bool active = false;       // the button was pressed and the flow has not ended
        bool isResult = false;     // FisResult: the next reply verifies
        bool writePending = false; // a value was written and awaits its verifying reply
        qint64 lastValue = 0;      // LastTimeOut
        TDeviceIRState state;      // as the first reply found it
    };
    Flow& flow(Kind kind);
    const Flow& flow(Kind kind) const;

    std::array<Flow, ParameterDialogsLogic::kParameterKindCount> m_flows;
};
