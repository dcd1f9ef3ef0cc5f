#pragma once
// The record-by-button duration: whether the device's button starts a recording of a set duration, and
// that duration as hours (up to 48), minutes and seconds. Enter closes with OK, Esc with Cancel; the
// placement is kept in FormButtonRec.ini, written only after OK.

#include <QDialog>

#include "FormStorage.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;

class TFormButtonRec : public QDialog
{
    Q_OBJECT
public:
    explicit TFormButtonRec(QWidget* parent = nullptr);
    ~TFormButtonRec() override;

    // Shows a duration in seconds split into the three fields; a negative value changes nothing.
    void SetDurationSec(qint64 Val);

    // The duration the three fields give, in seconds.
    qint64 DurationSec = 0;

    QCheckBox* CB = nullptr;
    QGroupBox* GroupDuration = nullptr;
    QSpinBox* Edit1 = nullptr; // hours
    QSpinBox* Edit2 = nullptr; // minutes
    QSpinBox* Edit3 = nullptr; // seconds
    QPushButton* ButtonOK = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateEnabled();
    void fieldChanged();

    TFormStorage m_storage;
};
