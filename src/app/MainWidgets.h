#pragma once
// Small widgets of the main window: the large tab buttons, clickable panels and the turning clock of the
// IPP values that are still awaited.

#include <QColor>
#include <QFrame>
#include <QToolButton>

// A large tab button: icon on top, the caption wrapped onto at most two lines below it. text() stays the
// caption as given.
// Buttons keep the small integer the main window's flows read ("Tag") as a dynamic property.
inline int tagOf(const QObject* object)
{
    return object->property("Tag").toInt();
}
inline void setTag(QObject* object, int tag)
{
    object->setProperty("Tag", tag);
}

class TRibbonButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TRibbonButton(const QString& caption, const QIcon& icon, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The caption as drawn: one line, or two split at the space that makes it narrowest.
    QStringList lines() const;
};

// A panel that reports a click anywhere on it, including on its labels.
class TClickPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TClickPanel(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The waiting mark of an IPP value: a clock face whose hand follows the character code of the clock faces
// 183..194 (twelve positions).
class TClockMark : public QWidget
{
    Q_OBJECT
public:
    explicit TClockMark(QWidget* parent = nullptr);

    quint32 charCode() const { return m_charCode; }
    void setCharCode(quint32 code);

    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_charCode = 183;
};

// A text that changes several times a second (a channel's live value). A QLabel asks the whole window
// to lay itself out again on every change; this one only repaints, and asks for more room only when a
// text wider than any before it comes. One line, drawn in its own colour.
class TValueLabel : public QWidget
{
    Q_OBJECT
public:
    explicit TValueLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor textColor() const { return m_color; }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    int m_widest = 0; // the widest text shown so far, in pixels
};
