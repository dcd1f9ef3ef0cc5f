#include "CliSession.h"

#include "CliInterrupt.h"
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "DevicePort.h"
#include "DevicePorts.h"
#include "LinkFailure.h"

#include <QCommandLineParser>
#include <QCoreApplication>

CliSession::CliSession(Streams io, QString port, int timeoutMs) : m_io(io), m_port(std::move(port))
{
    m_controller.setAutoDetect(false);
    m_controller.setComPort(m_port);
    connect(&m_controller, &DeviceLinkController::errorMessage, this, [this](const QString& text) {
        m_io.err << text << Qt::endl;
        finish(1);
    });
    connect(&m_controller, &DeviceLinkController::requestFailed, this, [this](int, const QString& text) {
        m_io.err << QCoreApplication::translate("CliSession", "Произошла ошибка:\n%1").arg(text) << Qt::endl;
        finish(1);
    });
    // Connected after the controller's own handler, so what it shows belongs to this answer.
    connect(m_controller.DeviceUSB(), &TDeviceUSB::notified, this,
            [this](const DeviceNotification& n) { onNotification(n); });
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // The command's own time-out: the same words as the link's, checksum errors named.
        const int seconds = int(m_timeout.interval() / 1000);
        m_io.err << LinkFailure::silence(m_port, seconds, m_checksumRun).message() << Qt::endl;
        finish(1);
    });
}

CliSession::~CliSession() = default;

int CliSession::run()
{
    // Ctrl+C or SIGTERM ends the command the normal way: the link tells the device to stop
    // streaming and closes the port. Kept until the link is down, so a second one waits too.
    CliInterrupt interrupt([this] { finish(CliInterrupt::ExitCode); });
    m_timeout.start();
    m_session.connectDevice();
    if (m_exitCode < 0)
        m_loop.exec();
    m_session.disconnectDevice();
    return m_exitCode;
}

void CliSession::finish(int code)
{
    if (m_exitCode >= 0)
        return;
    m_exitCode = code;
    m_loop.quit();
}

void CliSession::onNotification(const DeviceNotification& n)
{
    // The identity cleared on opening is announced before the port opens; answers follow it.
    if (n.id == kNotifyLog && n.text == QLatin1String("**HR_Connect"))
        m_linked = true;
    if (n.id == kNotifyCrcError)
        ++m_checksumRun;
    else if (n.answerCode != 0)
        m_checksumRun = 0;
    if (m_linked && m_exitCode < 0)
        handle(n);
}

CliLinkOptions::~CliLinkOptions()
{
    if (m_trafficLog)
        DevicePortFactory::setTrafficLog(QString());
}

bool CliLinkOptions::readTimeout(const QCommandLineParser& global, Streams io, int* seconds)
{
    bool ok = true;
    int value = 20;
    if (global.isSet(QStringLiteral("timeout")))
        value = global.value(QStringLiteral("timeout")).toInt(&ok);
    if (!ok || value < 1 || value > kMaxTimeoutSec) {
        io.err << QStringLiteral("--timeout needs a number of seconds from 1 to %1").arg(kMaxTimeoutSec)
               << Qt::endl;
        return false;
    }
    *seconds = value;
    return true;
}

QString CliLinkOptions::openPort(const QCommandLineParser& global, Streams io)
{
    // The traffic log belongs to this command only.
    if (global.isSet(QStringLiteral("record"))) {
        DevicePortFactory::setTrafficLog(global.value(QStringLiteral("record")));
        m_trafficLog = true;
    }
    if (global.isSet(QStringLiteral("emulator"))) {
        // A bench that cannot be served (its name taken) would leave the run on another emulator's.
        QString benchError;
        if (!DadoEmulator::installPort({}, &benchError)) {
            io.err << benchError << Qt::endl;
            return QString();
        }
        return QStringLiteral("EMULATOR");
    }
    if (global.isSet(QStringLiteral("port")))
        return global.value(QStringLiteral("port"));
    const QString port = DMDetectNameOfComPortByVidPid();
    if (port.isEmpty())
        io.err << QCoreApplication::translate("CliSession", "Не удалось определить Com-порт!") << Qt::endl;
    return port;
}
