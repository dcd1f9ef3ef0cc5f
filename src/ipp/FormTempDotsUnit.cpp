/*
 * Edits six time points and hands them back only when they pass the check as a whole. setDotsValue
 * fills m_dots and the rows; accept() copies the spin boxes into m_dots once checkTempDots reports
 * no error. A cancelled dialog therefore still returns the opener's list.
 */
#include "FormTempDotsUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "IppDialogsLogic.h"
#include "Prompter.h"

using namespace IppDialogsLogic;

TFormTempDots::TFormTempDots(QWidget* parent, const QString& fileName)
    : QDialog(parent), m_storage(this, formName(), TFormStorage::Placement::Full, fileName)
{
    setObjectName(formName());
    setWindowTitle(tr("Изменить значение"));

    auto* rows = new QGridLayout;
    for (int i = 0; i < kRows; ++i) {
        const auto row = size_t(i);
        upp_name[row] = new QLabel(tempDotName({}, i), this);
        upp_name[row]->setObjectName(QStringLiteral("upp_name%1").arg(i));
        upp_value[row] = new QSpinBox(this);
        upp_value[row]->setObjectName(QStringLiteral("upp_value%1").arg(i));
        upp_value[row]->setRange(kTempDotMin, kTempDotMax);
        upp_value[row]->setSingleStep(kTempDotStep);
        upp_name[row]->setBuddy(upp_value[row]);
        rows->addWidget(upp_name[row], i, 0);
        rows->addWidget(upp_value[row], i, 1);
    }
    rows->setColumnStretch(1, 1);

    ButtonOK = new QPushButton(tr("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    // Without auto-default the buttons leave Enter to keyPressEvent, which leads to the check in
    // accept().
    ButtonOK->setAutoDefault(false);
    ButtonCancel = new QPushButton(tr("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, &TFormTempDots::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormTempDots::reject);

    m_storage.saveWhenAccepted(this);
    m_storage.restore();
}

TFormTempDots::~TFormTempDots() = default;

void TFormTempDots::setDotsValue(const QList<int>& dots)
{
    // The list is kept as given, even with more or fewer than six entries, while the spin boxes
    // clamp what they show to their range.
    m_dots = dots;
    for (int i = 0; i < kRows; ++i) {
        upp_name[size_t(i)]->setText(tempDotName(dots, i));
        upp_value[size_t(i)]->setValue(tempDotValue(dots, i));
    }
}

QList<int> TFormTempDots::spinValues() const
{
    QList<int> values;
    for (const QSpinBox* spin : upp_value)
        values << spin->value();
    return values;
}

void TFormTempDots::accept()
{
    const QList<int> values = spinValues();
    int bad = -1;
    // The check works on a copy, so m_dots keeps the earlier points when it fails.
    const QString message = checkTempDots(values, &bad);
    if (!message.isEmpty()) {
        Prompter::instance().messageDialog(message, TMessageKinds::ICONERROR, TMessageKinds::OK,
                                           TMessageKinds::RUS);
        // bad stays -1 if the check names no row; the test keeps such a value from indexing the
        // array. Selecting the text lets the next keystroke replace the wrong number.
        if (bad >= 0 && bad < kRows) {
            upp_value[size_t(bad)]->setFocus();
            upp_value[size_t(bad)]->selectAll();
        }
        return;
    }
    m_dots = values;
    QDialog::accept();
}

void TFormTempDots::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter are separate keys. Everything else, Esc included, goes on to
    // QDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
