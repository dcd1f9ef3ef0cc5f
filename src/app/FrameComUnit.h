#pragma once
// The USB connection frame: the choice between the detected device port and a port picked from the list,
// the connect button, and a view of the device session behind them (the session owns the link).

#include "DeviceLinkController.h"
#include "DeviceSession.h"

#include <QFrame>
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
    // the list (a port chosen by hand stays selected while it is present).
    void UpdateAutoDetect(bool autoDetect);
    // Connects through the named port: by detection when that finds it, else chosen from the list.
    void connectThrough(const QString& portName);

    // Replaces the system's port list (tests).
    void setPortLister(std::function<QStringList()> lister);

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
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void readSettings();
    void writeSettings() const;
    void fillPorts();
    void onLinkStateChanged(bool connected);

    void init(const QString& settingsFile);

    DeviceSession* m_session = nullptr;
    std::unique_ptr<DeviceSession> m_ownSession;
    DeviceLinkController* m_controller = nullptr;
    std::function<QStringList()> m_portLister;
};
