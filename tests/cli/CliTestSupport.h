#pragma once
// The command line run in process, and zorivurid-emulator serving the device on a pseudo-terminal.
#include "CliCommands.h"
#include "support/EmulatorProcess.h"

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
using testing_emulator::EmulatorProcess;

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
