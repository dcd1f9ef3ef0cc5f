#pragma once
// One point of one channel range in the calibration: its nominal value, the value applied, the
// averaged ADC reading and the old and new coefficients. A value type: the range list read from the
// database and every row of the calibration table hold copies.

#include <QMetaType>
#include <QObject>
#include <QString>

class TTable_dado_kalib_consts
{
    Q_GADGET
    Q_PROPERTY(double pred MEMBER Fpred)
    Q_PROPERTY(int id_dado_kalib_consts MEMBER Fid_dado_kalib_consts)
    Q_PROPERTY(int ch_number MEMBER Fch_number)
    Q_PROPERTY(double Zero_Old MEMBER FZero_Old)
    Q_PROPERTY(double Minus_New MEMBER FMinus_New)
    Q_PROPERTY(double Minus_Old MEMBER FMinus_Old)
    Q_PROPERTY(double ACP MEMBER FACP)
    Q_PROPERTY(double Dot MEMBER FDot)
    Q_PROPERTY(double Plus_New MEMBER FPlus_New)
    Q_PROPERTY(double Zero_New MEMBER FZero_New)
    Q_PROPERTY(double Plus_Old MEMBER FPlus_Old)
    Q_PROPERTY(bool ignoreCH MEMBER FignoreCH)
    Q_PROPERTY(bool ignoreDC MEMBER FignoreDC)
    Q_PROPERTY(int Number MEMBER FNumber)
    Q_PROPERTY(QString MeasureUnit MEMBER FMeasureUnit)
    Q_PROPERTY(int NumberIndex MEMBER FNumberIndex)

public:
    double Fpred = 0;                           // nominal (upper) value of the range, in its unit
    int Fid_dado_kalib_consts = 0;              // key of the range in the database
    int Fch_number = 0;                         // device channel 1..3
    double FZero_Old = 0;                       // CAL0 read from the device
    double FMinus_New = 0;                      // new CALM
    double FMinus_Old = 0;                      // CALM read from the device
    double FACP = 0;                            // averaged ADC reading of this point
    double FDot = 0;                            // value applied at this point, in the range's unit
    double FPlus_New = 0;                       // new CALP
    double FZero_New = 0;                       // new CAL0
    double FPlus_Old = 0;                       // CALP read from the device
    bool FignoreCH = false;                     // the row shows no range caption and no coefficients
    bool FignoreDC = false;                     // the row shows no channel caption
    int FNumber = 0;                            // row number from 0
    QString FMeasureUnit = QStringLiteral("V"); // unit code from the database: "V", "mA"
    int FNumberIndex = 0;                       // row index, the key of the selected-ranges map

    friend bool operator==(const TTable_dado_kalib_consts&, const TTable_dado_kalib_consts&) = default;

    // 'I' when the unit contains an "a" (any case), else 'U'.
    char getUorI() const;
    bool checkMeasureVolt() const { return getUorI() == 'U'; }
    // The unit as the calibrator takes it: upper case, a longer unit's first letter lower ("mA", "V").
    QString getMeasureUnitCorrect() const;

    // Table texts.
    QString getChannelName() const; // "1 DC", empty with ignoreDC
    QString getRangeName() const;   // "10 В", "30 мА", empty with ignoreCH
    QString getDotName() const;     // "+1.5 В", "-1 мА", "0 В"
    QString getACPName() const;     // the reading rounded
    QString getMinus() const;       // "old / new" of CALM
    QString getZero() const;        // of CAL0
    QString getPlus() const;        // of CALP
    // 0 CALM, 1 CAL0, 2 CALP; empty with ignoreCH or another index.
    QString getPredValue(int index) const;

    // The range's index in the channel settings and its ADC calibration code (0: none).
    int getIndex() const;
    int getCode() const;

    // Rounding to the nearest integer, halves to the even neighbour.
    static qint64 roundHalfEven(double value);
    // A number in the general format: the shortest form with up to 15 significant digits, with a point.
    static QString formatG(double value);

private:
    QString getUnitName() const; // "мА" or "В"
};

Q_DECLARE_METATYPE(TTable_dado_kalib_consts)
