#include "Model_DLLSwitch.h"

#include "Model_DLL.h"

TDLLSwitchClass::TDLLSwitchClass() = default;

TDLLSwitchClass::~TDLLSwitchClass() = default;

bool TDLLSwitchClass::IniLib(const QString& Path)
{
    if (DriverTexts::isTlsLibrary(Path))
        return false;
    FLibHandle = DriverLoading::loadLibrary(Path);
    if (!FLibHandle)
        return false;
    QLibrary& lib = *FLibHandle;
    TExports& x = FExports;
    using DriverLoading::bindExport;
    if (!bindExport(lib, "SetSign", x.SetSign) || !bindExport(lib, "SetChannel", x.SetChannel) ||
        !bindExport(lib, "GetVersion", x.GetVersion) ||
        !bindExport(lib, "GetDllDescription", x.GetDllDescription))
        return false;
    const DriverTexts::TDescription d =
        DriverTexts::splitDescription(DriverLoading::callDescription(x.GetDllDescription));
    FProductName = d.ProductName;
    FFileVersion = d.FileVersion;
    FFileDescription = d.FileDescription;
    return true;
}

void TDLLSwitchClass::SetSign(char sign, int timeOutMs)
{
    const zv_short_string param = {0};
    FExports.SetSign(int32_t(static_cast<unsigned char>(sign)), param, timeOutMs);
}

void TDLLSwitchClass::SetChannel(int channel, int state, int timeOutMs)
{
    const zv_short_string param = {0};
    FExports.SetChannel(channel, state, param, timeOutMs);
}
