/*
 * Follows the link controller's signals and turns them into one session state with its indicator
 * text. A link that comes up means Connecting, and the first answer makes it Connected; when the
 * link goes down the state falls back to Disconnected, unless it is Lent or Error. Lending
 * therefore sets Lent before stopping the link, and giving back leaves Lent before connecting
 * again. State changes pass through setState(), which tells the views.
 */
#include "DeviceSession.h"

#include "DeviceLinkCodes.h"

#include <QTimer>

DeviceSession::DeviceSession(std::shared_ptr<TDeviceIR> sharedDeviceIR, QObject* parent)
    : QObject(parent), m_controller(std::make_unique<DeviceLinkController>(std::move(sharedDeviceIR)))
{
    DeviceLinkController* c = m_controller.get();
    // A new link wipes the previous failure and borrower.
    connect(c, &DeviceLinkController::linkStateChanged, this, [this](bool connected) {
        if (connected) {
            m_failure = LinkFailure();
            m_lentTo.clear();
            setState(State::Connecting);
        } else if (m_state != State::Lent && m_state != State::Error) {
            setState(State::Disconnected);
        }
    });
    // Answers after the first change nothing, and one that arrives late cannot pull the session
    // out of Lent or Error.
    connect(c, &DeviceLinkController::linkAnswered, this, [this] {
        if (m_state == State::Connecting)
            setState(State::Connected);
    });
    // The windows' own release requests (1052, 1152) lend the port as lend() does: Lent before the
    // link stops, so nobody sees the port free in between.
    connect(c, &DeviceLinkController::releasingPort, this, [this](int code) {
        // A borrower's name already set is kept; otherwise the release code chooses the name
        // shown.
        if (m_lentTo.isEmpty())
            m_lentTo = code == kLinkFileListRelease ? tr("Список файлов") : tr("Обслуживание");
        setState(State::Lent);
    });
    // Every answer of the device, whatever it carries, proves the link alive.
    connect(c->DeviceUSB(), &TDeviceUSB::notified, this, [this](const DeviceNotification& n) {
        if (n.answerCode != 0)
            m_lastAnswerAt = QDateTime::currentDateTime();
        // The serial number shown may have changed while the state has not, so setState() would
        // not signal it. During Connecting the coming state change refreshes the text anyway.
        if (n.id == kNotifyDeviceInfo && m_state == State::Connected)
            Q_EMIT indicatorChanged();
    });
    // Known before the controller reports the link down, so the state goes straight to Error.
    connect(c, &DeviceLinkController::linkFailed, this, [this](const LinkFailure& failure) {
        // While lent, a link error must not replace Lent, or giveBack() would ignore the owner and
        // never reconnect.
        if (m_state == State::Lent)
            return;
        m_failure = failure;
        setState(State::Error);
    });
}

DeviceSession::~DeviceSession()
{
    // The members declared after m_controller are destroyed before it, so a signal from the dying
    // controller would reach handlers that use them.
    m_controller->disconnect(this);
}

QString DeviceSession::stateName(State state)
{
    switch (state) {
    case State::Disconnected:
        return QStringLiteral("Disconnected");
    case State::Connecting:
        return QStringLiteral("Connecting");
    case State::Connected:
        return QStringLiteral("Connected");
    case State::Lent:
        return QStringLiteral("Lent");
    case State::Error:
        return QStringLiteral("Error");
    }
    return QString();
}

QString DeviceSession::indicatorText() const
{
    switch (m_state) {
    case State::Disconnected:
        return tr("Нет связи");
    case State::Connecting:
        return tr("Подключение…");
    case State::Connected: {
        // An empty or "0" serial number counts as unknown, and only the port is shown.
        const QString serial = SharedDeviceIR()->GetNumberDevice(true);
        return serial.isEmpty() || serial == QLatin1String("0")
                   ? tr("На связи (%1)").arg(portName())
                   : tr("На связи (%1, № %2)").arg(portName(), serial);
    }
    case State::Lent:
        return tr("Порт передан окну «%1»").arg(m_lentTo);
    case State::Error:
        return tr("Ошибка (%1)").arg(m_failure.text());
    }
    return QString();
}

QString DeviceSession::indicatorLine() const
{
    QString text = indicatorText();
    if (m_state != State::Connected && m_lastAnswerAt.isValid())
        text += tr(" · последний ответ в %1").arg(m_lastAnswerAt.toString(QStringLiteral("HH:mm:ss")));
    return text;
}

// Stores the state before signalling, so slots that ask the session see the new one; setting the
// same state again is silent.
void DeviceSession::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
    Q_EMIT indicatorChanged();
}

// The same controller call serves to connect and to disconnect, so the state check is what keeps a
// second request from doing the opposite.
void DeviceSession::connectDevice()
{
    if (m_state == State::Disconnected || m_state == State::Error)
        m_controller->ButtonDeviceConnectClick();
}

void DeviceSession::disconnectDevice()
{
    if (m_state == State::Connecting || m_state == State::Connected)
        m_controller->ButtonDeviceConnectClick();
}

bool DeviceSession::lend(const QString& owner, std::function<void(const QString& port)> ready, bool fileList)
{
    if (!m_controller->isConnected())
        return false;
    // Empty under auto-detection, so that the borrower searches for the port itself.
    const QString port = m_controller->autoDetect() ? QString() : m_controller->ComPort();
    Q_EMIT m_controller->log(QStringLiteral("Port %1 handed over to %2 (%3)")
                                 .arg(m_controller->ComPort(), owner)
                                 .arg(fileList ? kLinkFileListRelease : kLinkProductionRelease));
    m_lentTo = owner;
    setState(State::Lent);
    m_controller->disconnectDevice();
    // The borrower opens the port after the link has let it go.
    QTimer::singleShot(0, this, [ready = std::move(ready), port] {
        if (ready)
            ready(port);
    });
    return true;
}

void DeviceSession::giveBack(const QString& owner)
{
    // A repeated return, or one from a window that is not the present borrower, is ignored.
    if (m_state != State::Lent || owner != m_lentTo)
        return;
    m_lentTo.clear();
    // Leaving Lent first lets a failure of the reconnection show as Error, which the failure
    // handler suppresses while lent.
    setState(State::Disconnected);
    Q_EMIT m_controller->log(QStringLiteral("Port given back by %1 (%2)").arg(owner).arg(kLinkReconnect));
    m_controller->ButtonDeviceConnectClick();
}
