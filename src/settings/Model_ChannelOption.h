#pragma once
#include <QMetaType>
#include <QObject>
#include <QString>

// The range and shunt chosen for one measuring channel. A value type: copies are independent.
class TChannelOption
{
    Q_GADGET
    Q_PROPERTY(double valueShunt READ valueShunt WRITE setValueShunt)
    Q_PROPERTY(int indexRange READ indexRange WRITE setIndexRange)

public:
    TChannelOption() = default;
    TChannelOption(int indexRange, double valueShunt) : FvalueShunt(valueShunt), FindexRange(indexRange) {}

    // Nominal current of the shunt in amperes; 0 when no shunt is chosen.
    double valueShunt() const { return FvalueShunt; }
    void setValueShunt(double value) { FvalueShunt = value; }

    // Index of the chosen entry in the channel's range list.
    int indexRange() const { return FindexRange; }
    void setIndexRange(int value) { FindexRange = value; }

    // The device's range code for this record used as channel numberCh (0..2), as a character code;
    // '0' (48) switches the channel off.
    int getCodeRange(int numberCh) const;

    // The shunt current in units of 0.1 mA as decimal text (round half to even): 0.1 A gives "1000".
    QString getValueShuntStr() const;

    friend bool operator==(const TChannelOption&, const TChannelOption&) = default;

private:
    double FvalueShunt = 0.0;
    int FindexRange = 0;
};

Q_DECLARE_METATYPE(TChannelOption)
