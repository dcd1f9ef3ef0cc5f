#pragma once
#include "DeviceCodec.h"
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
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcEmulator)

class OutputShaper;
class CalibrationBench;
class EmulatedSettings;
class EmulatedFilesTransfer;
class EmulatedIpp;
class EmulatedDump;
class EmulatedBootloader;
class EmulatedSubsystem;
struct EmulatedRequest;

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
    // The frequency of the applied value in Hz, 0 for a direct value. The input filter suppresses an
    // alternating value (the mains frequencies 50 and 100 Hz): the channel measures the residual,
    // MainsResidual × the amplitude.
    int appliedHz = 0;
    static constexpr double MainsResidual = 0.001;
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
    static QMap<char, std::array<qint32, 3>> defaultTrueADC();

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
    bool voltIppWork = false; // channel 2's 10 V range in IPP work (after setVoltIPPWork(1))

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

    // stored ADC coefficients CAL0, CALP, CALM by calibration code (getStoredADC, setNewADC)
    QMap<char, std::array<qint32, 3>> storedADC = defaultStoredADC();
    // the hardware's true coefficients by calibration code: raw readings follow the inputs through
    // these; a calibration brings the stored ones near them
    QMap<char, std::array<qint32, 3>> trueADC = defaultTrueADC();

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
//
// This class is the protocol core: framing, the CRC check, the routing of requests to the units of
// the device (EmulatedSettings, EmulatedFilesTransfer, EmulatedIpp, EmulatedDump), answer building,
// the line towards the PC and the faults.
class DadoEmulator : public QObject
{
    Q_OBJECT
public:
    enum class RunMode
    {
        Application, // answers the command protocol
        Bootloader,  // the firmware loader (EmulatedBootloader) takes the bytes
    };

    explicit DadoEmulator(const EmulatorOptions& options = {}, QObject* parent = nullptr);
    ~DadoEmulator() override;

    // Request bytes from the PC, in any pieces.
    void feed(const QByteArray& bytes);

    // Registers the in-process port "EMULATOR" (installEmulatorPort, EmulatorPort.h); false when its
    // bench cannot be served, with the message in *benchError.
    static bool installPort(const EmulatorOptions& options = {}, QString* benchError = nullptr);

    DadoDeviceState& state() { return m_state; }
    const DadoDeviceState& state() const { return m_state; }
    const EmulatorOptions& options() const { return m_options; }
    void setOptions(const EmulatorOptions& options);
    EmulatorFaults& faults() { return m_options.faults; }
    // Re-applies faults()/pacing changes made in place (split, merge and pacing live in the line).
    // Fault counts start again, the scripted faults' included.
    void applyFaults();

    // Faults for single requests (faults().requestFaults): several may be active; the first active
    // one matching a request applies to it.
    void scriptFault(const RequestFault& fault);
    void clearScriptedFaults();
    // How many requests a fault scripted for `request` (as in RequestFault::request) was applied to.
    int scriptedHits(const QByteArray& request) const;

    // The PC clock the device clock follows (tests freeze it).
    void setClock(std::function<QDateTime()> now);
    QDateTime deviceTime() const;
    void setDeviceTime(const QDateTime& localTime);

    QList<EmulatedFile> files() const { return m_files; }
    void setFiles(const QList<EmulatedFile>& files);
    QByteArray fileContents(const QByteArray& name) const;
    qint64 memoryFree() const;

    // Values the calibrator applies to the inputs (volts; amperes on channel 3 in current mode), direct
    // or alternating at `hz`; the measurements and the raw ADC readings follow them.
    void setApplied(int channel, std::optional<double> volts, int hz = 0);
    // The raw ADC reading of a channel in its present range, through the true coefficients.
    qint32 rawAdc(int channel);
    // The calibration code of a channel's present range.
    char adcCode(int channel) const;

    // The calibrator and switch around the device; the hosts serve it (CalibrationBench::listen).
    CalibrationBench& bench() { return *m_bench; }

    RunMode runMode() const { return m_runMode; }
    void setRunMode(RunMode mode) { m_runMode = mode; }

    // The three buttons pressed together: a running memory dump stops.
    void cancelDump();
    bool isStreaming() const;
    bool isDumping() const;
    bool isIppRunning() const;

    // The link to the PC opened or closed: a closed link stops the stream, the transfer, the dump
    // and everything not yet sent.
    void linkOpened();
    void linkClosed();

    // A client opened the link (the bootloader greets it).
    void clientOpened();
    // The bootloader of the device (its pages written so far, the page events).
    const EmulatedBootloader& bootloader() const { return *m_boot; }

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
    // The answer value text of channel 3 measuring current: milliamperes with three decimals on the
    // 30 mA range ("10.000(30)").
    static QByteArray currentField(double amperes);
    static QByteArray rangeText(double range);

    // Status bytes of the acknowledgement answer.
    static constexpr quint8 StatusAccepted = 0x04;
    static constexpr quint8 StatusCrcError = 0x05;
    static constexpr quint8 StatusRefused = 0x06;
    static constexpr quint8 StatusFileReady = 0x07;

    // Longest request frame taken (STX included); a longer one is dropped.
    static constexpr qsizetype MaxRequestBytes = 4096;

Q_SIGNALS:
    // Bytes towards the PC.
    void output(const QByteArray& bytes);
    // A request cut out of the byte stream (crcOk false: dropped).
    void requestReceived(const QByteArray& request, bool crcOk);
    // The disconnect fault fired: the transport ends the link.
    void disconnectRequested();
    // The device restarts (into its bootloader): the transport drops the link and offers it again
    // after ms milliseconds.
    void restartRequested(int ms);
    // The bootloader received a page (gapMs: since the end of the page before, -1 for the first).
    void bootloaderPage(int page, int pageCount, bool accepted, qint64 gapMs);
    // The bootloader's pages when the write ended, completed or cut off.
    void bootloaderImage(const QByteArray& image);

private:
    friend class EmulatedSettings;
    friend class EmulatedFilesTransfer;
    friend class EmulatedIpp;
    friend class EmulatedDump;
    friend class EmulatedBootloader;

    void handleRequest(const QByteArray& request);
    void dispatch(const EmulatedRequest& request);
    // The scripted fault for a request, counted as applied; null when none applies.
    const RequestFault* takeScriptedFault(const EmulatedRequest& request);
    void applyScriptedFault(const RequestFault& fault, const EmulatedRequest& request);

    // Answers of the units. While a Delay fault holds a request's output, these collect it.
    void sendText(char code, const QList<QByteArray>& fields);
    void sendAck(char command, char sub, quint8 status);
    void sendRaw(const QByteArray& bytes);
    // The output of the request being handled is held back (Delay) by heldOutputMs().
    bool isHoldingOutput() const { return m_hold.has_value(); }
    int heldOutputMs() const { return m_hold ? m_hold->delayMs : 0; }
    // Answers of the request being handled carry a wrong CRC (BadCrc).
    bool damagingAnswers() const { return m_damageAnswers; }

    // Bytes handed to the line and not yet sent, and sent but not yet taken by the PC (flow control).
    qint64 lineBacklog() const;
    qint64 readerBacklog() const { return m_flowControl ? m_delivered - m_consumed : 0; }

    QList<QByteArray> clockFields(const QDateTime& t) const;
    QDateTime pcNow() const;
    qint64 deviceSeconds() const; // device wall-clock time counted as UTC seconds

    struct HeldOutput
    {
        int delayMs = 0;
        QList<QByteArray> answers;
    };

    EmulatorOptions m_options;
    DadoDeviceState m_state;
    QList<EmulatedFile> m_files;
    std::function<QDateTime()> m_now;
    QRandomGenerator m_rng;
    RunMode m_runMode = RunMode::Application;

    AnswerFramer m_framer{MaxRequestBytes};
    qint64 m_requests = 0;
    qint64 m_textAnswers = 0;
    QList<int> m_faultHits; // per faults().requestFaults entry
    std::optional<HeldOutput> m_hold;
    bool m_damageAnswers = false;
    quint64 m_linkSession = 0; // held output of an earlier link is dropped

    OutputShaper* m_line = nullptr;
    CalibrationBench* m_bench = nullptr; // a child: follows the emulator to its thread
    bool m_flowControl = false;
    qint64 m_delivered = 0;
    qint64 m_consumed = 0;

    // The units, in the order requests are offered to them.
    std::unique_ptr<EmulatedFilesTransfer> m_transfer;
    std::unique_ptr<EmulatedIpp> m_ipp;
    std::unique_ptr<EmulatedDump> m_dump;
    std::unique_ptr<EmulatedSettings> m_settings;
    std::unique_ptr<EmulatedBootloader> m_boot;
    QList<EmulatedSubsystem*> m_units;
};
