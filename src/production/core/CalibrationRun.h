#pragma once
// The calibration of a device on the production bench, without widgets. For every selected range it
// applies five values (+full scale, +0.1, 0, -0.1, -full scale) from the calibrator (or asks the
// operator to apply them), reads the raw ADC values, computes and writes the new coefficients and stores
// them in the production database. The work runs on a worker thread of its own; the operator is asked
// through the Prompter (value prompts, error boxes) or through writeNumberRequested(); everything the
// window shows arrives through the signals below, queued to the thread that owns this object.

#include "BenchPacing.h"
#include "BenchRun.h"
#include "CalibrationSettings.h"
#include "InstrumentDriver.h"
#include "KalibDatabase.h"
#include "Table_dado_kalib_consts.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// The write-number dialog's answer.
struct TWriteNumberAnswer
{
    bool ok = false;
    int NumberDevice = 0;
    int MonthDevice = 1;
    int YearDevice = 0;
    bool isChangeName = false;
    bool isChargeUSB = false;
    bool isClearMemory = false;
    bool isSyncTime = false;
};

// The run starts as the device's: a failure before any instrument is named is the device's.
struct TCalibrationOutcome : TBenchOutcome
{
    TCalibrationOutcome() : TBenchOutcome(0) {}
    // The text of the error box the window shows at the end, with the party: empty when none.
    QString errorBoxText() const;
    static QString partyText(int party); // "ROZU", "Переключатель", "Калибратор"; "ROZU" for any other
};

class TCalibrationRun : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QString ComPort;
        TCalibrationSettings settings;
        bool writeSN = false;
        QMap<int, bool> ListChecked; // row index -> calibrate; a missing key counts as false
        // The calibrator: the instruments are borrowed and must outlive the run.
        QList<TCalibratorDriver*> calibrators;
        TSwitchDriver* switchDriver = nullptr;
        bool autoDetectCalibrator = false; // detect among calibrators; otherwise calibratorIndex
        int calibratorIndex = -1;          // -1: manual
        // Creates the database on the worker thread.
        std::function<std::unique_ptr<TKalibDatabase>()> openDatabase;
        // Whether the device has old firmware, as known before the run (the device state of the
        // connection); the device's own identity answer during the run replaces it.
        bool oldFirmwareDevice = false;
        // Bounds where the device or the calibrator might otherwise be waited for without end.
        int modeWaitTries = 10;           // mode answers read before a mode wait fails with its text
        int voltageAcceptLimitMs = 60000; // a value the calibrator has not accepted by then fails
        // The device's settling after setVoltIPPWork(1), before each point of the IPP range.
        int modeSettleMs = 3000;
        // The fixed pauses around the instruments and the device.
        BenchPacing pacing;
    };

    explicit TCalibrationRun(QObject* parent = nullptr);
    ~TCalibrationRun() override; // stops and joins the worker

    void start(const Config& config); // returns at once
    void stop();                      // honoured within 100 ms; the instruments go to standby
    bool isRunning() const;

    // The UI's answer to writeNumberRequested().
    void answerWriteNumber(const TWriteNumberAnswer& answer);

Q_SIGNALS:
    void logLine(const QString& text);
    void tableFilled(const QList<TTable_dado_kalib_consts>& rows);
    void rowUpdated(int index, const TTable_dado_kalib_consts& row);
    void currentRow(int index);
    void statusText(int panel, const QString& text);
    void writeNumberRequested();
    void finished(const TCalibrationOutcome& outcome);

public:
    // The text that ends a run when the calibrator does not accept a value within voltageAcceptLimitMs.
    static QString valueNotAcceptedText(const QString& dotName); // "Калибратор не принял значение %s!"

private:
    struct Shared;
    class Worker;
    friend class Worker;

    std::shared_ptr<Shared> m_shared;
    BenchRunThread m_thread;
};

Q_DECLARE_METATYPE(TCalibrationOutcome)
Q_DECLARE_METATYPE(TWriteNumberAnswer)
