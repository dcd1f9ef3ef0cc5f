#pragma once
// The main window's debug log: time-stamped lines, emptied once it grows past its limit.

#include <QDateTime>
#include <QPlainTextEdit>
#include <QStringList>

class TMemoLog : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TMemoLog(QWidget* parent = nullptr);

    // Appends "[dd.MM.yyyy HH:mm:ss:zzz]: " + S (a #0 shown as "NULLSYMBOL"); the log is emptied when it
    // then holds more than its limit. While visible, the end of the text is scrolled into view.
    void Log(const QString& S, const QDateTime& now = QDateTime::currentDateTime());

    // Characters held now (lines waiting while the log is hidden included).
    int characterCount() const;
    // The whole log as text, waiting lines included.
    QString logText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // While hidden, lines wait as plain text: laying them out in the document on every answer of the
    // device would cost more than everything else the window does. They go in when it is shown.
    void flushPending();
    void clearAll();

    QStringList m_pending;
    int m_pendingChars = 0; // the waiting lines' characters, one separator each
};
