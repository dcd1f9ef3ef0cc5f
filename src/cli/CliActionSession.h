#pragma once
// What the commands that act on the device share: the session that acts once the link's first
// measurement answer has come, the command line of one command and the checks of their values.
#include "AnsiCodec.h"
#include "CliDeviceCommands.h"
#include "CliSession.h"
#include "DeviceLinkCodes.h"
#include "Model_DeviceUSB.h"
#include "RecordingOptionsLogic.h"

#include <QCommandLineParser>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <optional>

namespace CliDeviceCommands {

// A window's text for a terminal: its line breaks as the terminal's.
inline QString terminalText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// A session that acts once the first measurement answer has come.
class ActionSession : public CliSession
{
public:
    using Act = std::function<void(ActionSession&)>;
    using Verdict = std::function<void(bool ok, const QString& text)>;

    ActionSession(Streams io, QString port, int timeoutMs, Act act)
        : CliSession(io, std::move(port), timeoutMs), m_act(std::move(act))
    {
        connect(&m_controller, &DeviceLinkController::requestVerified, this,
                [this](int code, bool ok, const QString& text) {
                    const Verdict then = m_verified.take(code);
                    if (then && !finished())
                        then(ok, text);
                });
        connect(&m_controller, &DeviceLinkController::reply, this, [this](int code, const QVariant& lParam) {
            const std::function<void(const QVariant&)> then = m_replies.take(code);
            if (then && !finished())
                then(lParam);
        });
    }

    DeviceLinkController& controller() { return m_controller; }
    TDeviceIRState state() const { return m_controller.SharedDeviceIR()->snapshot(); }
    bool recording() const { return m_controller.recording(); }

    // A write request; then runs with the read-back's verdict.
    void write(int code, const QVariant& lParam, Verdict then)
    {
        m_verified.insert(code, std::move(then));
        m_controller.request(code, lParam);
    }
    // A request answered by the reply replyCode.
    void ask(int code, int replyCode, std::function<void(const QVariant&)> then)
    {
        m_replies.insert(replyCode, std::move(then));
        m_controller.request(code);
    }
    void checkClock(std::function<void(bool known, qint64 offsetMs)> then)
    {
        m_controller.checkClock([this, then = std::move(then)](bool known, qint64 offsetMs) {
            if (!finished())
                then(known, offsetMs);
        });
    }

    void print(const QString& line) { m_io.out << line << Qt::endl; }
    // A message on the error stream that does not end the command.
    void warn(const QString& line) { m_io.err << line << Qt::endl; }
    // Ends the command with a message on the error stream.
    void refuse(const QString& text, int code = 1)
    {
        m_io.err << terminalText(text) << Qt::endl;
        finish(code);
    }
    // The read-back's message: on the output when the device took the value, else as an error.
    void report(bool ok, const QString& text) { (ok ? m_io.out : m_io.err) << text << Qt::endl; }
    void end(int code) { finish(code); }
    // Every notification after the act goes to then (after the controller has handled it).
    void follow(std::function<void(const DeviceNotification&)> then) { m_follow = std::move(then); }

protected:
    void handle(const DeviceNotification& n) override
    {
        if (m_acted) {
            if (m_follow)
                m_follow(n);
            return;
        }
        if (n.id != kNotifyMeasuring)
            return;
        m_acted = true;
        m_act(*this);
    }

private:
    Act m_act;
    bool m_acted = false;
    QHash<int, Verdict> m_verified;
    QHash<int, std::function<void(const QVariant&)>> m_replies;
    std::function<void(const DeviceNotification&)> m_follow;
};

inline Parsed runs(ActionSession::Act act)
{
    Parsed p;
    p.run = [act = std::move(act)](Streams io, const QString& port, int timeoutMs) {
        return ActionSession(io, port, timeoutMs, act).run();
    };
    return p;
}

inline Parsed usageError(Streams io, const QString& text)
{
    io.err << text << Qt::endl;
    Parsed p;
    p.exitCode = 2;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Command line

// A command's options and how to read them.
class CommandLine
{
public:
    CommandLine(const QString& description, const QString& positional = QString())
    {
        m_parser.setApplicationDescription(description);
        m_parser.addHelpOption();
        if (!positional.isEmpty())
            m_parser.addPositionalArgument(positional.section(QLatin1Char(' '), 0, 0),
                                           positional.section(QLatin1Char(' '), 1));
    }
    void flag(const QString& name, const QString& help) { add(QCommandLineOption(name, help)); }
    void value(const QString& name, const QString& help, const QString& valueName)
    {
        add(QCommandLineOption(name, help, valueName));
        m_valueOptions << name;
    }

    // Parses; an exit code when the command ends here (help 0, a usage error 2).
    std::optional<int> parse(const QStringList& args, Streams io)
    {
        if (!m_parser.parse(valuesLast(args))) {
            io.err << m_parser.errorText() << Qt::endl;
            return 2;
        }
        if (m_parser.isSet(QStringLiteral("help"))) {
            io.out << m_parser.helpText();
            return 0;
        }
        return std::nullopt;
    }

    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList positional() const { return m_parser.positionalArguments(); }

private:
    void add(const QCommandLineOption& option)
    {
        m_parser.addOption(option);
        m_options << option.names();
    }

    // Negative numbers are values, not options: everything that is neither an option nor an option's
    // value goes after "--", in its order.
    QStringList valuesLast(const QStringList& args) const
    {
        static const QRegularExpression negativeNumber(QStringLiteral("^-[0-9.,]"));
        QStringList options{args.value(0)};
        QStringList values;
        bool onlyValues = false;
        for (int i = 1; i < args.size(); ++i) {
            const QString& a = args.at(i);
            if (onlyValues || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-") ||
                negativeNumber.match(a).hasMatch()) {
                values << a;
                continue;
            }
            if (a == QLatin1String("--")) {
                onlyValues = true;
                continue;
            }
            options << a;
            const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            if (!name.contains(QLatin1Char('=')) && m_valueOptions.contains(name) && i + 1 < args.size())
                options << args.at(++i);
        }
        return options + QStringList{QStringLiteral("--")} + values;
    }

    QCommandLineParser m_parser;
    QStringList m_options;
    QStringList m_valueOptions;
};

inline std::optional<double> toNumber(QString text)
{
    bool ok = false;
    const double value = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

inline std::optional<qint64> toWhole(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Empty when text can travel as a remark of at most limit bytes; otherwise what is wrong with it.
inline QString remarkProblem(const QString& option, const QString& text, int limit)
{
    for (const QChar c : text) {
        if (RecordingOptionsLogic::isForbiddenRemarkChar(c))
            return QStringLiteral("%1: %2").arg(option, RecordingOptionsLogic::refusedCharacterText(c));
    }
    for (const QChar c : text) {
        if (c != QLatin1Char('?') && AnsiCodec::fromUnicode(QString(c)) == "?")
            return QStringLiteral("%1: the character «%2» has no byte in the device's code page %3")
                .arg(option, QString(c), QString::fromLatin1(AnsiCodec::codePage()));
    }
    const int bytes = RecordingOptionsLogic::ansiByteCount(text);
    if (bytes > limit)
        return QStringLiteral("%1: %2 (%3 bytes, at most %4)")
            .arg(option, RecordingOptionsLogic::limitText())
            .arg(bytes)
            .arg(limit);
    return QString();
}

} // namespace CliDeviceCommands
