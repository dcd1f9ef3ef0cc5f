/*
 * Turns a failed or silent link into one LinkFailure value and renders it as text for the user.
 * The static makers each fill a fresh value and pick its cause from the system's text, a
 * QSerialPort code or the number of damaged answers. Rendering goes in layers: message() wraps
 * text(), which adds systemText in brackets to explanation(), which chooses the sentence by cause.
 * A new cause therefore needs a maker that sets it and a sentence in explanation().
 */
#include "LinkFailure.h"

#include "DevicePort.h"

#include <QSerialPort>

namespace {

bool mentions(const QString& text, const char* fragment)
{
    return text.contains(QLatin1String(fragment), Qt::CaseInsensitive);
}

// What the system's text says when the code alone is not enough (the serial layer reports a busy
// port, a lock and a missing permission all as PermissionError; a directory as UnknownError).
LinkFailure::Cause causeOfText(const QString& text)
{
    using Cause = LinkFailure::Cause;
    // The busy words are tested before the permission words, so a text with both, such as
    // "Permission error while locking the device", gives PortBusy and not PermissionDenied.
    if (mentions(text, "busy") || mentions(text, "lock") || mentions(text, "temporarily unavailable") ||
        mentions(text, "already open") || mentions(text, "in use"))
        return Cause::PortBusy;
    if (mentions(text, "permission") || mentions(text, "access is denied") || mentions(text, "not permitted"))
        return Cause::PermissionDenied;
    if (mentions(text, "no such file") || mentions(text, "no such device") || mentions(text, "not found") ||
        mentions(text, "cannot find"))
        return Cause::PortMissing;
    if (mentions(text, "inappropriate ioctl") || mentions(text, "is a directory") ||
        mentions(text, "not a directory") || mentions(text, "not a tty"))
        return Cause::NotSerialPort;
    // Other also means "the text does not decide"; openFailed() then goes on to the code.
    return Cause::Other;
}

// The text starts with a space because explanation() appends it straight after a full sentence. On
// other systems it is empty, so the caller can append it without a test.
QString dialoutHint()
{
#ifdef Q_OS_LINUX
    return QCoreApplication::translate(
        "LinkFailure", " Добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) "
                       "и войдите в систему заново.");
#else
    return QString();
#endif
}

} // namespace

LinkFailure LinkFailure::openFailed(const QString& port, int code, const QString& systemText)
{
    LinkFailure f;
    f.port = port;
    f.systemText = systemText;
    // The text names the cause more precisely than the code where it is the system's English text;
    // a translated text (Windows) falls back to the code.
    f.cause = causeOfText(systemText);
    // PermissionError with the text "Device or resource busy" leaves here as PortBusy; the switch
    // below would have made it PermissionDenied outside Windows.
    if (f.cause != Cause::Other)
        return f;
    switch (code) {
    case QSerialPort::DeviceNotFoundError:
        f.cause = Cause::PortMissing;
        break;
    case QSerialPort::PermissionError:
#ifdef Q_OS_WIN
        // Windows reports a port another program holds as "access denied".
        f.cause = Cause::PortBusy;
#else
        f.cause = Cause::PermissionDenied;
#endif
        break;
    case QSerialPort::OpenError:
        f.cause = Cause::PortBusy;
        break;
    case QSerialPort::UnsupportedOperationError:
        f.cause = Cause::NotSerialPort;
        break;
    case QSerialPort::ResourceError:
        // The device went away as the port opened.
        f.cause = Cause::PortMissing;
        break;
    // A code without a case of its own keeps its detail only in systemText, which text() shows in
    // brackets.
    default:
        f.cause = Cause::Other;
        break;
    }
    return f;
}

LinkFailure LinkFailure::portFailed(const QString& port, int code, const QString& systemText)
{
    LinkFailure f;
    f.port = port;
    f.systemText = systemText;
    // Here the code decides first and the text is read only for codes not listed, the reverse of
    // openFailed().
    switch (code) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::DeviceNotFoundError:
        f.cause = Cause::Unplugged;
        break;
    default:
        f.cause = mentions(systemText, "disconnect") ? Cause::Unplugged : Cause::Other;
        break;
    }
    return f;
}

LinkFailure LinkFailure::noPort()
{
    // port and systemText stay empty, so text() gives the explanation without brackets.
    LinkFailure f;
    f.cause = Cause::NoPort;
    return f;
}

LinkFailure LinkFailure::silence(const QString& port, int seconds, int checksumErrors)
{
    LinkFailure f;
    f.port = port;
    f.seconds = seconds;
    f.checksumErrors = checksumErrors;
    // One damaged answer is enough to blame the line: 3 errors give ChecksumErrors, 0 give
    // NoAnswer.
    f.cause = checksumErrors > 0 ? Cause::ChecksumErrors : Cause::NoAnswer;
    f.systemText = DevicePort::timeoutText();
    return f;
}

QString LinkFailure::explanation() const
{
    const QString name = port.isEmpty() ? QStringLiteral("?") : port;
    switch (cause) {
    case Cause::None:
        return QString();
    case Cause::NoPort:
        return tr("Com-порт не выбран: прибор не найден среди подключённых устройств. "
                  "Подключите прибор кабелем USB или выберите порт в списке.");
    case Cause::PortMissing:
        return tr("Порт %1 не найден: прибор отключён или указан неверный порт.").arg(name);
    case Cause::PortBusy:
        return tr("Порт %1 занят другой программой. Закройте её и подключитесь снова.").arg(name);
    case Cause::PermissionDenied:
        return tr("Нет доступа к порту %1.").arg(name) + dialoutHint();
    case Cause::NotSerialPort:
        return tr("%1 не является последовательным портом.").arg(name);
    case Cause::Unplugged:
        return tr("Связь с прибором через порт %1 прервана: прибор отключён.").arg(name);
    case Cause::NoAnswer:
        return tr("Прибор не отвечает: нет ответа в течение %1 с.").arg(seconds);
    case Cause::ChecksumErrors:
        // Each arg() fills the lowest place marker left, so the count must come before the
        // seconds: 3 and 10 read "3 подряд за 10 с".
        return tr("Ответы прибора не проходят проверку контрольной суммы (%1 подряд за %2 с): "
                  "помехи на линии или неисправный кабель.")
            .arg(checksumErrors)
            .arg(seconds);
    case Cause::Other:
        return tr("Не удалось работать с портом %1.").arg(name);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a cause without a sentence.
    return QString();
}

QString LinkFailure::text() const
{
    const QString what = explanation();
    if (systemText.isEmpty())
        return what;
    // Both texts go in with one arg() call, so a "%1" or "%2" inside the explanation is not taken
    // for a place marker.
    return QStringLiteral("%1 (%2)").arg(what, systemText);
}

QString LinkFailure::message() const
{
    return tr("Произошла ошибка:\n%1").arg(text());
}
