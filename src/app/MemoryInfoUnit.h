#pragma once
// The device's memory: full size, free and used, each converted and in bytes, and the used share as a
// progress bar. Its one "OK" button closes it as Cancel; Enter closes it with OK, which keeps its placement
// in FormMemoryInfo.ini.

#include <QDialog>

#include "FormStorage.h"
#include "Model_DeviceIR.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TFormMemoryInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TFormMemoryInfo(QWidget* parent = nullptr);
    ~TFormMemoryInfo() override;

    // The rows and the bar from the device state.
    void fill(const TDeviceIRState& state);

    QLabel* LabelFull = nullptr;
    QLabel* LabelFree = nullptr;
    QLabel* LabelUsed = nullptr;
    QProgressBar* ProgressBarUsed = nullptr;
    QPushButton* ButtonOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TFormStorage m_storage;
};
