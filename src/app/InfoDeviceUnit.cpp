/*
 * Shows the serial number, production date and firmware version of a device in a small read-only
 * dialog. The constructor builds the rows and restores the placement, and fill() puts in the
 * values of a given state. How the dialog closes matters: only accept() leads to a save of the
 * placement.
 */
#include "InfoDeviceUnit.h"

#include "DialogParts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ParameterDialogsLogic.h"

namespace {

const QString kName = QStringLiteral("FormInfoDevice");

} // namespace

TFormInfoDevice::TFormInfoDevice(QWidget* parent) : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);

    LabelNumber = DialogParts::valueLabel(QStringLiteral("LabelNumber"), this);
    LabelDate = DialogParts::valueLabel(QStringLiteral("LabelDate"), this);
    LabelFirmware = DialogParts::valueLabel(QStringLiteral("LabelFirmware"), this);

    auto* layout = new QVBoxLayout(this);
    auto* rows = new QFormLayout;
    rows->addRow(tr("Серийный номер:"), LabelNumber);
    rows->addRow(tr("Дата производства:"), LabelDate);
    rows->addRow(tr("Версия прошивки:"), LabelFirmware);
    layout->addLayout(rows);

    // Enter closes with OK, the button as Cancel.
    ButtonOK = DialogParts::button(tr("OK"), QStringLiteral("ButtonOK"), this);
    layout->addLayout(DialogParts::buttonRow({ButtonOK}));

    // reject() does not emit accepted, so closing with the button leaves the stored placement as
    // it was.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::reject);
    m_storage.saveWhenAccepted(this);
    m_storage.restore();
}

TFormInfoDevice::~TFormInfoDevice() = default;

void TFormInfoDevice::fill(const TDeviceIRState& state)
{
    // The labels take a copy of the texts; a later change of the state shows only after another
    // fill().
    LabelNumber->setText(state.GetNumberDevice(true));
    LabelDate->setText(ParameterDialogsLogic::productionDateText(state.FMonthDevice, state.FYearDevice));
    LabelFirmware->setText(state.GetFirmwareDevice(true));
}

void TFormInfoDevice::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. Both are handled before
    // QDialog, which could turn them into a click on a default button and so into reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
