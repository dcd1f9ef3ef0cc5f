#pragma once
// Writing the serial number and production date (developer tab): the number, the month and year, and what
// the device does afterwards. OK with an empty number warns and keeps the dialog open. The values and the
// placement are kept in FormWriteNumber.ini, written only after OK.

#include <QDialog>

#include "FormStorage.h"

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

class TFormWriteNumber : public QDialog
{
    Q_OBJECT
public:
    explicit TFormWriteNumber(QWidget* parent = nullptr);
    ~TFormWriteNumber() override;

    // The request's text: "number;MM;yy;name;charge;clear;sync", e.g. "7;05;24;0;0;0;0".
    QString resultString() const;
    // The lowest date the picker takes; Ctrl+U lifts it.
    QDateTime dateLowerLimit() const;

    void accept() override;

    QLineEdit* NumberEdit = nullptr;
    QDateTimeEdit* DateEdit = nullptr;
    QCheckBox* cbChangeName = nullptr;
    QCheckBox* cbChargeUSB = nullptr;
    QCheckBox* cbClearMemory = nullptr;
    QCheckBox* cbSyncTime = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormStorage m_storage;
};
