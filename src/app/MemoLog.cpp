/*
 * Keeps a log in two places: the text document while the widget is visible and a plain list while
 * it is hidden. Log() picks the place, and showEvent() moves the waiting lines into the document
 * before the widget appears. The size limit applies to both together through characterCount(), and
 * passing it empties everything, the newest line included.
 */
#include "MemoLog.h"

#include "MainFormLogic.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TMemoLog::TMemoLog(QWidget* parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Otherwise the undo history would grow along with the log.
    setUndoRedoEnabled(false);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(font().pointSizeF() * 0.95);
    setFont(mono);
}

int TMemoLog::characterCount() const
{
    // The document counts one separator per line more than the text holds.
    const int held = qMax(0, document()->characterCount() - 1);
    if (m_pending.isEmpty())
        return held;
    // Each waiting line counts one separator, but the first needs none when the document is empty.
    // "abc" and "de" count 4 + 3 = 7, while the joined text has 6 characters. After a document
    // holding "x" the 7 is right: 1 + 7 = 8.
    return document()->isEmpty() ? m_pendingChars - 1 : held + m_pendingChars;
}

QString TMemoLog::logText() const
{
    if (m_pending.isEmpty())
        return toPlainText();
    const QString waiting = m_pending.join(QLatin1Char('\n'));
    return document()->isEmpty() ? waiting : toPlainText() + QLatin1Char('\n') + waiting;
}

void TMemoLog::clearAll()
{
    m_pending.clear();
    m_pendingChars = 0;
    clear();
}

void TMemoLog::flushPending()
{
    if (m_pending.isEmpty())
        return;
    const QString waiting = m_pending.join(QLatin1Char('\n'));
    m_pending.clear();
    m_pendingChars = 0;
    appendPlainText(waiting);
}

void TMemoLog::showEvent(QShowEvent* event)
{
    flushPending();
    QPlainTextEdit::showEvent(event);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemoLog::Log(const QString& S, const QDateTime& now)
{
    const QString line = MainFormLogic::formatLogLine(S, now);
    if (!isVisible()) {
        m_pending.append(line);
        m_pendingChars += int(line.size()) + 1;
        if (characterCount() > MainFormLogic::kLogCharLimit)
            clearAll();
        return;
    }
    // Lines still waiting are older than this one and must go in ahead of it.
    flushPending();
    appendPlainText(line);
    if (characterCount() > MainFormLogic::kLogCharLimit)
        clearAll();
    // Without taking the keyboard focus from whatever the operator is typing into.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}
