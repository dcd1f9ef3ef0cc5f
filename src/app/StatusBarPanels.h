#pragma once
// The main window's status bar: six panels of fixed widths. The battery and memory panels draw their
// icons and colour their text by level; the pointer gets a hand and a hint over them; a click names the
// panel under the pointer (past the last panel: the last one).

#include "Model_DeviceIR.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class TStatusBarPanels : public QWidget
{
    Q_OBJECT
public:
    explicit TStatusBarPanels(QWidget* parent = nullptr);

    int panelCount() const { return int(m_widths.size()); }
    // The panels' widths now: the standard widths, widened where a text panel's text needs more room
    // while the bar has it.
    QList<int> panelWidths() const { return m_widths; }
    // Sets a panel's text; an index outside the panels is ignored.
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;

    // The device state the battery and memory panels show; without one they draw nothing and ignore the
    // pointer.
    void setDeviceState(std::shared_ptr<TDeviceIR> state);
    std::shared_ptr<TDeviceIR> deviceState() const { return m_state.lock(); }

    // The panel under x (-1 when there is nothing to act on) and the hint shown over it.
    int panelAt(int x) const;
    QString hintFor(int index) const;
    // The text colour of the battery (0) and memory (1) panels by their level; the palette's otherwise.
    // Old values are drawn in the palette's disabled colour.
    QColor textColor(int index) const;
    // The texts are from a link that has ended (or not answered yet): drawn greyed.
    void setStale(bool stale);
    bool isStale() const { return m_stale; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void panelClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutPanels();
    QRect panelRect(int index) const;
    void drawLevelPanel(QPainter& p, int index, const QRect& r) const;

    bool m_stale = false;
    QList<int> m_baseWidths;
    QList<int> m_widths;
    QStringList m_texts;
    std::weak_ptr<TDeviceIR> m_state;
};
