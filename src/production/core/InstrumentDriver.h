#pragma once
// The two kinds of bench instruments as the production runs see them. The plug-in wrappers (TDLLClass,
// TDLLSwitchClass) implement these over a loaded library; tests use fakes. Calls block for as long as
// the instrument takes (up to the time-out given) and are made from one thread at a time.

#include <QString>

class TCalibratorDriver
{
public:
    virtual ~TCalibratorDriver() = default;

    virtual QString ProductName() const = 0;

    // Each returns the driver's answer text (empty: not done / not accepted yet).
    virtual QString Connect(int timeOutMs) = 0;
    virtual QString Oper(int timeOutMs) = 0;
    virtual QString Stby(int timeOutMs) = 0;
    // value in units ("V", "mA", …), frequency in Hz (0: direct).
    virtual QString Voltage(double value, const QString& units, int frequency, int timeOutMs) = 0;
    virtual quint8 CodeError() = 0;
    virtual bool NeedSwitch() = 0;
    virtual bool VoltageSupport(double value, int frequency) = 0;
};

class TSwitchDriver
{
public:
    virtual ~TSwitchDriver() = default;

    virtual QString ProductName() const = 0;

    virtual void SetSign(char sign, int timeOutMs) = 0;
    virtual void SetChannel(int channel, int state, int timeOutMs) = 0;
};
