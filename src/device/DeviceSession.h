#pragma once
#include "DeviceLinkController.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The device port for the whole program: one session connects to the device, lends the port to a
// window or command that talks to the device itself (file list, memory dump, firmware writer,
// calibration, checks) and takes it back. The connection frame and the main window are views of it;
// the command line uses it the same way.
//
// While lent the link is stopped and nothing else may connect; giving the port back reconnects.
class DeviceSession : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Disconnected,
        Connecting, // the port is opening or no answer has come yet
        Connected,  // the device has answered
        Lent,       // a window or command holds the port
        Error,      // the link ended with an error (errorText())
    };
    Q_ENUM(State)

    explicit DeviceSession(std::shared_ptr<TDeviceIR> sharedDeviceIR, QObject* parent = nullptr);
    ~DeviceSession() override;

    DeviceLinkController* controller() const { return m_controller.get(); }
    TDeviceUSB* device() const { return m_controller->DeviceUSB(); }
    std::shared_ptr<TDeviceIR> SharedDeviceIR() const { return m_controller->SharedDeviceIR(); }

    State state() const { return m_state; }
    // The port of the present or last link.
    QString portName() const { return m_controller->ComPort(); }
    QString lentTo() const { return m_lentTo; }
    // The error that ended the last link (Error state): the explanation and the system's text.
    QString errorText() const { return m_failure.text(); }
    LinkFailure failure() const { return m_failure; }

    // The connection indicator's text: "Нет связи", "Подключение…", "На связи (port, № serial)",
    // "Порт передан окну «owner»" or "Ошибка (text)".
    QString indicatorText() const;
    // The same, followed by the time of the device's last answer while not connected (when there was one).
    QString indicatorLine() const;
    // When the device last answered (invalid before the first answer); kept after the link ends.
    QDateTime lastAnswerAt() const { return m_lastAnswerAt; }
    // True only while the device is connected and has answered on this link: values shown are live.
    bool isLive() const { return m_state == State::Connected; }

    // Connects (Disconnected or Error); does nothing in the other states.
    void connectDevice();
    // Ends the link (Connecting or Connected).
    void disconnectDevice();

    // Lends the port to owner (a name the user may see, e.g. "Список файлов"): the link stops and
    // ready runs with the port name, empty when the device's port is found by detection. Only a
    // connected session lends (log code 1052 for the file list and the dump, 1152 for the others);
    // returns false, and nothing runs, otherwise.
    bool lend(const QString& owner, std::function<void(const QString& port)> ready, bool fileList = false);
    // The owner is done with the port: the session connects again (1199).
    void giveBack(const QString& owner);

    static QString stateName(State state);

Q_SIGNALS:
    void stateChanged(DeviceSession::State state);
    // indicatorText() changed (a new state, or the serial number arrived).
    void indicatorChanged();

private:
    void setState(State state);

    std::unique_ptr<DeviceLinkController> m_controller;
    State m_state = State::Disconnected;
    QString m_lentTo;
    LinkFailure m_failure;
    QDateTime m_lastAnswerAt;
};
