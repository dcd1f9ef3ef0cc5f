#pragma once
// Information about the device: serial number, production date and firmware version. Its one "OK" button
// closes it as Cancel; Enter closes it with OK, which keeps its placement in FormInfoDevice.ini.

#include <QDialog>

#include "FormStorage.h"
#include "Model_DeviceIR.h"

class QLabel;
class QPushButton;

class TFormInfoDevice : public QDialog
{
    Q_OBJECT
public:
    explicit TFormInfoDevice(QWidget* parent = nullptr);
    ~TFormInfoDevice() override;

    // The rows from the device state (the short forms).
    void fill(const TDeviceIRState& state);

    QLabel* LabelNumber = nullptr;
    QLabel* LabelDate = nullptr;
    QLabel* LabelFirmware = nullptr;
    QPushButton* ButtonOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFormStorage m_storage;
};
