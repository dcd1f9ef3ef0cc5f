/*
 * Shows message boxes owned by a window, through a WidgetPrompter whose result goes back to the
 * caller, and paints a selection background as a vertical gradient with optional text.
 */
#include "ZIVAddonsUI.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRect>

int TRDX::MessageDialog(QWidget* h, const QString& Text, TMesssageIcon icon, TMessageButton buttons,
                        TMessageLanguage language)
{
    WidgetPrompter prompter(h);
    return prompter.messageDialog(Text, icon, buttons, language);
}

int ZIVAddons::MessageDialog(QWidget* h, const QString& Text, TRDX::TMesssageIcon icon,
                             TRDX::TMessageButton buttons)
{
    return TRDX::MessageDialog(h, Text, icon, buttons, TRDX::RUS);
}

void TRDXGraphics::CustomSelect(const QColor& ColorBegin, const QColor& ColorEnd, const QRect& Rect,
                                QPainter* Canvas, const QString& S, bool ShowText)
{
    if (!Canvas || !Rect.isValid())
        return;
    Canvas->save();
    // bottom() is the last row inside the rectangle, so the gradient ends one row below it: top 10
    // and height 20 give a bottom of 29 and an end at 30.
    QLinearGradient gradient(Rect.topLeft(), QPointF(Rect.left(), Rect.bottom() + 1));
    gradient.setColorAt(0, ColorBegin);
    gradient.setColorAt(1, ColorEnd);
    Canvas->fillRect(Rect, gradient);
    if (ShowText && !S.isEmpty()) {
        const QRect textRect(Rect.topLeft() + QPoint(3, 3), Rect.size());
        Canvas->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, S);
    }
    Canvas->restore();
}
