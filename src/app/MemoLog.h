#pragma once
// The main window's debug log: time-stamped lines, emptied once it grows past its limit.

#include <QDateTime>
#include <QPlainTextEdit>

class TMemoLog : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TMemoLog(QWidget* parent = nullptr);

    // Appends "[dd.MM.yyyy HH:mm:ss:zzz]: " + S (a #0 shown as "NULLSYMBOL"); the log is emptied when it
    // then holds more than its limit. While visible, the end of the text is scrolled into view.
    void Log(const QString& S, const QDateTime& now = QDateTime::currentDateTime());

    // Characters held now.
    int characterCount() const;
};
