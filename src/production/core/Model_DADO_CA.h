#pragma once
// The calibration table's layout file, "Templates/DADO_calibration.json": the column captions and
// widths the calibration window shows, and a per-channel table of ranges that is read and not used.
// Value types read and written as JSON through JsonMapper (keys "headers", "headersWidth", "tables",
// "channelName", "channelRanges", "aCP", "calibrationNew", "calibrationOld", "channelRange", "dots").
//
// The check tables have classes named TTablesClass and TChannelRangesClass with other fields; these
// live in the namespace Model_DADO_CA so the two never meet.

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace Model_DADO_CA {

class TChannelRangesClass
{
    Q_GADGET
    Q_PROPERTY(QList<double> ACP MEMBER FACP)
    Q_PROPERTY(QList<double> CalibrationNew MEMBER FCalibrationNew)
    Q_PROPERTY(QList<double> CalibrationOld MEMBER FCalibrationOld)
    Q_PROPERTY(QString ChannelRange MEMBER FChannelRange)
    Q_PROPERTY(QList<double> Dots MEMBER FDots)

public:
    QList<double> FACP;
    QList<double> FCalibrationNew;
    QList<double> FCalibrationOld;
    QString FChannelRange;
    QList<double> FDots;

    QString ToJsonString() const;
    // The object, or nothing with the reason in *error.
    static std::optional<TChannelRangesClass> FromJsonString(const QString& text, QString* error = nullptr);

    friend bool operator==(const TChannelRangesClass&, const TChannelRangesClass&) = default;
};

class TTablesClass
{
    Q_GADGET
    Q_PROPERTY(QString ChannelName MEMBER FChannelName)
    Q_PROPERTY(QList<Model_DADO_CA::TChannelRangesClass> ChannelRanges MEMBER FChannelRanges)

public:
    QString FChannelName;
    QList<TChannelRangesClass> FChannelRanges;

    QString ToJsonString() const;
    static std::optional<TTablesClass> FromJsonString(const QString& text, QString* error = nullptr);

    friend bool operator==(const TTablesClass&, const TTablesClass&) = default;
};

class TORNACAClass
{
    Q_GADGET
    Q_PROPERTY(QStringList Headers MEMBER FHeaders)
    Q_PROPERTY(QList<int> HeadersWidth MEMBER FHeadersWidth)
    Q_PROPERTY(QList<Model_DADO_CA::TTablesClass> Tables MEMBER FTables)

public:
    QStringList FHeaders;     // column captions, left to right
    QList<int> FHeadersWidth; // column widths in pixels, same order
    QList<TTablesClass> FTables;

    QString ToJsonString() const;
    static std::optional<TORNACAClass> FromJsonString(const QString& text, QString* error = nullptr);
    // The same from the file's bytes (UTF-8).
    static std::optional<TORNACAClass> FromJsonBytes(const QByteArray& utf8, QString* error = nullptr);

    friend bool operator==(const TORNACAClass&, const TORNACAClass&) = default;
};

} // namespace Model_DADO_CA

using Model_DADO_CA::TORNACAClass;

// "Templates/DADO_calibration.json" below the program's folder.
QString calibrationLayoutPath();

// Reads the layout file. Nothing, with the reason in *error, when the file is missing, cannot be read,
// is too large or is not a layout object.
std::optional<TORNACAClass> readCalibrationLayout(const QString& path, QString* error);

Q_DECLARE_METATYPE(Model_DADO_CA::TChannelRangesClass)
Q_DECLARE_METATYPE(Model_DADO_CA::TTablesClass)
Q_DECLARE_METATYPE(Model_DADO_CA::TORNACAClass)
