#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

// The description of one recording: object and channel names, start and end, period, battery
// flag and position. A value type: copies are independent.
class TObjectOptions
{
    Q_GADGET
    Q_PROPERTY(int indexPeriod READ indexPeriod WRITE setIndexPeriod)
    Q_PROPERTY(QString remark2 READ remark2 WRITE setRemark2)
    Q_PROPERTY(QString remark3 READ remark3 WRITE setRemark3)
    Q_PROPERTY(qint64 Latitude READ Latitude WRITE setLatitudeScaled)
    Q_PROPERTY(QString remark0 READ remark0 WRITE setRemark0)
    Q_PROPERTY(QString remark1 READ remark1 WRITE setRemark1)
    Q_PROPERTY(QDateTime timeStart READ timeStart WRITE setTimeStart)
    Q_PROPERTY(qint64 Longitude READ Longitude WRITE setLongitudeScaled)
    Q_PROPERTY(int writeAKB READ writeAKB WRITE setWriteAKB)
    Q_PROPERTY(qint64 period READ period WRITE setPeriod)
    Q_PROPERTY(QDateTime timeEnd READ timeEnd WRITE setTimeEnd)

public:
    // Widths of the remark fields of the recording-start packet: the object name, then the three
    // channel names.
    static constexpr int RemarkObjectWidth = 48;
    static constexpr int RemarkChannelWidth = 22;

    TObjectOptions() = default;

    // The "zero" date-time the times hold until they are set: 1899-12-30 00:00:00 local time.
    static QDateTime zeroDateTime();

    int indexPeriod() const { return FindexPeriod; }
    void setIndexPeriod(int value) { FindexPeriod = value; }

    QString remark0() const { return Fremark0; } // name of the object
    void setRemark0(const QString& value) { Fremark0 = value; }
    QString remark1() const { return Fremark1; } // name of channel 1
    void setRemark1(const QString& value) { Fremark1 = value; }
    QString remark2() const { return Fremark2; } // name of channel 2
    void setRemark2(const QString& value) { Fremark2 = value; }
    QString remark3() const { return Fremark3; } // name of channel 3
    void setRemark3(const QString& value) { Fremark3 = value; }

    // Position scaled to the device's integers: degrees / 90 (latitude) or / 180 (longitude)
    // x 2147483647, truncated toward zero.
    qint64 Latitude() const { return FLatitude; }
    void setLatitudeScaled(qint64 value) { FLatitude = value; }
    qint64 Longitude() const { return FLongitude; }
    void setLongitudeScaled(qint64 value) { FLongitude = value; }
    void setLatitude(double degrees);
    void setLongitude(double degrees);

    // Start and end of the recording in local time. Writing drops the seconds of the minute and
    // keeps the milliseconds: 10:15:42.250 is stored as 10:15:00.250.
    QDateTime timeStart() const { return FtimeStart; }
    void setTimeStart(const QDateTime& value) { FtimeStart = dropSeconds(value); }
    QDateTime timeEnd() const { return FtimeEnd; }
    void setTimeEnd(const QDateTime& value) { FtimeEnd = dropSeconds(value); }

    // 2: record the battery voltage too; 1: do not.
    int writeAKB() const { return FwriteAKB; }
    void setWriteAKB(int value) { FwriteAKB = value; }

    // Recording period in milliseconds.
    qint64 period() const { return Fperiod; }
    void setPeriod(qint64 value) { Fperiod = value; }

    // Decimal text of a value chosen by index: 2 the end time, 3 the period, 4 the battery flag,
    // 5 the latitude, 6 the longitude, anything else the start time. Times are whole seconds
    // since 1970-01-01 00:00:00 of the local wall-clock time counted as if it were UTC (negative
    // before 1970).
    QString getTimesStr(int index) const;

    // Fixed-width remark field: 48 bytes for index 0, 22 for 1..3, filled with spaces, the ANSI
    // bytes of the remark copied over its start and cut at the width; empty for other indexes.
    // The bytes go out as they are: a remark holding 0x02, 0x03 or ';' breaks the device's packet
    // framing, so such characters must be refused where the remark is typed.
    QByteArray getRemarksFill(int index) const;

    // Whole seconds between 1970-01-01 00:00:00 and the wall-clock time of dt, truncated toward
    // zero; an invalid date-time counts as zeroDateTime().
    static qint64 wallClockUnixSeconds(const QDateTime& dt);

    friend bool operator==(const TObjectOptions&, const TObjectOptions&) = default;

private:
    static QDateTime dropSeconds(const QDateTime& value);

    int FindexPeriod = 2;
    QString Fremark2;
    QString Fremark3;
    qint64 FLatitude = 0;
    QString Fremark0;
    QString Fremark1;
    QDateTime FtimeStart = zeroDateTime();
    qint64 FLongitude = 0;
    int FwriteAKB = 1;
    qint64 Fperiod = 0;
    QDateTime FtimeEnd = zeroDateTime();
};

Q_DECLARE_METATYPE(TObjectOptions)
