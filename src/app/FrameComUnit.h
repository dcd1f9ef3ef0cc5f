#pragma once
// The USB connection frame: the choice between the detected device port and a port picked from the list,
// the connect button, and a view of the device session behind them (the session owns the link).

#include "DeviceLinkController.h"
#include "DeviceSession.h"
#include "PortWatcher.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class TFrameCom : public QFrame
{
    Q_OBJECT
public:
    // settingsFile: the frame's ini file; empty: FrameCom.ini in the configuration folder.
    // A view of session (not owned); without one the frame has a session of its own.
    explicit TFrameCom(DeviceSession* session, QWidget* parent = nullptr,
                       const QString& settingsFile = QString());
    // A frame with a session of its own, which ends with the frame.
    explicit TFrameCom(std::shared_ptr<TDeviceIR> sharedDeviceIR, QWidget* parent = nullptr,
                       const QString& settingsFile = QString());
    ~TFrameCom() override;

    DeviceSession* session() const { return m_session; }
    DeviceLinkController* controller() const { return m_controller; }
    bool isConnected() const { return m_controller->isConnected(); }

    // The connect button: connects through the detected or the chosen port, or disconnects.
    void ButtonDeviceConnectClick();
    // Applies the automatic detection choice: enables the list or shows the detected port, and refills
    // the list (a port chosen from the list stays selected while it is present; a port typed by hand
    // stays as typed). Reads the port watcher's list: no scan of the system.
    void UpdateAutoDetect(bool autoDetect);
    // Connects through the named port: by detection when that finds it, else through the port box
    // (a name that is not listed is put there as if typed).
    void connectThrough(const QString& portName);

    // Replaces the source of the port names in the list (tests); an empty function returns to the port
    // watcher's names.
    void setPortLister(std::function<QStringList()> lister);
    // Takes the ports from watcher (not owned; tests) instead of the thread's shared one. The frame
    // follows its changes, and the controller detects the device's port in its list.
    void setPortWatcher(PortWatcher* watcher);
    PortWatcher* portWatcher() const { return m_watcher; }

    // Settings file and the port of the last connect (or the stored one).
    QString Path;
    QString ComPort;
    // Set by the main window: 1 writes the frame's settings when it is destroyed.
    int Tag = 0;

    QWidget* PanelButtonConnect = nullptr;
    QPushButton* ButtonDeviceConnect = nullptr;
    QWidget* GeneralPanel = nullptr;
    QWidget* TopPanel = nullptr;
    QCheckBox* CheckBoxAutoCom = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBoxComs = nullptr;
    QWidget* BottomPanel = nullptr;
    QPushButton* ButtonRefresh = nullptr;
    QLabel* LabelComPortName = nullptr;
    // The link's state in words (the session's indicator), with the time of the last answer.
    QLabel* LabelLinkState = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void readSettings();
    void writeSettings() const;
    void fillPorts();
    QStringList listedPorts() const;
    void attachWatcher(PortWatcher* watcher);
    void onLinkStateChanged(bool connected);
    void updateIndicator();

    void init(const QString& settingsFile);

    DeviceSession* m_session = nullptr;
    std::unique_ptr<DeviceSession> m_ownSession;
    DeviceLinkController* m_controller = nullptr;
    std::function<QStringList()> m_portLister;
    QPointer<PortWatcher> m_watcher;
};
