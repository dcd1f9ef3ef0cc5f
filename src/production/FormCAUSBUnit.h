#pragma once
// "Юстировка": the calibration window over TCalibrationRun. The operator picks the ranges, the port and
// the calibrator, starts and stops the run and follows it in the table, the log and the status bar; the
// run does the work on its own thread and asks through the Prompter or writeNumberRequested(). While no
// run is active a coefficient of the table can be corrected by hand (TCoefficientWrite), and the table
// can be saved as a CSV file at any time, so the readings outlive a database that refused them.
//
// The main window opens it on the port the device session lends it (ExComPort); its settings live in
// FormCAUSB.ini, the point settings are overridden by Options.ini.

#include "BenchWindowParts.h"
#include "CalibrationRun.h"
#include "FormStorage.h"
#include "InstrumentDrivers.h"
#include "Model_DeviceIR.h"
#include "Table_dado_kalib_consts.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class TCoefficientWrite;
class TMemoLog;

// The calibration table's rows as the window shows them: the columns of the layout file, the texts of
// the rows, fonts, alignment and where a channel or range group starts; and the table as CSV.
class TCalibrationTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles
    {
        // bool: the row starts a group in this column (a channel group in column 0, a range group in the
        // others), marked by a line above it.
        GroupStartRole = Qt::UserRole + 1,
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setHeaders(const QStringList& headers);
    QStringList headers() const { return m_headers; }
    void setRows(const QList<TTable_dado_kalib_consts>& rows);
    const QList<TTable_dado_kalib_consts>& rows() const { return m_rows; }
    // Replaces one row; an index outside the rows is ignored.
    void setRow(int index, const TTable_dado_kalib_consts& row);
    void clear();

    // The text of a column: 0 channel, 1 range (with " (ИПП)" for the key 30), 2 point, 3 reading,
    // 4 CALM, 5 CAL0, 6 CALP; any further column is empty.
    static QString cellText(const TTable_dado_kalib_consts& row, int column);
    // The text the table shows: cellText() with the IPP mark translated.
    static QString shownText(const TTable_dado_kalib_consts& row, int column);

    // The table as CSV: UTF-8 with a byte order mark, ';' between fields, CR LF after each line, a field
    // quoted when it holds ';', '"', CR or LF. The first line names the columns: the shown captions,
    // then the record's own fields; each row gives its shown texts, then those fields unrounded.
    QByteArray toCsv() const;
    static QStringList rawColumnNames();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool groupStart(int row, int column) const;

    QStringList m_headers;
    QList<TTable_dado_kalib_consts> m_rows;
};

class TFormCAUSB : public QDialog
{
    Q_OBJECT
public:
    static QString formName() { return QStringLiteral("FormCAUSB"); }
    // The range boxes' captions, box i standing for the table rows 5 i to 5 i + 4.
    static QStringList rangeCaptions();
    // Texts of the window.
    static QString layoutMissingText(const QString& path);
    static QString closeQuestionText();
    static QString finishedText(); // "Юстировка завершена!"
    // "Записать значения АЦП для %d DC (%g B)" ("мА" for a current range).
    static QString coefficientCaption(const TTable_dado_kalib_consts& row);

    // device: the device state the main window holds (its old-firmware test).
    explicit TFormCAUSB(const TDeviceIRState& device, QWidget* parent = nullptr,
                        const QString& storageFile = QString());
    ~TFormCAUSB() override;

    // The port the main window lent; empty when none was. Automatic detection takes it first.
    QString ExComPort;
    // The caption of the write-number dialog (the main window's write-number button).
    QString WriteNumberCaption = tr("Записать номер и дату");
    // Set when the window closes after a run that ended normally with "Запустить калибровку после
    // юстировки" checked: the main window then starts the device check.
    bool ForceStartChecked = false;

    // The layout file and the options file (set before showing to use others).
    QString Path;
    QString PathOption;

    // Row index -> calibrate this row; starts with the keys 0 to 45.
    QMap<int, bool> ListChecked;
    TCalibrationSettings settings;
    // The device's settling after it is switched to IPP voltage work (set before a run to use another).
    int ModeSettleMs = TCalibrationRun::Config().modeSettleMs;
    // The fixed pauses around the instruments (set before a run to use others).
    BenchPacing Pacing;
    QString PathDLL; // as stored; empty: the default folder

    TCalibrationRun* run() const { return m_run; }
    TCalibrationTableModel* tableModel() const { return m_model; }
    TCoefficientWrite* coefficientWrite() const { return m_write; }
    bool isRunning() const;
    // The port a run or a write uses now: the detected one with automatic detection, else the list's.
    QString currentPort() const;
    QString panelText(int index) const;
    // Sets a status bar panel's text; an index outside the six panels is ignored.
    void SetStatusText(int index, const QString& text);
    void AddLog(const QString& text);

    // ButtonCA: starts a run when stopped, stops it when running.
    void ButtonCAClick();
    // Saves the table through the Prompter's file choice; false when cancelled or failed (then told).
    bool saveTable();
    // Writes the table to path as CSV; false with a reason.
    bool saveTableTo(const QString& path, QString* error) const;
    // The hand correction of a coefficient (columns 4, 5, 6 of a row), as a double click starts it.
    void TableColumnDblClick(int row, int column);

    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetParams = nullptr;
    QWidget* TabSheetSettings = nullptr;
    QWidget* TabSheetView = nullptr;
    QWidget* GP = nullptr;
    std::array<QCheckBox*, 9> cbChannels{};
    QCheckBox* CBSelectAllChannels = nullptr;
    QCheckBox* CheckBoxWriteSN = nullptr;
    QCheckBox* CheckBoxAutoStartChecked = nullptr;
    QPushButton* ButtonCA = nullptr;
    QPushButton* ButtonSaveTable = nullptr;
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
    QCheckBox* CheckBoxLog = nullptr;
    QCheckBox* CheckBoxTableWatch = nullptr;
    QCheckBox* CheckBoxCAFinish = nullptr;
    QCheckBox* CheckBoxFlash = nullptr;
    QTableView* Table = nullptr;
    TMemoLog* MemoLog = nullptr;
    std::array<QLabel*, 6> StatusPanels{};
    QTimer* Timer1 = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    QWidget* buildParamsTab();
    QWidget* buildSettingsTab();
    QWidget* buildViewTab();
    void bindStorage();
    void checkLayoutFile();
    void LoadOptions();
    void loadDrivers();
    void RefreshPortLabel();
    void SetRunState(bool running);
    void StartCalibration();
    void updateCalibratorControls();
    void cbChannelsClick(int index, bool checked);
    void CBSelectAllChannelsClick(bool checked);
    void Timer1Timer();

    // The run's signals.
    void onTableFilled(const QList<TTable_dado_kalib_consts>& rows);
    void onCurrentRow(int index);
    void onWriteNumberRequested();
    void onFinished(const TCalibrationOutcome& outcome);
    void onCoefficientWritten(bool ok, const QString& LastErrorDesc);
    void writeCoefficient(int row, int column, int value);

    TDeviceIRState m_device;
    TFormStorage m_storage;
    BenchWindowParts::SettingsTab m_settingsTab;
    TCalibrationRun* m_run = nullptr;
    TCalibrationTableModel* m_model = nullptr;
    TCoefficientWrite* m_write = nullptr;
    TInstrumentDrivers m_drivers;
    QDateTime LastUpdate;
    QString m_storedPort;  // the port list's text as stored
    QString m_tableFolder; // where the table was saved last
    int m_pendingRow = -1; // the row whose coefficient is being written
    int m_pendingColumn = -1;
    int m_pendingValue = 0;
    bool m_running = false;
    bool m_closeAfterStop = false;
    bool m_shownOnce = false;
};
