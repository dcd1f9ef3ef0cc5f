// The main window's production windows: the calibration on the port the session lends, and the device
// check that may follow it.
#include "UnitMain.h"

#include "DialogParts.h"
#include "FormCAUSBUnit.h"
#include "MainFormLogic.h"

#include <QToolButton>

using namespace MainFormLogic;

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

void TMainForm::startDeviceCheck()
{
    notAvailable();
}
