// A test instrument driver. One source, built as several plug-ins: ZVT_CALIBRATOR and ZVT_SWITCH choose
// the export sets, ZVT_NO_CODEERROR leaves out "CodeError", ZVT_CASE the description and the Connect
// answer. Every call is recorded for the tests (zvtest_state).
#include "TestDriverState.h"

#include <zorivurid/instrument_driver.h>

#include <cstring>
#include <stdexcept>

namespace {

// Static storage, so it starts as all zeros. No export resets it: calls and paramLengthMax build
// up for as long as the library stays loaded, while the last... fields are overwritten. A test
// that needs a count for one step has to compare before and after.
ZvTestState state;

// The description and the Connect answer (bytes in Windows-1251) of each case.
#if ZVT_CASE == 1
const char16_t description[] = u"Fluke 5522A\t1.0.3\tCalibrator and switch box";
const char* const connectAnswer = "Fluke 5522A";
#elif ZVT_CASE == 2
const char16_t description[] = u"Relay box\t3";
const char* const connectAnswer = "";
#elif ZVT_CASE == 3
const char16_t description[] = u"Без CodeError\t1\tA driver missing an export";
const char* const connectAnswer = "Present";
#elif ZVT_CASE == 4
const char16_t description[] = u"Калибратор П-320\t2.1";
// The hyphen ends the hex escape; a character such as A or 3 placed right after \xCF would be read
// as part of it.
const char* const connectAnswer = "\xCF-320"; // "П-320"
#elif ZVT_CASE == 5
const char16_t description[] = u"Answers empty";
const char* const connectAnswer = "";
#elif ZVT_CASE == 6
const char16_t description[] = u"Answers blanks";
const char* const connectAnswer = "   ";
#elif ZVT_CASE == 7
const char16_t description[] = u"Answers ERROR 5";
const char* const connectAnswer = "ERROR 5";
#elif ZVT_CASE == 8
const char16_t description[] = u"Answers error";
const char* const connectAnswer = "  error ";
#elif ZVT_CASE == 9
const char16_t description[] = u"Fluke 5522A\t1.0\tDetected";
const char* const connectAnswer = " Fluke 5522A ";
#elif ZVT_CASE == 10
const char16_t description[] = u"Second\t1.0\tAlso answers";
const char* const connectAnswer = "Second";
#elif ZVT_CASE == 11
const char16_t description[] = u"Throws\t1.0";
#define ZVT_CONNECT_THROWS 1
#else
#error "ZVT_CASE must be set"
#endif

#if ZVT_CALIBRATOR
// Writes a length-prefixed string: "ERROR 5" becomes the byte 7 and seven characters, with no
// terminating zero. The length has to fit in one byte, so 255 at most; the buffer beyond the text
// keeps what the caller had there.
void setAnswer(zv_short_string answer, const char* text, size_t length)
{
    answer[0] = static_cast<unsigned char>(length);
    std::memcpy(answer + 1, text, length);
}
#endif

// For the exports that take Param and TimeOut. The others raise calls themselves, so an export
// must do one or the other, or it is counted twice or not at all.
void record(const zv_short_string param, int32_t timeOut)
{
    ++state.calls;
    state.lastTimeOut = timeOut;
    // A maximum, not the last length: calls with lengths 0, 4 and 2 leave 4, so one non-empty
    // Param stays visible after later empty ones.
    if (param[0] > state.paramLengthMax)
        state.paramLengthMax = param[0];
}

} // namespace

extern "C" {

// Returns the live record, not a snapshot: values read through the pointer change with the next
// driver call, and the pointer is good only while the library is loaded.
ZV_DRIVER_EXPORT const ZvTestState* zvtest_state(void)
{
    return &state;
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL GetVersion(void)
{
    ++state.calls;
}

// Hands out the static array itself; the caller must neither write to it nor free it.
ZV_DRIVER_EXPORT void ZV_DRIVER_CALL GetDllDescription(zv_wide_text* Description)
{
    ++state.calls;
    *Description = reinterpret_cast<zv_wide_text>(const_cast<char16_t*>(description));
}

#if ZVT_CALIBRATOR
ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Connect(zv_short_string Answer, const zv_short_string Param,
                                             int32_t TimeOut)
{
    record(Param, TimeOut);
#ifdef ZVT_CONNECT_THROWS
    // The call is already recorded by now, and Answer stays as the caller passed it.
    throw std::runtime_error("no instrument");
#else
    setAnswer(Answer, connectAnswer, std::strlen(connectAnswer));
#endif
}

// "Готово" in Windows-1251.
ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Oper(zv_short_string Answer, const zv_short_string Param,
                                          int32_t TimeOut)
{
    record(Param, TimeOut);
    setAnswer(Answer, "\xC3\xEE\xF2\xEE\xE2\xEE", 6);
}

// The longest answer: 255 characters, the length byte 255.
ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Stby(zv_short_string Answer, const zv_short_string Param,
                                          int32_t TimeOut)
{
    record(Param, TimeOut);
    // Fills indexes 1 to 254 with S and puts E at 255, so a lost last character shows. The
    // caller's buffer needs all 256 bytes.
    Answer[0] = 255;
    std::memset(Answer + 1, 'S', 254);
    Answer[255] = 'E';
}

// Echoes Units as the answer; a negative value is not accepted (no answer written).
ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Voltage(zv_short_string Answer, double Value,
                                             const zv_short_string Units, int32_t Frequency, int32_t TimeOut,
                                             const zv_short_string Param)
{
    // Recording comes before the sign check, so a refused value is seen by the tests too.
    record(Param, TimeOut);
    state.lastValue = Value;
    state.lastFrequency = Frequency;
    // Copies the whole buffer, including the bytes behind the text, so Units must point to 256
    // readable bytes.
    std::memcpy(state.lastUnits, Units, sizeof(state.lastUnits));
    if (Value >= 0)
        std::memcpy(Answer, Units, 256);
}

#if !ZVT_NO_CODEERROR
ZV_DRIVER_EXPORT uint8_t ZV_DRIVER_CALL CodeError(void)
{
    ++state.calls;
    return 5;
}
#endif

ZV_DRIVER_EXPORT uint8_t ZV_DRIVER_CALL NeedSwitch(void)
{
    ++state.calls;
    return 1;
}

ZV_DRIVER_EXPORT uint8_t ZV_DRIVER_CALL VoltageSupport(double Value, int32_t Frequency)
{
    ++state.calls;
    state.lastValue = Value;
    state.lastFrequency = Frequency;
    // 1000 at frequency 0 gives 1; 1000.5 at 0, or 10 at 50, gives 0. There is no lower bound, so
    // negative values pass.
    return Value <= 1000 && Frequency == 0 ? 1 : 0;
}
#endif

#if ZVT_SWITCH
ZV_DRIVER_EXPORT void ZV_DRIVER_CALL SetSign(int32_t Sign, const zv_short_string Param, int32_t TimeOut)
{
    record(Param, TimeOut);
    state.lastSign = Sign;
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL SetChannel(int32_t Channel, int32_t State, const zv_short_string Param,
                                                int32_t TimeOut)
{
    record(Param, TimeOut);
    state.lastChannel = Channel;
    state.lastState = State;
}
#endif

} // extern "C"
