#pragma once
// Waiting on the event loop without pacing it. QTest::qWaitFor sleeps 10 ms between batches of events and
// the QTRY_* macros look at their condition only every 50 ms, which adds that much to every request/answer
// round trip with a device; waitFor returns as soon as an event makes `done` hold.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until `done` holds or `ms` have passed; true if `done` held.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    QTimer wake; // the loop wakes now and then to see the deadline
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents leaves deleteLater'd objects alive; qWaitFor would have deleted them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT without their 50 ms steps: the condition is
// looked at after every batch of events.
#define WAIT_VERIFY(expr, ms)                                                                                \
    QVERIFY2(::waitFor([&] { return bool(expr); }, (ms)), "Timed out waiting for " #expr)
#define WAIT_COMPARE(actual, expected, ms)                                                                   \
    do {                                                                                                     \
        (void)::waitFor([&] { return (actual) == (expected); }, (ms));                                       \
        QCOMPARE(actual, expected);                                                                          \
    } while (false)
