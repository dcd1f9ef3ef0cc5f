#pragma once
#include "EmulatorOptions.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class DadoEmulator;
class QLocalServer;
class QLocalSocket;

// The production bench around the emulated device: a calibrator and a relay switch box whose state
// decides what the device's three inputs see. The instrument driver plug-ins reach it through a local
// socket (QLocalServer) served on the emulator's thread, one request line and one answer line each.
// Each bench has a socket name of its own unless one is given (resolveName): two emulators on one
// machine must never drive each other's inputs.
//
// Until a calibrator first connects the inputs keep their live signals. From then on the channel the
// switch routes the output to gets it (0 in standby) and the other channels get 0. The default
// calibrator is unipolar and needs the switch: on the voltage path the input sees polarity × |value|,
// on the current path (channel 3) −polarity × |value|, the current terminals being reversed. Without
// the switch (EmulatorBenchOptions::noSwitch) it is bipolar: a voltage reaches all three inputs as it
// is, a current reaches channel 3 reversed.
//
// The calibrator also puts out alternating values (a frequency above 0, for the checks' suppression of
// the mains frequencies): the routed input carries them and the device's input filter leaves a small
// residual (EmulatedChannel::MainsResidual). The switch's relays 'G', 'H' and 'L' (off with 'g', 'h',
// 'l'; 'R' resets them) put a series resistance before the input, for the input resistance checks: the
// device then sees SeriesFactor × the value. A channel detuned by EmulatorBenchOptions::detune reads
// its factor × what reaches it.
//
// Use it from the emulator's thread only (exportName excepted).
class CalibrationBench : public QObject
{
    Q_OBJECT
public:
    explicit CalibrationBench(DadoEmulator& emulator);
    ~CalibrationBench() override;

    // Fault and wiring options; the instruments' state stays.
    void setOptions(const EmulatorBenchOptions& options);

    // The bench's name: EmulatorBenchOptions::name, else the environment variable ZORIVURID_BENCH,
    // else a name of this bench's own, "zorivurid-bench-<pid>" (with "-<n>" after it for any further
    // bench of the process), so that emulators on one machine never share a bench by chance. A
    // ZORIVURID_BENCH equal to ZORIVURID_BENCH_EXPORTED was set by a program for its own plug-ins
    // (exportName) and reached this process by inheritance: it is no choice, the bench takes its own.
    QString resolveName(bool* automatic = nullptr);
    // Serves the bench under resolveName(). Serving under a new name starts a new bench (instruments
    // reset, inputs back to their live signals); the same name again changes nothing. False with a
    // message when the name is taken by a running bench (an own name included: that is a fault, never
    // a shared bench) or cannot be used.
    bool listen(QString* error = nullptr);
    void close();
    QString serverName() const { return m_name; }
    bool isListening() const;
    // The name served was none given: the bench's own.
    bool isNamedAutomatically() const { return m_automatic; }
    // Puts the name served into ZORIVURID_BENCH, for the driver plug-ins of this process, which read it
    // at each call, and into ZORIVURID_BENCH_EXPORTED, so that a child process's emulator does not take
    // it for a name given. Nothing when ZORIVURID_BENCH already names it. Call it from the thread that
    // installs the emulator, before any plug-in call of a run: the plug-ins read the variable through
    // Qt, under the same lock, but other code reading the environment on another thread is not locked.
    static void exportName(const QString& name);

    // One request line (without its line end) and its answer line (without its line end); empty
    // when the request goes unanswered (the switch time-out fault).
    QByteArray handleLine(const QByteArray& line);

    // Back to the bench as delivered: nothing connected, standby, 0 V, switch reset; inputs live.
    void reset();
    bool isUsed() const { return m_used; }

    // The longest request line taken; a longer one is answered with an error and the client dropped.
    static constexpr qsizetype MaxLineBytes = 1024;
    // What reaches the input through the series resistance of the relays 'G', 'H', 'L'.
    static constexpr double SeriesFactor = 0.99;

private:
    enum class Unit
    {
        Volt,
        Millivolt,
        Milliampere,
        Ampere
    };

    QByteArray handleCalibrator(const QList<QByteArray>& words);
    QByteArray handleSwitch(const QList<QByteArray>& words);
    QByteArray stateText() const;
    QByteArray frequencyText() const; // " 50Hz", or nothing for a direct value
    void onConnection();
    void onReadyRead(QLocalSocket* socket);
    // Puts the instruments' present output on the device's inputs.
    void apply();

    DadoEmulator& m_e;
    EmulatorBenchOptions m_options;
    QLocalServer* m_server = nullptr;
    QString m_name;
    bool m_automatic = false;
    QString m_ownName;                          // "zorivurid-bench-<pid>[-<n>]", chosen on first use
    QHash<QLocalSocket*, QByteArray> m_pending; // bytes of an unfinished line per client

    // calibrator
    bool m_used = false; // a calibrator has connected since the bench started
    bool m_operate = false;
    double m_value = 0;
    Unit m_unit = Unit::Volt;
    quint8 m_codeError = 0;
    int m_frequency = 0; // Hz, 0: direct
    // switch
    int m_channel = 0;      // 1 to 3, 0: none
    int m_polarity = 1;     // +1 or -1
    bool m_current = false; // 'I' path
    QByteArray m_series;    // the series resistance relays on: 'G', 'H', 'L'
};
