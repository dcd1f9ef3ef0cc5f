#pragma once
// Answers as the device frames them, for tests that play the device on an in-memory port.
#include "Model_DeviceCommands.h"

#include <QByteArray>
#include <QList>

namespace testing_answers {

// STX ;code;fields...;CRC; ETX with a correct (or, with badCrc, a wrong) CRC-7.
inline QByteArray answer(const QByteArray& code, const QList<QByteArray>& fields = {}, bool badCrc = false)
{
    QByteArray a("\x02;");
    a += code + ';';
    for (const QByteArray& f : fields)
        a += f + ';';
    quint8 crc = TDeviceCommands::CalcCRC7(a, int(a.size()) - 1);
    if (badCrc)
        crc = quint8((crc + 1) & 0x7F);
    a += QByteArray::number(crc, 16).toUpper().rightJustified(2, '0') + ";\x03";
    return a;
}

// The acknowledgement of command/sub-command with a status byte (0x04 accepted, 0x05 bad CRC, 0x06 refused).
inline QByteArray ack(char command, char subCommand, quint8 status)
{
    return answer(QByteArray(1, char(0x7F)),
                  {QByteArray(1, command), QByteArray(1, subCommand), QByteArray(1, char(status))});
}

// A measurement answer whose channel 1 value is value (volts, range 10 V).
inline QByteArray measurement(const QByteArray& value, const QByteArray& second = "00")
{
    return answer("7", {value + "(10)", "0.4506(1)", "0.03747(0.1)", "0.075", "2026", "12", "14", "15", "14",
                        second, "log_off"});
}

} // namespace testing_answers

#include "MemoryDevicePort.h"

#include <QMap>
#include <QPointer>
#include <QTimer>

namespace testing_answers {

// Plays a device that answers every query and acknowledges every write on an in-memory port:
// a query '3' S gets an answer with code S, a '4' write the acknowledgement 0x04, anything else
// nothing. Watches the port's writes from the test's thread.
class AutoResponder
{
public:
    explicit AutoResponder(MemoryDevicePort* port) : m_port(port)
    {
        m_seen = port ? int(port->writes().size()) : 0;
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Clears the port's record of writes; what is written next is answered even if it comes before
    // the next look at the port (a clear seen only by the shrunken count would miss it).
    void clearWrites()
    {
        if (m_port)
            m_port->clearWrites();
        m_seen = 0;
    }

    // The answer to a query '3' sub from now on; an empty one: no answer at all.
    void setAnswer(char sub, const QByteArray& reply) { m_overrides.insert(sub, reply); }

    QByteArray replyTo(const QByteArray& w) const
    {
        if (w.size() < 5 || w.at(0) != 0x02)
            return {};
        const char command = w.at(2);
        const char sub = w.at(4);
        if (command == '3' && m_overrides.contains(sub))
            return m_overrides.value(sub);
        if (command == '4')
            return ack('4', sub, 0x04);
        if (command != '3')
            return {};
        switch (sub) {
        case '0':
            return answer("0", {"123", "05", "24", "02.10"});
        case '7':
            return measurement("1.000");
        case '9':
            return answer("9", {"A", "D", "E", "3.95", "87", "4.98", "25"});
        case 'D':
            return answer("D", {"16777216", "8388608"});
        case '<':
            return answer("<", {"2026", "12", "14", "15", "14", "00"});
        case '=':
            return answer("=", {"600"});
        case '>':
            return answer(">", {"1000"});
        case 'C':
            return answer("C", {"0", "-12", "E"});
        case 'E':
            return answer("E", {"1765724400", "1000", "1765728000", "0", "0", "a", "b", "c", "d", "1"});
        case 'K':
            return answer("K", {"1"});
        case 'L':
            return answer("L", {"7"});
        case 'M':
            return answer("M", {"50", "100", "200", "300", "500", "1000"});
        case 'p':
            return answer("p", {"1"});
        case 'q':
            return answer("q", {"3600"});
        default:
            return {};
        }
    }

private:
    void poll()
    {
        if (!m_port)
            return;
        const QList<QByteArray> writes = m_port->writes();
        if (writes.size() < m_seen)
            m_seen = 0; // cleared by the test
        for (qsizetype i = m_seen; i < writes.size(); ++i) {
            const QByteArray reply = replyTo(writes.at(i));
            if (!reply.isEmpty())
                m_port->feed(reply);
        }
        m_seen = int(writes.size());
    }

    QPointer<MemoryDevicePort> m_port;
    QMap<char, QByteArray> m_overrides;
    QTimer m_timer;
    int m_seen = 0;
};

} // namespace testing_answers
