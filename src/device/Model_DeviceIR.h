#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "Model_ModeIPP.h"

namespace DeviceIREnums {
Q_NAMESPACE

// Power source: mains adapter, USB, battery.
enum class TSourcePower
{
    B,
    U,
    A,
};
Q_ENUM_NS(TSourcePower)

// Battery charging or discharging.
enum class TAKBState
{
    C,
    D,
};
Q_ENUM_NS(TAKBState)

// Charging from USB allowed or not.
enum class TUSBPower
{
    USB_E,
    USB_D,
};
Q_ENUM_NS(TUSBPower)

enum class TModeWork
{
    UNKNOWNMODE,
    REGISTRATOR,
    IPP,
};
Q_ENUM_NS(TModeWork)

} // namespace DeviceIREnums

using DeviceIREnums::TAKBState;
using DeviceIREnums::TModeWork;
using DeviceIREnums::TSourcePower;
using DeviceIREnums::TUSBPower;

// The device's state as last reported: a plain value (copies are independent) whose read-write
// properties are everything the connection frame carries into the shared state. Its get methods
// turn the stored texts into what the windows show; none of them changes the state.
struct TDeviceIRState
{
    Q_GADGET
    Q_PROPERTY(int NumberDevice MEMBER FNumberDevice)
    Q_PROPERTY(QString FirmwareDevice MEMBER FFirmwareDevice)
    Q_PROPERTY(int YearDevice MEMBER FYearDevice)
    Q_PROPERTY(int MonthDevice MEMBER FMonthDevice)
    Q_PROPERTY(QString PercentAKB MEMBER FPercentAKB)
    Q_PROPERTY(TSourcePower SourcePower MEMBER FSourcePower)
    Q_PROPERTY(QString VoltPowerAKB MEMBER FVoltPowerAKB)
    Q_PROPERTY(QString VoltAKB MEMBER FVoltAKB)
    Q_PROPERTY(QString TempAKB MEMBER FTempAKB)
    Q_PROPERTY(TUSBPower USBPower MEMBER FUSBPower)
    Q_PROPERTY(TAKBState AKBState MEMBER FAKBState)
    Q_PROPERTY(QString MemoryFree MEMBER FMemoryFree)
    Q_PROPERTY(QString MemoryFull MEMBER FMemoryFull)
    Q_PROPERTY(QString year MEMBER FYear)
    Q_PROPERTY(QString day MEMBER FDay)
    Q_PROPERTY(QString min MEMBER FMin)
    Q_PROPERTY(QString month MEMBER FMonth)
    Q_PROPERTY(QString ShuntValue MEMBER FShuntValue)
    Q_PROPERTY(QString sec MEMBER FSec)
    Q_PROPERTY(QString hour MEMBER FHour)
    Q_PROPERTY(QString LogState MEMBER FLogState)
    Q_PROPERTY(QStringList ValueMeasure MEMBER FValueMeasure)
    Q_PROPERTY(QStringList ModeMeasure MEMBER FModeMeasure)
    Q_PROPERTY(bool isTimeEqual MEMBER FisTimeEqual)
    Q_PROPERTY(QStringList RecordParams MEMBER FRecordParams)
    Q_PROPERTY(QList<int> ADCValue MEMBER FADCValue)
    Q_PROPERTY(QList<int> ADCStoredValue MEMBER FADCStoredValue)
    Q_PROPERTY(int TimeOutOFF MEMBER FTimeOutOFF)
    Q_PROPERTY(int TimeRangeReg MEMBER FTimeRangeReg)
    Q_PROPERTY(int RTC_LSI MEMBER FRTC_LSI)
    Q_PROPERTY(int RTC_LSE MEMBER FRTC_LSE)
    Q_PROPERTY(QString RTC_HZ MEMBER FRTC_HZ)
    Q_PROPERTY(TModeWork ModeWork MEMBER FModeWork)
    Q_PROPERTY(int ResistanceIPP MEMBER FResistanceIPP)
    Q_PROPERTY(QList<int> TempDots MEMBER FTempDots)
    Q_PROPERTY(QDateTime TimeDurationRecord MEMBER FTimeDurationRecord)
    Q_PROPERTY(bool ButtonRecDurationState MEMBER FButtonRecDurationState)
    Q_PROPERTY(qint64 ButtonRecDurationSec MEMBER FButtonRecDurationSec)

public:
    static constexpr int ChannelCount = 3;
    static constexpr int RecordParamCount = 10;
    static constexpr int TempDotCount = 6;
    // Identity fields read this until the first identity answer.
    static constexpr int NotKnown = std::numeric_limits<int>::max();

    int FNumberDevice = NotKnown;
    QString FFirmwareDevice;
    int FYearDevice = NotKnown;
    int FMonthDevice = NotKnown;
    QString FPercentAKB;
    TSourcePower FSourcePower = TSourcePower::B;
    QString FVoltPowerAKB;
    QString FVoltAKB;
    QString FTempAKB;
    TUSBPower FUSBPower = TUSBPower::USB_E;
    TAKBState FAKBState = TAKBState::C;
    QString FMemoryFree;
    QString FMemoryFull;
    QString FYear;
    QString FDay;
    QString FMin;
    QString FMonth;
    QString FShuntValue;
    QString FSec;
    QString FHour;
    QString FLogState;
    QStringList FValueMeasure = QStringList(ChannelCount); // volts, as received
    QStringList FModeMeasure = QStringList(ChannelCount);  // range: 0.1, 1, 10, 100 or 0 (off)
    bool FisTimeEqual = false;
    QStringList FRecordParams = QStringList(RecordParamCount);
    QList<int> FADCValue = QList<int>(ChannelCount);
    QList<int> FADCStoredValue = QList<int>(ChannelCount);
    int FTimeOutOFF = 0;
    int FTimeRangeReg = 0;
    int FRTC_LSI = 0;
    int FRTC_LSE = 0;
    QString FRTC_HZ;
    TModeWork FModeWork = TModeWork::REGISTRATOR;
    int FResistanceIPP = 0;
    QList<int> FTempDots;
    // Start of the current recording as device wall-clock time; invalid when not known.
    QDateTime FTimeDurationRecord;
    bool FButtonRecDurationState = false;
    qint64 FButtonRecDurationSec = -1;

    friend bool operator==(const TDeviceIRState&, const TDeviceIRState&) = default;

    // Identity: "Серийный номер: 123" / "123", "Дата производства: 05.2024" / "05.2024",
    // "Версия прошивки: 01.02" / "01.02".
    QString GetNumberDevice(bool isShort) const;
    QString GetMonthYearDevice(bool isShort) const;
    QString GetFirmwareDevice(bool isShort) const;

    // Power. S is not used.
    QString GetPercentAKB(const QString& S) const;
    int GetPercentAKB() const;
    QString getVoltAKB() const;
    QString getVoltPowerAKB() const;
    QString getTempAKB() const;

    // Memory: byte counts as text, or in Russian units when isConvert.
    QString getMemoryFull(bool isConvert) const;
    QString getMemoryFree(bool isConvert) const;
    QString getMemoryAlloc(bool isConvert) const;
    // Percent free / used; 0 when it cannot be computed.
    int getMemoryFree() const;
    int getMemoryAlloc() const;

    // Channels (index 0..2; '' or -1 for any other index).
    QString getValueMeasure(int index) const;
    QString getModeMeasure(int index) const;
    // Position of the channel's range in the channel window's range list, -1 when not listed.
    int getModeMeasureIndex(int numberChannel) const;
    double getShuntValue() const;
    // Range label: "Отключен", "Диапазон 10 В" or, for channel 3 with a shunt, "Шунт 75.0 мА".
    QString getModeMeasureStrFormat(int numberCh, double valueShunt) const;
    // Value label: "+12.34 мВ", "-1.500 В", "+37.50 мА", "+Превышение", ...
    QString getValueMeasureStrFormat(int numberCh, double valueShunt) const;

    // Recording.
    bool getLogState() const;
    // "Идёт запись...[...]" / "Ожидание начала записи...[...]" with the span to the recording start.
    QString getLogStateRecord() const;

    // Device clock: "dd.MM.yyyy HH:mm:ss" or '' when the stored parts are no valid date-time.
    QString getDateTimeOnDevice() const;
    // Whether the device clock is within sec whole seconds of the PC clock; false when not valid.
    bool getDateTimeOnDevice(int sec) const;
    // The device clock as local time; the PC's current time when the stored parts are not valid.
    QDateTime getDateTimeOnDeviceDT() const;
    // The stored clock parts as a date-time, when they form a valid one.
    std::optional<QDateTime> deviceClock() const;

    // Recording parameters of the last 'E' answer: index 3 latitude and 4 longitude in degrees,
    // 0 and 2 the Unix seconds as the device sent them (see getRecordParamsDateTime); others 0.
    double getRecordParams(int index) const;
    // Index 0 (start) or 2 (end) as a date-time: the device counts local wall-clock time in Unix
    // seconds. Invalid for any other index or a value out of the calendar's range.
    QDateTime getRecordParamsDateTime(int index) const;

    // Clock source: 63 ('?') internal, 62 ('>') external, 1 not known.
    int getRTCType() const;
    int getRTCValue() const;
    QString getRTCValueStr() const;

    // Firmware "00.xx" or none: the production functions are not available.
    bool checkOldFirmwareDevice() const;

    // Milliseconds of a period caption such as "0.25 секунд" or "5 минут".
    static qint64 getPeriod(const QString& Text);

    Q_DECLARE_TR_FUNCTIONS(TDeviceIRState)
};

// The PC's picture of one device: the answer parsers fill it, the windows read it.
//
// Parsers take the answer as its fields: the framed answer (STX .. ETX, CRC already checked)
// split at every ';' with empty parts kept (see splitAnswer): field 0 is the STX character,
// field 1 the answer code, then the payload, and the last two fields are the CRC digits and the
// ETX character. A payload field counts as present only before those two, so a short answer
// never reads its CRC as data; a missing field leaves its target unchanged.
//
// Thread safety: the state is guarded by the object's own lock. Every parser changes it in one
// step under that lock, and snapshot() / read() see it in one step, so a reader never sees half an
// answer. The IPP model has a lock of its own and is never entered while this one is held, and
// copyStateFrom() takes the two objects' locks one after the other, so nothing here can deadlock.
class TDeviceIR
{
public:
    TDeviceIR();
    ~TDeviceIR();
    TDeviceIR(const TDeviceIR&) = delete;
    TDeviceIR& operator=(const TDeviceIR&) = delete;

    // The answer bytes decoded with the PC's ANSI code page and split at ';'.
    static QStringList splitAnswer(const QByteArray& answer);
    static QStringList splitAnswer(const QString& answer);

    // A consistent copy of the state.
    TDeviceIRState snapshot() const;
    // Replaces the state (not the IPP model nor U_I_DATA).
    void assign(const TDeviceIRState& state);
    // The connection frame's copy into the shared state: every read-write property, taken from one
    // consistent snapshot of source. The IPP model and U_I_DATA stay as they are.
    void copyStateFrom(const TDeviceIR& source);

    // Runs f on the state under the lock: read(f) returns f(state), update(f) lets f change
    // several fields in one step. f must not call back into this object.
    template <typename F> auto read(F&& f) const
    {
        QMutexLocker lock(&m_mutex);
        return f(std::as_const(m_state));
    }
    template <typename F> void update(F&& f)
    {
        QMutexLocker lock(&m_mutex);
        f(m_state);
    }

    // Channel 3 as "value (range)" from the last measurement answer; empty when that answer did not
    // carry a third channel.
    QString U_I_DATA() const;

    // Parsers, one per answer code.
    void ParseDeviceInfo(const QStringList& fields);         // '0'
    void ParseMeasuring(const QStringList& fields);          // '7'
    void ParseMeasuringADC(const QStringList& fields);       // '8'
    void ParseMeasuringStoredADC(const QStringList& fields); // '1'-'6', 'H', 'J', 'V'
    void ParseAKBState(const QStringList& fields);           // '9'
    void ParseMemoryState(const QStringList& fields);        // 'D'
    void ParseCurrentTime(const QStringList& fields);        // '<': stores the clock parts
    // '<' in the calibration and check windows: only whether the clock is within sec seconds.
    void ParseCurrentTime(const QStringList& fields, int sec);
    // isTimeEqual from the stored clock parts; unchanged when they are not a valid date-time.
    void ParseCurrentTime(int sec);
    void ParseTimeOutOFF(const QStringList& fields);                     // '='
    void ParseTimeRangeReg(const QStringList& fields);                   // '>'
    void ParseTimeSource(const QStringList& fields);                     // 'C'
    void ParseRecordParams(const QStringList& fields);                   // 'E'
    void ParseModeWork(const QStringList& fields);                       // 'K'
    void ParseResistanceIPP(const QStringList& fields);                  // 'L'
    void ParseTempDots(const QStringList& fields);                       // 'M'
    void ParseMeasuringIPP(const QStringList& fields, int commandoCode); // 'P' 'Q' 'R' 'T' 'S' 'U'
    void ParserApproximationData(const QStringList& fields);             // 'W'
    void ParseButtonRecDurationState(const QStringList& fields);         // 'p'
    void ParseButtonRecDurationSec(const QStringList& fields);           // 'q'
    // The acknowledgement (0x7F) on the raw answer bytes: Commands and Code get bytes 4 and 6
    // (-1 when the answer is shorter); true only when status byte 8 is 0x04.
    static bool ParseAnswerCommand(const QByteArray& data, int& Commands, int& Code);

    // The readers of TDeviceIRState, each on one consistent state.
    QString GetNumberDevice(bool isShort) const;
    QString GetMonthYearDevice(bool isShort) const;
    QString GetFirmwareDevice(bool isShort) const;
    QString GetPercentAKB(const QString& S) const;
    int GetPercentAKB() const;
    QString getVoltAKB() const;
    QString getVoltPowerAKB() const;
    QString getTempAKB() const;
    QString getMemoryFull(bool isConvert) const;
    QString getMemoryFree(bool isConvert) const;
    QString getMemoryAlloc(bool isConvert) const;
    int getMemoryFree() const;
    int getMemoryAlloc() const;
    QString getValueMeasure(int index) const;
    QString getModeMeasure(int index) const;
    int getModeMeasureIndex(int numberChannel) const;
    double getShuntValue() const;
    QString getModeMeasureStrFormat(int numberCh, double valueShunt) const;
    QString getValueMeasureStrFormat(int numberCh, double valueShunt) const;
    bool getLogState() const;
    QString getLogStateRecord() const;
    QString getDateTimeOnDevice() const;
    bool getDateTimeOnDevice(int sec) const;
    QDateTime getDateTimeOnDeviceDT() const;
    double getRecordParams(int index) const;
    QDateTime getRecordParamsDateTime(int index) const;
    int getRTCType() const;
    int getRTCValue() const;
    QString getRTCValueStr() const;
    bool checkOldFirmwareDevice() const;
    static qint64 getPeriod(const QString& Text) { return TDeviceIRState::getPeriod(Text); }

    // The IPP model of this device. Shared ownership lets a window keep the last model it was
    // handed after the connection that filled it is gone.
    std::shared_ptr<TModeIPP> getModeIPP() const { return m_modeIPP; }
    QString getMeasuringIPP(int commandoCode, const QString& unitMeasure) const;
    bool getMeasuringIPPDone(int commandoCode) const;
    TIPPModeState getIPPModeState() const;
    void setIPPModeState(TIPPModeState state);
    void clearAllIPP();

private:
    mutable QMutex m_mutex;
    TDeviceIRState m_state;
    QString m_U_I_DATA;
    const std::shared_ptr<TModeIPP> m_modeIPP;
};
