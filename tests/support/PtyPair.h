#pragma once
// A pseudo-terminal pair for tests: the test plays the device on the master side,
// the code under test opens the slave path like a serial port.
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        if (const char* name = ::ptsname(m_master))
            m_slavePath = QString::fromLocal8Bit(name);
        // Raw mode on the master so bytes pass unchanged (no echo, no CR translation).
        termios tio{};
        if (::tcgetattr(m_master, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_master, TCSANOW, &tio);
        }
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }

    bool write(const QByteArray& bytes)
    {
        return m_master >= 0 && ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads what arrives within timeoutMs (stops early once `atLeast` bytes are in).
    QByteArray read(int timeoutMs, int atLeast = 1)
    {
        QByteArray result;
        while (m_master >= 0) {
            pollfd p{m_master, POLLIN, 0};
            const int r = ::poll(&p, 1, timeoutMs);
            if (r <= 0 || !(p.revents & POLLIN))
                break;
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            result.append(buf, int(n));
            if (result.size() >= atLeast)
                break;
        }
        return result;
    }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};
