#pragma once
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

// State of one IPP measurement cycle (ordinals are stored and compared as numbers).
enum TIPPModeState : int
{
    IPPModeState_Recording = 0,
    IPPModeState_Measuring = 1,
    IPPModeState_Canceled = 2,
    IPPModeState_Done = 3,
    IPPModeState_Unknown = 4,
};

// The device clock carried by an IPP answer, as cleaned texts ("0" for a missing field).
struct TIPPAnswerTime
{
    QString Year = QStringLiteral("0");
    QString Month = QStringLiteral("0");
    QString Day = QStringLiteral("0");
    QString Hour = QStringLiteral("0");
    QString Min = QStringLiteral("0");
    QString Sec = QStringLiteral("0");
    // All six fields were in the answer.
    bool complete = false;

    friend bool operator==(const TIPPAnswerTime&, const TIPPAnswerTime&) = default;
};

// The four single values of a cycle as the IPP panel shows them: answer code (1185..1188), title, unit.
struct TIPPValueCell
{
    int code;
    QString title;
    QString unit;

    friend bool operator==(const TIPPValueCell&, const TIPPValueCell&) = default;
};
// In the panel's order: "U защитный без ВЭ", "U защитный с ВЭ", "Iпп", "Uпп", with their titles and
// units in the interface language.
const QList<TIPPValueCell>& ippValueCells();

// A consistent copy of one IPP cycle with its read-only queries. TModeIPP::snapshot() hands these
// out so a reader (the chart, the recording dialog) never sees a half-parsed answer.
struct TModeIPPData
{
    static constexpr int UnknownPacket = std::numeric_limits<int>::max();
    static constexpr int UnknownValuePP = std::numeric_limits<int>::min();
    static constexpr double UnknownCoefficient = std::numeric_limits<double>::max();
    static constexpr int UnknownChart = std::numeric_limits<int>::max();

    int numberReceivedPacket = UnknownPacket;
    int valuePP = UnknownValuePP;
    TIPPModeState ippModeState = IPPModeState_Unknown;
    double coefficientB = UnknownCoefficient;
    double coefficientA = UnknownCoefficient;
    int numberChart = UnknownChart;
    QMap<int, QString> listVoltsAmpere;        // answer code (1185..1188) -> value text
    QList<QPair<QString, QString>> listValues; // time point name -> value text, in arrival order
    QStringList listData;                      // the sample series, one text per 400 us sample
    QString valuePPError;

    bool checkRecordMode() const { return ippModeState == IPPModeState_Recording; }
    // The single value of the code followed by unitMeasure, or "-" when it has not arrived.
    QString getMeasuringIPP(int commandoCode, const QString& unitMeasure) const;
    // 1185: whether the value of 1186 has arrived; any other code: whether 1188 has.
    bool getMeasuringIPPDone(int commandoCode) const;
    QString getUppNameByIndex(int index) const;
    QString getUppValueByIndex(int index, const QString& unitMeasure) const;
    // The approximated potential at sample index j; not finite for j = 0 with the hyperbolic models.
    double approximation(int j) const;
};

// One IPP measurement cycle collected from the device's IPP answers.
//
// The adding operations take the answer split at ';' exactly as received, field 0 being the STX
// character and the last element the text after the final ';' (the ETX character), which is dropped.
// What remains is read as: 1 answer letter, 2 packet number, 3.. data, then the six date and time
// fields, then the checksum.
//
// Thread safety: every member takes the object's own lock, so the link thread may add answers while
// the UI thread reads; snapshot() returns one consistent copy. The model never calls out while
// holding its lock.
class TModeIPP
{
public:
    // Upper bounds on what one cycle keeps, so a runaway device cannot exhaust memory.
    static constexpr qsizetype MaxSamples = 1 << 20;
    static constexpr qsizetype MaxTimePoints = 1024;

    TModeIPP() = default;
    TModeIPP(const TModeIPP&) = delete;
    TModeIPP& operator=(const TModeIPP&) = delete;

    // Stands in place of a value of another packet series and of a missing value field.
    static QString staleMarker() { return QStringLiteral("\u2639"); }
    // Keeps only the digits, '.', ',' and '-'.
    static QString cleanValue(const QString& text);

    TModeIPPData snapshot() const;

    void clearAllIPP();
    void cancelMeasuringIPP();
    bool checkRecordMode() const;

    // One single value (codes 1185..1188); 1188 completes the cycle.
    TIPPAnswerTime addVoltsAmpere(int commandoCode, const QStringList& fields);
    // One packet of the sample series; the first data field of a cycle is the switch-off field.
    TIPPAnswerTime addToListData(const QStringList& fields);
    // The time-point values; completes the cycle.
    TIPPAnswerTime addToListValues(const QStringList& fields);
    // The approximation data; a value left empty keeps the stored one.
    void setApproximation(std::optional<int> numberChart, std::optional<double> coefficientA,
                          std::optional<double> coefficientB);

    QString getMeasuringIPP(int commandoCode, const QString& unitMeasure) const;
    bool getMeasuringIPPDone(int commandoCode) const;
    // A copy of the sample series (implicitly shared, so cheap until the model changes).
    QStringList getChartDataMeasuringIPP() const;
    QString getUppNameByIndex(int index) const;
    QString getUppValueByIndex(int index, const QString& unitMeasure) const;

    int numberReceivedPacket() const;
    int valuePP() const;
    void setValuePP(int value);
    TIPPModeState IPPModeState() const;
    void setIPPModeState(TIPPModeState state);
    double coefficientA() const;
    void setCoefficientA(double value);
    double coefficientB() const;
    void setCoefficientB(double value);
    int numberChart() const;
    void setNumberChart(int value);
    QString valuePPError() const;

private:
    struct Answer;
    Answer beginAnswer(const QStringList& fields);

    mutable QMutex m_mutex;
    TModeIPPData d;
};
