/*
 * Paints the main window's small custom widgets and handles their mouse input. The ribbon button
 * derives both its size and its painting from lines(), so the measured caption and the drawn one
 * agree. The panel turns a left press and release into one signal. The clock and the value label
 * store what they are given and return early when nothing changed, which keeps frequent updates
 * cheap; otherwise they schedule a repaint, and the label asks for a new layout only when it needs
 * more width or its font changes.
 */
#include "MainWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QtMath>

namespace {
constexpr int kMargin = 4;
constexpr int kSpacing = 3;
// Captions narrower than this stay on one line.
constexpr int kOneLineWidth = 92;
// The least width of a button, so a one-letter caption still gives a button to aim at.
constexpr int kLeastWidth = 48;
} // namespace

TRibbonButton::TRibbonButton(const QString& caption, const QIcon& icon, QWidget* parent) : QToolButton(parent)
{
    setText(caption);
    setIcon(icon);
    setIconSize(QSize(36, 36));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Reachable with Tab, but a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QStringList TRibbonButton::lines() const
{
    const QString caption = text();
    const QFontMetrics fm = fontMetrics();
    if (fm.horizontalAdvance(caption) <= kOneLineWidth || !caption.contains(u' '))
        return {caption};
    QStringList best{caption};
    int bestWidth = fm.horizontalAdvance(caption);
    // Tries each space as the break and keeps the one whose longer half is shortest; on a tie the
    // earlier break stays. Counting characters instead of pixels, "Save all recorded files" gives
    // 18, 14 and 17 for its three spaces, so it breaks after "all".
    for (qsizetype i = caption.indexOf(u' '); i >= 0; i = caption.indexOf(u' ', i + 1)) {
        const QString first = caption.left(i);
        const QString second = caption.mid(i + 1);
        const int width = qMax(fm.horizontalAdvance(first), fm.horizontalAdvance(second));
        if (width < bestWidth) {
            bestWidth = width;
            best = {first, second};
        }
    }
    return best;
}

QSize TRibbonButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    int textWidth = 0;
    for (const QString& line : lines())
        textWidth = qMax(textWidth, fm.horizontalAdvance(line));
    // Tight at the sides: the developer tab's ten buttons and six captions fill the window's least width.
    const int width = qMax(qMax(iconSize().width(), textWidth) + 2 * kMargin, kLeastWidth);
    // Room for two text lines is reserved even for a one-line caption, so buttons with the same
    // font have equal height: 4 + 36 + 3 + 4 = 47 pixels plus two lines.
    const int height = kMargin + iconSize().height() + kSpacing + 2 * fm.height() + kMargin;
    return QSize(width, height);
}

void TRibbonButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // With text and icon removed the style draws just the button's frame and background. Both are
    // painted by hand below, because the caption has to follow the breaks from lines().
    opt.text.clear();
    opt.icon = QIcon();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);

    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (underMouse() ? QIcon::Active : QIcon::Normal);
    const QRect iconRect((width() - iconSize().width()) / 2, kMargin, iconSize().width(),
                         iconSize().height());
    icon().paint(&p, iconRect, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);

    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QFontMetrics fm = fontMetrics();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a 36 pixel icon at 4
    // ends in row 39, and the text starts at 43.
    int y = iconRect.bottom() + 1 + kSpacing;
    for (const QString& line : lines()) {
        p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += fm.height();
    }
}

TClickPanel::TClickPanel(QWidget* parent) : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TClickPanel::mousePressEvent(QMouseEvent* event)
{
    // Accepting the left press makes the panel the receiver of the matching release. Other buttons
    // are ignored here and go on to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void TClickPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Labels pass their mouse events on to the panel, so a click on any of them lands here.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

TClockMark::TClockMark(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TClockMark::setCharCode(quint32 code)
{
    if (code == m_charCode)
        return;
    m_charCode = code;
    update();
}

void TClockMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height()) - 2;
    const QPointF c(width() / 2.0, height() / 2.0);
    const qreal r = side / 2.0;
    const QColor grey(0x90, 0xa4, 0xae);
    p.setPen(QPen(grey, qMax(1.0, side / 12)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r - 0.5, r - 0.5);
    // 183 is one o'clock, 194 twelve o'clock.
    const int hour = int((m_charCode >= 183 && m_charCode <= 194) ? m_charCode - 182 : 12) % 12;
    // Angle 0 points right and y grows downwards, so 90 degrees are taken off to put hour 0 at the
    // top. Code 183 gives hour 1 and -60 degrees; 194 gives 12 % 12 = 0 and -90, straight up. A
    // code outside the range also points up.
    const qreal a = qDegreesToRadians(hour * 30.0 - 90.0);
    p.setPen(QPen(grey.darker(130), qMax(1.2, side / 9), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(qCos(a), qSin(a)) * r * 0.7);
    // The second, shorter hand stays at twelve; only the long one turns.
    p.drawLine(c, c + QPointF(0, -r * 0.45));
}

// The colour is copied from the palette once, so later palette changes do not alter it. The
// disabled colour is read from the palette at each paint.
TValueLabel::TValueLabel(QWidget* parent) : QWidget(parent), m_color(palette().color(QPalette::WindowText)) {}

void TValueLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    const int width = fontMetrics().horizontalAdvance(text);
    // The width only grows here: a shorter text keeps the room already claimed, so neighbours do
    // not shift back and forth as values change.
    if (width > m_widest) {
        m_widest = width;
        updateGeometry();
    }
    update();
}

void TValueLabel::setTextColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TValueLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize TValueLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(m_widest + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
}

void TValueLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths measured in the old font no longer apply, so the record restarts from the current
        // text and may shrink.
        m_widest = fontMetrics().horizontalAdvance(m_text);
        updateGeometry();
    }
}

void TValueLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(isEnabled() ? m_color : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    p.drawText(contentsRect(), int(m_alignment) | Qt::TextSingleLine, m_text);
}
