// The main window's updates: the firmware window on the port the session lends, and the program update,
// whose download is offered to the user rather than started.
#include "UnitMain.h"

#include "DialogParts.h"
#include "FormCheckUpdateUnit.h"
#include "FormFirmwareUpdateUnit.h"
#include "MainFormLogic.h"
#include "ZIVAddons.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

using namespace MainFormLogic;

void TMainForm::openFirmwareWindow(const QString& port)
{
    const QString owner = actionOwnerName(TagFirmware);
    auto* window = new TFormFirmwareUpdate(m_sharedDeviceIR->snapshot(), this);
    window->ExComPort = port;
    // The device restarts with its new firmware: the session connects again once the window is closed.
    connect(window, &QDialog::finished, this, [this, owner] {
        ButtonFirmwareUpdate->setEnabled(isConnected());
        m_session->giveBack(owner);
    });
    DialogParts::openOwned(window);
}

void TMainForm::onExeUpdateClick()
{
    auto* check = new TFormCheckUpdate(this);
    check->ExTypeUpdate = TTypeUpdate::ttuExe;
    connect(check, &QDialog::accepted, this, [this, check] {
        const QString file = check->ExDownloadedFile;
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        // The download stays where it is until the program ends.
        m_exeDownload = check->downloadFolder();
        // A downloaded program is never started on its own, let alone with raised rights: the user is shown
        // where it is and starts it.
        if (TRDX::MessageDialog(tr("Обновление программы загружено:\r\n%1\r\nОткрыть папку с ним?")
                                    .arg(QDir::toNativeSeparators(file)),
                                TRDX::ICONQUESTION, TRDX::YESNO) == TRDX::mrYes)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    });
    DialogParts::openOwned(check);
}
