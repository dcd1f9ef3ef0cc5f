#pragma once
#include "EmulatedRequest.h"

#include <QDeadlineTimer>

class QTimer;

// The memory dump (command 3 with 0x99): the raw memory image streamed in chunks, never more than
// a window ahead of the line or of the reader. While it streams the device takes no requests.
class EmulatedDump : public EmulatedSubsystem
{
public:
    explicit EmulatedDump(DadoEmulator& emulator);

    bool handle(const EmulatedRequest& request) override;
    void linkClosed() override { cancel(); }

    bool isActive() const { return m_active; }
    void cancel();
    // Hands the next chunks to the line while there is room; called again when the line drains,
    // the reader takes bytes, or a pause ends.
    void pump();

private:
    void start();

    bool m_active = false;
    qint64 m_sent = 0;
    bool m_inPump = false;
    QDeadlineTimer m_startAt; // a delayed dump starts when this expires
    QTimer* m_timer;          // a child of the emulator: follows it to its thread
};
