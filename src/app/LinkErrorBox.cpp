/*
 * Turns overlapping show() calls into a loop: the first call shows its own text, then the texts
 * that later calls queued meanwhile, in order of arrival.
 */
#include "LinkErrorBox.h"

#include "ZIVAddons.h"

#include <QStringList>

namespace {
bool g_open = false;
QString g_shown;
QStringList g_waiting;
} // namespace

void LinkErrorBox::show(const QString& text)
{
    if (text.isEmpty())
        return;
    if (g_open) {
        // With A on screen, raising B, A and B again queues B once.
        if (text != g_shown && !g_waiting.contains(text))
            g_waiting.append(text);
        return;
    }
    g_open = true;
    QString next = text;
    for (;;) {
        g_shown = next;
        TRDX::MessageDialog(next, TRDX::ICONERROR, TRDX::OK);
        if (g_waiting.isEmpty())
            break;
        next = g_waiting.takeFirst();
    }
    g_shown.clear();
    g_open = false;
}
