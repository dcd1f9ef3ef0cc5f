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
    setUndoRedoEnabled(false);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(font().pointSizeF() * 0.95);
    setFont(mono);
}

int TMemoLog::characterCount() const
{
    // The document counts one separator per line more than the text holds.
    return qMax(0, document()->characterCount() - 1);
}

void TMemoLog::Log(const QString& S, const QDateTime& now)
{
    appendPlainText(MainFormLogic::formatLogLine(S, now));
    if (characterCount() > MainFormLogic::kLogCharLimit)
        clear();
    if (isVisible()) {
        // Without taking the keyboard focus from whatever the operator is typing into.
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
        ensureCursorVisible();
    }
}
