/*
 * Builds a dialog with a checkbox and hour, minute and second fields, and keeps DurationSec in
 * step with what the fields show. SetDurationSec fills the fields from a number of seconds, and an
 * edit by the user goes the other way. Both paths end in fieldChanged, so a caller can read
 * DurationSec once the dialog closes.
 */
#include "ButtonRecUnit.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ParameterDialogsLogic.h"

namespace {

// Names both the dialog object and its stored placement, so a new value here would leave an
// existing FormButtonRec.ini unread.
const QString kName = QStringLiteral("FormButtonRec");

QSpinBox* field(const QString& name, int tag, int max, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setProperty("tag", tag);
    spin->setRange(0, max);
    return spin;
}

} // namespace

TFormButtonRec::TFormButtonRec(QWidget* parent) : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);

    CB = new QCheckBox(tr("Установить длительность записи с кнопки"), this);
    CB->setObjectName(QStringLiteral("CB"));
    GroupDuration = new QGroupBox(tr("Длительность записи с кнопки"), this);
    GroupDuration->setObjectName(QStringLiteral("GroupDuration"));
    Edit1 = field(QStringLiteral("Edit1"), 0, ParameterDialogsLogic::kMaxDurationHours, GroupDuration);
    Edit2 = field(QStringLiteral("Edit2"), 1, 59, GroupDuration);
    Edit3 = field(QStringLiteral("Edit3"), 2, 59, GroupDuration);
    auto* rows = new QFormLayout(GroupDuration);
    rows->addRow(tr("Часы:"), Edit1);
    rows->addRow(tr("Минуты:"), Edit2);
    rows->addRow(tr("Секунды:"), Edit3);

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CB);
    layout->addWidget(GroupDuration);
    layout->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(CB, &QCheckBox::clicked, this, &TFormButtonRec::updateEnabled);
    // toggled also fires when code calls setChecked, so the fields follow the box without a click.
    connect(CB, &QCheckBox::toggled, this, &TFormButtonRec::updateEnabled);
    for (QSpinBox* spin : {Edit1, Edit2, Edit3})
        connect(spin, &QSpinBox::valueChanged, this, &TFormButtonRec::fieldChanged);

    updateEnabled();
    m_storage.saveWhenAccepted(this);
    m_storage.restore();
}

TFormButtonRec::~TFormButtonRec() = default;

void TFormButtonRec::SetDurationSec(qint64 Val)
{
    const std::optional<ParameterDialogsLogic::TDuration> duration =
        ParameterDialogsLogic::splitDuration(Val);
    if (!duration)
        return;
    // Hours beyond the limit show as the limit; the duration follows the fields.
    const ParameterDialogsLogic::TDuration shown = ParameterDialogsLogic::clampDuration(*duration);
    {
        // Blocked so that fieldChanged does not run on a mix of old and new fields; with the
        // signals off it has to be called by hand below. For example, 3725 seconds shows as 1, 2
        // and 5.
        const QSignalBlocker h(Edit1), m(Edit2), s(Edit3);
        Edit1->setValue(shown.hours);
        Edit2->setValue(shown.minutes);
        Edit3->setValue(shown.seconds);
    }
    fieldChanged();
}

// Unticking only disables the fields: their values and DurationSec stay, so a caller has to read
// CB as well.
void TFormButtonRec::updateEnabled()
{
    for (QSpinBox* spin : {Edit1, Edit2, Edit3})
        spin->setEnabled(CB->isChecked());
}

void TFormButtonRec::fieldChanged()
{
    const ParameterDialogsLogic::TDuration duration =
        ParameterDialogsLogic::clampDuration({Edit1->value(), Edit2->value(), Edit3->value()});
    DurationSec = ParameterDialogsLogic::durationSeconds(duration);
}

void TFormButtonRec::keyPressEvent(QKeyEvent* event)
{
    // Enter accepts whichever field has the focus; Esc falls through to QDialog, which rejects.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
