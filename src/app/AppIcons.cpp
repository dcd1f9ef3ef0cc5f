/*
 * Draws the program's icons with vector code in a box of 24 by 24 units, so they can be painted at
 * any requested size. icon() wraps a role in a QIcon whose engine asks render() for an image; that
 * looks in a cache of the current thread and on a miss calls renderNow(), which scales a painter
 * and lets paintIcon() draw the role through Pen. A disabled icon gets a further pass over its
 * pixels. The pen and brush stay set on the shared painter, so the look of a shape depends on the
 * last stroke() or fill() before it.
 */
#include "AppIcons.h"

#include <QFont>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

namespace {

const QColor kBlue(0x15, 0x65, 0xc0);
const QColor kLightBlue(0x42, 0xa5, 0xf5);
const QColor kOrange(0xf5, 0x7f, 0x17);
const QColor kAmber(0xff, 0xb3, 0x00);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kRed(0xd3, 0x2f, 0x2f);
const QColor kGrey(0x54, 0x6e, 0x7a);
const QColor kDark(0x37, 0x47, 0x4f);

// Drawing in a 24 x 24 unit box; the painter is scaled to the requested size beforehand.
class Pen
{
public:
    // Keeps a reference to the painter, which must outlive this object.
    explicit Pen(QPainter& p) : m_p(p) {}

    // Outlines what follows and leaves closed shapes hollow. The width is in box units, so 1.8
    // becomes 3.6 pixels in a 48-pixel icon, and the round caps reach half the width past a line's
    // ends.
    void stroke(const QColor& c, qreal width = 1.8)
    {
        QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        m_p.setPen(pen);
        m_p.setBrush(Qt::NoBrush);
    }
    // Drops the outline, so filled shapes keep exactly the size given; a line drawn in this state
    // would not show.
    void fill(const QColor& c)
    {
        m_p.setPen(Qt::NoPen);
        m_p.setBrush(c);
    }
    void line(qreal x1, qreal y1, qreal x2, qreal y2) { m_p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
    void circle(qreal cx, qreal cy, qreal r) { m_p.drawEllipse(QPointF(cx, cy), r, r); }
    void rect(qreal x, qreal y, qreal w, qreal h, qreal radius = 0)
    {
        if (radius > 0)
            m_p.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
        else
            m_p.drawRect(QRectF(x, y, w, h));
    }
    // A closed polygon takes the current brush; an open polyline is never filled, whatever the
    // brush.
    void poly(std::initializer_list<QPointF> points, bool closed = true)
    {
        const QPolygonF polygon(points);
        if (closed)
            m_p.drawPolygon(polygon);
        else
            m_p.drawPolyline(polygon);
    }
    // An arc around (cx, cy) from startDeg turning sweepDeg (counter-clockwise on screen for positive
    // values), with an arrow head at its end.
    void arcArrow(qreal cx, qreal cy, qreal r, qreal startDeg, qreal sweepDeg, const QColor& c,
                  qreal width = 1.8)
    {
        stroke(c, width);
        QPainterPath path;
        const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        path.arcMoveTo(box, startDeg);
        path.arcTo(box, startDeg, sweepDeg);
        m_p.drawPath(path);
        // Angles run counter-clockwise while y grows downwards, hence the minus for y. With centre
        // (12, 12), radius 7.5, start 20 and sweep 140, the arc ends at 160 degrees, about (4.95,
        // 9.43).
        const qreal a = qDegreesToRadians(startDeg + sweepDeg);
        const QPointF end(cx + r * qCos(a), cy - r * qSin(a));
        const qreal sign = sweepDeg >= 0 ? 1.0 : -1.0;
        // The unit tangent at the end in the direction of travel; at 160 degrees with a positive
        // sweep it is about (-0.34, 0.94), left and down. The sign turns the head round for a
        // clockwise arc.
        QPointF dir(-qSin(a) * sign, -qCos(a) * sign);
        const QPointF normal(-dir.y(), dir.x());
        // The head grows with the line: a width of 1.8 gives 3.32 units from the arc's end to the
        // tip.
        const qreal head = 2.6 + width * 0.4;
        fill(c);
        poly({end + dir * head, end + normal * head * 0.9, end - normal * head * 0.9});
    }
    void arrowDown(qreal x, qreal y1, qreal y2, const QColor& c, qreal width = 2.2)
    {
        stroke(c, width);
        // The shaft stops 2 units short so that its round cap does not blunt the tip. For y1 = 2
        // and y2 = 15 it ends at 13, while the head spans 11 to 15.5.
        line(x, y1, x, y2 - 2);
        fill(c);
        poly({QPointF(x - 4, y2 - 4), QPointF(x + 4, y2 - 4), QPointF(x, y2 + 0.5)});
    }
    void arrowRight(qreal x1, qreal x2, qreal y, const QColor& c, qreal width = 2.2)
    {
        stroke(c, width);
        line(x1, y, x2 - 2, y);
        fill(c);
        poly({QPointF(x2 - 4, y - 4), QPointF(x2 - 4, y + 4), QPointF(x2 + 0.5, y)});
    }
    void text(const QRectF& r, const QString& s, const QColor& c, qreal pixelSize, bool bold = true)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        // The size is in box units and grows with the painter's scale. Qt takes only pixel sizes
        // above 0, hence the lower bound of 1.
        font.setPixelSize(qMax(1, qRound(pixelSize)));
        font.setBold(bold);
        m_p.setFont(font);
        // This replaces the pen but leaves the brush, so a shape drawn after text needs its own
        // stroke() or fill().
        m_p.setPen(c);
        m_p.drawText(r, Qt::AlignCenter, s);
    }
    void gear(qreal cx, qreal cy, qreal outer, qreal inner, qreal hole, const QColor& c)
    {
        QPainterPath path;
        const int teeth = 8;
        QPolygonF ring;
        // Four points make one tooth, 11.25 degrees apart: two on the outer radius, then two on
        // the inner. The first tooth has its top from 5.6 to 16.9 degrees and the gap after it has
        // its floor from 28.1 to 39.4.
        for (int i = 0; i < teeth * 4; ++i) {
            const qreal a = (qreal(i) + 0.5) * M_PI * 2 / (teeth * 4);
            const qreal r = (i % 4 < 2) ? outer : inner;
            ring << QPointF(cx + r * qCos(a), cy + r * qSin(a));
        }
        path.addPolygon(ring);
        path.closeSubpath();
        path.addEllipse(QPointF(cx, cy), hole, hole);
        // With the odd-even rule the inner circle cancels the ring's area, so the hole stays
        // transparent instead of needing a background colour.
        path.setFillRule(Qt::OddEvenFill);
        fill(c);
        m_p.drawPath(path);
    }
    void bolt(qreal dx, qreal dy, qreal scale, const QColor& c)
    {
        fill(c);
        // Scales the outline first and then shifts it: with offset (5.6, 6.2) and scale 0.55 the
        // top point (14, 2) lands at (13.3, 7.3).
        auto pt = [&](qreal x, qreal y) {
            return QPointF(dx + x * scale, dy + y * scale);
        };
        poly({pt(14, 2), pt(6, 13.5), pt(11.5, 13.5), pt(10, 22), pt(18, 10), pt(12.5, 10)});
    }
    void clock(qreal cx, qreal cy, qreal r, const QColor& c, qreal width = 1.8)
    {
        stroke(c, width);
        circle(cx, cy, r);
        line(cx, cy, cx, cy - r * 0.6);
        line(cx, cy, cx + r * 0.45, cy + r * 0.3);
    }
    // The letter is a dot and a line in proportion to the radius, so it needs no font. The disc
    // must come first, or it would cover them.
    void badge(qreal cx, qreal cy, qreal r)
    {
        fill(kBlue);
        circle(cx, cy, r);
        fill(Qt::white);
        circle(cx, cy - r * 0.45, r * 0.17);
        stroke(Qt::white, r * 0.3);
        line(cx, cy - r * 0.1, cx, cy + r * 0.5);
    }
    void sdCard(qreal x, qreal y, qreal s, const QColor& c)
    {
        auto pt = [&](qreal px, qreal py) {
            return QPointF(x + px * s, y + py * s);
        };
        fill(c);
        poly({pt(6, 3), pt(15, 3), pt(18, 6), pt(18, 21), pt(6, 21)});
        // The line width is scaled by hand along with the points, because the painter itself knows
        // nothing of s.
        stroke(Qt::white, 1.4 * s);
        for (qreal px : {9.0, 12.0, 15.0})
            line(x + px * s, y + 5 * s, x + px * s, y + 8.5 * s);
    }
    void chip(qreal x, qreal y, qreal w, qreal h, const QColor& c)
    {
        stroke(c, 1.4);
        // The pins sit at the quarters of each side: a width of 12 puts them at 3, 6 and 9 from
        // the left edge. They are drawn before the body, which covers their inner round ends.
        for (int i = 1; i <= 3; ++i) {
            const qreal px = x + w * i / 4;
            const qreal py = y + h * i / 4;
            line(px, y - 2.5, px, y);
            line(px, y + h, px, y + h + 2.5);
            line(x - 2.5, py, x, py);
            line(x + w, py, x + w + 2.5, py);
        }
        fill(c);
        rect(x, y, w, h, 1.2);
        fill(QColor(255, 255, 255, 90));
        circle(x + 2.2, y + 2.2, 0.9);
    }
    void plugPair(bool joined, const QColor& c)
    {
        // Joined, the left body spans 4 to 10, the prongs 10 to 14 and the right body starts at
        // 14. Apart, they span 2 to 8 and 8 to 12 and the right body starts at 16, which leaves 4
        // units open.
        const qreal gap = joined ? 0 : 4;
        stroke(c, 2);
        line(0.5, 12, 4, 12);
        line(20, 12, 23.5, 12);
        fill(c);
        rect(4 - gap / 2, 8, 6, 8, 1.5);
        rect(14 + gap / 2, 7, 6, 10, 1.5);
        stroke(c, 1.8);
        line(10 - gap / 2, 10, 14 - gap / 2, 10);
        line(10 - gap / 2, 14, 14 - gap / 2, 14);
    }

private:
    QPainter& m_p;
};

// Expects a painter already scaled to the 24-unit box. Each case paints from back to front, so the
// order of its calls decides what covers what. There is no default: a role without a case leaves
// the image transparent.
void paintIcon(QPainter& painter, AppIcon role)
{
    Pen d(painter);
    switch (role) {
    case AppIcon::MainsAdapter:
        d.stroke(kDark, 2.2);
        d.line(9, 3, 9, 8);
        d.line(15, 3, 15, 8);
        d.fill(kGrey);
        d.rect(5.5, 8, 13, 8, 2.5);
        d.stroke(kDark, 2);
        d.line(12, 16, 12, 22);
        break;
    case AppIcon::UsbPlug:
    case AppIcon::Usb: {
        const QColor c = role == AppIcon::Usb ? kBlue : kDark;
        d.stroke(c, 1.8);
        d.line(12, 5, 12, 19);
        d.poly({QPointF(12, 14), QPointF(7, 11), QPointF(7, 9)}, false);
        d.poly({QPointF(12, 12.5), QPointF(17, 9.5), QPointF(17, 8)}, false);
        d.fill(c);
        d.poly({QPointF(12, 1.5), QPointF(9.2, 5.5), QPointF(14.8, 5.5)});
        d.circle(12, 19.8, 2.4);
        d.circle(7, 7.8, 1.7);
        d.rect(15.4, 5.2, 3.2, 3.2);
        break;
    }
    case AppIcon::BatterySource:
        d.stroke(kGreen, 2.4);
        d.line(12, 3.5, 12, 12.5);
        d.line(7.5, 8, 16.5, 8);
        d.line(7.5, 18, 16.5, 18);
        break;
    case AppIcon::Charging:
        d.bolt(0, 0, 1, kOrange);
        break;
    case AppIcon::NotCharging:
        d.bolt(0, 0, 1, kGrey);
        // The white line is 4 wide and the red one over it 2, which leaves a white edge of 1 unit
        // on both sides between the stroke and the bolt.
        d.stroke(Qt::white, 4);
        d.line(4, 4, 20, 20);
        d.stroke(kRed, 2);
        d.line(4, 4, 20, 20);
        break;
    case AppIcon::Memory:
        d.sdCard(0, 0, 1, kBlue);
        break;
    case AppIcon::BatteryLevel:
        d.stroke(kDark, 1.6);
        d.rect(2, 7, 17.5, 10, 2);
        d.fill(kDark);
        d.rect(19.5, 10, 2.5, 4, 0.8);
        d.fill(kGreen);
        // The level belongs to the fixed picture; a role carries no charge value.
        d.rect(4, 9, 10, 6, 1);
        break;
    case AppIcon::Synchronise:
    case AppIcon::Refresh: {
        const QColor c = role == AppIcon::Refresh ? kBlue : kGreen;
        // The arcs run from 20 to 160 and from 200 to 340 degrees, leaving two gaps of 40 degrees
        // where the arrow heads fit.
        d.arcArrow(12, 12, 7.5, 20, 140, c);
        d.arcArrow(12, 12, 7.5, 200, 140, c);
        break;
    }
    case AppIcon::Settings:
        d.gear(12, 12, 10, 7.4, 3.2, kGrey);
        break;
    case AppIcon::Bluetooth:
        d.fill(kBlue);
        d.rect(4, 1, 16, 22, 8);
        d.stroke(Qt::white, 1.8);
        // The sign is one unbroken line that crosses itself; closing it would add a stroke from
        // the last point back to the first.
        d.poly({QPointF(8, 8), QPointF(16, 15.5), QPointF(12, 19.5), QPointF(12, 4.5), QPointF(16, 8.5),
                QPointF(8, 16)},
               false);
        break;
    case AppIcon::Record:
        d.fill(QColor(0xff, 0xcd, 0xd2));
        d.circle(12, 12, 10);
        d.fill(kRed);
        d.circle(12, 12, 6.5);
        break;
    case AppIcon::Stop:
        d.fill(QColor(0xcf, 0xd8, 0xdc));
        d.circle(12, 12, 10);
        d.fill(kDark);
        d.rect(7.5, 7.5, 9, 9, 1.5);
        break;
    case AppIcon::TimeSync:
        d.clock(12, 12, 6.5, kBlue);
        d.arcArrow(12, 12, 10, 100, 150, kGreen, 1.6);
        d.arcArrow(12, 12, 10, 280, 150, kGreen, 1.6);
        break;
    case AppIcon::FileList:
        d.fill(kAmber);
        d.poly({QPointF(2, 5), QPointF(9, 5), QPointF(11, 7.5), QPointF(22, 7.5), QPointF(22, 20),
                QPointF(2, 20)});
        d.arrowDown(12, 9, 18.5, kBlue, 2.4);
        break;
    case AppIcon::ModeWork:
        d.fill(kBlue);
        d.rect(2, 7, 20, 10, 5);
        d.fill(Qt::white);
        d.circle(17, 12, 3.6);
        d.stroke(Qt::white, 1.6);
        d.line(6.5, 10, 6.5, 14);
        d.line(9.5, 10, 9.5, 14);
        break;
    case AppIcon::MemoryInfo:
        // Shrunk and shifted, the card spans about 3.4 to 14.2 across, which frees the lower right
        // corner for the badge drawn over it.
        d.sdCard(-2, -1, 0.9, kBlue);
        d.badge(17.5, 17.5, 5.5);
        break;
    case AppIcon::DeviceInfo:
        d.fill(kDark);
        d.rect(3, 2, 13, 19, 2.5);
        d.fill(QColor(0xb3, 0xe5, 0xfc));
        d.rect(5, 4, 9, 6, 1);
        d.fill(kOrange);
        d.circle(7, 14, 1.4);
        d.circle(12, 14, 1.4);
        d.badge(17.5, 17.5, 5.5);
        break;
    case AppIcon::Power:
        d.fill(kDark);
        d.rect(9.5, 1.5, 5, 2.5, 1);
        d.stroke(kDark, 1.8);
        d.rect(6, 4, 12, 18, 2);
        d.bolt(5.6, 6.2, 0.55, kOrange);
        break;
    case AppIcon::MemoryClear:
        d.stroke(kRed, 1.8);
        d.line(4, 6, 20, 6);
        d.poly({QPointF(9.5, 6), QPointF(10, 3.5), QPointF(14, 3.5), QPointF(14.5, 6)}, false);
        d.poly({QPointF(6.5, 6), QPointF(7.8, 21), QPointF(16.2, 21), QPointF(17.5, 6)}, false);
        d.line(10, 9.5, 10.4, 17.5);
        d.line(14, 9.5, 13.6, 17.5);
        break;
    case AppIcon::TimeOut: {
        d.stroke(kRed, 2.2);
        QPainterPath path;
        const QRectF box(4, 4.5, 16, 16);
        path.arcMoveTo(box, 120);
        // Sweeping 300 degrees from 120 ends at 60, so the ring stays open for 60 degrees at the
        // top, where the upright line passes through.
        path.arcTo(box, 120, 300);
        painter.drawPath(path);
        d.line(12, 2, 12, 11);
        break;
    }
    case AppIcon::ClockSource:
        d.clock(10, 10, 7.5, kBlue);
        d.gear(17.5, 17.5, 5.8, 4.2, 1.8, kGrey);
        break;
    case AppIcon::Period:
        d.fill(kDark);
        d.rect(9.5, 1, 5, 2.4, 1);
        d.stroke(kDark, 1.8);
        d.line(12, 3, 12, 5);
        d.line(18.5, 6.5, 20, 5);
        d.stroke(kBlue, 1.8);
        d.circle(12, 13.5, 8.5);
        d.stroke(kRed, 2);
        d.line(12, 13.5, 15.5, 9);
        break;
    case AppIcon::TempDots: {
        d.stroke(kDark, 1.6);
        d.poly({QPointF(3, 2.5), QPointF(3, 21), QPointF(22, 21)}, false);
        d.stroke(kBlue, 1.6);
        QPainterPath curve;
        curve.moveTo(4, 5);
        curve.cubicTo(7, 15, 12, 18, 21, 18.5);
        painter.drawPath(curve);
        d.fill(kOrange);
        for (const QPointF& pt :
             {QPointF(5.5, 9), QPointF(8.5, 13.8), QPointF(13, 16.6), QPointF(18.5, 18.2)})
            d.circle(pt.x(), pt.y(), 1.7);
        break;
    }
    case AppIcon::DurationRec:
        d.fill(kRed);
        d.circle(8, 9, 5.5);
        d.fill(Qt::white);
        // The white disc is wider than the clock, 7 units against 5.8, and cuts a rim out of the
        // red dot. Without it the red would show through, since clock() leaves its face unfilled.
        d.circle(16, 16, 7);
        d.clock(16, 16, 5.8, kBlue, 1.6);
        break;
    case AppIcon::Proxy:
        d.stroke(kBlue, 1.6);
        d.circle(12, 12, 9.5);
        // Pen's circle() has a single radius, so the ellipse goes to the painter directly; it
        // still uses the pen set by stroke() above.
        painter.drawEllipse(QPointF(12, 12), 4.2, 9.5);
        d.line(2.5, 12, 21.5, 12);
        d.line(4, 7, 20, 7);
        d.line(4, 17, 20, 17);
        break;
    case AppIcon::Log:
        d.fill(kDark);
        d.rect(1.5, 3.5, 21, 17, 2.5);
        d.stroke(QColor(0x69, 0xf0, 0xae), 2);
        d.poly({QPointF(5, 8.5), QPointF(8.5, 11.5), QPointF(5, 14.5)}, false);
        d.stroke(Qt::white, 2);
        d.line(10.5, 15, 17, 15);
        break;
    case AppIcon::WriteNumber:
        d.stroke(kBlue, 2);
        d.line(9.5, 3, 7.5, 21);
        d.line(16.5, 3, 14.5, 21);
        d.line(4, 8.5, 20.5, 8.5);
        d.line(3.5, 15.5, 20, 15.5);
        break;
    case AppIcon::Calibration: {
        d.stroke(kDark, 2);
        QPainterPath arc;
        const QRectF box(2.5, 5.5, 19, 19);
        arc.arcMoveTo(box, 180);
        // The negative sweep goes clockwise from the left over the top to the right. The box is
        // centred on (12, 15) with radius 9.5, the same centre and outer radius as the ticks
        // below: the one at 90 degrees runs from (12, 7.5) to (12, 5.5).
        arc.arcTo(box, 180, -180);
        painter.drawPath(arc);
        d.stroke(kDark, 1.4);
        for (int deg = 30; deg <= 150; deg += 30) {
            const qreal a = qDegreesToRadians(qreal(deg));
            d.line(12 + 7.5 * qCos(a), 15 - 7.5 * qSin(a), 12 + 9.5 * qCos(a), 15 - 9.5 * qSin(a));
        }
        d.stroke(kRed, 2);
        d.line(12, 15, 17, 8.5);
        d.fill(kDark);
        d.circle(12, 15, 2.2);
        break;
    }
    case AppIcon::Check:
        d.stroke(kDark, 1.8);
        d.rect(4.5, 4, 15, 18.5, 2);
        d.fill(kGrey);
        d.rect(8.5, 2, 7, 4, 1.2);
        d.stroke(kGreen, 2.6);
        d.poly({QPointF(8, 13.5), QPointF(11, 16.5), QPointF(16.5, 10)}, false);
        break;
    case AppIcon::Resistance:
        d.stroke(kDark, 1.8);
        d.line(1, 12, 4.5, 12);
        d.line(19.5, 12, 23, 12);
        d.stroke(kOrange, 2);
        d.poly({QPointF(4.5, 12), QPointF(6, 7.5), QPointF(8.5, 16.5), QPointF(11, 7.5), QPointF(13.5, 16.5),
                QPointF(16, 7.5), QPointF(18, 16.5), QPointF(19.5, 12)},
               false);
        break;
    case AppIcon::Board:
        d.chip(6, 6, 12, 12, kDark);
        break;
    case AppIcon::InputBoard:
        d.chip(11.5, 6, 10, 12, kDark);
        d.arrowRight(1, 8.5, 12, kGreen, 2.2);
        break;
    case AppIcon::Firmware:
        d.chip(6, 13, 12, 7.5, kDark);
        d.arrowDown(12, 1.5, 10.5, kGreen, 2.4);
        break;
    case AppIcon::ModeU:
    case AppIcon::ModeI:
        d.fill(role == AppIcon::ModeU ? kBlue : kOrange);
        d.rect(2, 2, 20, 20, 4);
        d.text(QRectF(0, 0, 24, 24), role == AppIcon::ModeU ? QStringLiteral("U") : QStringLiteral("I"),
               Qt::white, 15);
        break;
    case AppIcon::About:
        d.badge(12, 12, 10.5);
        break;
    case AppIcon::ExeUpdate:
        d.arrowDown(12, 2, 15, kGreen, 2.6);
        d.stroke(kDark, 2);
        d.poly({QPointF(3.5, 14), QPointF(3.5, 20.5), QPointF(20.5, 20.5), QPointF(20.5, 14)}, false);
        break;
    case AppIcon::Connect:
        // Connect shows the plugs apart and Disconnect shows them joined.
        d.plugPair(false, kGreen);
        break;
    case AppIcon::Disconnect:
        d.plugPair(true, kRed);
        break;
    case AppIcon::RecordOptions:
        for (int i = 0; i < 3; ++i) {
            const qreal y = 6 + i * 6;
            d.fill(kBlue);
            d.circle(4.5, y, 1.8);
            d.stroke(kDark, 2);
            d.line(9, y, 21, y);
        }
        break;
    case AppIcon::Chart:
        d.stroke(kDark, 1.6);
        d.poly({QPointF(3, 2.5), QPointF(3, 21), QPointF(22, 21)}, false);
        d.stroke(kBlue, 2);
        d.poly({QPointF(4, 17), QPointF(8.5, 11), QPointF(12.5, 14), QPointF(17, 6), QPointF(21.5, 9)},
               false);
        break;
    case AppIcon::Repeat:
        d.arcArrow(12, 12, 8, 60, 290, kBlue, 2);
        break;
    case AppIcon::Application: {
        // The gradient's coordinates are box units too, so it spans the full height at any size.
        // It is set on the painter directly because fill() takes only a plain colour.
        QLinearGradient gradient(0, 0, 0, 24);
        gradient.setColorAt(0, kLightBlue);
        gradient.setColorAt(1, kBlue);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4.5, 4.5);
        d.stroke(Qt::white, 1.8);
        d.poly({QPointF(3.5, 14), QPointF(7, 14), QPointF(9, 8), QPointF(12, 19), QPointF(14.5, 11),
                QPointF(16.5, 14), QPointF(20.5, 14)},
               false);
        d.fill(QColor(0xff, 0x52, 0x52));
        d.circle(18.5, 5.5, 2.3);
        break;
    }
    }
}

// Greys out and fades a painted image for the disabled state.
void disable(QImage& image)
{
    // Works in place and reads each pixel as 32 bits, so the image must be in the premultiplied
    // ARGB format that renderNow() creates.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int alpha = qAlpha(px);
            // Clear pixels are skipped because the code below divides by alpha.
            if (alpha == 0)
                continue;
            // Premultiplied: the grey level must not exceed alpha.
            const int grey = qMin(alpha, (qRed(px) * 11 + qGreen(px) * 16 + qBlue(px) * 5) / 32);
            // Opacity drops to two fifths and the grey is scaled along with it, which keeps it
            // within the new alpha. An opaque pixel (21, 101, 192) has grey 87 and faded 102, and
            // is stored as 34, 34, 34 with alpha 102.
            const int faded = alpha * 2 / 5;
            line[x] = qRgba(grey * faded / alpha, grey * faded / alpha, grey * faded / alpha, faded);
        }
    }
}

// Holds nothing but the role; the images live in the cache inside render(), which all engines used
// on one thread share.
class PaintedIconEngine final : public QIconEngine
{
public:
    explicit PaintedIconEngine(AppIcon role) : m_role(role) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders in device pixels and draws into the logical rectangle, so icons stay sharp on
        // scaled screens: 24 by 24 at a ratio of 1.5 is painted as 36 by 36. Without a device the
        // ratio counts as 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image = render(rect.size() * dpr, mode, state);
        painter->drawImage(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return QPixmap::fromImage(render(size, mode, state));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size is taken as logical: 16 by 16 at scale 2 is painted as 32 by 32 pixels, and the
        // ratio set below makes it take up 16 by 16 again.
        QPixmap pm = QPixmap::fromImage(render(size * scale, mode, state));
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    // Any size can be painted, so the requested one is returned unchanged, square or not.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new PaintedIconEngine(m_role); }
    QString key() const override { return QStringLiteral("ZorivuridPaintedIcon"); }

private:
    // Painted once per role, size and mode: buttons and the status bar draw their icons on every
    // repaint, several times a second while the device streams.
    QImage render(const QSize& size, QIcon::Mode mode, QIcon::State state) const
    {
        // One cache per thread needs no lock.
        thread_local QHash<quint64, QImage> cache;
        // The disabled bit is bit 0, the height takes bits 8 to 23, the width bits 24 to 39 and
        // the role the bits from 40 up. Widths and heights must stay below 65536 to remain
        // distinct. Normal, active and selected share one picture, and the state is left out
        // because renderNow() ignores it; if it ever used them, they would have to join the key.
        const quint64 key = (quint64(m_role) << 40) | (quint64(quint16(size.width())) << 24) |
                            (quint64(quint16(size.height())) << 8) | quint64(mode == QIcon::Disabled ? 1 : 0);
        const auto it = cache.constFind(key);
        if (it != cache.cend())
            return it.value();
        if (cache.size() >= 1024)
            cache.clear(); // a bound, never reached by the program's own few sizes
        const QImage image = renderNow(size, mode, state);
        // QImage shares its pixels implicitly, so the cache and the caller hold the same data
        // until one of them writes.
        cache.insert(key, image);
        return image;
    }

    QImage renderNow(const QSize& size, QIcon::Mode mode, QIcon::State) const
    {
        // The drawing keeps its square shape: in a 40 by 24 image the side is 24 and the picture
        // starts 8 pixels from the left.
        const int side = qMax(1, qMin(size.width(), size.height()));
        // An empty size gives a single pixel, because a painter cannot work on a null image.
        QImage image(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before painting.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before disable() writes to the pixels.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            // Shifting before scaling keeps the offset in pixels; the other way round it would be
            // multiplied by the scale.
            p.translate((image.width() - side) / 2.0, (image.height() - side) / 2.0);
            p.scale(side / 24.0, side / 24.0);
            paintIcon(p, m_role);
        }
        if (mode == QIcon::Disabled)
            disable(image);
        return image;
    }

    AppIcon m_role;
};

} // namespace

namespace AppIcons {

QIcon icon(AppIcon role)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(role));
}

QIcon smallIcon(int index)
{
    // Indexes are role values from 0 up to Settings, so reordering the enum changes which picture
    // a number gives. Anything outside that range yields a null icon, which draws nothing.
    if (index < 0 || index > int(AppIcon::Settings))
        return QIcon();
    return icon(AppIcon(index));
}

QIcon recordButtonIcon(int imageIndex)
{
    // Only 10 gives the stop picture; any other number, negative ones included, gives the record
    // one.
    return icon(imageIndex == 10 ? AppIcon::Stop : AppIcon::Record);
}

QIcon connectButtonIcon(int imageIndex)
{
    // Only 5 gives the disconnect picture; any other number falls back to connect.
    return icon(imageIndex == 5 ? AppIcon::Disconnect : AppIcon::Connect);
}

} // namespace AppIcons
