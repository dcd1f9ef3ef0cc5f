#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

class QCommandLineParser;

// Intervals and sizes of the emulated device's time-driven behaviour. Tests compress them.
struct EmulatorTiming
{
    int streamIntervalMs = 250;    // '7' answers while transmission over USB is on (about 4 per second)
    int ippFirstStepMs = 1500;     // from getMeasuringIPP to the first single value ('P')
    int ippStepMs = 1000;          // between the stages P, Q, R, T, the sample series and U
    int ippSeriesGapMs = 40;       // between two packets of the sample series
    int ippSamplesPerPacket = 250; // samples in one 'S' packet
    int filePacketBytes = 4096;    // data bytes in one file packet (at most 65535)
    quint32 firstFilePacket = 0;   // number of a file's first packet (the next ones count up from it)
    int dumpChunkBytes = 4096;     // bytes of the memory dump handed to the line at once
    qint64 dumpSize = 16777216;    // bytes the memory dump sends
    int splitGapMs = 2;            // pause between the pieces of a split answer
    int mergeWindowMs = 20;        // longest time an answer waits for others to be merged with
};

// How fast answers reach the PC. The default is instant (tests); usbFullSpeed() models the device's
// USB full-speed virtual COM port.
struct EmulatorPacing
{
    int latencyMs = 0;         // from a request to the first byte of its answer
    qint64 bytesPerSecond = 0; // 0: unlimited

    static EmulatorPacing instant() { return {}; }
    static EmulatorPacing usbFullSpeed() { return {1, 1000000}; }
    bool isInstant() const { return latencyMs <= 0 && bytesPerSecond <= 0; }
};

// A fault scripted for one kind of request, so that the PC's request/answer transactions can be
// tried against a device that misbehaves exactly there. The measurement stream and the answers to
// other requests are left alone.
struct RequestFault
{
    enum class Kind
    {
        Ignore,      // no answer at all; the request changes nothing
        Refuse,      // acknowledgement 0x7F with status 0x06 (for a query: instead of its answer); no change
        Delay,       // handled, but what it sends leaves delayMs later
        BadCrc,      // handled, its answers go out with a wrong CRC
        Disconnect,  // the link drops instead of an answer (disconnectRequested())
        IgnoreValue, // acknowledged as accepted (0x04) but not carried out: a write stores nothing
    };

    // The command byte, optionally followed by the sub-command byte: "39" getAKBState, "4B"
    // setTimeOutOFF, "5" memory clear (any sub-command), "C" setMeasuringIPP.
    QByteArray request;
    Kind kind = Kind::Ignore;
    int count = -1;  // applies to the first `count` matching requests, then it is used up; -1: all
    int delayMs = 0; // Delay only

    // True when a request with this command and sub-command (0: none) is meant.
    bool matches(char command, char sub) const
    {
        return !request.isEmpty() && request.at(0) == command &&
               (request.size() == 1 || (sub != 0 && request.at(1) == sub));
    }

    static QString kindName(Kind kind);
    // The command-line form REQ:KIND[:COUNT[:MS]], e.g. "39:ignore:2", "4B:ignore-value",
    // "3<:delay:all:500". REQ is one or two characters, a byte that cannot be typed written as \xNN
    // (3\x99: the memory dump). KIND is ignore, refuse, delay, bad-crc, disconnect or ignore-value;
    // COUNT a number from 1, or "all" (the default); MS, from 0, is required for delay.
    static std::optional<RequestFault> parse(const QString& text, QString* error = nullptr);
};

// Faults the emulated device can inject. Counts are deterministic: "every Nth" counts from the first
// answer (or packet) after the option was set; 0 or a negative value switches a fault off.
struct EmulatorFaults
{
    int badCrcEvery = 0;               // every Nth text answer carries a wrong CRC
    int splitInto = 1;                 // every answer reaches the line in this many pieces
    int mergeAnswers = 1;              // this many consecutive answers reach the line as one chunk
    int noiseBytes = 0;                // noise bytes (never STX or ETX) before the STX of each text answer
    bool silent = false;               // the device answers nothing and ignores requests
    int silentAfter = -1;              // the device falls silent after answering this many requests
    int refuseFiles = 0;               // the next N getFile requests are refused (status 0x06)
    QStringList refuseNames;           // files that are always refused
    int dropPacketEvery = 0;           // every Nth file packet is not sent at all
    int damagePacketEvery = 0;         // every Nth file packet is sent with a wrong CRC byte
    int disconnectAfter = -1;          // the link drops when request N + 1 arrives
    QList<RequestFault> requestFaults; // in order: the first active one matching a request applies
};

// The emulated bootloader (after setFirmwareMode) and its faults.
struct EmulatorBootloaderOptions
{
    QByteArray version = "1.05";    // the four characters of its greeting
    int restartMs = 300;            // the device is off the link this long when it restarts
    int repeatEvery = 0;            // every Nth page received is asked for again (0xFD)
    int vanishAfter = -1;           // after taking N pages the device drops off the link (once)
    bool silent = false;            // the bootloader never answers
    bool startInBootloader = false; // the device is in its bootloader from the start
};

// The calibration bench around the device (CalibrationBench): its name, its wiring and its faults.
struct EmulatorBenchOptions
{
    QString name;               // empty: ZORIVURID_BENCH, else a name of the bench's own (resolveName)
    bool noSwitch = false;      // the calibrator is bipolar and reaches the inputs without the switch
    bool neverAccept = false;   // the calibrator never accepts a value (its Voltage answer stays empty)
    int codeError = 0;          // CodeError gives this after every value (the value is still applied)
    bool switchTimeout = false; // the switch never answers and switches nothing
    // Channels (1 to 3) that read their input off by a factor: the device reads factor × what the
    // bench applies (a channel out of tolerance, for checks that must fail).
    QMap<int, double> detune;
};

struct EmulatorOptions
{
    quint64 seed = 1;    // live values and noise are deterministic under a seed
    QString filesFolder; // when set, the device's files are the files of this folder
    EmulatorTiming timing;
    EmulatorPacing pacing;
    EmulatorFaults faults;
    EmulatorBootloaderOptions bootloader;
    EmulatorBenchOptions bench;
    // The hardware's true ADC coefficients CAL0, CALP, CALM by calibration code, replacing the
    // device's defaults for the codes given (DadoDeviceState::trueADC).
    QMap<char, std::array<qint32, 3>> trueAdc;
};

// Command-line form of the options (shared by zorivurid-emulator and the program's --emulator).
void addEmulatorOptions(QCommandLineParser& parser);
// Reads the options given on the command line into `options`; false with a message on a bad value.
bool readEmulatorOptions(const QCommandLineParser& parser, EmulatorOptions& options, QString* error);
// One --true-adc value, CODE:cal0,calp,calm; nullopt with a message when it is not one.
std::optional<std::pair<char, std::array<qint32, 3>>> parseTrueAdc(const QString& text, QString* error);
// One --detune value, CH:FACTOR (CH 1 to 3, FACTOR a positive number); nullopt with a message when it
// is not one.
std::optional<std::pair<int, double>> parseDetune(const QString& text, QString* error);
