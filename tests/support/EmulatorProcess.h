#pragma once
// zorivurid-emulator serving the device on a pseudo-terminal, for tests that open the port for real.
// The test's CMake target defines ZORIVURID_EMULATOR_EXE and depends on zorivurid-emulator.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_emulator {

class EmulatorProcess
{
public:
    EmulatorProcess() = default;
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;
    ~EmulatorProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

    // Starts the emulator with args; true once it has printed its terminal's path.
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
    // What the emulator has written to its standard error so far (its --log).
    QByteArray log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    // Every client that opened the terminal has closed it again, by the notes of --log: the emulator has
    // seen the last client go, so a new one is not taken for it.
    bool clientsClosed()
    {
        const QByteArray text = log();
        const qsizetype opened = text.count("a client opened the terminal");
        return opened > 0 && text.count("the client closed the terminal") >= opened;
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

private:
    QProcess m_process;
    QString m_path;
    QByteArray m_log;
};

} // namespace testing_emulator
