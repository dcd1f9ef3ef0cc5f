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
    bool completed = false;   // every row was processed (normal end)
    bool stopped = false;     // ended by stop()
    QString LastErrorDesc;    // the text that ended the run; empty when none
    int CurrentComPort = 0;   // the party of the error: 0 device, 1 switch, 2 calibrator
    QString exceptionText;    // a failure outside the steps (database, …); empty when none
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
};
