#pragma once
// The USB connection frame: the choice between the detected device port and a port picked from the list,
// the connect button, and the device link behind them. The link's logic is DeviceLinkController; the
// frame owns it and shows its state.

#include "DeviceLinkController.h"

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
    explicit TFrameCom(std::shared_ptr<TDeviceIR> sharedDeviceIR, QWidget* parent = nullptr,
                       const QString& settingsFile = QString());
    ~TFrameCom() override;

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

    DeviceLinkController* m_controller = nullptr;
    std::function<QStringList()> m_portLister;
};
