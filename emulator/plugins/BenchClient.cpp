/*
 * Carries a plug-in call to the bench and back over a local socket, blocking the calling thread.
 * The text that okText takes from ask's answer is what setShort can then store for the caller.
 */
#include "BenchClient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <algorithm>
#include <cstring>

namespace BenchClient {

namespace {

// An answer line is short; anything longer is not a bench.
constexpr qsizetype MaxAnswerBytes = 4096;

int remaining(const QDeadlineTimer& deadline)
{
    // Clamped because the socket waits take a negative time as no limit.
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

std::optional<QByteArray> ask(const QByteArray& line, int timeoutMs)
{
    // One deadline covers connecting, writing and reading, so each step gets only what the earlier
    // ones left.
    const QDeadlineTimer deadline(timeoutMs);
    const QString fromEnvironment = qEnvironmentVariable("ZORIVURID_BENCH");
    QLocalSocket socket;
    socket.connectToServer(fromEnvironment.isEmpty() ? QStringLiteral("zorivurid-bench") : fromEnvironment);
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(remaining(deadline)))
        return std::nullopt;
    socket.write(line + '\n');
    QByteArray buffer;
    qsizetype end = -1;
    while ((end = buffer.indexOf('\n')) < 0) {
        if (buffer.size() > MaxAnswerBytes || deadline.hasExpired())
            return std::nullopt;
        // Writing happens inside the waits.
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(remaining(deadline));
        // The answer may already have arrived during the write wait; waiting again would then
        // stall for new data until the deadline.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remaining(deadline)))
            return std::nullopt;
        buffer += socket.readAll();
    }
    socket.abort();
    QByteArray answer = buffer.left(end);
    if (answer.endsWith('\r'))
        answer.chop(1);
    return answer;
}

std::optional<QByteArray> okText(const std::optional<QByteArray>& answer)
{
    if (!answer)
        return std::nullopt;
    if (*answer == "ok")
        return QByteArray();
    // The space matters: "ok 12" gives "12", while "ok12" counts as no ok answer.
    if (answer->startsWith("ok "))
        return answer->mid(3);
    return std::nullopt;
}

int boundedTimeout(int32_t timeoutMs)
{
    if (timeoutMs <= 0)
        return 1000;
    return std::min<int32_t>(timeoutMs, 60000);
}

QByteArray fromShort(const unsigned char* text)
{
    if (!text)
        return {};
    return QByteArray(reinterpret_cast<const char*>(text + 1), text[0]);
}

void setShort(unsigned char* target, const QByteArray& text)
{
    if (!target)
        return;
    // The length must fit the single byte at target[0], so target needs room for up to 256 bytes;
    // no terminator is written.
    const qsizetype n = std::min<qsizetype>(text.size(), 255);
    target[0] = static_cast<unsigned char>(n);
    std::memcpy(target + 1, text.constData(), size_t(n));
}

} // namespace BenchClient
