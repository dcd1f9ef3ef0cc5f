// The emulator bench's switch box as an instrument driver plug-in. Every call is one request to the
// bench (BenchClient::ask), waiting at most the call's TimeOut; the bench's answer is only an
// acknowledgement, so a bench that cannot be reached or does not answer changes nothing.
#include "BenchClient.h"

#include <type_traits>

#ifdef _WIN32
#include <oleauto.h>
#endif

using namespace BenchClient;

namespace {

const char16_t description[] = u"Переключатель стенда (эмулятор)\t1.0\tThe emulator bench's switch";

} // namespace

extern "C" {

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL SetSign(int32_t Sign, const zv_short_string Param, int32_t TimeOut)
{
    // Relay letters are printable characters; anything else names no relay.
    if (Sign <= ' ' || Sign > '~')
        return;
    ask(QByteArray("sw sign ") + QByteArray(1, char(Sign)), boundedTimeout(TimeOut));
}

ZV_DRIVER_EXPORT void ZV_DRIVER_CALL SetChannel(int32_t Channel, int32_t State, const zv_short_string Param,
                                                int32_t TimeOut)
{
    ask(QByteArray("sw channel ") + QByteArray::number(Channel) + ' ' + QByteArray::number(State),
        boundedTimeout(TimeOut));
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

} // extern "C"

static_assert(std::is_same_v<decltype(&SetSign), zv_SetSign>);
static_assert(std::is_same_v<decltype(&SetChannel), zv_SetChannel>);
static_assert(std::is_same_v<decltype(&GetVersion), zv_GetVersion>);
static_assert(std::is_same_v<decltype(&GetDllDescription), zv_GetDllDescription>);
