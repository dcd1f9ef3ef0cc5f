#pragma once
// The update window: runs the update check (the list, the decision, the download, the unpacking) as
// soon as it is shown and closes with OK once the file is unpacked; the caller then takes
// ExDownloadedFile (and holds downloadFolder() as long as it uses the file). "Повторить" starts the
// check again from the list, "Настройка прокси" opens the proxy settings dialog; closing aborts.

#include "UpdateCheck.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTemporaryDir;
class QWidget;

class TFormCheckUpdate : public QDialog
{
    Q_OBJECT
public:
    // proxyFile: the proxy settings file; empty for the proxy dialog's own file.
    explicit TFormCheckUpdate(QWidget* parent = nullptr, const QString& proxyFile = QString());
    ~TFormCheckUpdate() override;

    // Set by the caller before showing: what to look for (ttuExe or ttuFirmware), the device's firmware
    // version and whether it runs the old firmware.
    TTypeUpdate ExTypeUpdate = TTypeUpdate::ttuChecked;
    QString ExFirmwareDevice;
    bool OldFirmwareDevice = false;
    // The result: the unpacked file; empty when nothing was obtained.
    QString ExDownloadedFile;

    // The private folder of ExDownloadedFile; the file goes with the last holder of the folder.
    std::shared_ptr<QTemporaryDir> downloadFolder() const { return m_folder; }
    // The check itself, for settings such as the server or trusted authorities.
    UpdateCheck* check() const { return m_check; }

    QLabel* LabelStatus = nullptr;
    QWidget* ButtonPanel = nullptr;
    QPushButton* ButtonRepeat = nullptr;
    QPushButton* ButtonProxy = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // the log of the requests' status texts, hidden

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startCheck();
    void checkFinished(bool downloaded);
    void ButtonProxyClick();

    UpdateCheck* m_check = nullptr;
    QString m_proxyFile;
    std::shared_ptr<QTemporaryDir> m_folder;
};
