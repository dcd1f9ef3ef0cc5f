#pragma once
// The check of a finished device, of its measuring board or of its input board on the production bench,
// without widgets. For every selected row of the check table the calibrator (or the operator) applies
// the point's value, the device measures it a number of times, and the readings' statistics are judged
// against the point's limits. The device check stores a check record and every reading in the
// production database and, at the end, asks the database for recommendations and writes the protocol.
// The work runs on a worker thread of its own; the operator is asked through the Prompter; everything
// the window shows arrives through the signals below, queued to the thread that owns this object.

#include "BenchPacing.h"
#include "BenchRun.h"
#include "CheckProtocol.h"
#include "InstrumentDriver.h"
#include "KalibDatabase.h"
#include "Model_DADO.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// The point settings of the checks: stored with the window, overridden by "Options.ini" (section
// "Option": "Volt_Delay_Manual_TE", "dot_count_TE", "Volt_Delay_Manual_TE_Ampere", "dot_count_TE_Ampere",
// "TimeOut_Delay_TE", "TemplatesPath", "TemplatesSavePath", "MaskNameFile", "PathDLL").
struct TCheckSettings
{
    int Volt_Delay_Manual = 5000;
    int dot_count = 20;
    int Volt_Delay_Manual_ampere = 15000;
    int dot_count_ampere = 20;
    int TimeOut_Delay_CA = 1000;
    QString PathDLL;       // empty: the default driver folder
    QString TemplatesPath; // the protocol template (DOCX)
    QString SavePath;      // the output folder
    QString MaskSave;      // file name prefix

    // The defaults under the program's folder: template "Templates/Протокол калибровки ROZU.docx",
    // output "Documents", drivers "bin/x64" (or x32).
    static TCheckSettings defaults(const QString& programFolder);
    // `base` with the keys present in the file's section "Option" laid over it; counts below 1 become 1,
    // negative delays 0.
    static TCheckSettings LoadOptions(const QString& optionsIni, const TCheckSettings& base);
};

// The run starts with no party: a failure before the device is named is nobody's.
struct TCheckOutcome : TBenchOutcome
{
    TCheckOutcome() : TBenchOutcome(-1) {}
    QString ChitStr;                    // the recommendations; empty when none
    int errors = 0;                     // rows with a red mark
    int warnings = 0;                   // rows with a dark orange mark
    QList<Model_DADO::TDotsClass> rows; // the rows as the run left them
    QString protocolPath;               // the DOCX written, empty when none
    QString pdfPath;                    // the PDF written, empty when none

    // "Произошла ошибка:%s" with the party and the text; empty when the run ended without an error.
    QString errorBoxText() const;
    // The end box: the device check's question ("…Вы хотите получить рекомендации?") or the board
    // checks' statistics.
    QString endBoxText(Model_DADO::TCheckKind kind) const;

    Q_DECLARE_TR_FUNCTIONS(TCheckOutcome)
};

class TCheckRun : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        Model_DADO::TCheckKind kind = Model_DADO::TCheckKind::Device;
        QString ComPort;
        TCheckSettings settings;
        Model_DADO::TORNAClass table;    // the check file, as read
        QMap<QString, bool> ListChecked; // "%s %s" key -> test; a missing key counts as true
        bool checkHZ = false; // "Проверка уровня подавления промышленных частот 50 и 100 Гц"
        bool checkOM = false;       // "Проверка входного сопротивления"
        bool isNoServerSQL = false; // device check only: no database at all
        // The calibrator: the instruments are borrowed and must outlive the run.
        QList<TCalibratorDriver*> calibrators;
        TSwitchDriver* switchDriver = nullptr;
        bool autoDetectCalibrator = false;
        int calibratorIndex = -1; // -1: manual
        // Creates the database on the worker thread (device check only).
        std::function<std::unique_ptr<TKalibDatabase>()> openDatabase;
        bool oldFirmwareDevice = false;
        // The protocol at the end of a device check.
        TCheckProtocolOptions protocol;
        bool protocolOnly = false;          // Ctrl+S: build the protocol of `rows` and end
        QList<Model_DADO::TDotsClass> rows; // the rows for protocolOnly
        QString serialNumber;               // the device's serial number for protocolOnly
        // Bounds.
        int modeSwitchLimitMs = 20000;
        int voltageAcceptLimitMs = 60000;
        // The device's settling after setModeWork(1) before the 64th row and after setVoltIPPWork(1).
        int modeSettleMs = 3000;
        // The fixed pauses around the instruments and the device.
        BenchPacing pacing;
    };

    explicit TCheckRun(QObject* parent = nullptr);
    ~TCheckRun() override; // stops and joins the worker

    void start(const Config& config); // returns at once
    void stop();                      // honoured within 100 ms
    bool isRunning() const;
    // The two check boxes the run asks about while it runs.
    void setOptionChecks(bool checkHZ, bool checkOM);

Q_SIGNALS:
    void logLine(const QString& text);
    void tableFilled(const QList<Model_DADO::TDotsClass>& rows);
    void rowUpdated(int index, const Model_DADO::TDotsClass& row);
    void currentRow(int index);
    void statusText(int panel, const QString& text);
    void finished(const TCheckOutcome& outcome);

private:
    struct Shared;
    class Worker;
    friend class Worker;

    std::shared_ptr<Shared> m_shared;
    BenchRunThread m_thread;
};

Q_DECLARE_METATYPE(TCheckOutcome)
