#pragma once
#include "Model_ChannelOption.h"
#include "Model_ObjectOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// How the device sends measurement answers after getMeasuring; sent as '0' + the ordinal.
enum TRESTRANS : quint8
{
    RES_NO_TRANS = 0,     // one answer, no continuous transmission
    RES_USB_TRANS = 1,    // continuous answers over USB
    RES_BL_TRANS = 2,     // continuous answers over Bluetooth
    RES_NO_USB_TRANS = 3, // stop the continuous transmission over USB
};

// Builds the request packets for the device and checks the CRC-7 of its answers. It does no I/O:
// every request method remembers its arguments and returns one complete packet, to be written
// with a single write. An instance is not thread-safe; each owner keeps its own.
//
// Packet: STX ';' C ';' [S ';'] {field ';'} CRC-hi CRC-lo ';' ETX, where the CRC-7 covers every byte
// before the two upper-case hex digits. Nothing is escaped. A request the device does not know
// (command or sub-command outside the vocabulary) is an empty array, so writing it sends nothing.
class TDeviceCommands
{
public:
    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr char Separator = ';';

    // CRC-7/MMC: polynomial x^7 + x^3 + 1, initial 0, no reflection, no final XOR.
    // CRC7Table[i] is the remainder of i(x) * x^7 divided by the polynomial.
    static constexpr std::array<quint8, 256> CRC7Table = [] {
        std::array<quint8, 256> table{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned value = i << 7;
            for (int bit = 14; bit >= 7; --bit) {
                if (value & (1u << bit))
                    value ^= 0x89u << (bit - 7);
            }
            table[i] = static_cast<quint8>(value & 0x7F);
        }
        return table;
    }();

    // CRC-7 of data[0..n] (n + 1 bytes); 0 when n < 0. n is clamped to the array, so a count
    // taken from a damaged answer never reads past it.
    static quint8 CalcCRC7(const QByteArray& data, int n);
    // True when the CRC-7 of message[0..length] equals AnswerCRC7. length is the index of the last
    // byte the CRC covers (for an answer, the ';' before its CRC digits).
    static bool CheckCRC7(quint8 AnswerCRC7, const QByteArray& message, int length);
    // Raw answer bytes as text for logs: the ANSI code page when isAnsi, otherwise UTF-16LE (an odd
    // trailing byte is dropped).
    static QString ByteToString(const QByteArray& ABytes, bool isAnsi);
    // ADC calibration codes: channel 1 '1' (1 V), '2' (10 V), 'J' (100 V); channel 2 '3' (1 V),
    // '4' or 'V' (10 V); channel 3 '5' (0.1 V), '6' (1 V), 'H' (30 mA).
    static bool isADCCode(char Code);

    TDeviceCommands() = default;
    virtual ~TDeviceCommands() = default;

    bool OnOffChargeFromUSB() const { return FOnOffChargeFromUSB; }
    void setOnOffChargeFromUSB(bool value) { FOnOffChargeFromUSB = value; }
    qint64 DurationSec() const { return FDurationSec; }
    bool TurnOnDurationRecByButton() const { return FTurnOnDurationRecByButton; }

    // '0': range codes of the three channels and channel 3's shunt in 0.1 mA. Needs three records
    // (channels 1..3); with fewer it builds nothing, extra records are ignored.
    QByteArray setChangeChannelParam(const QList<TChannelOption>& ListChannelOption);

    // '1'
    QByteArray getMeasuring(TRESTRANS restrans);

    // '3' queries
    QByteArray getVersion();
    QByteArray getStoredADC(char Code); // builds nothing unless Code is an ADC calibration code
    QByteArray getMeasuringVolt();
    QByteArray getMeasuringADC();
    QByteArray getAKBState();
    QByteArray getCurrentTime();
    QByteArray getTimeOutOFF();
    QByteArray getTimeRangeReg();
    QByteArray getListFiles();
    QByteArray getFile(const QString& FileName);
    QByteArray getTimeSource();
    QByteArray getMemoryState();
    QByteArray getRecordingInfo();
    QByteArray getModeWork();
    QByteArray getResistanceIPP();
    QByteArray getTempDots();
    QByteArray getApproximationData();
    QByteArray getPacketNext();
    QByteArray getPacketPrevious();
    QByteArray getPacketCancel();
    QByteArray getDurationRecByButtonState();
    QByteArray getDurationRecByButton();
    QByteArray getDump();

    // '4' writes (the device acknowledges each)
    QByteArray setSN(int NumberDevice, int MonthDevice, int YearDevice);
    // Coefficients are truncated toward zero; builds nothing unless Code is an ADC calibration
    // code, so a wrong code can never turn into another write.
    QByteArray setNewADC(char Code, double CAL0, double CALP, double CALM);
    // Code '>' (external quartz) or '?' (internal RC); any other code builds nothing.
    QByteArray setTimeSource(int TimeSource, char Code);
    QByteArray setCurrentTime();                          // the PC's local time now
    QByteArray setCurrentTime(const QDateTime& localNow); // a given local time
    QByteArray setTimeOutOFF(int TimeOut);
    QByteArray setTimeRangeReg(int TimeRangeReg);
    QByteArray setModeWork(int modeWorkDADO); // 1 recorder, 4 IPP
    QByteArray setResistanceIPP(int Value);
    QByteArray setIPPTempDots(const QList<qint32>& ippTempDots);
    QByteArray setDurationRecByButtonState(bool TurnOn);
    QByteArray setDurationRecByButton(qint64 DurationSec);

    // Short commands and the rest
    QByteArray getMemoryClear();
    QByteArray setChargeAKBFromUSB(bool OnOffChargeFromUSB);
    // State false: stop ('7'). State true: start ('8') with the recording options; without options
    // it builds nothing.
    QByteArray StartStopRecording(bool State, const TObjectOptions* ObjectOptions = nullptr);
    QByteArray StartStopRecording(bool State, const TObjectOptions& ObjectOptions);
    QByteArray getBluetoothRename();
    QByteArray setFirmwareMode();
    QByteArray getMeasuringIPP();
    // 'C': latitude, longitude, remark 0 and remark 1; without options it builds nothing.
    QByteArray setMeasuringIPP(const TObjectOptions* ObjectOptions);
    QByteArray setMeasuringIPP(const TObjectOptions& ObjectOptions);
    QByteArray cancelMeasuringIPP();
    QByteArray setAmpereAfterIPPModeSet();
    QByteArray setVoltIPPWork(int Code);

private:
    QByteArray BuildPacket(char C, char S);
    QByteArray fieldsOfWrite(char S) const;

    bool FOnOffChargeFromUSB = false;
    QList<TChannelOption> FListChannelOption;
    std::optional<TObjectOptions> FObjectOptions;
    qint32 FNumberDevice = 0;
    qint32 FMonthDevice = 0;
    qint32 FYearDevice = 0;
    qint32 FCAL0 = 0;
    qint32 FCALP = 0;
    qint32 FCALM = 0;
    qint32 FTimeOutOff = 0;
    qint32 FTimeRangeReg = 0;
    qint32 FTimeSource = 0;
    qint32 FResistanceIPP = 0;
    QString FFileName;
    qint32 FModeWorkDADO = 0;
    QList<qint32> FippTempDots;
    qint64 FDurationSec = 0;
    bool FTurnOnDurationRecByButton = false;
    QDateTime FCurrentTime; // the clock reading setCurrentTime sends
};
