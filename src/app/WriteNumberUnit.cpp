/*
 * Collects a device number, a production month and four options, and turns them into one request
 * string. The constructor sets defaults, registers the controls with the storage and then restores
 * saved values over those defaults. Each time the program shows the dialog, the date and its lower
 * limit are worked out again from the current time; Ctrl+U, caught by an event filter on the
 * dialog and its children, lifts that limit. OK and Enter both pass through accept, which refuses
 * an empty number.
 */
#include "WriteNumberUnit.h"

#include "DialogParts.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ParameterDialogsLogic.h"
#include "Prompter.h"

namespace {

// Serves as both the object name and the storage name; with another name the values saved so far
// would no longer be found.
const QString kName = QStringLiteral("FormWriteNumber");
constexpr int kNumberLength = 5;

// The box starts checked; a saved state restored at the end of the constructor can replace that.
QCheckBox* checkBox(const QString& text, const QString& name, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(true);
    return box;
}

// A production date is normally this month's; earlier ones need Ctrl+U.
QDateTime thisMonth(const QDateTime& now)
{
    // The first day at midnight: 17.05.2024 14:30 becomes 01.05.2024 00:00.
    return QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
}

} // namespace

TFormWriteNumber::TFormWriteNumber(QWidget* parent) : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);

    NumberEdit = new QLineEdit(this);
    NumberEdit->setObjectName(QStringLiteral("NumberEdit"));
    NumberEdit->setMaxLength(kNumberLength);
    // Digits only, and at most five through the length limit. The pattern also matches an empty
    // text, which is why accept checks for it separately. Leading zeros stay, as the number is
    // handled as text.
    NumberEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    NumberEdit->setPlaceholderText(tr("Введите номер прибора"));
    DateEdit = new QDateTimeEdit(this);
    DateEdit->setObjectName(QStringLiteral("DateEdit"));
    DateEdit->setDisplayFormat(QStringLiteral("MM.yyyy"));
    DateEdit->setMaximumDateTime(ParameterDialogsLogic::writeNumberMaxDate());
    // The maximum is already set at this point, so a current date beyond it is cut back to it.
    DateEdit->setDateTime(QDateTime::currentDateTime());
    cbChangeName = checkBox(tr("Изменить имя Bluetooth устройства"), QStringLiteral("cbChangeName"), this);
    cbChargeUSB = checkBox(tr("Разрешить зарядку прибора от USB"), QStringLiteral("cbChargeUSB"), this);
    cbClearMemory = checkBox(tr("Стереть память"), QStringLiteral("cbClearMemory"), this);
    cbSyncTime = checkBox(tr("Синхронизировать время"), QStringLiteral("cbSyncTime"), this);

    auto* layout = new QVBoxLayout(this);
    auto* rows = new QFormLayout;
    rows->addRow(tr("Номер прибора:"), NumberEdit);
    rows->addRow(tr("Дата производства:"), DateEdit);
    layout->addLayout(rows);
    for (QCheckBox* box : {cbChangeName, cbChargeUSB, cbClearMemory, cbSyncTime})
        layout->addWidget(box);

    ButtonOK = DialogParts::button(QStringLiteral("OK"), QStringLiteral("ButtonOK"), this);
    ButtonCancel = DialogParts::button(tr("Отмена"), QStringLiteral("ButtonCancel"), this);
    layout->addLayout(DialogParts::buttonRow({ButtonOK, ButtonCancel}));

    connect(ButtonOK, &QPushButton::clicked, this, &TFormWriteNumber::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_storage.addProperty(QStringLiteral("NumberEdit.Text"), NumberEdit, "text");
    m_storage.addProperty(QStringLiteral("DateEdit.Date"), DateEdit, "dateTime");
    m_storage.addProperty(QStringLiteral("cbChangeName.Checked"), cbChangeName, "checked");
    m_storage.addProperty(QStringLiteral("cbChargeUSB.Checked"), cbChargeUSB, "checked");
    m_storage.addProperty(QStringLiteral("cbClearMemory.Checked"), cbClearMemory, "checked");
    m_storage.addProperty(QStringLiteral("cbSyncTime.Checked"), cbSyncTime, "checked");
    m_storage.saveWhenAccepted(this);
    // Restoring comes after every addProperty call, since only registered properties can be
    // filled.
    m_storage.restore();

    // Ctrl+U is taken on its release wherever the focus is.
    installEventFilter(this);
    // The search is recursive and so reaches inner editors such as the one inside the date field.
    // It has to follow the creation of all controls: a widget added later would not be filtered.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

TFormWriteNumber::~TFormWriteNumber() = default;

// Reads the controls at the moment of the call and checks nothing; the empty number is ruled out
// only by accept.
QString TFormWriteNumber::resultString() const
{
    return ParameterDialogsLogic::writeNumberString(NumberEdit->text(), DateEdit->date(),
                                                    cbChangeName->isChecked(), cbChargeUSB->isChecked(),
                                                    cbClearMemory->isChecked(), cbSyncTime->isChecked());
}

// After Ctrl+U this is Qt's own default minimum, no longer a month chosen here.
QDateTime TFormWriteNumber::dateLowerLimit() const
{
    return DateEdit->minimumDateTime();
}

void TFormWriteNumber::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. Skipping them keeps the date being edited and a limit already lifted.
    if (!event->spontaneous()) {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime shown = ParameterDialogsLogic::writeNumberShownDate(DateEdit->dateTime(), now);
        // The limit is this month's start unless the shown date is earlier. In May 2024 a shown
        // 10.05.2024 gives 01.05.2024, while a shown 01.03.2024 lowers the limit to itself. It is
        // set before the value, because the field would pull an earlier date up to the old
        // minimum.
        DateEdit->setMinimumDateTime(std::min(thisMonth(now), shown));
        DateEdit->setDateTime(shown);
    }
    QDialog::showEvent(event);
}

// Returning without calling the base class keeps the dialog open and emits no accepted signal, so
// the storage saves nothing for an empty number.
void TFormWriteNumber::accept()
{
    if (NumberEdit->text().isEmpty()) {
        Prompter::instance().warn(ParameterDialogsLogic::emptyNumberWarning());
        NumberEdit->setFocus();
        return;
    }
    QDialog::accept();
}

void TFormWriteNumber::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormWriteNumber::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Control must be the only modifier, so Ctrl+Shift+U is passed on. It must also still be
        // held when U is released: letting go of Ctrl first leaves the limit in place.
        if (key->key() == Qt::Key_U && key->modifiers() == Qt::ControlModifier) {
            // A held key produces repeated releases; only the real one counts.
            if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
                DateEdit->clearMinimumDateTime();
            // The press is the dialog's too: a text field would take it as "delete the line".
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
