/*
 * Drives a switch box through the functions of a plug-in library. IniLib binds them by way of
 * TDriverModule::load and must return true before SetSign or SetChannel, which use the pointers
 * unchecked and report no outcome.
 */
#include "Model_DLLSwitch.h"

#include "Model_DLL.h"

TDLLSwitchClass::TDLLSwitchClass() = default;

TDLLSwitchClass::~TDLLSwitchClass() = default;

bool TDLLSwitchClass::IniLib(const QString& Path)
{
    TExports& x = FExports;
    return load(
        Path,
        [&x](QLibrary& lib) {
            using DriverLoading::bindExport;
            return bindExport(lib, "SetSign", x.SetSign) && bindExport(lib, "SetChannel", x.SetChannel) &&
                   bindExport(lib, "GetVersion", x.GetVersion) &&
                   bindExport(lib, "GetDllDescription", x.GetDllDescription);
        },
        &x.GetDllDescription);
}

void TDLLSwitchClass::SetSign(char sign, int timeOutMs)
{
    const zv_short_string param = {0};
    // Going through unsigned char keeps codes above 127 positive where char is signed.
    FExports.SetSign(int32_t(static_cast<unsigned char>(sign)), param, timeOutMs);
}

void TDLLSwitchClass::SetChannel(int channel, int state, int timeOutMs)
{
    const zv_short_string param = {0};
    FExports.SetChannel(channel, state, param, timeOutMs);
}
