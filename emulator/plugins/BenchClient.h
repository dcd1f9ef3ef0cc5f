#pragma once
// What the two bench driver plug-ins share: one request to the emulator's bench and the short-string
// texts of the driver interface.
#include <zorivurid/instrument_driver.h>

#include <QByteArray>
#include <QStringBuilder>

#include <optional>

namespace BenchClient {

// Sends one request line to the bench named by the environment variable ZORIVURID_BENCH (read at each
// call: an in-process emulator sets it to the bench it serves, a user names a separate emulator's) on a
// connection of its own and returns the answer line. Unset, the name is "zorivurid-bench", which no
// emulator takes by itself: only one started with --bench zorivurid-bench answers there. Nullopt
// when the bench cannot be reached or gives no answer within timeoutMs; never waits longer. Works on
// any thread, without an event loop.
std::optional<QByteArray> ask(const QByteArray& line, int timeoutMs);

// The text of an "ok" answer ("ok" alone: empty); nullopt for any other answer or none.
std::optional<QByteArray> okText(const std::optional<QByteArray>& answer);

// A call's TimeOut as a wait: 0 or less stands for the usual 1000 ms, more than a minute is a minute.
int boundedTimeout(int32_t timeoutMs);

// Short strings: the text of one (null: empty) and writing one (cut at 255 characters; null: nothing).
QByteArray fromShort(const unsigned char* text);
void setShort(unsigned char* target, const QByteArray& text);

} // namespace BenchClient
