#pragma once
// Tray balloons: the system tray icon's messages where a tray exists, otherwise a notice inside the
// main window (X servers without a tray, the offscreen platform).

#include "Prompter.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>

class QLabel;
class QSystemTrayIcon;
class QTimer;

// A balloon drawn inside its window's top-right corner; hides itself after its time or on a click.
class TBalloonNotice : public QFrame
{
    Q_OBJECT
public:
    explicit TBalloonNotice(QWidget* window);

    void showNotice(const QString& title, const QString& text, bool error, int durationMs);
    void hideNotice();

    QString title() const;
    QString text() const;
    bool isError() const { return m_error; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();

    QLabel* m_title;
    QLabel* m_text;
    QTimer* m_timer;
    bool m_error = false;
};

// The main window's notifier: installed process-wide while the window lives. Callable from any thread.
class TTrayNotifier : public QObject, public Notifier
{
    Q_OBJECT
public:
    TTrayNotifier(QWidget* window, const QIcon& icon);
    ~TTrayNotifier() override;

    void showBalloon(const QString& title, const QString& text, Kind kind, int durationMs) override;
    // Takes the current balloon away.
    void hideBalloon();

    // Whether balloons go to the system tray (false: to the in-window notice).
    bool usesSystemTray() const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    TBalloonNotice* notice() const { return m_notice; }

Q_SIGNALS:
    void balloonShown(const QString& title, const QString& text, bool error, int durationMs);

private:
    void show(const QString& title, const QString& text, bool error, int durationMs);

    QPointer<QWidget> m_window;
    QSystemTrayIcon* m_tray = nullptr;
    TBalloonNotice* m_notice = nullptr;
};
