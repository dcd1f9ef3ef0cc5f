#pragma once
// What a test driver saw of the program's last calls, read by the tests through the driver's extra
// export "zvtest_state" (the same library file loaded twice is one instance).

#include <stdint.h>

struct ZvTestState
{
    int32_t calls;                // driver calls so far (all exports except zvtest_state)
    int32_t lastTimeOut;          // the TimeOut of the last call that has one
    int32_t paramLengthMax;       // the longest Param length byte seen (0: always empty)
    double lastValue;             // Voltage, VoltageSupport
    int32_t lastFrequency;        // Voltage, VoltageSupport
    unsigned char lastUnits[256]; // Voltage's Units buffer as passed
    int32_t lastSign;             // SetSign
    int32_t lastChannel;          // SetChannel
    int32_t lastState;            // SetChannel
};

typedef const ZvTestState* (*zvtest_state_fn)(void);
