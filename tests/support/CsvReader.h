#pragma once
// An RFC 4180 reader for tests, written apart from the program's writer: records of fields split at the
// separator, quoted fields with doubled quotes, separators and line breaks inside, records ended by CRLF
// or LF. Input it does not accept (a quote inside an unquoted field, text after a closing quote, a quoted
// field left open) is reported, never guessed at.
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing_csv {

struct Table
{
    QList<QStringList> records;
    bool ok = true;
    QString error;
    // The input ends with a line end (or is empty): its last record is complete.
    bool endsWithLineEnd = true;
};

inline Table read(const QByteArray& bytes, QChar separator)
{
    Table table;
    const QString text = QString::fromUtf8(bytes);
    table.endsWithLineEnd = text.isEmpty() || text.endsWith(u'\n');
    QStringList record;
    QString field;
    bool quoted = false;    // inside a quoted field
    bool wasQuoted = false; // the present field was quoted and has closed
    bool fieldStarted = false;
    const auto fail = [&table](const QString& why, qsizetype at) {
        table.ok = false;
        table.error = QStringLiteral("%1 at character %2").arg(why).arg(at);
        return table;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == separator) {
            record << field;
            field.clear();
            wasQuoted = false;
            fieldStarted = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r') {
                if (i + 1 >= text.size() || text.at(i + 1) != u'\n')
                    return fail(QStringLiteral("a CR without LF"), i);
                ++i;
            }
            record << field;
            table.records << record;
            record.clear();
            field.clear();
            wasQuoted = false;
            fieldStarted = false;
        } else if (c == u'"') {
            if (!field.isEmpty() || wasQuoted)
                return fail(QStringLiteral("a quote inside a field"), i);
            quoted = true;
            fieldStarted = true;
        } else {
            if (wasQuoted)
                return fail(QStringLiteral("text after a closing quote"), i);
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        return fail(QStringLiteral("a quoted field left open"), text.size());
    // A last record without its line end still counts; endsWithLineEnd tells.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty()) {
        record << field;
        table.records << record;
    }
    return table;
}

} // namespace testing_csv
