#pragma once
#include "EmulatedRequest.h"

#include <QByteArray>

// The IPP mode: the measuring cycle (P, Q, R, T, the sample series S, U at the time points), its
// approximation, its recording, the time points and the relay resistance.
//
// Commands: B start a cycle, C record it, D cancel it, 3 and 4 with L (resistance), M (time
// points), 3 with W (approximation).
class EmulatedIpp : public EmulatedSubsystem
{
public:
    explicit EmulatedIpp(DadoEmulator& emulator) : EmulatedSubsystem(emulator) {}

    bool handle(const EmulatedRequest& request) override;
    void linkClosed() override { stopCycle(); }

    bool isRunning() const { return m_running; }
    void stopCycle();

private:
    void startCycle();
    void stage(int stage, int cycle);
    double sample(int j) const;
    void recordCycle(const QList<QByteArray>& fields);
    bool handleSet(char sub, const QList<QByteArray>& values);

    bool m_running = false;
    int m_cycle = 0; // stages of another cycle do nothing
    int m_packetNumber = 15;
    bool m_done = false;
    int m_samples = 0;
};
