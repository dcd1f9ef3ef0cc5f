#pragma once
// The date-time picker of the recording dialogs: a QDateTimeEdit with a calendar drop-down whose least
// value is today 00:00 unless lifted, whose value carries the seconds of the time it was given (the
// display may hide them; the recording record drops them when it takes the value), and whose fields
// step with the mouse wheel.

#include <QDateTimeEdit>

class TMyDateTimePicker : public QDateTimeEdit
{
    Q_OBJECT
public:
    // The display format of a new picker.
    static QString defaultFormat() { return QStringLiteral("dd.MM.yyyy HH:mm"); }

    explicit TMyDateTimePicker(QWidget* parent = nullptr);

    // The least value: today 00:00.
    void setMinimumToToday();
    // No least value beyond the calendar's (shows a value before today as it is).
    void liftMinimum();

    // Sets the value, raised to the least value when below it; milliseconds are dropped.
    void setValue(const QDateTime& value);
    QDateTime value() const { return dateTime(); }

    // Steps the field the cursor is in by steps (wheel forwards: +1, the key Up).
    void stepFocusedField(int steps);
};
