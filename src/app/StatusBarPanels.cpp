/*
 * Paints a status bar of adjoining panels and reports hovers and clicks on them by index. Panels 0
 * and 1 show battery and memory levels with icons taken from the device state; the later ones show
 * plain text set through setPanelText(). layoutPanels() turns texts and the available width into
 * m_widths, which painting and hit testing share, so it runs again after a change of text, size or
 * font. The device is held weakly and locked at each use: once it is gone, the level panels draw
 * nothing and the mouse finds no panel.
 */
#include "StatusBarPanels.h"

#include "AppIcons.h"
#include "MainFormLogic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {
constexpr int kIconSize = 16;
} // namespace

TStatusBarPanels::TStatusBarPanels(QWidget* parent) : QWidget(parent)
{
    // The standard widths also fix the number of panels; texts and current widths get one entry
    // for each.
    for (int w : MainFormLogic::kStatusPanelWidths)
        m_baseWidths.append(w);
    m_widths = m_baseWidths;
    for (int i = 0; i < m_widths.size(); ++i)
        m_texts.append(QString());
    // Without tracking, move events arrive only while a button is held, and cursor and hints would
    // not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TStatusBarPanels::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= m_texts.size())
        return;
    if (m_texts.at(index) == text)
        return;
    m_texts[index] = text;
    layoutPanels();
    update();
}

void TStatusBarPanels::layoutPanels()
{
    // The text panels grow to their texts as long as the bar has room; otherwise they give the room back
    // down to their standard widths and elide (the hint shows the whole text).
    const QFontMetrics fm = fontMetrics();
    QList<int> wanted = m_baseWidths;
    int total = 0;
    int extra = 0;
    for (int i = 0; i < wanted.size(); ++i) {
        // Panels 0 and 1 keep their standard width. The 14 pixels cover the 10 that painting takes
        // off for its side margins.
        if (i >= 2)
            wanted[i] = qMax(m_baseWidths.at(i), fm.horizontalAdvance(m_texts.at(i)) + 14);
        total += wanted.at(i);
        extra += wanted.at(i) - m_baseWidths.at(i);
    }
    const int excess = total - width();
    if (excess > 0 && extra > 0) {
        // The share of the growth that still fits. If two panels want 40 and 10 pixels more and
        // the bar is 25 too narrow, keep is 1 - 25 / 50 = 0.5 and they get 20 and 5. An excess
        // larger than the growth stops at 0, so no panel falls below its standard width.
        const double keep = qMax(0.0, 1.0 - double(excess) / extra);
        for (int i = 2; i < wanted.size(); ++i)
            wanted[i] = m_baseWidths.at(i) + int((wanted.at(i) - m_baseWidths.at(i)) * keep);
    }
    m_widths = wanted;
}

void TStatusBarPanels::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanels();
}

void TStatusBarPanels::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        layoutPanels();
}

QString TStatusBarPanels::panelText(int index) const
{
    // An index out of range gives an empty string.
    return m_texts.value(index);
}

void TStatusBarPanels::setDeviceState(std::shared_ptr<TDeviceIR> state)
{
    // The panel texts are left alone, so the plain text panels go on showing theirs after a null
    // state.
    m_state = state;
    update();
}

int TStatusBarPanels::panelAt(int x) const
{
    // Without a device the bar is inert: callers read a negative index as no panel, which means no
    // hand cursor, no hint and no click.
    if (m_state.expired())
        return -1;
    return MainFormLogic::statusPanelAt(m_widths, x);
}

QString TStatusBarPanels::hintFor(int index) const
{
    const std::shared_ptr<TDeviceIR> state = m_state.lock();
    if (!state || index < 0 || index >= m_texts.size())
        return QString();
    if (index == 0)
        return MainFormLogic::batteryHint(state->snapshot());
    if (index == 1)
        return MainFormLogic::memoryHint(state->snapshot());
    return m_texts.at(index);
}

void TStatusBarPanels::setStale(bool stale)
{
    if (m_stale == stale)
        return;
    m_stale = stale;
    update();
}

QColor TStatusBarPanels::textColor(int index) const
{
    // Stale comes first, so an outdated level is grey instead of keeping its level colour.
    if (m_stale)
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    const std::shared_ptr<TDeviceIR> state = m_state.lock();
    if (state && index == 0)
        return MainFormLogic::levelColor(state->GetPercentAKB());
    if (state && index == 1)
        return MainFormLogic::levelColor(state->getMemoryFree());
    return palette().color(QPalette::WindowText);
}

QRect TStatusBarPanels::panelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < index && i < m_widths.size(); ++i)
        left += m_widths.at(i);
    // The left edge is the sum of the widths before it. An index past the end gives a rectangle of
    // zero width.
    return QRect(left, 0, m_widths.value(index), height());
}

QSize TStatusBarPanels::sizeHint() const
{
    int total = 0;
    // Uses the standard widths, not the current ones, so a long text does not change the size the
    // bar asks for.
    for (int w : m_baseWidths)
        total += w;
    const int h = qMax(fontMetrics().height() + 8, kIconSize + 8);
    return QSize(total, h);
}

QSize TStatusBarPanels::minimumSizeHint() const
{
    // A minimum width of 0 lets the window become narrower than the panels.
    return QSize(0, sizeHint().height());
}

void TStatusBarPanels::drawLevelPanel(QPainter& p, int index, const QRect& r) const
{
    const std::shared_ptr<TDeviceIR> state = m_state.lock();
    if (!state)
        return;
    const int iconTop = r.top() + (r.height() - kIconSize) / 2;
    const AppIcon leftIcon = index == 0 ? AppIcon::BatteryLevel : AppIcon::Memory;
    const QIcon::Mode mode = m_stale ? QIcon::Disabled : QIcon::Normal;
    AppIcons::icon(leftIcon).paint(&p, QRect(r.left() + 2, iconTop, kIconSize, kIconSize), Qt::AlignCenter,
                                   mode);

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(textColor(index));
    // Starts after the 2 pixel inset, the 16 pixel icon and a gap of 4, at 22 from the panel's
    // left.
    const QRect textRect(r.left() + 2 + kIconSize + 4, r.top(), r.width() - kIconSize - 8, r.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_texts.at(index));

    // The power source and the battery state belong to a battery answer; nothing to show before one.
    if (index == 0 && !m_texts.at(0).isEmpty()) {
        const TDeviceIRState s = state->snapshot();
        const int akbIcon = s.FAKBState == TAKBState::C ? 3 : 4;
        // The enum's number is used directly as the icon index, so the order of the power sources
        // and that of the small icons must stay in step; 3 and 4 are taken by the battery state.
        const int sourceIcon = int(s.FSourcePower);
        AppIcons::smallIcon(akbIcon).paint(
            &p, QRect(r.right() - kIconSize - 4, iconTop, kIconSize, kIconSize), Qt::AlignCenter, mode);
        // Sits left of the battery state icon: the right edges of the two are 20 pixels apart,
        // icon plus gap.
        AppIcons::smallIcon(sourceIcon)
            .paint(&p, QRect(r.right() - 2 * kIconSize - 8, iconTop, kIconSize, kIconSize), Qt::AlignCenter,
                   mode);
    }
}

void TStatusBarPanels::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line = palette().color(QPalette::Mid);
    for (int i = 0; i < m_widths.size(); ++i) {
        const QRect r = panelRect(i);
        p.setPen(line);
        // A separator at the panel's right edge, 3 pixels short at top and bottom.
        p.drawLine(r.topRight() + QPoint(0, 3), r.bottomRight() - QPoint(0, 3));
        if (i <= 1) {
            drawLevelPanel(p, i, r);
            continue;
        }
        p.setFont(font());
        p.setPen(textColor(i));
        const Qt::Alignment align = (i >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        // The 10 pixels match the 5 pixel margins on each side of the text rectangle below.
        const QString text = fontMetrics().elidedText(m_texts.at(i), Qt::ElideRight, r.width() - 10);
        p.drawText(r.adjusted(5, 0, -5, 0), align | Qt::TextSingleLine, text);
    }
}

void TStatusBarPanels::mouseMoveEvent(QMouseEvent* event)
{
    const int index = panelAt(event->position().toPoint().x());
    if (index < 0) {
        unsetCursor();
        setToolTip(QString());
        return;
    }
    // The hand marks just the two level panels, although a click on a text panel is reported as
    // well.
    if (index <= 1)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QString hint = hintFor(index);
    hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setToolTip(hint);
}

void TStatusBarPanels::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = panelAt(event->position().toPoint().x());
    // Sent on release, for the panel under the pointer at that moment; where the press began is
    // not checked.
    if (index >= 0)
        Q_EMIT panelClicked(index);
}

void TStatusBarPanels::leaveEvent(QEvent*)
{
    unsetCursor();
}
