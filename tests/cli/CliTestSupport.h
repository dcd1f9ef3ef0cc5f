#pragma once
// The command line run in process, and zorivurid-emulator serving the device on a pseudo-terminal.
#include "CliCommands.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace cli_testing {

struct CliRun
{
    int code = -1;
    QString out;
    QString err;
};

inline CliRun cli(const QStringList& args)
{
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = runCli(QStringList{QStringLiteral("zorivurid-cli")} + args, &out, &err);
    out.flush();
    err.flush();
    return r;
}

// zorivurid-emulator serving the device on a pseudo-terminal.
class EmulatorProcess
{
public:
    bool start(const QStringList& args = {})
    {
#ifdef ZORIVURID_EMULATOR_EXE
        m_process.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), args);
        if (!m_process.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return m_path.startsWith(QLatin1Char('/'));
#else
        Q_UNUSED(args);
        return false;
#endif
    }
    QString path() const
    {
        return m_path;
    }
    // What --log has written so far.
    QByteArray log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    // The requests --log has shown so far, as bytes, in order.
    QList<QByteArray> requests()
    {
        QList<QByteArray> list;
        for (const QByteArray& line : log().split('\n')) {
            const qsizetype from = line.indexOf(">> ");
            const qsizetype to = line.indexOf("  |");
            if (from >= 0 && to > from)
                list << QByteArray::fromHex(line.mid(from + 3, to - from - 3).replace(' ', ""));
        }
        return list;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~EmulatorProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

private:
    QProcess m_process;
    QString m_path;
    QByteArray m_log;
};

// A plain serial client on the emulator's terminal: asks a query and returns its answer's fields
// (what lies between the answer code and the CRC), independent of the program's own parsers.
class PtyQuery
{
public:
    explicit PtyQuery(const QString& path)
    {
        m_port.setPortName(path);
        m_open = m_port.open(QIODevice::ReadWrite);
    }
    bool isOpen() const { return m_open; }

    std::optional<QList<QByteArray>> ask(const QByteArray& request, char code, int timeoutMs = 5000)
    {
        m_port.write(request);
        m_port.waitForBytesWritten(1000);
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (true) {
                const qsizetype stx = m_buffer.indexOf('\x02');
                const qsizetype etx = stx < 0 ? -1 : m_buffer.indexOf('\x03', stx);
                if (etx < 0)
                    break;
                const QByteArray frame = m_buffer.mid(stx, etx - stx + 1);
                m_buffer.remove(0, etx + 1);
                // STX ; code ; fields ... ; CRC ; ETX
                QList<QByteArray> parts = frame.split(';');
                if (parts.size() >= 4 && parts.at(1) == QByteArray(1, code))
                    return parts.mid(2, parts.size() - 4);
            }
            if (m_port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                m_buffer += m_port.readAll();
        }
        return std::nullopt;
    }

private:
    QSerialPort m_port;
    bool m_open = false;
    QByteArray m_buffer;
};

} // namespace cli_testing
