#pragma once
// The program's main window: tabs of large buttons, the connection area with the USB frame, the live
// values, the recording strip, the debug log and the status bar. It never talks to the device itself:
// every device operation is a request to the connection frame, and the window acts on the replies.

#include "DeviceSession.h"
#include "LiveCsvLog.h"
#include "Model_DeviceIR.h"
#include "Model_ModeIPP.h"
#include "Prompter.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QVariant>

#include <array>
#include <memory>

class QTemporaryDir;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class TClickPanel;
class TClockMark;
class TValueLabel;
class TFormStorage;
class TFrameCom;
class TMemoLog;
class TStatusBarPanels;
class TTrayNotifier;
class TParameterFlow;
class DeviceLinkController;

// A tray balloon: kind 1 error, 2 information; durations in ms. Goes to the installed notifier (the main
// window's tray icon, or its in-window notice where no tray exists).
void ShowTrayBalloon(const QString& title, const QString& text, int kind, int delay,
                     bool cancelPrevious = false);

class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The program's main window while it exists.
    static TMainForm* instance();

    // Appends a line to the debug log.
    void Log(const QString& S);
    // Sets the text of status panel Index; an index outside the panels is ignored.
    void UpdateStatusBar(int Index, const QString& Text);
    // The calibration button's tag becomes |Tag - 1| and it is pressed when that is 1.
    void SetButtonCalibrationTag(int Tag);

    // The connection type from ButtonUSB (its tag 1 and pressed): the USB page with a new frame, otherwise
    // the information page, which frees the frame and so ends its link.
    void ApplyConnectionType();

    // The frame requests go to: the last connection frame on FramePanel, or null.
    TFrameCom* activeFrame() const;
    // A request to the active frame: handled at once (send) or from the event loop (post). Dropped without
    // a frame.
    void SendDeviceLink(int code, const QVariant& lParam = QVariant(0));
    void PostDeviceLink(int code, const QVariant& lParam = QVariant(0));
    // A reply of the frame.
    void DeviceLinkReply(int code, const QVariant& lParam);

    std::shared_ptr<TDeviceIR> SharedDeviceIR() const { return m_sharedDeviceIR; }
    // The device session the connection frame shows (owned by the window).
    DeviceSession* session() const { return m_session; }
    // Free device memory in bytes (taken just before a recording dialog) and the channels switched on.
    qint64 DeviceMemoryFree = 0;
    int activeChannels() const;

    // The folder of the live values journal: "Zorivurid/Logs" in the user's documents unless chosen.
    QString valuesCsvFolder() const { return m_valuesCsvFolder; }
    // The file the present link's values go to; empty while none is written.
    QString valuesCsvFile() const;

    // The tray notifier the window installed.
    TTrayNotifier* trayNotifier() const { return m_notifier; }

    // Fields of the flows that run through the replies.
    qint32 TagAction = -1;
    qint32 LastTimeOut = 0;
    qint32 LastResistanceIPP = 0;
    bool FisResult = false;
    quint32 TimeCharIcon = 183;
    quint8 RecordButtonID = 0;
    QDateTime LastTime;
    std::shared_ptr<TModeIPP> LastModeIPP;

    // Controls.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetMain = nullptr;
    QWidget* TabSheetTools = nullptr;
    QWidget* TabSheetNet = nullptr;
    QWidget* TabSheetView = nullptr;
    QWidget* TabSheetDeveloper = nullptr;
    QWidget* TabSheetReports = nullptr;
    QWidget* TabSheetHelp = nullptr;

    QToolButton* ButtonUSB = nullptr;
    QToolButton* ButtonBluetooth = nullptr;
    QToolButton* ButtonRecord = nullptr;
    QToolButton* ButtonTimeSynch = nullptr;
    QToolButton* ButtonFileList = nullptr;
    QWidget* PanelModeWork = nullptr;
    QFrame* BevelModeWork = nullptr;
    QToolButton* ButtonModeWork = nullptr;
    QToolButton* ButtonMemoryState = nullptr;
    QToolButton* ButtonVersion = nullptr;
    QToolButton* ButtonAKBDevice = nullptr;
    QToolButton* ButtonMemoryClear = nullptr;
    QToolButton* ButtonTimeOutOFF = nullptr;
    QWidget* PanelClock = nullptr;
    QToolButton* ButtonClockSource = nullptr;
    QToolButton* ButtonTimeRegistration = nullptr;
    QWidget* PanelTempDots = nullptr;
    QToolButton* ButtonTempDots = nullptr;
    QWidget* PanelDurationRec = nullptr;
    QFrame* BevelDurationRec = nullptr;
    QFrame* BevelTempDots = nullptr;
    QToolButton* ButtonDurationRec = nullptr;
    QToolButton* ButtonProxy = nullptr;
    QCheckBox* CheckBoxLog = nullptr;
    // "Вид": the live values journal (a CSV file per link) and the device traffic capture and replay.
    QCheckBox* CheckBoxValuesCsv = nullptr;
    QToolButton* ButtonValuesCsvFolder = nullptr;
    QToolButton* ButtonTrafficCapture = nullptr;
    QToolButton* ButtonTrafficReplay = nullptr;
    QComboBox* ComboBoxLanguage = nullptr;
    QToolButton* ButtonWriteNumber = nullptr;
    QToolButton* ButtonRenameBluetooth = nullptr;
    QToolButton* ButtonCalibration = nullptr;
    QToolButton* ButtonTest = nullptr;
    QToolButton* ButtonResistanceIPP = nullptr;
    QToolButton* ButtonInputBoard = nullptr;
    QToolButton* ButtonBoard = nullptr;
    QToolButton* ButtonModeWorkGeneral = nullptr;
    QToolButton* ButtonFirmwareUpdateGeneral = nullptr;
    QToolButton* ButtonModeU = nullptr;
    QToolButton* ButtonModeI = nullptr;
    QWidget* PanelAbout = nullptr;
    QToolButton* ButtonAbout = nullptr;
    QToolButton* ButtonFirmwareUpdate = nullptr;
    QToolButton* ButtonExeUpdate = nullptr;

    QStackedWidget* PageControl2 = nullptr;
    QWidget* TabSheetInfo = nullptr;
    QWidget* TabSheetUSB = nullptr;
    QWidget* FramePanel = nullptr;

    QWidget* PanelResult = nullptr;
    QWidget* PanelTable = nullptr;
    QWidget* PanelRecord = nullptr;
    QLabel* LabelRecord = nullptr;
    QToolButton* ButtonRecordOption = nullptr;
    QWidget* PanelValue = nullptr;
    QWidget* GP = nullptr;
    std::array<TClickPanel*, 3> PanelCH{};
    std::array<TValueLabel*, 3> LabelValueCH{};
    std::array<QLabel*, 3> LabelRangeCH{};
    QWidget* GPIPP = nullptr;
    // LabelUwithoutVE, LabelUwithVE, LabelIpp, LabelUpp and their waiting marks, in this order.
    std::array<QLabel*, 4> LabelIPPValue{};
    std::array<TClockMark*, 4> LabelIPPTime{};
    QToolButton* ButtonChartIPP = nullptr;
    QToolButton* ButtonRecordIPP = nullptr;
    QToolButton* ButtonIPPRepeatMeasures = nullptr;
    TMemoLog* MemoLog = nullptr;
    TStatusBarPanels* StatusBar1 = nullptr;
    // The connection indicator in the status bar, and the note over the values while they are not live.
    QLabel* LabelLinkState = nullptr;
    QLabel* LabelStale = nullptr;

    QTimer* TimerIPP = nullptr;
    QTimer* TimerAmper = nullptr;
    int TimerAmperTag = 0;

    // The text of the message shown by the functions whose windows are not part of this build.
    static QString notAvailableText();

public Q_SLOTS:
    // The device check after a calibration that asked for it ("Запустить калибровку после юстировки"):
    // once the link is back, the check button's flow opens the check window, which starts at once.
    void startDeviceCheck();

Q_SIGNALS:
    // The window of a stop-then-open flow is due (the session has lent it the port): its action.
    void maintenanceWindowOpening(int tagAction);
    // A reply of the frame reached the window.
    void replyReceived(int code, const QVariant& lParam);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    QWidget* buildTabs();
    QWidget* buildConnectionArea();
    QWidget* buildResultPanel();
    void bindActions();
    void loadSettings();
    void saveSettings();

    void showConnectionPage(bool usb);
    void createFrame();
    void freeFrames();
    void attachFrame(TFrameCom* frame);

    // States applied from the frame's link.
    void SetLinkState(bool connected);
    void UpdateModeWorkPanel(TModeWork mode);
    void UpdateRecordState(bool recording, const QString& line, bool labelVisible);
    void updateChannelLabels(int channel, const QString& range, const QString& value);
    void updateIPPLabels();
    void updateIPPStages();
    void setProductionButtonsEnabled(bool enabled);
    void setRecordButton(bool recording);
    // Follows the session: the indicator, and whether what the panels show is live.
    void updateLinkView();

    // Button flows.
    void startStopThenOpen(QToolButton* button);
    // The window of the action on the port the session lent.
    void openActionWindow(int tag, const QString& port);
    void onFileListClick();
    void onStatusPanelClick(int index);
    void onPageChanged(int index);
    void onTimerAmper();
    void onTimerIPP();
    void onMemoryDumpShortcut();
    // The calibration window (UnitMainProduction.cpp).
    void openCalibrationWindow(const QString& port);
    // The device check or a board check window (tags 1, 3, 4) on the port the session lent.
    void openCheckWindow(int tag, const QString& port);
    // Updates (UnitMainFirmware.cpp).
    void openFirmwareWindow(const QString& port);
    void onExeUpdateClick();
    // Device settings and recording (UnitMainDevice.cpp).
    void bindDeviceActions();
    void attachDeviceFlows(DeviceLinkController* controller);
    // Handles a reply of the device settings flows; false when the reply is not one of theirs.
    bool deviceReply(int code, const QVariant& lParam);
    void openChannelSettings();
    void onRecordClick();
    void startRecordingFlow();
    void onModeWorkClick();
    // The record buttons' clock check: in step, or synchronised on request (reply 1032), the flow of
    // RecordButtonID goes on.
    void checkClockBeforeRecording();
    void continueRecordingFlow();
    bool recordingNow() const;
    // The IPP panel and its dialogs (UnitMainIpp.cpp).
    void bindIppActions();
    bool ippReply(int code, const QVariant& lParam);
    void onIppRepeatClick();
    void startIppMeasurement(bool cancelFirst);
    void onIppRecordClick();
    void startIppRecordingFlow();
    void onIppChartClick();
    void onTempDotsClick();
    void openTempDots();
    void stepIppRecordBlend();
    // The IPP cycle the device records now (its record button blinks, repeat and time points refuse).
    bool ippRecordingNow() const;
    qint64 memoryFreeBytes() const;
    void showProxySettings();
    void showAbout();
    void notAvailable();
    void onLanguageChosen();
    void showError(const QString& text);
    // The live values journal and the traffic capture (UnitMainDevice.cpp).
    void bindJournalActions();
    void attachJournal(DeviceLinkController* controller);
    void endJournal();
    void onJournalSessionState(DeviceSession::State state);
    void onValuesCsvAnswer(const DeviceNotification& n);
    void openValuesCsv();
    void closeValuesCsv();
    void failValuesCsv(const QString& path, const QString& error);
    void onValuesCsvFolderClick();
    void onTrafficCaptureClick();
    void onTrafficReplayClick();
    void updateTrafficCaptureButton();

    bool isConnected() const;
    QList<QToolButton*> linkButtons() const;
    QList<QToolButton*> productionButtons() const;

    std::shared_ptr<TDeviceIR> m_sharedDeviceIR;
    DeviceSession* m_session = nullptr;
    TTrayNotifier* m_notifier = nullptr;
    Notifier* m_previousNotifier = nullptr;
    std::unique_ptr<TFormStorage> m_storage;
    bool m_shownOnce = false;
    int m_recordButtonState = -1; // what the record button shows: -1 not yet set, 0 start, 1 stop
    bool m_closeReady = false;
    bool m_closing = false;
    TParameterFlow* m_parameterFlow = nullptr;
    bool m_clockCheckRunning = false;             // the record button's clock read is under way
    std::shared_ptr<QTemporaryDir> m_exeDownload; // the program update offered to the user
    int m_ippRecordBlend = 0;                     // the IPP record button's blend level, 0..50
    std::unique_ptr<LiveCsvLog> m_valuesCsv;      // the present link's live values file
    QString m_valuesCsvFolder;
    bool m_captureStarted = false; // this window started the running traffic capture
};
