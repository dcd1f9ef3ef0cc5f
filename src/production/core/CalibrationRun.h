#pragma once
// The calibration of a device on the production bench, without widgets. For every selected range it
// applies five values (+full scale, +0.1, 0, -0.1, -full scale) from the calibrator (or asks the
// operator to apply them), reads the raw ADC values, computes and writes the new coefficients and stores
// them in the production database. The work runs on a worker thread of its own; the operator is asked
// through the Prompter (value prompts, error boxes) or through writeNumberRequested(); everything the
// window shows arrives through the signals below, queued to the thread that owns this object.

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

struct TCalibrationOutcome
{
    bool completed = false; // every row was processed (normal end)
    bool stopped = false;   // ended by stop()
    QString LastErrorDesc;  // the text that ended the run; empty when none
    int CurrentComPort = 0; // the party of the error: 0 device, 1 switch, 2 calibrator
    QString exceptionText;  // a failure outside the steps (database, …); empty when none
    // Why a run that has no error text for the window ended early: the text of a box the run has
    // already shown (no switch, the write-number refusal, the IPP switch) or a value the calibrator
    // cannot apply. For reports such as the command line's; the window shows nothing more.
    QString endReason;
    int id_header = -1; // the calibration header made for the run, -1 when none
    int kalib_num = -1; // its calibration number
    // The text of the error box the window shows at the end, with the party: empty when none.
    QString errorBoxText() const;
    static QString partyText(int party); // "ROZU", "Переключатель", "Калибратор"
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
    void joinThread();

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_running{false};
};

Q_DECLARE_METATYPE(TCalibrationOutcome)
Q_DECLARE_METATYPE(TWriteNumberAnswer)
