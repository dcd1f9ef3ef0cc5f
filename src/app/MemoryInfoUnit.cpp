/*
 * Shows a device's memory figures in three labels and a bar, all set by fill() from one state. The
 * constructor only builds and wires the widgets, so fill() has to run before the figures mean
 * anything. Both ways of closing leave the device untouched; they differ in whether the placement
 * is saved, which follows accept() alone.
 */
#include "MemoryInfoUnit.h"

#include "DialogParts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ParameterDialogsLogic.h"

namespace {

const QString kName = QStringLiteral("FormMemoryInfo");

} // namespace

TFormMemoryInfo::TFormMemoryInfo(QWidget* parent) : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);

    LabelFull = DialogParts::valueLabel(QStringLiteral("LabelFull"), this);
    LabelFree = DialogParts::valueLabel(QStringLiteral("LabelFree"), this);
    LabelUsed = DialogParts::valueLabel(QStringLiteral("LabelUsed"), this);
    ProgressBarUsed = new QProgressBar(this);
    ProgressBarUsed->setObjectName(QStringLiteral("ProgressBarUsed"));
    ProgressBarUsed->setRange(0, 100);
    // A new QProgressBar has no value and shows no percentage; 0 gives it a defined start until
    // fill().
    ProgressBarUsed->setValue(0);

    auto* layout = new QVBoxLayout(this);
    auto* rows = new QFormLayout;
    rows->addRow(tr("Полный объем:"), LabelFull);
    rows->addRow(tr("Свободно:"), LabelFree);
    rows->addRow(tr("Занято:"), LabelUsed);
    rows->addRow(tr("Использовано:"), ProgressBarUsed);
    layout->addLayout(rows);

    // Enter closes with OK, the button as Cancel.
    ButtonOK = DialogParts::button(tr("OK"), QStringLiteral("ButtonOK"), this);
    layout->addLayout(DialogParts::buttonRow({ButtonOK}));

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::reject);
    // The button is wired to reject(), so here the save is reached through the Enter branch of
    // keyPressEvent().
    m_storage.saveWhenAccepted(this);
    m_storage.restore();
}

TFormMemoryInfo::~TFormMemoryInfo() = default;

void TFormMemoryInfo::fill(const TDeviceIRState& state)
{
    // The order is fixed: full size, free, used.
    const std::array<QString, 3> rows = ParameterDialogsLogic::memoryRows(state);
    LabelFull->setText(rows[0]);
    LabelFree->setText(rows[1]);
    LabelUsed->setText(rows[2]);
    // QProgressBar ignores a value outside its range and keeps the earlier one, so this has to lie
    // within 0 to 100.
    ProgressBarUsed->setValue(ParameterDialogsLogic::memoryUsedPercent(state));
}

void TFormMemoryInfo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
