#pragma once
// Small widgets of the main window: the large tab buttons, clickable panels and the turning clock of the
// IPP values that are still awaited.

#include <QFrame>
#include <QToolButton>

// A large tab button: icon on top, the caption wrapped onto at most two lines below it. text() stays the
// caption as given.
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
