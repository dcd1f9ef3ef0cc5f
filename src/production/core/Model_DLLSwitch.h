#pragma once
// The switch box driver plug-in: a library of the driver folder that exports the four switch functions
// of <zorivurid/instrument_driver.h>, bound over QLibrary.

#include "InstrumentDriver.h"
#include "Model_DLL.h"

#include <zorivurid/instrument_driver.h>

#include <QLibrary>
#include <QString>

#include <memory>

class TDLLSwitchClass : public TSwitchDriver, public TDriverModule
{
public:
    // The exports, in the order they are looked up; null when missing.
    struct TExports
    {
        zv_SetSign SetSign = nullptr;
        zv_SetChannel SetChannel = nullptr;
        zv_GetVersion GetVersion = nullptr;
        zv_GetDllDescription GetDllDescription = nullptr;
    };

    TDLLSwitchClass();
    ~TDLLSwitchClass() override; // releases the library: the last wrapper of a file unloads it

    // As TDLLClass::IniLib, for the switch set.
    bool IniLib(const QString& Path);

    QString ProductName() const override { return FProductName; }
    const TExports& exports() const { return FExports; }

    // The calls, with Param empty. Only valid after IniLib returned true.
    void SetSign(char sign, int timeOutMs) override;
    void SetChannel(int channel, int state, int timeOutMs) override;

private:
    TExports FExports;
};
