// The main window's production windows: the calibration and the checks on the port the session lends,
// and the device check that may follow the calibration.
#include "UnitMain.h"

#include "DialogParts.h"
#include "FormCAUSBUnit.h"
#include "FormTEUSBUnit.h"
#include "MainFormLogic.h"
#include "UnitDataModule.h"

#include <QTimer>
#include <QToolButton>

using namespace MainFormLogic;

namespace {

// How long the device check after a calibration waits for the link to come back.
constexpr int kCheckAfterCalibrationLimitMs = 30000;

void setAutoStartTest(bool value)
{
    if (TDataModule1* module = TDataModule1::instance())
        module->AutoStartTest = value;
}

} // namespace

void TMainForm::openCalibrationWindow(const QString& port)
{
    const QString owner = actionOwnerName(TagCalibration);
    auto* window = new TFormCAUSB(m_sharedDeviceIR->snapshot(), this);
    window->ExComPort = port;
    window->WriteNumberCaption = ButtonWriteNumber->text();
    // The link comes back once the window is closed; a calibration that asked for it is followed by the
    // device check.
    connect(window, &QDialog::finished, this, [this, owner, window] {
        ButtonCalibration->setEnabled(isConnected());
        const bool check = window->ForceStartChecked;
        m_session->giveBack(owner);
        if (check)
            QMetaObject::invokeMethod(this, &TMainForm::startDeviceCheck, Qt::QueuedConnection);
    });
    DialogParts::openOwned(window);
}

void TMainForm::openCheckWindow(int tag, const QString& port)
{
    TFormTEUSB* window = nullptr;
    const TDeviceIRState device = m_sharedDeviceIR->snapshot();
    switch (tag) {
    case TagCheck:
        window = new TFormTEUSB(device, this);
        break;
    case TagBoardCheck:
        window = new TFormTEBoardUSB(device, this);
        break;
    case TagInputBoardCheck:
        window = new TFormTEInputBoardUSB(device, this);
        break;
    default:
        return;
    }
    window->ExComPort = port;
    const QString owner = actionOwnerName(tag);
    QToolButton* disabled = tag == TagCheck ? ButtonCalibration : ButtonFirmwareUpdate;
    // The link comes back once the window is closed.
    connect(window, &QDialog::finished, this, [this, owner, disabled] {
        disabled->setEnabled(isConnected());
        m_session->giveBack(owner);
    });
    DialogParts::openOwned(window);
}

void TMainForm::startDeviceCheck()
{
    // The check window shown while the flag is set starts at once and clears it when it goes.
    setAutoStartTest(true);
    if (m_session->state() == DeviceSession::State::Connected) {
        startStopThenOpen(ButtonTest);
        return;
    }
    if (m_session->state() == DeviceSession::State::Disconnected ||
        m_session->state() == DeviceSession::State::Error)
        m_session->connectDevice();
    // The calibration window has just given the port back: the check borrows it once the device
    // answers again. A link that ends or does not come back in time leaves the check to the button.
    auto* waiter = new QObject(this);
    const auto giveUp = [waiter] {
        setAutoStartTest(false);
        waiter->deleteLater();
    };
    connect(
        m_session, &DeviceSession::stateChanged, waiter, [this, waiter, giveUp](DeviceSession::State state) {
            if (state == DeviceSession::State::Connected) {
                waiter->deleteLater();
                QObject::disconnect(m_session, nullptr, waiter, nullptr);
                startStopThenOpen(ButtonTest);
            } else if (state == DeviceSession::State::Error || state == DeviceSession::State::Disconnected) {
                QObject::disconnect(m_session, nullptr, waiter, nullptr);
                giveUp();
            }
        });
    QTimer::singleShot(kCheckAfterCalibrationLimitMs, waiter, giveUp);
}
