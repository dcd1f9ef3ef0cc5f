#pragma once
// The check tables: the test points of a device or board check, read from a JSON configuration file in
// "Templates" ("DADO_check.json", "DADO_board_check.json", "DADO_input_board_check.json"), and the
// rules by which a point turns its texts into numbers, judges its readings and formats its results.
// Value types read and written as JSON through JsonMapper: a key is the field's name without its "F",
// first letter in lower case ("dotMin", "hZ", "cHNumber", "mID"); keys are matched without regard to
// letter case, unknown keys are ignored, a missing key keeps the constructor's value.

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace Model_DADO {

// Colours as the protocol and the table give them (TColor values: blue in the high byte).
constexpr int kColorFail = 0x0000FF;    // red
constexpr int kColorOnLimit = 0x008CFF; // dark orange
constexpr int kColorPass = 0x008000;    // green
// The TColor value as a QColor.
QColor toQColor(int tcolor);

// "No result yet" in FResultMin / FResultMax.
constexpr double kNoResult = 2147483647.0;

// One test point and, during a check, its results.
class TDotsClass
{
    Q_GADGET
    Q_PROPERTY(QString DotMax MEMBER FDotMax)
    Q_PROPERTY(QString DotMin MEMBER FDotMin)
    Q_PROPERTY(int HZ MEMBER FHZ)
    Q_PROPERTY(bool ResultCompare MEMBER FResultCompare)
    Q_PROPERTY(double ResultMax MEMBER FResultMax)
    Q_PROPERTY(double ResultMin MEMBER FResultMin)
    Q_PROPERTY(double ResultValue MEMBER FResultValue)
    Q_PROPERTY(QString Value MEMBER FValue)
    Q_PROPERTY(QString ChRange MEMBER FChRange)
    Q_PROPERTY(QString ChName MEMBER FChName)
    Q_PROPERTY(double Dispersion MEMBER FDispersion)
    Q_PROPERTY(double Deviation MEMBER FDeviation)
    Q_PROPERTY(int Number MEMBER FNumber)
    Q_PROPERTY(int CHNumber MEMBER FCHNumber)
    Q_PROPERTY(int TableNumber MEMBER FTableNumber)
    Q_PROPERTY(bool ignoreCH MEMBER FignoreCH)
    Q_PROPERTY(bool ignoreDC MEMBER FignoreDC)
    Q_PROPERTY(int RangeColor MEMBER FRangeColor)
    Q_PROPERTY(QString TableTypeTE MEMBER FTableTypeTE)
    Q_PROPERTY(bool RangeColorBool MEMBER FRangeColorBool)
    Q_PROPERTY(double MID MEMBER FMID)
    Q_PROPERTY(QString MeasureUnit MEMBER FMeasureUnit)

public:
    QString FDotMax;
    QString FDotMin;
    int FHZ = 0;
    bool FResultCompare = false;
    double FResultMax = kNoResult;
    double FResultMin = kNoResult;
    double FResultValue = 0;
    QString FValue;
    QString FChRange;
    QString FChName;
    double FDispersion = 0;
    double FDeviation = 0;
    int FNumber = 0;
    int FCHNumber = 0;
    int FTableNumber = 0;
    bool FignoreCH = false;
    bool FignoreDC = false;
    QList<double> ListMinMax; // the two limits, ascending (working list, not in the file)
    int FRangeColor = 0;      // TColor
    QString FTableTypeTE;     // "", "HZ" or "R"
    bool FRangeColorBool = false;
    double FMID = 0;
    QString FMeasureUnit = QStringLiteral("V");

    void SetNumber(int n) { FNumber = n; }
    void SetCHNumber(int n) { FCHNumber = n; }
    void SetMeasureUnit(const QString& text); // "мВ" -> "mU", "мА" -> "mA", "В" -> "U", "А" -> "A"

    bool isHZ() const { return FTableTypeTE == QLatin1String("HZ"); }
    bool isR() const { return FTableTypeTE == QLatin1String("R"); }

    QString getChannelName() const;
    QString getRangeName() const;
    QString GetValue() const; // FValue, or "%s; %d Гц" when FHZ != 0
    double GetDot() const;
    double GetDotVoltSupport() const;
    double getPred() const;
    QString GetMeasure() const; // "V", "mV", "A", "mA" or ""
    static QString getMeasureStr(const QString& text);
    QString getUorI() const;
    bool checkMeasureVolt() const;
    QString getMeasureUnitCorrect() const;
    int getIndex() const;
    int GetCHNumber() const;
    int GetNumber() const { return FNumber; }
    // Judges the readings against the limits and returns the mark: "" (no result), "✓" or "X". Sets
    // FResultCompare, FRangeColor and FRangeColorBool.
    QString GetResultCompare(bool isInputR);
    QString GetResultMin() const;
    QString GetResultMax() const;
    QString GetResultMaxMin() const;
    QString GetMID() const;
    QString GetDispersion() const;
    QString GetDeviation() const;
    int GetRangeColor() const { return FRangeColor; }
    bool GetRangeColorBool() const { return FRangeColorBool; }
    double GetDeltaMinMax(int index) const;
    QString GetDeltaRMinMax(int index, bool useConst) const;

    bool hasResult() const; // FResultMin or FResultMax is not kNoResult

    // Number rules, public for the tests: the number in a text after keeping only `kept` characters
    // (0 when it does not convert).
    static double numberIn(const QString& text, const QString& kept);

    QString ToJsonString() const;
    static std::optional<TDotsClass> FromJsonString(const QString& text, QString* error = nullptr);

    friend bool operator==(const TDotsClass&, const TDotsClass&) = default;
};

class TChannelRangesClass
{
    Q_GADGET
    Q_PROPERTY(QString ChannelRange MEMBER FChannelRange)
    Q_PROPERTY(QList<Model_DADO::TDotsClass> Dots MEMBER FDots)

public:
    QString FChannelRange;
    QList<TDotsClass> FDots;

    QString ToJsonString() const;
    static std::optional<TChannelRangesClass> FromJsonString(const QString& text, QString* error = nullptr);
    friend bool operator==(const TChannelRangesClass&, const TChannelRangesClass&) = default;
};

class TTablesClass
{
    Q_GADGET
    Q_PROPERTY(QString ChannelName MEMBER FChannelName)
    Q_PROPERTY(QList<Model_DADO::TChannelRangesClass> ChannelRanges MEMBER FChannelRanges)
    Q_PROPERTY(int Table MEMBER FTable)
    Q_PROPERTY(QString TableType MEMBER FTableType)

public:
    QString FChannelName;
    QList<TChannelRangesClass> FChannelRanges;
    int FTable = 0;
    QString FTableType;

    int GetCountDC() const;

    QString ToJsonString() const;
    static std::optional<TTablesClass> FromJsonString(const QString& text, QString* error = nullptr);
    friend bool operator==(const TTablesClass&, const TTablesClass&) = default;
};

class TORNAClass
{
    Q_GADGET
    Q_PROPERTY(QStringList Headers MEMBER FHeaders)
    Q_PROPERTY(QList<int> HeadersWidth MEMBER FHeadersWidth)
    Q_PROPERTY(QList<Model_DADO::TTablesClass> Tables MEMBER FTables)

public:
    QStringList FHeaders;
    QList<int> FHeadersWidth;
    QList<TTablesClass> FTables;

    QString ToJsonString() const;
    static std::optional<TORNAClass> FromJsonString(const QString& text, QString* error = nullptr);
    static std::optional<TORNAClass> FromJsonBytes(const QByteArray& utf8, QString* error = nullptr);
    friend bool operator==(const TORNAClass&, const TORNAClass&) = default;
};

// The kinds of check and their files.
enum class TCheckKind
{
    Device,     // "DADO_check.json"
    Board,      // "DADO_board_check.json"
    InputBoard, // "DADO_input_board_check.json"
};
QString checkFileName(TCheckKind kind);

// The rows of a check in table order, as the check window and the run build them from the file:
// ChName, ChRange, MeasureUnit, Number (from 1), CHNumber (table index + 1), TableNumber, TableTypeTE set;
// ignoreDC / ignoreCH set so that a caption shows only on the middle row of its group.
struct TCheckRows
{
    QList<TDotsClass> rows;
    QList<int> rowDC;   // for each table, the index of the first row after it
    QList<int> rowCH;   // for each range, the index of the first row after it
    QStringList keys;   // the distinct "%s %s" (channel caption, range caption) keys in row order
    QList<int> keyTags; // per key: 1 for an "HZ" table, 2 for an "R" table, 0 otherwise
    static QString keyOf(const TDotsClass& row); // "%s %s" of ChName and ChRange
};
TCheckRows buildCheckRows(const TORNAClass& file);

// Reads the file (UTF-8) and builds the rows; nothing with the reason in *error.
std::optional<TORNAClass> readCheckFile(const QString& path, QString* error);

} // namespace Model_DADO

Q_DECLARE_METATYPE(Model_DADO::TDotsClass)
