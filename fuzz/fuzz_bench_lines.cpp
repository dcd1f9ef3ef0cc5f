// The emulator bench's request lines, as the instrument plug-ins (or anything else on the local socket)
// send them: every line of the input goes to the bench in turn, with the device's inputs read after each.
//
// Input: lines of text; the first byte's low bits choose the wiring and the faults.

#include "FuzzSupport.h"

#include "CalibrationBench.h"
#include "DadoEmulator.h"

#include <cmath>

namespace {

using fuzzing::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    const QByteArray bytes = fuzzing::bytes(data, size);
    const quint8 flags = bytes.isEmpty() ? 0 : quint8(bytes.at(0));
    DadoEmulator emulator;
    CalibrationBench bench(emulator);
    EmulatorBenchOptions options;
    options.noSwitch = flags & 1;
    options.neverAccept = flags & 2;
    options.switchTimeout = flags & 4;
    options.codeError = flags & 8 ? 7 : 0;
    bench.setOptions(options);
    for (const QByteArray& line : bytes.mid(1).split('\n')) {
        const QByteArray answer = bench.handleLine(line.left(CalibrationBench::MaxLineBytes));
        check(!answer.contains('\n'), "an answer of more than one line");
        check(answer.isEmpty() || answer == "wait" || answer.startsWith("ok") || answer.startsWith("err"),
              "an answer of an unknown kind");
        for (int channel = 0; channel < 3; ++channel) {
            const qint32 raw = emulator.rawAdc(channel);
            check(raw >= 0 && raw <= 65535, "a raw reading outside the converter's range");
        }
    }
    return 0;
}
