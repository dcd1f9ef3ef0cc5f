/*
 * Builds a dialog that displays one device state and lets the user change a single thing in it,
 * the USB charging tick. The constructor lays out the rows without values, so the opener calls
 * fill() first and reads chargeUSB() after an accepted close. Nothing here writes to the device:
 * the check box holds the choice until the opener takes it. The save of the placement is tied to
 * accept(), so a close through reject() does not trigger it.
 */
#include "InfoPowerUnit.h"

#include "DialogParts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "MainFormLogic.h"

namespace {

const QString kName = QStringLiteral("FormInfoPower");

} // namespace

TFormInfoPower::TFormInfoPower(QWidget* parent) : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);

    LabelSource = DialogParts::valueLabel(QStringLiteral("LabelSource"), this);
    LabelAKBState = DialogParts::valueLabel(QStringLiteral("LabelAKBState"), this);
    LabelVoltAKB = DialogParts::valueLabel(QStringLiteral("LabelVoltAKB"), this);
    LabelPercentAKB = DialogParts::valueLabel(QStringLiteral("LabelPercentAKB"), this);
    LabelVoltPower = DialogParts::valueLabel(QStringLiteral("LabelVoltPower"), this);
    LabelTempAKB = DialogParts::valueLabel(QStringLiteral("LabelTempAKB"), this);
    CBChargeUSB = new QCheckBox(tr("Разрешить зарядку прибора от USB"), this);
    CBChargeUSB->setObjectName(QStringLiteral("CBChargeUSB"));

    auto* layout = new QVBoxLayout(this);
    auto* rows = new QFormLayout;
    rows->addRow(tr("Источник питания:"), LabelSource);
    rows->addRow(tr("Состояние аккумулятора:"), LabelAKBState);
    rows->addRow(tr("Напряжение АКБ:"), LabelVoltAKB);
    rows->addRow(tr("Уровень заряда:"), LabelPercentAKB);
    rows->addRow(tr("Напряжение питания:"), LabelVoltPower);
    rows->addRow(tr("Температура:"), LabelTempAKB);
    layout->addLayout(rows);
    layout->addWidget(CBChargeUSB);

    ButtonOK = DialogParts::button(tr("Сохранить"), QStringLiteral("ButtonOK"), this);
    ButtonCancel = DialogParts::button(tr("Отмена"), QStringLiteral("ButtonCancel"), this);
    layout->addLayout(DialogParts::buttonRow({ButtonOK, ButtonCancel}));

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_storage.saveWhenAccepted(this);
    // Comes after the rows and buttons are in the layout, so the stored placement is applied to a
    // finished dialog.
    m_storage.restore();
}

TFormInfoPower::~TFormInfoPower() = default;

void TFormInfoPower::fill(const TDeviceIRState& state)
{
    LabelSource->setText(MainFormLogic::sourcePowerName(state.FSourcePower));
    LabelAKBState->setText(MainFormLogic::akbStateName(state.FAKBState));
    LabelVoltAKB->setText(state.getVoltAKB());
    LabelPercentAKB->setText(state.GetPercentAKB(QString()));
    LabelVoltPower->setText(state.getVoltPowerAKB());
    LabelTempAKB->setText(state.getTempAKB());
    // USB_E ticks the box and other values clear it. A second fill() while the dialog is open
    // would overwrite a tick the user has just changed.
    CBChargeUSB->setChecked(state.FUSBPower == TUSBPower::USB_E);
}

bool TFormInfoPower::chargeUSB() const
{
    return CBChargeUSB->isChecked();
}

void TFormInfoPower::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter are taken as OK here, before QDialog looks for a default
    // button. Other keys go on to QDialog, where Escape rejects.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
