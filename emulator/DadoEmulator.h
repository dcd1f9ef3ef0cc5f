#pragma once
#include "EmulatedFiles.h"
#include "EmulatorOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcEmulator)

class OutputShaper;

// One measuring channel of the emulated device.
struct EmulatedChannel
{
    double range = 10;     // volts: 0.1, 1, 10, 100; 0 switched off
    double signal = 0;     // volts at the input
    double swing = 0;      // amplitude of the slow movement around the signal, volts
    int swingPeriod = 240; // measurements per full movement
    double noise = 0;      // noise amplitude, volts
    int decimals = -1;     // digits after the point in the answer; -1: by range
    // A value applied from outside (the calibrator): replaces the signal and the movement.
    std::optional<double> applied;
};

// What was programmed with the last start command (or is on record from an earlier recording).
struct EmulatedRecording
{
    qint64 start = 0; // seconds since 1970, the wall-clock time counted as UTC
    qint64 end = 0;
    qint64 periodMs = 1000;
    qint64 latitude = 0; // degrees / 90 * 2147483647
    qint64 longitude = 0;
    std::array<QByteArray, 4> remarks; // as received: 48, 22, 22, 22 bytes
    int batteryFlag = 1;               // 2: battery voltage recorded
    bool armed = false;                // programmed and not yet stopped or finished

    // The parameters of an earlier recording, as on a device that has been in use.
    static EmulatedRecording earlier();
};

// The emulated device's state; a default-constructed one is the device as delivered. Fields may be
// set directly (tests, demos) on the emulator's thread.
struct DadoDeviceState
{
    // Live values of a typical cathodic-protection site.
    static std::array<EmulatedChannel, 3> defaultChannels();
    static QMap<char, std::array<qint32, 3>> defaultStoredADC();

    // identity
    int serialNumber = 2417;
    int productionMonth = 5;
    int productionYear = 24; // two digits
    QByteArray firmware = "02.10";

    // power
    char powerSource = 'U'; // B mains adapter, U USB, A battery
    bool chargeFromUsb = true;
    double batteryVolts = 4.12;
    int batteryPercent = 96;
    double supplyVolts = 4.98;
    int batteryTemperature = 26;
    std::optional<char>
        batteryStateOverride; // C or D; by default charging while on USB with charging allowed

    // memory
    qint64 memoryTotal = 16777216;

    // clock: device time = PC time + offset
    qint64 clockOffsetMs = 0;
    int trimLSE = 0;
    int trimLSI = -12;
    char clockSource = 'E'; // E external quartz, I internal RC

    // channels
    std::array<EmulatedChannel, 3> channels = defaultChannels();
    double shunt = 0.075;     // channel 3's shunt rating, amperes (0: none)
    bool currentMode = false; // channel 3 measures current (after setAmpereAfterIPPModeSet)

    // settings
    int timeOutOff = 600;    // seconds
    int timeRangeReg = 1000; // ms
    int modeWork = 1;        // 1 recorder, 4 IPP
    int resistanceIPP = 7;
    QList<qint32> tempDots{50, 100, 200, 300, 500, 1000};
    bool buttonDurationOn = false;
    qint64 buttonDurationSec = 3600;

    // recording
    EmulatedRecording recording = EmulatedRecording::earlier();

    // stored ADC coefficients CAL0, CALP, CALM by calibration code
    QMap<char, std::array<qint32, 3>> storedADC = defaultStoredADC();

    // IPP cycle
    QString ippSwitchOffField; // e.g. "[150]" or "[E3]" to force a switch-off result; empty: measured
    double ippProtectiveVolts = -1.523;    // 'P'
    double ippProtectiveAuxVolts = -1.498; // 'Q'
    double ippCurrentMilliamps = 12.5;     // 'R'
    double ippOnVolts = -1.52;             // potential while the protective current flows
    double ippApproxA = -0.1625;           // decay: -exp(A + B / j), j the sample index
    double ippApproxB = 77.6;
    int ippChartNumber = 6;
    int ippSwitchOffSample = 300;
};

// The emulated DADO recorder: takes request bytes, answers as the device does.
//
// Requests are cut out between STX and ETX and dropped when their CRC-7 is wrong. Answers leave
// through output(); time-driven behaviour (the measurement stream, the IPP cycle, the memory dump,
// pacing) runs on QTimers of the thread the emulator lives on. Use it from that thread only.
class DadoEmulator : public QObject
{
    Q_OBJECT
public:
    enum class RunMode
    {
        Application, // answers the command protocol
        Bootloader,  // reserved for the firmware loader: requests are not answered
    };

    explicit DadoEmulator(const EmulatorOptions& options = {}, QObject* parent = nullptr);
    ~DadoEmulator() override;

    // Request bytes from the PC, in any pieces.
    void feed(const QByteArray& bytes);

    // Registers the in-process port "EMULATOR" (see EmulatorPort.h).
    static void installPort(const EmulatorOptions& options = {});

    DadoDeviceState& state() { return m_state; }
    const DadoDeviceState& state() const { return m_state; }
    const EmulatorOptions& options() const { return m_options; }
    void setOptions(const EmulatorOptions& options);
    EmulatorFaults& faults() { return m_options.faults; }
    // Re-applies faults()/pacing changes made in place (split, merge and pacing live in the line).
    void applyFaults();

    // The PC clock the device clock follows (tests freeze it).
    void setClock(std::function<QDateTime()> now);
    QDateTime deviceTime() const;
    void setDeviceTime(const QDateTime& localTime);

    QList<EmulatedFile> files() const { return m_files; }
    void setFiles(const QList<EmulatedFile>& files);
    QByteArray fileContents(const QByteArray& name) const;
    qint64 memoryFree() const;

    // Values the calibrator applies to the inputs; raw ADC readings follow them.
    void setApplied(int channel, std::optional<double> volts);
    // The raw ADC reading of a channel in its present range.
    qint32 rawAdc(int channel);
    // The calibration code of a channel's present range.
    char adcCode(int channel) const;

    RunMode runMode() const { return m_runMode; }
    void setRunMode(RunMode mode) { m_runMode = mode; }

    // The three buttons pressed together: a running memory dump stops.
    void cancelDump();
    bool isStreaming() const { return m_streamTimer.isActive(); }
    bool isDumping() const { return m_dumpActive; }
    bool isIppRunning() const { return m_ippRunning; }

    // The link to the PC opened or closed: a closed link stops the stream, the transfer, the dump
    // and everything not yet sent.
    void linkOpened();
    void linkClosed();

    // Transports that can tell how much the PC has taken call setFlowControl(true) and report
    // consumption; the memory dump then never runs more than a window ahead of the reader.
    void setFlowControl(bool on);
    void outputConsumed(qint64 bytes);

    // Answer framing, usable by tests and tools.
    static QByteArray buildAnswer(char code, const QList<QByteArray>& fields, bool badCrc = false);
    static QByteArray buildAck(char command, char subCommand, quint8 status);
    static QByteArray buildFilePacket(quint32 number, const QByteArray& data, bool badCrc = false);
    // The answer value text of a channel ("0.01234(0.1)").
    static QByteArray channelField(double value, double range, int decimals);
    static QByteArray rangeText(double range);

    // Status bytes of the acknowledgement answer.
    static constexpr quint8 StatusAccepted = 0x04;
    static constexpr quint8 StatusCrcError = 0x05;
    static constexpr quint8 StatusRefused = 0x06;
    static constexpr quint8 StatusFileReady = 0x07;

Q_SIGNALS:
    // Bytes towards the PC.
    void output(const QByteArray& bytes);
    // A request cut out of the byte stream (crcOk false: dropped).
    void requestReceived(const QByteArray& request, bool crcOk);
    // The disconnect fault fired: the transport ends the link.
    void disconnectRequested();

private:
    void handleRequest(const QByteArray& request);
    void dispatch(char command, const QList<QByteArray>& fields, const QByteArray& payload);
    void handleQuery(char sub, const QByteArray& payload);
    void handleSet(char sub, const QList<QByteArray>& fields);
    bool handleChannelParams(const QList<QByteArray>& fields);
    bool handleStartRecording(const QList<QByteArray>& fields);
    void handleIppRecording(const QList<QByteArray>& fields);
    void handleMeasuring(char sub);

    void sendText(char code, const QList<QByteArray>& fields);
    void sendAck(char command, char sub, quint8 status);
    void sendRaw(const QByteArray& bytes);
    void sendMeasurement();

    QList<QByteArray> clockFields(const QDateTime& t) const;
    QDateTime pcNow() const;
    qint64 deviceSeconds() const; // device wall-clock time counted as UTC seconds
    QByteArray recordingStateText();
    void refreshRecording();
    void finishRecording(qint64 endSeconds);
    void addRecordedFile(const QByteArray& prefix, const QByteArray& extension, qint64 size);
    double channelValue(int ch);
    double stepChannel(int ch);

    // file transfer
    void sendFilePacket(bool again);
    // IPP cycle
    void startIppCycle();
    void stopIppCycle();
    void ippStage(int stage, int cycle);
    double ippSample(int j) const;
    // memory dump
    void startDump();
    void pumpDump();

    EmulatorOptions m_options;
    DadoDeviceState m_state;
    QList<EmulatedFile> m_files;
    std::function<QDateTime()> m_now;
    QRandomGenerator m_rng;
    RunMode m_runMode = RunMode::Application;

    QByteArray m_inBuffer;
    bool m_inFrame = false;
    qint64 m_requests = 0;
    qint64 m_textAnswers = 0;
    qint64 m_filePackets = 0;

    OutputShaper* m_line = nullptr;
    bool m_flowControl = false;
    qint64 m_delivered = 0;
    qint64 m_consumed = 0;

    QTimer m_streamTimer{this}; // children, so that they move with the emulator to its thread
    std::array<qint64, 3> m_channelStep{};

    // file transfer
    int m_transferFile = -1;
    quint32 m_nextPacket = 0;
    std::optional<quint32> m_lastPacket;

    // IPP
    bool m_ippRunning = false;
    int m_ippCycle = 0;
    int m_ippPacketNumber = 15;
    bool m_ippDone = false;
    int m_ippSamples = 0;

    // dump
    bool m_dumpActive = false;
    qint64 m_dumpSent = 0;
    bool m_inDumpPump = false;
    QTimer m_dumpTimer{this};
};
