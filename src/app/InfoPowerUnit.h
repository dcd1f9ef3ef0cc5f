#pragma once
// The device's power: source, battery state, voltages, charge and temperature, and whether the device may
// charge from USB. "Сохранить" closes with OK (the opener then writes chargeUSB()); its placement is kept
// in FormInfoPower.ini, written only after OK.

#include <QDialog>

#include "FormStorage.h"
#include "Model_DeviceIR.h"

class QCheckBox;
class QLabel;
class QPushButton;

class TFormInfoPower : public QDialog
{
    Q_OBJECT
public:
    explicit TFormInfoPower(QWidget* parent = nullptr);
    ~TFormInfoPower() override;

    // The rows and the check box from the device state.
    void fill(const TDeviceIRState& state);
    // Whether charging from USB is to be allowed.
    bool chargeUSB() const;

    QLabel* LabelSource = nullptr;
    QLabel* LabelAKBState = nullptr;
    QLabel* LabelVoltAKB = nullptr;
    QLabel* LabelPercentAKB = nullptr;
    QLabel* LabelVoltPower = nullptr;
    QLabel* LabelTempAKB = nullptr;
    QCheckBox* CBChargeUSB = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFormStorage m_storage;
};
