#pragma once
// One request line to an emulated bench by its local socket name, past the instrument plug-ins.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QString>

#include <algorithm>

namespace testing_bench {

// The bench's answer line without its line end; empty when no bench answers.
inline QByteArray askBench(const QString& name, const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(line + '\n');
    QByteArray got;
    const QDeadlineTimer deadline(10000);
    while (!got.contains('\n') && !deadline.hasExpired() &&
           socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
        got += socket.readAll();
    return got.trimmed();
}

} // namespace testing_bench
