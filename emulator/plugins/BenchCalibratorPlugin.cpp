// The emulator bench's calibrator as an instrument driver plug-in. Every call is one request to the
// bench (BenchClient::ask); a bench that cannot be reached gives empty answers and zeros.
#include "BenchClient.h"

#include <type_traits>

#ifdef _WIN32
#include <oleauto.h>
#endif

using namespace BenchClient;

namespace {

// The calls without a TimeOut of their own wait this long at most.
constexpr int QueryTimeoutMs = 1000;

const char16_t description[] = u"Калибратор стенда (эмулятор)\t1.0\tThe emulator bench's calibrator";

// A call that answers with a text: the bench's text, empty when it is not done.
void answerCall(zv_short_string answer, const QByteArray& request, int32_t timeout)
{
    setShort(answer, okText(ask(request, boundedTimeout(timeout))).value_or(QByteArray()));
}

uint8_t numberCall(const QByteArray& request)
{
    bool ok = false;
    const int value = okText(ask(request, QueryTimeoutMs)).value_or(QByteArray()).toInt(&ok);
    return ok && value >= 0 && value <= 255 ? uint8_t(value) : 0;
}

// A unit is one word: anything else goes as a word the bench refuses.
QByteArray unitWord(const unsigned char* units)
{
    const QByteArray text = fromShort(units);
    if (text.isEmpty())
        return "?";
    for (const char c : text) {
        if (c <= ' ' || c > '~')
            return "?";
    }
    return text;
}

} // namespace

extern "C" {

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Connect(zv_short_string Answer, const zv_short_string Param,
                                             int32_t TimeOut)
{
    answerCall(Answer, "cal connect", TimeOut);
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Oper(zv_short_string Answer, const zv_short_string Param,
                                          int32_t TimeOut)
{
    answerCall(Answer, "cal oper", TimeOut);
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Stby(zv_short_string Answer, const zv_short_string Param,
                                          int32_t TimeOut)
{
    answerCall(Answer, "cal stby", TimeOut);
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL Voltage(zv_short_string Answer, double Value,
                                             const zv_short_string Units, int32_t Frequency, int32_t TimeOut,
                                             const zv_short_string Param)
{
    const QByteArray request = QByteArray("cal voltage ") + QByteArray::number(Value, 'g', 17) + ' ' +
                               unitWord(Units) + ' ' + QByteArray::number(Frequency);
    const auto answer = ask(request, boundedTimeout(TimeOut));
    if (const auto text = okText(answer))
        setShort(Answer, text->isEmpty() ? QByteArray("OK") : *text);
    else if (answer && answer->startsWith("err "))
        setShort(Answer,
                 QByteArray("Error: ") + answer->mid(4)); // refused: an answer, so the caller stops asking
    else
        setShort(Answer, {}); // not accepted yet, or no bench
}

ZV_DRIVER_EXPORT uint8_t ZV_DRIVER_CALL CodeError(void)
{
    return numberCall("cal codeerror");
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL GetVersion(void) {}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL GetDllDescription(zv_wide_text* Description)
{
    if (!Description)
        return;
#ifdef _WIN32
    *Description =
        reinterpret_cast<zv_wide_text>(SysAllocString(reinterpret_cast<const OLECHAR*>(description)));
#else
    *Description = reinterpret_cast<zv_wide_text>(const_cast<char16_t*>(description));
#endif
}

ZV_DRIVER_EXPORT uint8_t ZV_DRIVER_CALL NeedSwitch(void)
{
    return numberCall("cal needswitch") ? 1 : 0;
}

ZV_DRIVER_EXPORT uint8_t ZV_DRIVER_CALL VoltageSupport(double Value, int32_t Frequency)
{
    return numberCall(QByteArray("cal support ") + QByteArray::number(Value, 'g', 17) + ' ' +
                      QByteArray::number(Frequency))
               ? 1
               : 0;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&Connect), zv_Connect>);
static_assert(std::is_same_v<decltype(&Oper), zv_Oper>);
static_assert(std::is_same_v<decltype(&Stby), zv_Stby>);
static_assert(std::is_same_v<decltype(&Voltage), zv_Voltage>);
static_assert(std::is_same_v<decltype(&CodeError), zv_CodeError>);
static_assert(std::is_same_v<decltype(&GetVersion), zv_GetVersion>);
static_assert(std::is_same_v<decltype(&GetDllDescription), zv_GetDllDescription>);
static_assert(std::is_same_v<decltype(&NeedSwitch), zv_NeedSwitch>);
static_assert(std::is_same_v<decltype(&VoltageSupport), zv_VoltageSupport>);
