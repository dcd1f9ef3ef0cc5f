#pragma once
// The check windows over TCheckRun: "Калибровка" (the finished device), "Проверка платы измерений" and
// "Проверка входной платы". One design in three kinds: the operator picks the ranges of the check file,
// the port and the calibrator, starts and stops the run and follows it in the results table, the log and
// the status bar; the run does the work on its own thread and asks through the Prompter. The device
// check also stores its results in the production database, asks it for recommendations and writes the
// protocol; Ctrl+S writes the protocol of the rows shown.
//
// The main window opens them on the port the device session lends (ExComPort); their settings live in
// FormTEUSB.ini, FormTEBoardUSB.ini and FormTEInputBoardUSB.ini, the point settings are overridden by
// Options.ini.

#include "BenchWindowParts.h"
#include "CheckRun.h"
#include "CheckTableModel.h"
#include "FormStorage.h"
#include "InstrumentDrivers.h"
#include "Model_DeviceIR.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class TMemoLog;

class TFormTEUSB : public QDialog
{
    Q_OBJECT
public:
    using Kind = Model_DADO::TCheckKind;

    // The window's name (its settings section and file), caption and number of channel boxes by kind.
    static QString formName(Kind kind);
    static QString captionOf(Kind kind);
    static int channelBoxCount(Kind kind);
    // Texts of the window.
    static QString configMissingText(const QString& path);
    static QString closeQuestionText();
    static QString templateMissingText(const QString& templatePath, const QString& folder);

    // The device check. device: the device state the main window holds (its old-firmware test, its
    // serial number for a protocol on demand).
    explicit TFormTEUSB(const TDeviceIRState& device, QWidget* parent = nullptr,
                        const QString& storageFile = QString());
    ~TFormTEUSB() override;

    Kind kind() const { return m_kind; }

    // The port the main window lent; empty when none was. Automatic detection takes it first.
    QString ExComPort;
    // The check file and the options file (set before showing to use others).
    QString Path;
    QString PathOption;

    // "%s %s" (channel caption, range caption) -> test this range.
    QMap<QString, bool> ListChecked;
    // The stored point settings; Options.ini is laid over them when the window opens and at each start.
    TCheckSettings settings;

    TCheckRun* run() const { return m_run; }
    TCheckTableModel* tableModel() const { return m_model; }
    bool isRunning() const;
    // The port a run uses now: the detected one with automatic detection, else the list's.
    QString currentPort() const;
    QString panelText(int index) const;
    // Sets a status bar panel's text; an index outside the six panels is ignored.
    void SetStatusText(int index, const QString& text);
    void AddLog(const QString& text);

    // Reads the check file into the table and the channel boxes; false (and told) when it cannot be read.
    bool FillTable();
    // ButtonTE: starts a check when stopped, stops it when running.
    void ButtonTEClick();
    // Ctrl+S in the device check: the protocol of the rows shown, when no check runs.
    void saveProtocol();

    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetParams = nullptr;
    QWidget* TabSheetSettings = nullptr;
    QWidget* TabSheetView = nullptr;
    QGroupBox* GroupChannels = nullptr;
    QGroupBox* GroupParams = nullptr;
    QCheckBox* CheckBoxDownHZ = nullptr;
    QCheckBox* CheckBoxCheckOM = nullptr;
    QWidget* GP = nullptr;
    QList<QCheckBox*> cbChannels;
    QCheckBox* CBSelectAllChannels = nullptr;
    QCheckBox* CheckBoxSaveReport = nullptr;
    QCheckBox* CheckBoxSavePDF = nullptr; // a PDF beside the saved protocol; only with CheckBoxSaveReport
    QCheckBox* CheckBoxPrintReport = nullptr;
    QSpinBox* SpinEditPrintCount = nullptr;
    QPushButton* ButtonTE = nullptr;
    QCheckBox* CheckBoxAutoCom = nullptr;
    QLabel* LabelComs = nullptr;
    QComboBox* ComboBoxComs = nullptr;
    QPushButton* ButtonRefresh = nullptr;
    QWidget* PanelComPort = nullptr;
    QLabel* LabelComPortName = nullptr;
    QCheckBox* CheckBoxAutoCalibrator = nullptr;
    QLabel* LabelCalibrations = nullptr;
    QComboBox* ComboBoxCalibrations = nullptr;
    QPushButton* ButtonOptions = nullptr;
    QCheckBox* CheckBoxNoSevrverSQL = nullptr; // the device check only
    QCheckBox* CheckBoxLog = nullptr;
    QCheckBox* CheckBoxTableWatch = nullptr;
    QCheckBox* CheckBoxTEFinish = nullptr;
    QCheckBox* CheckBoxFlash = nullptr;
    QTableView* Table = nullptr;
    TMemoLog* MemoLog = nullptr;
    std::array<QLabel*, 6> StatusPanels{};
    QTimer* Timer1 = nullptr;

    void reject() override;

protected:
    TFormTEUSB(Kind kind, const TDeviceIRState& device, QWidget* parent, const QString& storageFile);
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    QWidget* buildParamsTab();
    QWidget* buildSettingsTab();
    QWidget* buildViewTab();
    void bindStorage();
    void checkConfigFile();
    void LoadOptions();
    void loadDrivers();
    void RefreshPortLabel();
    void SetRunState(bool running);
    void StartCheck(bool protocolOnly);
    void updateCalibratorControls();
    void CBSelectAllChannelsClick(bool checked);
    // Enables the channel boxes of the "HZ" (tag 1) or "R" (tag 2) ranges as the box says.
    void applyOptionBox(int tag, bool checked);
    void Timer1Timer();

    // The points the calibrators cannot produce, asked off the UI thread (a driver call may wait for its
    // instrument); a start cuts the question short and waits for it to end, and the check's end asks
    // again what a cut question left open.
    void querySupport();
    void onSupportQueried(const QHash<int, QSet<QString>>& unsupported, bool complete);
    void updateShading();

    // The run's signals.
    void onTableFilled(const QList<Model_DADO::TDotsClass>& rows);
    void onCurrentRow(int index);
    void onStatusText(int panel, const QString& text);
    void onFinished(const TCheckOutcome& outcome);

    Kind m_kind;
    TDeviceIRState m_device;
    TFormStorage m_storage;
    BenchWindowParts::SettingsTab m_settingsTab;
    TCheckRun* m_run = nullptr;
    TCheckTableModel* m_model = nullptr;
    TInstrumentDrivers m_drivers;
    Model_DADO::TCheckRows m_checkRows; // the rows as the check file gives them
    QDateTime LastUpdate;
    QString m_storedPort; // the port list's text as stored
    bool m_running = false;
    bool m_protocolRun = false; // the run writes the protocol of the rows shown (Ctrl+S)
    bool m_closeAfterStop = false;
    bool m_shownOnce = false;

    std::thread m_supportThread;
    std::shared_ptr<std::atomic<bool>> m_supportCancel;
    bool m_supportBusy = false;
    bool m_reloadDriversPending = false;
    int m_startPending = 0;                  // 1: a check, 2: a protocol, once the support question has ended
    QHash<int, QSet<QString>> m_unsupported; // calibrator index -> the points it cannot produce
    bool m_supportKnown = false;             // m_unsupported holds a whole answer for the loaded drivers
    int m_detectedDriver = -1;               // the calibrator the last check found
};

// "Проверка платы измерений": the measuring board; no database, no protocol at the end.
class TFormTEBoardUSB : public TFormTEUSB
{
    Q_OBJECT
public:
    explicit TFormTEBoardUSB(const TDeviceIRState& device, QWidget* parent = nullptr,
                             const QString& storageFile = QString())
        : TFormTEUSB(Kind::Board, device, parent, storageFile)
    {
    }
};

// "Проверка входной платы": the input board, as the measuring board.
class TFormTEInputBoardUSB : public TFormTEUSB
{
    Q_OBJECT
public:
    explicit TFormTEInputBoardUSB(const TDeviceIRState& device, QWidget* parent = nullptr,
                                  const QString& storageFile = QString())
        : TFormTEUSB(Kind::InputBoard, device, parent, storageFile)
    {
    }
};
