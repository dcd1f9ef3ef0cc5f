#include "MyDateTimePicker.h"

#include <QDate>
#include <QTime>

TMyDateTimePicker::TMyDateTimePicker(QWidget* parent) : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
    // Wide enough for the seconds as well, so a later change of the format needs no new layout.
    setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    setMinimumWidth(sizeHint().width());
    setDisplayFormat(defaultFormat());
    setTimeSpec(Qt::LocalTime);
    // Leaving the widget with half-typed text keeps the last valid value.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setMinimumToToday();
}

void TMyDateTimePicker::setMinimumToToday()
{
    setMinimumDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
}

void TMyDateTimePicker::liftMinimum()
{
    clearMinimumDateTime();
}

void TMyDateTimePicker::setValue(const QDateTime& value)
{
    if (!value.isValid())
        return;
    const QTime t = value.time();
    QDateTime whole(value.date(), QTime(t.hour(), t.minute(), t.second()));
    if (whole < minimumDateTime())
        whole = minimumDateTime();
    setDateTime(whole);
}

void TMyDateTimePicker::stepFocusedField(int steps)
{
    if (steps != 0 && isEnabled() && !isReadOnly())
        stepBy(steps);
}
