#pragma once
// What the windows share for the program's whole life: where settings files live, the single-instance
// guard, the serial port list and the detection of the device's port, and the flag that lets the check
// window start right after the calibration. Created before the main window.

#include <QObject>
#include <QString>
#include <QStringList>

#include "SettingsStorage.h"
#include "SingleInstance.h"

class TDataModule1 : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule1(QObject* parent = nullptr);
    ~TDataModule1() override;

    // The program's data module; null before it is created and after it is destroyed.
    static TDataModule1* instance();

    // Set by the calibration window when the check is to start right after it; a check window shown
    // while it is set starts at once and clears it when destroyed.
    bool AutoStartTest = false;

    // The user name of the per-user settings folder (USERNAME; USER where the system has no USERNAME).
    QString CurrentUserEx() const;

    // Config/<user>/ with its fall-backs, trailing '/'.
    QString ConfigPath() const;
    // The settings file of a window: ConfigPath() + FileName + ".ini".
    QString SettingsFileName(const QString& FileName) const;
    // Config/Options.ini and Config/FrameCom.ini (no per-user level).
    QString OptionsFileName() const;
    QString FrameComFileName() const;

    // Points the storage at FileName + ".ini" in the configuration folder and restores its values.
    void SettingsLoad(const QString& FileName, TPropertyStorage& storage);
    // Nothing to do: a window's storage saves itself when the window closes (dialogs: on OK only).
    void SettingsSave(TPropertyStorage& storage);

    // The serial ports of the system, in the system's order (the first one is the one to select).
    QStringList FillListComPorts() const;
    // The device's port when exactly one is present, else empty.
    QString DMDetectNameOfComPortByVidPid() const;

    // The single-instance guard of the program (not started: main() calls start() before the main
    // window exists and ends when it returns false).
    TSingleInstance* AppInstances() const { return m_instances; }

private:
    TSingleInstance* m_instances = nullptr;
};
