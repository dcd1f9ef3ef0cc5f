#pragma once
// "Обновление прошивки": loads a firmware package (file dialog, files or folders dropped on the window,
// the path remembered from the last run, or the update server), shows what it holds, checks it against
// the connected device and writes its image through the device's bootloader.
//
// The main window opens it once the device session has lent it the port (ExComPort: the port's name,
// empty when the device's port is found by its USB identity). The write runs in FirmwareWriter, off the
// UI thread; while it runs the buttons are disabled and the window cannot be closed. Its settings
// (placement, "PathFirmware") live in FormFirmwareUpdate.ini.

#include "FirmwarePackage.h"
#include "FirmwarePages.h"
#include "FirmwareWriter.h"
#include "FormStorage.h"
#include "Model_DeviceIR.h"

#include <QDialog>
#include <QTemporaryDir>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TFormFirmwareUpdate : public QDialog
{
    Q_OBJECT
public:
    static QString formName() { return QStringLiteral("FormFirmwareUpdate"); }
    // "Обновление прошивки (текущая версия прошивки %s)".
    static QString captionFor(const QString& firmwareDevice);

    // device: the device state the main window holds (its firmware version, power, old-firmware test).
    explicit TFormFirmwareUpdate(const TDeviceIRState& device, QWidget* parent = nullptr,
                                 const QString& fileName = QString());
    ~TFormFirmwareUpdate() override;

    // The port lent by the session; empty: found by the device's USB identity.
    QString ExComPort;

    // Loads a package and fills the window; the write is offered when it passes the checks.
    void OpenFirmwarePackage(const QString& path);
    // Files and folders dropped on the window: the first package among them is loaded.
    void openDropped(const QStringList& paths);
    // Starts the write of the loaded package (ButtonRecord).
    void ButtonRecordClick();
    bool isWriting() const;

    // The writer's waits, for tests (defaults: 10 s each).
    void setWriterTimings(int restartWaitMs, int answerTimeoutMs, int silenceMs);
    FirmwareWriter* writer() const { return m_writer; }

    QString firmwarePath; // the extracted image; empty without a usable package
    int pagesize = FirmwarePages::kPageSize;
    int MaxFileSize = FirmwarePages::kMaxPagesUnknownDevice;
    int page_all = 0;
    bool isUnknownVersion = false;

    QLabel* EditPathFirmware = nullptr;
    QLabel* EditFirmwareVersion = nullptr;
    QLabel* EditDevice = nullptr;
    QLabel* LabelStatus = nullptr;
    QLabel* LabelBootVersion = nullptr;
    QLabel* LabelTutorial = nullptr;
    QLabel* LabelInfo = nullptr;
    QPlainTextEdit* MemoComment = nullptr;
    QPlainTextEdit* MemoAllowDevice = nullptr;
    QPushButton* ButtonLoadFirmware = nullptr;
    QPushButton* ButtonDownloadFirmware = nullptr;
    QPushButton* ButtonRecord = nullptr;
    QWidget* PanelRecord = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ButtonLoadFirmwareClick();
    void ButtonDownloadFirmwareClick();
    // Clears what a previous package showed and takes the device's version anew.
    void clearFields(bool status);
    void setButtonsEnabled(bool enabled);
    void writerFinished(bool ok, const QString& message, bool unknownVersion, bool alert);

    TDeviceIRState m_device;
    TFormStorage m_storage;
    QString m_pathFirmware; // "PathFirmware"
    std::unique_ptr<QTemporaryDir> m_folder;
    FirmwarePackage m_package;
    FirmwareWriter* m_writer = nullptr;
    int m_restartWaitMs = 10000;
    int m_answerTimeoutMs = 10000;
    int m_silenceMs = 10000;
    bool m_shownOnce = false;
};
