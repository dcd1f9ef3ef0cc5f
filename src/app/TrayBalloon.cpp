/*
 * Shows short messages either through the system tray icon or in a frame laid over the window's
 * top-right corner. A call from another thread is posted to the notifier's own thread; there
 * show() picks the tray or the frame at that moment and reports the balloon by signal in both
 * cases. The frame belongs to no layout, so it places itself again when the window is resized, and
 * a single-shot timer or a click hides it.
 */
#include "TrayBalloon.h"

#include "AppStartup.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

TBalloonNotice::TBalloonNotice(QWidget* window)
    : QFrame(window), m_title(new QLabel(this)), m_text(new QLabel(this)), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("BalloonNotice"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(4);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_text->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TBalloonNotice::hideNotice);
    window->installEventFilter(this);
    // Qt shows a child together with its window unless it was hidden explicitly, so an empty
    // notice would otherwise appear at start.
    hide();
}

QString TBalloonNotice::title() const
{
    return m_title->text();
}

QString TBalloonNotice::text() const
{
    return m_text->text();
}

void TBalloonNotice::showNotice(const QString& title, const QString& text, bool error, int durationMs)
{
    m_error = error;
    m_title->setText(title);
    // An empty title or text hides its label, so the layout leaves no blank row for it.
    m_title->setVisible(!title.isEmpty());
    m_text->setText(text);
    m_text->setVisible(!text.isEmpty());
    const QColor accent = error ? QColor(0xc6, 0x28, 0x28) : QColor(0x15, 0x65, 0xc0);
    setStyleSheet(
        QStringLiteral("#BalloonNotice { background: %1; border: 1px solid %2; border-left: 5px solid %2;"
                       " border-radius: 4px; } QLabel { color: #263238; background: transparent; }")
            .arg(error ? QStringLiteral("#ffebee") : QStringLiteral("#e3f2fd"), accent.name()));
    // place() takes the height from the contents, so it comes after the texts and the style.
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a second notice gets its full time. A duration of 0
    // or less becomes 1 ms.
    m_timer->start(qMax(1, durationMs));
}

void TBalloonNotice::hideNotice()
{
    m_timer->stop();
    hide();
}

void TBalloonNotice::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    // A third of the window within 200 to 380: a window 1024 wide gives 341, one 1200 wide gives
    // 380 instead of 400.
    const int width = qMin(380, qMax(200, window->width() / 3));
    // The width is fixed first because the height of the wrapped text depends on it.
    setFixedWidth(width);
    adjustSize();
    move(window->width() - width - 16, 48);
}

bool TBalloonNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

void TBalloonNotice::mousePressEvent(QMouseEvent*)
{
    hideNotice();
}

TTrayNotifier::TTrayNotifier(QWidget* window, const QIcon& icon)
    : QObject(window), m_window(window), m_notice(new TBalloonNotice(window))
{
    // Without a tray m_tray stays null, which usesSystemTray() and hideBalloon() test.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(icon, this);
        m_tray->setToolTip(AppStartup::programTitle());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason != QSystemTrayIcon::DoubleClick || !m_window)
                return;
            if (m_window->isMinimized() || !m_window->isVisible()) {
                m_window->showNormal();
                m_window->raise();
                m_window->activateWindow();
            } else {
                m_window->showMinimized();
            }
        });
        m_tray->show();
    }
}

TTrayNotifier::~TTrayNotifier() = default;

bool TTrayNotifier::usesSystemTray() const
{
    // Asked again at each call, so messages move to the in-window notice if the tray goes away
    // later.
    return m_tray && QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayNotifier::showBalloon(const QString& title, const QString& text, Kind kind, int durationMs)
{
    const bool error = kind == Kind::Error;
    // Widgets belong to the GUI thread. The lambda copies the strings, since the caller's
    // references may be gone when the queued call runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, title, text, error, durationMs] { show(title, text, error, durationMs); },
            Qt::QueuedConnection);
        return;
    }
    show(title, text, error, durationMs);
}

void TTrayNotifier::show(const QString& title, const QString& text, bool error, int durationMs)
{
    if (usesSystemTray()) {
        m_tray->showMessage(title, text, error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                            durationMs);
    } else {
        m_notice->showNotice(title, text, error, durationMs);
    }
    Q_EMIT balloonShown(title, text, error, durationMs);
}

void TTrayNotifier::hideBalloon()
{
    // QSystemTrayIcon has no call that withdraws a message, so an empty one lasting 1 ms takes its
    // place.
    if (m_tray)
        m_tray->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
    m_notice->hideNotice();
}
