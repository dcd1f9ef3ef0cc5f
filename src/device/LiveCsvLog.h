#pragma once
#include "Model_DeviceIR.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>

// The device's live values as a CSV file: one row per measurement answer, each written whole and at
// once, so a link that drops leaves a complete file (every row has all its fields, the last one is
// ended).
//
// The header row names the columns: pc_time, device_time, ch1, ch2, ch3, range1, range2, range3,
// recording.
//  - pc_time: the PC clock when the row is written, ISO 8601 local time with milliseconds
//    (2026-12-15T10:00:01.234);
//  - device_time: the device clock of the answer, ISO 8601 (2026-12-15T10:00:01); clock parts that form
//    no date are written as the device sent them;
//  - ch1..ch3: the value as a plain number in SI units: volts, or amperes for channel 3 on its shunt
//    (0.1 V range); empty for a channel switched off; a value that is not a number as the device sent it;
//  - range1..range3: "0.1 V", "1 V", "10 V", "100 V", "off", or "shunt 0.075 A" (the shunt's rated
//    current) for channel 3 on its shunt;
//  - recording: log_on (recording), log_aw (waiting for the programmed start) or off.
//
// Separator and decimal mark follow the locale (decimal ',' with ';', decimal '.' with ','), or are
// chosen. A field holding the separator, a quote or a line break is quoted as RFC 4180 has it; rows end
// with CRLF. The file is UTF-8 without a byte order mark; apart from texts the device sent, it is ASCII.
class LiveCsvLog
{
public:
    struct Format
    {
        QChar separator = u',';
        QChar decimalPoint = u'.';

        friend bool operator==(const Format&, const Format&) = default;
    };

    // Decimal ',' goes with the separator ';', any other decimal mark with '.' and ','.
    static Format formatFor(const QLocale& locale);
    static Format formatForDecimalPoint(QChar decimalPoint);
    // Why a format cannot be used (a decimal mark other than '.' or ',', a separator that is a quote,
    // a line break or the decimal mark); empty when it can.
    static QString formatProblem(const Format& format);

    // The format of the default locale.
    LiveCsvLog();
    ~LiveCsvLog();
    LiveCsvLog(const LiveCsvLog&) = delete;
    LiveCsvLog& operator=(const LiveCsvLog&) = delete;

    Format format() const { return m_format; }
    void setFormat(const Format& format) { m_format = format; }
    void setSeparator(QChar separator) { m_format.separator = separator; }
    void setDecimalPoint(QChar decimalPoint) { m_format.decimalPoint = decimalPoint; }

    // Creates path (its folder too when missing), replacing a file of that name, and writes the header
    // row. False with errorString() when it cannot.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    // The system's text of the last failure.
    QString errorString() const { return m_error; }
    // Rows written since open(), the header not counted.
    int rows() const { return m_rows; }

    // Writes the row of one measurement answer's state. False with errorString() when the row could
    // not be written whole: the file is then closed, ending with the last complete row.
    bool append(const TDeviceIRState& state, const QDateTime& pcTime = QDateTime::currentDateTime());

    static QStringList header();
    // A row's fields before quoting.
    QStringList rowFields(const TDeviceIRState& state, const QDateTime& pcTime) const;
    // Fields quoted where needed, joined with the separator, ended with CRLF, as UTF-8.
    QByteArray line(const QStringList& fields) const;

    // "<folder>/zorivurid-YYYYMMDD-HHMMSS.csv" of the time at; when that file exists, "-2", "-3", …
    // before ".csv".
    static QString sessionFilePath(const QString& folder, const QDateTime& at);

private:
    bool writeLine(const QByteArray& bytes);

    Format m_format;
    QFile m_file;
    QString m_error;
    int m_rows = 0;
};
