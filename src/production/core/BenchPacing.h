#pragma once
// The fixed pauses of the bench runs around the instruments and the device's slower requests, in
// milliseconds. The defaults are what the production bench needs: relays and calibrators take their
// time to settle that no answer reports. Values below 0 count as 0.

#include <QtGlobal>

#include <array>

struct BenchPacing
{
    // The start of a check: before the device's port opens, before the calibrator is chosen.
    int beforeOpenMs = 50;
    int beforeDetectMs = 50;
    // After the switch's reset at the start of a run.
    int afterSwitchResetMs = 50;
    // A point through the switch: before its reset (the check only), between the reset and the channel.
    int beforeSwitchMs = 50;
    int switchResetMs = 50;
    // The check: after the input relays, before the calibrator's value.
    int afterRelaysMs = 10;
    // Before a current point's value; what the device sent meanwhile is dropped after.
    int beforeCurrentMs = 200;
    // Before and after the calibrator's standby after a current point.
    int aroundStandbyMs = 100;
    // After cancelMeasuringIPP, before what the device sent meanwhile is dropped.
    int ippCancelMs = 100;
    // The calibration's writing of the serial number: after the clock's sync, after the number (and
    // the clock), after the charge setting, the memory's clearing and the Bluetooth rename.
    int afterTimeSyncMs = 1000;
    int afterNumberMs = 1000;
    int afterChargeMs = 1000;
    int memoryClearMs = 5000;
    int bluetoothRenameMs = 5000;

    // Every pause at percent of the bench's (0: none).
    static BenchPacing scaled(int percent)
    {
        BenchPacing p;
        for (int* ms : p.fields())
            *ms = int(qint64(*ms) * percent / 100);
        return p;
    }
    static BenchPacing none() { return scaled(0); }

private:
    std::array<int*, 14> fields()
    {
        return std::array<int*, 14>{&beforeOpenMs,  &beforeDetectMs,   &afterSwitchResetMs, &beforeSwitchMs,
                                    &switchResetMs, &afterRelaysMs,    &beforeCurrentMs,    &aroundStandbyMs,
                                    &ippCancelMs,   &afterTimeSyncMs,  &afterNumberMs,      &afterChargeMs,
                                    &memoryClearMs, &bluetoothRenameMs};
    }
};
